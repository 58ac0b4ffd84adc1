// The test camera: a V4L2 capture device simulated inside the program, behind the same seam as
// the real nodes, so the camera source runs its real path (format negotiation, frame interval,
// controls, mmap streaming) on machines without a camera. It answers like the kernel does:
// -1 and errno, EBUSY for a second owner of the queue, EINVAL for a bad index, ENOTTY for an
// ioctl it does not know. Frames follow absolute deadlines from STREAMON, so a late reader sees
// the gaps a real camera leaves, and carry the picture of test_pattern.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "source/buffer_memory.h"
#include "source/test_camera_config.h"
#include "source/test_pattern.h"
#include "source/video_device.h"

namespace dshow {

class TestCameraDevice final : public VideoDevice {
 public:
  explicit TestCameraDevice(TestCameraConfig config);
  ~TestCameraDevice() override;

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int Munmap(void* address, std::size_t length) override;
  int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override;

  // What a user of the device left behind: open descriptors and live mappings.
  std::size_t OpenFileCount() const;
  std::size_t MappingCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Lock = std::unique_lock<std::mutex>;
  struct Buffer;
  struct Control;
  struct Mapping;
  struct IoctlHandler;
  static const IoctlHandler kIoctls[];

  int QueryCapability(Lock&, int fd, void* argument);
  int EnumerateFormat(Lock&, int fd, void* argument);
  int GetFormat(Lock&, int fd, void* argument);
  int SetFormat(Lock&, int fd, void* argument);
  int EnumerateFrameSizes(Lock&, int fd, void* argument);
  int EnumerateFrameIntervals(Lock&, int fd, void* argument);
  int GetParameters(Lock&, int fd, void* argument);
  int SetParameters(Lock&, int fd, void* argument);
  int QueryControl(Lock&, int fd, void* argument);
  int GetControl(Lock&, int fd, void* argument);
  int SetControl(Lock&, int fd, void* argument);
  int RequestBuffers(Lock&, int fd, void* argument);
  int QueryBuffer(Lock&, int fd, void* argument);
  int QueueBuffer(Lock&, int fd, void* argument);
  int DequeueBuffer(Lock&, int fd, void* argument);
  int StreamOn(Lock&, int fd, void* argument);
  int StreamOff(Lock&, int fd, void* argument);

  bool OwnedByOther(int fd) const { return owner_ != -1 && owner_ != fd; }
  void FillFormat(struct v4l2_format& format) const;
  void FillBuffer(std::size_t index, struct v4l2_buffer& buffer) const;
  Control* FindControl(std::uint32_t id);
  const TestCameraFormatSizes* OfferedSizes(std::uint32_t fourcc) const;
  const std::vector<int>* OfferedRates() const;  // null: any rate
  void SettleOnNearestSize(std::uint32_t width, std::uint32_t height);
  void SettleOnNearestRate(struct v4l2_fract asked);
  std::uint32_t DefaultFps() const;
  void ImitateMjpegHabits(Buffer& buffer, std::uint64_t position) const;
  void StopStreaming();
  void FreeBuffers();
  void CatchUp(Clock::time_point now);
  void Capture(Buffer& buffer, std::uint64_t sequence);
  Clock::time_point NextFrameTime() const;
  Clock::duration FrameInterval() const;
  Clock::duration DeliveryInterval() const;
  short PollEvents(int fd) const;

  TestCameraConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool vanished_ = false;
  std::map<int, int> files_;  // descriptor -> open flags
  int nextFd_ = 1000;
  std::uint32_t pixelFormat_;
  std::uint32_t intervalNumerator_ = 1, intervalDenominator_;
  std::vector<Control> controls_;
  test_pattern::Painter painter_;

  int owner_ = -1;  // the descriptor that holds the buffer queue
  std::vector<Buffer> buffers_;
  std::deque<std::size_t> queued_, done_;
  std::map<void*, Mapping> mappings_;
  bool streaming_ = false;
  Clock::time_point streamStart_;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t capturedThisStream_ = 0;
  std::uint64_t dequeuedTotal_ = 0;
};

}  // namespace dshow
