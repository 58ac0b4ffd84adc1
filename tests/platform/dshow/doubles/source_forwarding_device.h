// A device that hands every call on to another, so a test double overrides only the calls it
// watches or bends.
#pragma once

#include <memory>
#include <utility>

#include "source/video_device.h"

namespace source_test {

class ForwardingDevice : public dshow::VideoDevice {
 public:
  explicit ForwardingDevice(std::shared_ptr<dshow::VideoDevice> inner) : inner_(std::move(inner)) {}

  int Open(const char* path, int flags) override { return inner_->Open(path, flags); }
  int Close(int fd) override { return inner_->Close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override { return inner_->Ioctl(fd, request, argument); }
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override {
    return inner_->Mmap(address, length, protection, flags, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return inner_->Munmap(address, length); }
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return inner_->Poll(fds, count, timeoutMs); }

 private:
  const std::shared_ptr<dshow::VideoDevice> inner_;
};

}  // namespace source_test
