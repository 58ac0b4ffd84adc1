// The seam between the camera source and the kernel: every V4L2 call the source makes goes
// through this interface, so the same source code drives a real /dev/video node or the
// simulated test camera. Both follow the kernel's conventions exactly: a failing call returns
// -1 (MAP_FAILED for Mmap) and sets errno; nothing throws.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace dshow {

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;

  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
  virtual int Munmap(void* address, std::size_t length) = 0;
  virtual int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The real system calls; stateless, so one instance serves every camera.
std::shared_ptr<VideoDevice> SystemVideoDevice();

}  // namespace dshow
