// What the three renderers share: one input pin taking the camera formats, the newest frame kept
// under the filter's lock, the wait for a first picture while paused, and the current image.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "graph/base_filter.h"
#include "graph/input_pin.h"
#include "render/frame_converter.h"
#include "render/video_drawing.h"
#include "render/whole_frame.h"

namespace dshow {

bool IsShowableVideo(const AM_MEDIA_TYPE& type);

// True when a test has asked the current image to fail now (dshow_test_hooks.h).
bool CurrentImageFaultDue();
// Tells a test that a grab starts waiting for the camera's next frame (dshow_test_hooks.h).
void NoteWaitForNextFrame();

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
    const bool whole = IsWholeFrame(*frame);
    {
      std::lock_guard lock(this->mutex_);
      if (this->StateLocked() == State_Stopped) return;  // a stopped renderer takes no pictures
      newest_ = frame;
      if (whole) capture_ = frame;
      cued_ = true;
      this->WakeStateWaitersLocked();
      frameArrived_.notify_all();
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
    handedOut_.reset();  // a restarted camera counts its frames from 0 again
    frameArrived_.notify_all();
  }

  // Streaming thread, no lock held.
  virtual void OnNewFrame() = 0;

  FramePtr NewestFrame() const {
    std::lock_guard lock(this->mutex_);
    return newest_;
  }

  FramePtr CaptureFrame() const {
    std::lock_guard lock(this->mutex_);
    return capture_ ? capture_ : newest_;
  }

  // The newest frame that arrived whole; when none did, the newest (its conversion then fails).
  HRESULT CurrentFrame(FramePtr* frame) const {
    if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
    if (CurrentImageFaultDue()) return E_FAIL;
    *frame = CaptureFrame();
    return *frame ? S_OK : E_UNEXPECTED;  // connected, but no picture has arrived yet
  }

  // Each frame is handed out once: pictures taken one after the other faster than the camera
  // delivers would otherwise be the same picture several times. Only whole frames are handed
  // out; one that turns out damaged when decoded is dropped, and the next is waited for.
  HRESULT NewCurrentImage(BYTE** dib) {
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    const auto deadline = std::chrono::steady_clock::now() + Patience();
    do {
      frame = FrameNotHandedOut(deadline);
      if (!frame) break;
      if (const HRESULT hr = NewDibOf(*frame, dib); hr != E_FAIL) return hr;  // E_FAIL: unreadable
      DropCaptureFrame(frame);
    } while (std::chrono::steady_clock::now() < deadline);
    return E_FAIL;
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
  // A camera that does not say its rate is taken for one of 30 frames a second.
  static constexpr REFERENCE_TIME kAssumedFrameInterval = 10'000'000 / 30;

  REFERENCE_TIME FrameInterval() const {
    const MediaType type = pin_.Type();
    const AM_MEDIA_TYPE& connected = type.get();
    if (connected.formattype != FORMAT_VideoInfo || connected.cbFormat < sizeof(VIDEOINFOHEADER) ||
        !connected.pbFormat) {
      return kAssumedFrameInterval;
    }
    const REFERENCE_TIME interval = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->AvgTimePerFrame;
    return interval > 0 ? interval : kAssumedFrameInterval;
  }

  // A camera that has stalled or stopped is not waited for beyond three frame intervals.
  std::chrono::microseconds Patience() const { return std::chrono::microseconds(3 * FrameInterval() / 10); }

  // The newest whole frame, or, when that one was handed out already, the next whole one the
  // camera delivers. Past the deadline the newest whole frame is handed out again; nothing when
  // no whole frame is kept.
  FramePtr FrameNotHandedOut(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(this->mutex_);
    const auto mayHandOut = [this] {
      return this->StateLocked() == State_Stopped || (capture_ && (!handedOut_ || capture_->sequence != *handedOut_));
    };
    if (!mayHandOut()) {
      NoteWaitForNextFrame();
      frameArrived_.wait_until(lock, deadline, mayHandOut);
    }
    if (capture_) handedOut_ = capture_->sequence;
    return capture_;
  }

  HRESULT NewDibOf(const MediaFrame& frame, BYTE** dib) {
    std::lock_guard lock(converterMutex_);
    return converter_.NewDib(frame, dib);
  }

  // A frame that looked whole but cannot be decoded cleanly is no longer kept for a capture.
  void DropCaptureFrame(const FramePtr& frame) {
    std::lock_guard lock(this->mutex_);
    if (capture_ == frame) capture_.reset();
  }

  FramePtr newest_;
  FramePtr capture_;  // the newest frame that arrived whole: what the current image is made of
  bool cued_ = false;  // a picture has arrived since the last stop
  std::optional<std::uint64_t> handedOut_;  // the sequence of the frame handed out last
  std::condition_variable frameArrived_;
};

}  // namespace dshow
