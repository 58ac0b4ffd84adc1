// One camera behind the device seam: the plain backend under the camera source filter. It opens
// the node, settles on a format the renderers can show, answers for the frame interval and the
// picture controls, and runs the stream on a thread of its own. It knows V4L2 and nothing of
// filters or pins; it reports failures as the codes the filter hands on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>

#include "internal_interfaces.h"
#include "media_frame.h"
#include "source/v4l2_node.h"
#include "source/video_device.h"

namespace dshow {

// What a failed device call means to the user of the camera.
HRESULT CameraErrorFromErrno(int error);

// Why a running stream ended by itself: the code it became, the call ("mmap", "poll" or a request
// such as "VIDIOC_DQBUF") and its errno, 0 where no call failed (a stall).
struct CameraFailure {
  HRESULT code = S_OK;
  const char* request = "";
  int error = 0;
};

struct ControlRange {
  LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0;
};

class Camera {
 public:
  struct Options {
    unsigned bufferCount = 4;
    // A running stream that delivers nothing for this long (or four frame intervals, if longer)
    // has stopped, and says so instead of showing its last picture for ever.
    std::chrono::milliseconds stallTimeout = kStallTimeout;
    // How often the streaming thread looks up from its poll to see whether it should stop.
    std::chrono::milliseconds pollSlice{50};
  };
  using FrameSink = std::function<void(const FramePtr&)>;
  // Told once, on the streaming thread, why a running stream ended by itself.
  using EndSink = std::function<void(const CameraFailure&)>;

  Camera(std::shared_ptr<VideoDevice> device, std::string path, Options options);
  Camera(std::shared_ptr<VideoDevice> device, std::string path)
      : Camera(std::move(device), std::move(path), Options{}) {}
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Opens the node, checks that it captures video, picks the format and finds the controls.
  HRESULT Open();

  // The picture the stream delivers: the camera's current format when the renderers take it,
  // else the first one they take, at the size it offers nearest the current one.
  FrameLayout Layout() const;
  // Room one frame may need (the driver's figure for MJPEG).
  std::size_t FrameBytes() const;

  // The frame interval in 100 ns units; 0 when the camera does not say.
  HRESULT GetFrameInterval(REFERENCE_TIME* interval);
  // Asks for an interval; a camera that cannot change it keeps its own and that is no failure.
  // The interval is asked for again once the stream claims the format.
  HRESULT SetFrameInterval(REFERENCE_TIME interval);

  bool HasPictureControls() const;
  HRESULT GetControlRange(std::uint32_t id, ControlRange* range);
  HRESULT GetControl(std::uint32_t id, LONG* value);
  HRESULT SetControl(std::uint32_t id, LONG value);

  // The four steps of a stream's life, in the order the filter's states take them:
  // Prepare (stopped to paused) claims the format and the buffers, Start (paused to running)
  // starts capturing into `sink` on the streaming thread (`ended` hears why, should the stream
  // end by itself), Stop (running to paused) ends capturing, Release (paused to stopped) gives
  // the buffers back. Stop and Release never fail.
  HRESULT PrepareStream();
  HRESULT StartStream(FrameSink sink, EndSink ended = {});
  void StopStream();
  void ReleaseStream();

  // S_OK, or why the running stream ended by itself (unplugged, stalled, I/O error).
  HRESULT StreamFailure() const { return streamFailure_.load(); }
  // How long the running stream may deliver no frame before it ends as stalled.
  std::chrono::milliseconds StallTimeout() const;

 private:
  class DeviceFile;
  class Mapping;
  class StreamBuffers;

  int Ioctl(unsigned long request, void* argument);
  HRESULT IoctlResult(unsigned long request, void* argument);
  HRESULT NegotiateFormat();
  HRESULT ApplyFrameInterval();
  void FindControls();
  void StreamLoop(FrameSink sink, EndSink ended);

  const std::shared_ptr<VideoDevice> device_;
  const V4l2Node node_;  // over *device_
  const Options options_;
  std::unique_ptr<DeviceFile> file_;

  mutable std::mutex layoutMutex_;
  FrameLayout layout_;
  std::size_t frameBytes_ = 0;
  std::map<std::uint32_t, v4l2_queryctrl> controls_;  // integer controls, by id
  std::atomic<std::int64_t> intervalNs_{0};           // last interval read from the camera
  REFERENCE_TIME askedInterval_ = 0;                  // 0: none asked, the camera keeps its own

  std::shared_ptr<StreamBuffers> buffers_;  // shared with the frames lent from it
  bool buffersRequested_ = false;
  bool streaming_ = false;
  std::thread streamThread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<HRESULT> streamFailure_{S_OK};
};

}  // namespace dshow
