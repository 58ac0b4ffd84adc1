// What every filter of this layer shares: its class id, its graph and name, and its state with
// the wait behind GetState. A filter that needs time to complete a change of state (a renderer
// waiting for its first picture) says so through TransitionPending.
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
    const auto done = [this] { return !TransitionPendingLocked(); };
    if (dwMilliSecsTimeout == kInfinite) {
      stateChanged_.wait(lock, done);
    } else {
      stateChanged_.wait_for(lock, std::chrono::milliseconds(dwMilliSecsTimeout), done);
    }
    *State = state_;
    return TransitionPendingLocked() ? VFW_S_STATE_INTERMEDIATE : S_OK;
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
  // Called with the state lock held.
  virtual bool TransitionPendingLocked() const { return false; }
  virtual void OnStateChangeLocked(FILTER_STATE /*from*/, FILTER_STATE /*to*/) {}

  // Call with the state lock held after anything TransitionPendingLocked looks at has changed.
  void WakeStateWaitersLocked() { stateChanged_.notify_all(); }
  FILTER_STATE StateLocked() const { return state_; }

  mutable std::mutex mutex_;

 private:
  HRESULT ChangeState(FILTER_STATE to) {
    std::lock_guard lock(mutex_);
    if (to != state_) {
      const FILTER_STATE from = state_;
      state_ = to;
      OnStateChangeLocked(from, to);
    }
    stateChanged_.notify_all();
    return S_OK;
  }

  const CLSID clsid_;
  std::condition_variable stateChanged_;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace dshow
