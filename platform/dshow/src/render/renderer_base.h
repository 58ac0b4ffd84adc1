// What the three renderers share: one input pin taking the camera formats, the newest frame kept
// under the filter's lock, the wait for a first picture while paused, the current image, and the
// end of a stream that stopped by itself: from then until the graph runs again there is no
// current image, and the frozen picture carries a notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <start_trace.h>

#include "graph/base_filter.h"
#include "graph/input_pin.h"
#include "render/frame_converter.h"
#include "render/video_drawing.h"
#include "render/whole_frame.h"

namespace dshow {

bool IsShowableVideo(const AM_MEDIA_TYPE& type);

// True when a test has asked the current image to fail now; runs a test's hook for each current
// image asked for (dshow_test_hooks.h).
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
    win32::trace::MarkStart(win32::trace::StartPhase::FirstFrameDelivered);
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

  // The newest frame that arrived whole (when none did, the newest: its conversion then fails).
  // Once the stream has ended by itself, the last picture is no current image: a series of
  // pictures would otherwise be copies of it.
  HRESULT CurrentFrame(FramePtr* frame) const {
    if (!pin_.IsConnected()) return VFW_E_NOT_CONNECTED;
    if (CurrentImageFaultDue()) return E_FAIL;
    std::lock_guard lock(this->mutex_);
    if (FAILED(ended_)) return ended_;
    *frame = capture_ ? capture_ : newest_;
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
      if (const HRESULT hr = FrameNotHandedOut(deadline, &frame); FAILED(hr)) return hr;
      if (!frame) break;
      if (const HRESULT hr = NewDibOf(*frame, dib); hr != E_FAIL) return hr;  // E_FAIL: unreadable
      DropCaptureFrame(frame);
    } while (std::chrono::steady_clock::now() < deadline);
    return E_FAIL;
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
    if (frame) win32::trace::MarkStart(win32::trace::StartPhase::FirstFramePainted);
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

  // A camera that has stalled or stopped is not waited for beyond three frame intervals.
  std::chrono::microseconds Patience() const { return std::chrono::microseconds(3 * FrameInterval() / 10); }

  // The newest whole frame, or, when that one was handed out already, the next whole one the
  // camera delivers. Past the deadline the newest whole frame is handed out again; nothing when
  // no whole frame is kept. A stream that ends meanwhile ends the wait with its reason.
  HRESULT FrameNotHandedOut(std::chrono::steady_clock::time_point deadline, FramePtr* frame) {
    std::unique_lock lock(this->mutex_);
    const auto mayHandOut = [this] {
      return this->StateLocked() == State_Stopped || FAILED(ended_) ||
             (capture_ && (!handedOut_ || capture_->sequence != *handedOut_));
    };
    if (!mayHandOut()) {
      NoteWaitForNextFrame();
      frameArrived_.wait_until(lock, deadline, mayHandOut);
    }
    if (FAILED(ended_)) return ended_;
    if (capture_) handedOut_ = capture_->sequence;
    *frame = capture_;
    return S_OK;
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

  // A restarted camera counts its frames from 0 again; a grab waiting for the next frame wakes.
  HRESULT ForgetHandedOutLocked() {
    handedOut_.reset();
    frameArrived_.notify_all();
    return S_OK;
  }

  FramePtr newest_;
  FramePtr capture_;  // the newest frame that arrived whole: what the current image is made of
  bool cued_ = false;  // a picture has arrived since the last stop
  std::optional<std::uint64_t> handedOut_;  // the sequence of the frame handed out last
  HRESULT ended_ = S_OK;  // why the stream ended by itself, until the graph runs again
  std::condition_variable frameArrived_;
};

}  // namespace dshow
