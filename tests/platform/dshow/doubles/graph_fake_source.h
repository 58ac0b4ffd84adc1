// A camera source for the graph tests: one capture output (and, when asked, a preview output)
// that offers a fixed video format through IAMStreamConfig, reports VFW_S_CANT_CUE while paused
// like a live camera, and hands frames downstream either when the test pushes them or from a
// streaming thread of its own while running.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "internal_interfaces.h"

namespace graph_test {

struct FakeSourceOptions {
  bool previewPin = false;           // a preview output besides the capture output
  GUID majorType = MEDIATYPE_Video;  // what the outputs carry (MEDIATYPE_Interleaved, say)
  GUID subtype = MEDIASUBTYPE_YUY2;
  bool streamConfig = true;               // whether the outputs offer IAMStreamConfig
  bool live = true;                       // VFW_S_CANT_CUE while paused
  REFERENCE_TIME frameInterval = 333333;  // the format's AvgTimePerFrame
  // What the outputs answer through IStallTimeout; nothing: they do not offer it.
  std::optional<std::chrono::milliseconds> stallTimeout = dshow::kStallTimeout;
};

class FakeSourcePin;

class FakeSource final : public com::Object<IBaseFilter> {
 public:
  // A new fake with one reference for the caller.
  static FakeSource* Create(const FakeSourceOptions& options = {});

  IPin* CapturePin();
  IPin* PreviewPin();  // null without one

  // Hands a frame to whatever each output is connected to (any thread).
  void Push(const dshow::FramePtr& frame);
  // Tells each output's receiver that the stream has ended by itself, as an unplugged camera does.
  void EndStream(HRESULT why);
  // While running, a thread of the fake's own pushes frames made by next until Stop.
  void StreamWhileRunning(std::function<dshow::FramePtr()> next);
  // What the filter it watches reported (GetState) when this source was told to change state:
  // lets a test see that the graph changes downstream filters first.
  void Watch(IBaseFilter* downstream);
  FILTER_STATE WatchedStateAtLastChange() const { return watchedState_; }

  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  const AM_MEDIA_TYPE& MediaType() const { return type_; }
  const FakeSourceOptions& Options() const { return options_; }
  bool IsStopped() const { return state_ == State_Stopped; }

 private:
  explicit FakeSource(const FakeSourceOptions& options);
  ~FakeSource() override;
  void NoteWatchedState();
  void StopStreaming();

  FakeSourceOptions options_;
  AM_MEDIA_TYPE type_{};
  std::unique_ptr<FakeSourcePin> capture_;
  std::unique_ptr<FakeSourcePin> preview_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IBaseFilter* watched_ = nullptr;
  FILTER_STATE watchedState_ = State_Stopped;
  std::function<dshow::FramePtr()> next_;
  std::atomic<bool> streaming_{false};
  std::thread thread_;
};

}  // namespace graph_test
