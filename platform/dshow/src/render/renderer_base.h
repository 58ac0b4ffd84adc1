// What the three renderers share: one input pin taking the camera formats, the newest frame kept
// under the filter's lock, the wait for a first picture while paused, the current image, and the
// end of a stream that stopped by itself: from then until the graph runs again there is no
// current image, and the frozen picture carries a notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "graph/base_filter.h"
#include "graph/input_pin.h"
#include "render/frame_converter.h"
#include "render/video_drawing.h"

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
    {
      std::lock_guard lock(this->mutex_);
      if (this->StateLocked() == State_Stopped) return;  // a stopped renderer takes no pictures
      newest_ = frame;
      cued_ = true;
      this->WakeStateWaitersLocked();
      frameArrived_.notify_all();
    }
    RequestRepaint();
  }

  // Streaming thread: the camera was unplugged or stalled; the picture stays as it is.
  void EndOfStream(HRESULT why) override {
    {
      std::lock_guard lock(this->mutex_);
      if (this->StateLocked() == State_Stopped) return;
      ended_ = FAILED(why) ? why : E_FAIL;
      frameArrived_.notify_all();  // a grab waiting for the next frame gets none
    }
    RequestRepaint();
  }

 protected:
  std::vector<IPin*> Pins() override { return {&pin_}; }

  // Paused, connected and nothing shown yet: the pause completes with the first picture.
  bool TransitionPendingLocked() const override {
    return this->StateLocked() == State_Paused && !cued_ && pin_.IsConnected();
  }

  HRESULT InitStream() override { return ForgetHandedOutLocked(); }
  HRESULT StartStream() override {
    ended_ = S_OK;  // a camera started again may deliver again
    return ForgetHandedOutLocked();
  }
  HRESULT StopStream() override { return ForgetHandedOutLocked(); }
  HRESULT CleanupStream() override {
    cued_ = false;
    return ForgetHandedOutLocked();
  }

  // Asks for the video to be painted again (a new frame, the end of the stream). Streaming
  // thread, no lock held.
  virtual void RequestRepaint() = 0;

  // Once the stream has ended by itself, the last picture is no current image: a series of
  // pictures would otherwise be copies of it.
  HRESULT CurrentFrame(FramePtr* frame) const {
    if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
    if (CurrentImageFaultDue()) return E_FAIL;
    std::lock_guard lock(this->mutex_);
    if (FAILED(ended_)) return ended_;
    *frame = newest_;
    return *frame ? S_OK : E_UNEXPECTED;  // connected, but no picture has arrived yet
  }

  // Each frame is handed out once: pictures taken one after the other faster than the camera
  // delivers would otherwise be the same picture several times.
  HRESULT NewCurrentImage(BYTE** dib) {
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    if (const HRESULT hr = FrameNotHandedOut(&frame); FAILED(hr)) return hr;
    std::lock_guard lock(converterMutex_);
    return converter_.NewDib(*frame, dib);
  }

  void Draw(QPainter& painter, const RECT& target, VideoFit fit, COLORREF border) {
    FramePtr frame;
    bool ended;
    {
      std::lock_guard lock(this->mutex_);
      frame = newest_;
      ended = FAILED(ended_);
    }
    {
      std::lock_guard lock(converterMutex_);
      DrawVideo(painter, converter_, frame, target, fit, border);
    }
    if (ended) DrawStreamEndedNotice(painter, PictureArea(target, frame, fit));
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

  // The newest frame, or, when that one was handed out already, the next one the camera
  // delivers. A camera that is slow or has stopped is not waited for beyond three frame
  // intervals: then the newest frame is handed out again. A stream that ends meanwhile ends the
  // wait with its reason. Called once a frame exists.
  HRESULT FrameNotHandedOut(FramePtr* frame) {
    const auto patience = std::chrono::microseconds(3 * FrameInterval() / 10);
    std::unique_lock lock(this->mutex_);
    const auto mayHandOut = [this] {
      return !handedOut_ || newest_->sequence != *handedOut_ || this->StateLocked() == State_Stopped ||
             FAILED(ended_);
    };
    if (!mayHandOut()) {
      NoteWaitForNextFrame();
      frameArrived_.wait_for(lock, patience, mayHandOut);
    }
    if (FAILED(ended_)) return ended_;
    handedOut_ = newest_->sequence;
    *frame = newest_;
    return S_OK;
  }

  // A restarted camera counts its frames from 0 again; a grab waiting for the next frame wakes.
  HRESULT ForgetHandedOutLocked() {
    handedOut_.reset();
    frameArrived_.notify_all();
    return S_OK;
  }

  FramePtr newest_;
  bool cued_ = false;  // a picture has arrived since the last stop
  std::optional<std::uint64_t> handedOut_;  // the sequence of the frame handed out last
  HRESULT ended_ = S_OK;  // why the stream ended by itself, until the graph runs again
  std::condition_variable frameArrived_;
};

}  // namespace dshow
