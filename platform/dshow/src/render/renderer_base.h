// What the three renderers share: one input pin taking the camera formats, the newest frame kept
// under the filter's lock, the wait for a first picture while paused, and the current image.
#pragma once

#include <mutex>

#include "graph/base_filter.h"
#include "graph/input_pin.h"
#include "render/frame_converter.h"
#include "render/video_drawing.h"

namespace dshow {

bool IsShowableVideo(const AM_MEDIA_TYPE& type);

// True when a test has asked the current image to fail now (dshow_test_hooks.h).
bool CurrentImageFaultDue();

template <class... Extra>
class RendererBase : public BaseFilter<Extra...>, public InputPinOwner {
 public:
  explicit RendererBase(const CLSID& clsid) : BaseFilter<Extra...>(clsid) {}

  bool IsStopped() override { return BaseFilter<Extra...>::IsStopped(); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    return IsShowableVideo(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Streaming thread: keep the newest picture, then ask for it to be shown.
  void ReceiveFrame(const FramePtr& frame) override {
    {
      std::lock_guard lock(this->mutex_);
      if (this->StateLocked() == State_Stopped) return;  // a stopped renderer takes no pictures
      newest_ = frame;
      cued_ = true;
      this->WakeStateWaitersLocked();
    }
    OnNewFrame();
  }

 protected:
  std::vector<IPin*> Pins() override { return {&pin_}; }

  // Paused, connected and nothing shown yet: the pause completes with the first picture.
  bool TransitionPendingLocked() const override {
    return this->StateLocked() == State_Paused && !cued_ && pin_.IsConnected();
  }

  void OnStateChangeLocked(FILTER_STATE, FILTER_STATE to) override {
    if (to == State_Stopped) cued_ = false;
  }

  // Streaming thread, no lock held.
  virtual void OnNewFrame() = 0;

  FramePtr NewestFrame() const {
    std::lock_guard lock(this->mutex_);
    return newest_;
  }

  HRESULT CurrentFrame(FramePtr* frame) const {
    if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
    if (CurrentImageFaultDue()) return E_FAIL;
    *frame = NewestFrame();
    return *frame ? S_OK : E_UNEXPECTED;  // connected, but no picture has arrived yet
  }

  HRESULT NewCurrentImage(BYTE** dib) {
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    std::lock_guard lock(converterMutex_);
    return converter_.NewDib(*frame, dib);
  }

  void Draw(QPainter& painter, const RECT& target, VideoFit fit, COLORREF border) {
    const FramePtr frame = NewestFrame();
    std::lock_guard lock(converterMutex_);
    DrawVideo(painter, converter_, frame, target, fit, border);
  }

  InputPin pin_{this->Identity(), *this};
  std::mutex converterMutex_;  // the converter's buffers are reused from call to call
  FrameConverter converter_;

 private:
  FramePtr newest_;
  bool cued_ = false;  // a picture has arrived since the last stop
};

}  // namespace dshow
