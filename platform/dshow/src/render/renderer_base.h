// What the three renderers share: one input pin taking the camera formats, the newest frame kept
// under the filter's lock, the wait for a first picture while paused, the current image, and the
// end of a stream that stopped by itself: from then until the graph runs again there is no
// current image, and the frozen picture carries a notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>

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
      ++arrivals_;
      if (whole) {
        capture_ = frame;
        ++captureArrival_;
      }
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

  HRESULT InitStream() override { return WakeGrabsLocked(); }
  HRESULT StartStream() override {
    ended_ = S_OK;  // a camera started again may deliver again
    return WakeGrabsLocked();
  }
  HRESULT StopStream() override { return WakeGrabsLocked(); }
  HRESULT CleanupStream() override {
    cued_ = false;
    return WakeGrabsLocked();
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
  // delivers (a camera that lowers its rate in a dim room says nothing of it) would otherwise be
  // the same picture several times. A grab that would get the frame it handed out last waits for
  // the camera's next whole one, for as long as the source waits before declaring its stream
  // stalled, and fails when none comes (with the stall's reason once the stream has ended). A
  // frame that turns out damaged when decoded is dropped and the next is waited for, within the
  // same bound: a camera sending only such frames ends the grab all the same.
  HRESULT NewCurrentImage(BYTE** dib) {
    return WithNewFrame([&](const MediaFrame& frame) {
      std::lock_guard lock(converterMutex_);
      return converter_.NewDib(frame, dib);
    });
  }

  // Calls `use` with the frame a grab hands out, as NewCurrentImage takes it; `use` answers
  // E_FAIL for a frame it cannot read, and the next one is tried.
  template <class Use>
  HRESULT WithNewFrame(Use use) {
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    const Patience patience = PatienceFromNow();
    for (;;) {
      if (const HRESULT hr = FrameNotHandedOut(patience, &frame); FAILED(hr)) return hr;
      if (const HRESULT hr = use(*frame); hr != E_FAIL) return hr;
      DropCaptureFrame(frame);
    }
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
  // How long one grab waits for a new whole frame. The source declares a camera that sends
  // nothing stalled after its stall timeout; a camera that keeps sending frames none of which can
  // be taken (cut, undecodable) is the renderer's to give up on, after the same time.
  struct Patience {
    std::chrono::steady_clock::time_point deadline;  // the start of the grab plus the stall timeout
    std::chrono::milliseconds stallTimeout;
    std::uint64_t arrivalsAtStart;  // frames of any kind that had arrived when the grab began
  };

  Patience PatienceFromNow() {
    const auto stallTimeout = pin_.UpstreamStallTimeout();
    std::lock_guard lock(this->mutex_);
    return {std::chrono::steady_clock::now() + stallTimeout, stallTimeout, arrivals_};
  }

  // The newest whole frame, or, when that one was handed out already, the next whole one the
  // camera delivers in time; it counts as handed out from now on. A stream that ends meanwhile
  // ends the wait with its reason; E_FAIL when no new whole frame came in time. A live source
  // delivers only while the graph runs: outside Running (the legacy renderer is read paused)
  // there is nothing to wait for, and VFW_E_WRONG_STATE says so at once.
  HRESULT FrameNotHandedOut(const Patience& patience, FramePtr* frame) {
    std::unique_lock lock(this->mutex_);
    const auto running = [this] { return this->StateLocked() == State_Running; };
    const auto fresh = [this] { return capture_ && captureArrival_ != handedOutArrival_; };
    const auto done = [&] { return !running() || FAILED(ended_) || fresh(); };
    if (!done()) {
      NoteWaitForNextFrame();
      frameArrived_.wait_until(lock, patience.deadline, done);
      // A camera that has sent nothing at all since the grab began is stalled or about to be
      // declared so, just as this deadline passes: its source's verdict, which names the
      // reason, is waited for (as long again at most, should the source never give one).
      if (!done() && arrivals_ == patience.arrivalsAtStart)
        frameArrived_.wait_until(lock, patience.deadline + patience.stallTimeout, done);
    }
    if (FAILED(ended_)) return ended_;
    if (!fresh()) return running() ? E_FAIL : VFW_E_WRONG_STATE;
    handedOutArrival_ = captureArrival_;
    *frame = capture_;
    return S_OK;
  }

  // A frame that looked whole but cannot be decoded cleanly is no longer kept for a capture.
  void DropCaptureFrame(const FramePtr& frame) {
    std::lock_guard lock(this->mutex_);
    if (capture_ == frame) capture_.reset();
  }

  // A grab waiting for the next frame wakes to see the new state.
  HRESULT WakeGrabsLocked() {
    frameArrived_.notify_all();
    return S_OK;
  }

  FramePtr newest_;
  FramePtr capture_;   // the newest frame that arrived whole: what the current image is made of
  bool cued_ = false;  // a picture has arrived since the last stop
  // Frames are counted as they arrive, and whole ones told apart by that count rather than by
  // their sequence numbers: a camera started again counts from 0 again, and the frame kept from
  // before its stop is still the one handed out.
  std::uint64_t arrivals_ = 0;          // frames of any kind
  std::uint64_t captureArrival_ = 0;    // whole frames; the last one is capture_
  std::uint64_t handedOutArrival_ = 0;  // that count of the frame handed out last; 0: none
  HRESULT ended_ = S_OK;                // why the stream ended by itself, until the graph runs again
  std::condition_variable frameArrived_;
};

}  // namespace dshow
