// A pinless filter whose answers to the state calls a test scripts: it can be slow to complete
// a change of state (until Complete), behave as a live source, or refuse a change.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal_interfaces.h"

namespace graph_test {

struct FilterScript {
  bool completesLate = false;  // Pause and Run stay pending until Complete
  bool live = false;           // VFW_S_CANT_CUE while paused
  HRESULT pauseResult = S_OK;
  HRESULT runResult = S_OK;
  HRESULT stopResult = S_OK;
  HRESULT runningStateResult = S_OK;  // GetState while running: a failure once the stream broke
};

class ScriptedFilter final : public com::Object<IBaseFilter> {
 public:
  // A new filter with one reference for the caller; its calls are appended to log as
  // "<name>.Stop", "<name>.Pause", "<name>.Run".
  static ScriptedFilter* Create(std::string name, std::vector<std::string>* log, FilterScript script = {});

  // Finishes a pending change of state (any thread).
  void Complete();

  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  const std::wstring& NameInGraph() const { return name_in_graph_; }
  bool InGraph() const { return graph_ != nullptr; }

 private:
  ScriptedFilter(std::string name, std::vector<std::string>* log, FilterScript script)
      : name_(std::move(name)), log_(log), script_(script) {}
  HRESULT Change(const char* call, FILTER_STATE to, HRESULT result);

  const std::string name_;
  std::vector<std::string>* log_;
  const FilterScript script_;
  std::mutex mutex_;
  std::condition_variable completed_;
  FILTER_STATE state_ = State_Stopped;
  bool pending_ = false;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_in_graph_;
};

}  // namespace graph_test
