// The real backend of the device seam: plain system calls on /dev/video* nodes.
#include "source/video_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace dshow {
namespace {

// Holds no state and passes each call straight on, so return values and errno are those of the
// system call.
class SystemDevice final : public VideoDevice {
 public:
  // O_CLOEXEC keeps the camera from staying open in a program this process starts with exec.
  int Open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override {
    return ::mmap(address, length, protection, flags, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
};

}  // namespace

std::shared_ptr<VideoDevice> SystemVideoDevice() {
  // Built on the first call, which the language guards against races between threads, then shared
  // by later callers.
  static const auto device = std::make_shared<SystemDevice>();
  return device;
}

}  // namespace dshow
