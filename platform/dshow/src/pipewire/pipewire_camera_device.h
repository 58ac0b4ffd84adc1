// A camera that PipeWire serves, behind the same device seam as a V4L2 node, so that the one
// camera source (its format choice, whole-frame checks, stall timeout, failures and trace) runs
// on it unchanged. It answers the V4L2 calls the camera makes from the node's params: ENUM_FMT,
// ENUM_FRAMESIZES and ENUM_FRAMEINTERVALS from EnumFormat, S_FMT and S_PARM choose the format
// the stream asks for, QUERYCTRL, G_CTRL and S_CTRL from PropInfo and Props; REQBUFS, QBUF,
// DQBUF, STREAMON and STREAMOFF run a pw_stream. Like a kernel driver it returns -1 and sets
// errno; a node that goes away, or a daemon that ends, gives ENODEV as an unplugged camera does.
//
// Threads: PipeWire's loop runs on the connection's thread ("pipewire", a pw_thread_loop). There
// each pw_stream buffer (memory the client maps: MemPtr or MemFd) is copied into a buffer the
// camera has queued, which is then done; an eventfd wakes the camera's streaming thread in Poll,
// and DQBUF hands it the buffer. The camera's calls come from its streaming thread and the
// window's; mutex_ guards what both sides share, always taken after the loop's lock.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pipewire/pipewire_nodes.h"
#include "pipewire/pipewire_params.h"
#include "source/buffer_memory.h"
#include "source/video_device.h"

struct pw_node;
struct pw_stream;
struct pw_buffer;

namespace dshow {

class PipeWireConnection;

// The path a PipeWire camera is listed with: "pipewire:" and the node's serial.
std::string PipeWirePath(const PipeWireNode& node);

class PipeWireCameraDevice final : public VideoDevice {
 public:
  explicit PipeWireCameraDevice(PipeWireNode node);
  ~PipeWireCameraDevice() override;

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int Munmap(void* address, std::size_t length) override;
  int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override;

 private:
  struct Buffer;
  struct Listeners;
  using Lock = std::unique_lock<std::mutex>;

  int Connect();
  void Disconnect();
  int QueryCapability(void* argument);
  int EnumerateFormat(void* argument);
  int GetFormat(void* argument);
  int SetFormat(int fd, void* argument);
  int EnumerateFrameSizes(void* argument);
  int EnumerateFrameIntervals(void* argument);
  int GetParameters(void* argument);
  int SetParameters(int fd, void* argument);
  int QueryControl(void* argument);
  int GetControl(void* argument);
  int SetControl(void* argument);
  int RequestBuffers(int fd, void* argument);
  int QueryBuffer(void* argument);
  int QueueBuffer(int fd, void* argument);
  int DequeueBuffer(int fd, void* argument);
  int StreamOn(int fd);
  void StreamOff();

  void FillFormat(struct v4l2_format& format) const;
  void SettleOnMode(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height);
  std::size_t ImageBytes() const;
  short PollEvents(int fd) const;
  void Wake() const;
  void MarkGone(int error);

  // On PipeWire's loop thread.
  void OnParam(std::uint32_t id, const struct spa_pod* param);
  void OnFormat(const struct spa_pod* format);
  void OnStreamError(const char* error);
  void OnFrame();
  void Fill(Buffer& buffer, const pw_buffer& frame);

  const PipeWireNode listed_;
  const std::string path_;
  std::unique_ptr<PipeWireConnection> connection_;
  std::unique_ptr<Listeners> listeners_;
  pw_node* node_ = nullptr;
  pw_stream* stream_ = nullptr;
  int eventFd_ = -1;

  mutable std::mutex mutex_;
  std::uint32_t nodeId_ = 0;
  std::vector<PipeWireMode> modes_;
  std::vector<PipeWireControl> controls_;
  std::map<std::uint32_t, std::int32_t> values_;  // by SPA_PROP_*
  std::set<int> files_;
  int nextFd_ = 2000;
  int gone_ = 0;  // the errno every call gives once the node or the daemon is gone
  std::uint32_t fourcc_ = 0, width_ = 0, height_ = 0;
  v4l2_fract interval_{0, 0};
  int owner_ = -1;  // the descriptor that holds the buffers
  std::vector<Buffer> buffers_;
  std::deque<std::size_t> queued_, done_;
  std::map<void*, std::shared_ptr<BufferMemory>> mappings_;
  bool streaming_ = false;
  std::uint32_t sequence_ = 0;
};

}  // namespace dshow
