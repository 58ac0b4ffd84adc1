// A renderer stand-in for the camera source's graph tests: a filter whose one input pin is a
// FrameCollector, so frames that cross the graph can be checked without a window.
#pragma once

#include "doubles/source_frame_collector.h"

namespace source_test {

class SinkFilter final : public com::Object<IBaseFilter> {
 public:
  static SinkFilter* Create() { return com::MakeObject<SinkFilter>(); }
  SinkFilter() : input_(FrameCollector::Create()) {}

  FrameCollector& input() { return *input_.get(); }

  HRESULT GetClassID(CLSID* pClassID) override {
    *pClassID = CLSID{};
    return S_OK;
  }
  HRESULT Stop() override { return state_ = State_Stopped, S_OK; }
  HRESULT Pause() override { return state_ = State_Paused, S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return state_ = State_Running, S_OK; }
  HRESULT GetState(DWORD, FILTER_STATE* State) override {
    *State = state_;
    return S_OK;
  }
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

 private:
  com::Ref<FrameCollector> input_;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace source_test
