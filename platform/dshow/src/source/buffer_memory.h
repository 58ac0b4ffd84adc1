// The memory of a camera's frame buffers that the layer's own devices (the test camera, the
// PipeWire camera) hand out through mmap, as a driver's is.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace dshow {

inline std::size_t PageRounded(std::size_t length) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  return (length + page - 1) / page * page;
}

// Outlives REQBUFS(0) and close() while it is still mapped, as the kernel's does: the buffers and
// the mappings share it.
struct BufferMemory {
  void* address;
  std::size_t length;
  explicit BufferMemory(std::size_t bytes)
      : address(::mmap(nullptr, PageRounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
        length(PageRounded(bytes)) {}
  ~BufferMemory() {
    if (address != MAP_FAILED) ::munmap(address, length);
  }
  BufferMemory(const BufferMemory&) = delete;
  BufferMemory& operator=(const BufferMemory&) = delete;
};

}  // namespace dshow
