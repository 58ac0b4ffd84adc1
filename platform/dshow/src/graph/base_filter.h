// What every filter of this layer shares: its class id, its graph and name, and its state with
// the wait behind GetState. A change of state walks Stopped -> Paused -> Running (or back) one
// neighbouring state at a time, calling the stream hook of each step; a hook that fails leaves
// the filter in the state it had reached. A filter that needs time to complete a change of state
// (a renderer waiting for its first picture) says so through TransitionPending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "graph/pins.h"

namespace dshow {

inline constexpr DWORD kInfinite = 0xFFFFFFFF;

template <class... Extra>
class BaseFilter : public com::Object<IBaseFilter, Extra...> {
 public:
  explicit BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

  IUnknown& Identity() { return *static_cast<IBaseFilter*>(this); }

  HRESULT GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = clsid_;
    return S_OK;
  }

  HRESULT Stop() override { return ChangeState(State_Stopped); }
  HRESULT Pause() override { return ChangeState(State_Paused); }
  HRESULT Run(REFERENCE_TIME) override { return ChangeState(State_Running); }

  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override {
    if (!State) return E_POINTER;
    std::unique_lock lock(mutex_);
    const HRESULT hr = WaitForStateLocked(lock, dwMilliSecsTimeout);
    *State = state_;
    return hr;
  }

  HRESULT EnumPins(IEnumPins** ppEnum) override { return MakePinEnumerator(Pins(), ppEnum); }

  // Nothing here asks for its graph or its name in it, so joining needs no record.
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

  bool IsStopped() {
    std::lock_guard lock(mutex_);
    return state_ == State_Stopped;
  }

 protected:
  virtual std::vector<IPin*> Pins() = 0;

  // The stream hooks, one per step of the walk, called with the state lock held.
  virtual HRESULT InitStream() { return S_OK; }     // stopped to paused
  virtual HRESULT StartStream() { return S_OK; }    // paused to running
  virtual HRESULT StopStream() { return S_OK; }     // running to paused
  virtual HRESULT CleanupStream() { return S_OK; }  // paused to stopped

  // GetState's answer once the state is reached or the timeout has passed: S_OK, or
  // VFW_S_STATE_INTERMEDIATE while a transition is still pending.
  virtual HRESULT WaitForStateLocked(std::unique_lock<std::mutex>& lock, DWORD timeoutMs) {
    const auto done = [this] { return !TransitionPendingLocked(); };
    if (timeoutMs == kInfinite) {
      stateChanged_.wait(lock, done);
    } else {
      stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    return TransitionPendingLocked() ? VFW_S_STATE_INTERMEDIATE : S_OK;
  }

  // Called with the state lock held.
  virtual bool TransitionPendingLocked() const { return false; }

  // Call with the state lock held after anything TransitionPendingLocked looks at has changed.
  void WakeStateWaitersLocked() { stateChanged_.notify_all(); }
  FILTER_STATE StateLocked() const { return state_; }

  mutable std::mutex mutex_;

 private:
  HRESULT ChangeState(FILTER_STATE target) {
    std::lock_guard lock(mutex_);
    HRESULT result = S_OK;
    while (state_ != target && SUCCEEDED(result)) {
      const FILTER_STATE next = state_ < target ? FILTER_STATE(state_ + 1) : FILTER_STATE(state_ - 1);
      result = TakeStep(next);
      if (SUCCEEDED(result)) state_ = next;
    }
    stateChanged_.notify_all();
    return FAILED(result) ? result : S_OK;
  }

  HRESULT TakeStep(FILTER_STATE next) {
    if (next == State_Paused) return state_ == State_Stopped ? InitStream() : StopStream();
    return next == State_Running ? StartStream() : CleanupStream();
  }

  const CLSID clsid_;
  std::condition_variable stateChanged_;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace dshow
