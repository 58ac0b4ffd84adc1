/*
 * Answers state calls the way a test's script says, for a filter without pins. Stop, Pause and Run
 * pass through Change, which logs the call, then stores the new state and whether it is still
 * pending. GetState waits until Complete clears that flag or the timeout runs out. The mutex
 * guards both values.
 */
#include "doubles/graph_scripted_filter.h"

#include <chrono>

namespace graph_test {

namespace {

class NoPins final : public com::Object<IEnumPins> {
 public:
  HRESULT Next(ULONG, IPin**, ULONG* pcFetched) override {
    if (pcFetched) *pcFetched = 0;
    return S_FALSE;
  }
  HRESULT Reset() override { return S_OK; }
};

}  // namespace

ScriptedFilter* ScriptedFilter::Create(std::string name, std::vector<std::string>* log, FilterScript script) {
  return new ScriptedFilter(std::move(name), log, script);
}

void ScriptedFilter::Complete() {
  std::lock_guard lock(mutex_);
  pending_ = false;
  completed_.notify_all();
}

HRESULT ScriptedFilter::GetClassID(CLSID* pClassID) {
  *pClassID = CLSID{};
  return S_OK;
}

HRESULT ScriptedFilter::Change(const char* call, FILTER_STATE to, HRESULT result) {
  // Logged before the result is looked at, so a refused call shows up too.
  if (log_) log_->push_back(name_ + "." + call);
  // A refused change keeps the old state and pending flag.
  if (FAILED(result)) return result;
  std::lock_guard lock(mutex_);
  state_ = to;
  pending_ = script_.completesLate && to != State_Stopped;
  return result;
}

HRESULT ScriptedFilter::Stop() { return Change("Stop", State_Stopped, script_.stopResult); }

HRESULT ScriptedFilter::Pause() {
  const HRESULT hr = Change("Pause", State_Paused, script_.pauseResult);
  return SUCCEEDED(hr) && script_.live ? VFW_S_CANT_CUE : hr;
}

HRESULT ScriptedFilter::Run(REFERENCE_TIME) { return Change("Run", State_Running, script_.runResult); }

HRESULT ScriptedFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  std::unique_lock lock(mutex_);
  // An infinite timeout is cut to one hour, 3600000 ms.
  completed_.wait_for(lock, std::chrono::milliseconds(dwMilliSecsTimeout == 0xFFFFFFFF ? 3600000 : dwMilliSecsTimeout),
                      [this] { return !pending_; });
  *State = state_;
  // State already holds the target here, and pending outranks the scripted failure and the live
  // answer.
  if (pending_) return VFW_S_STATE_INTERMEDIATE;
  if (state_ == State_Running && FAILED(script_.runningStateResult)) return script_.runningStateResult;
  return script_.live && state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT ScriptedFilter::EnumPins(IEnumPins** ppEnum) {
  *ppEnum = new NoPins();
  return S_OK;
}

HRESULT ScriptedFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  graph_ = pGraph;
  name_in_graph_ = pName ? pName : L"";
  return S_OK;
}

}  // namespace graph_test
