/*
 * Makes the system calls on a V4L2 device node through a device object, repeating those a signal
 * interrupted and reporting failures on stderr when the environment asks for it. Open, Ioctl and
 * Poll pass through RetryOnInterrupt and then Traced; Mmap is called once and has its own failure
 * value. The caller gets the result and errno as the call left them.
 */
#include "source/v4l2_node.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dshow {
namespace {

struct NamedRequest {
  unsigned long request;
  const char* name;
};
constexpr NamedRequest kRequestNames[] = {
    {VIDIOC_QUERYCAP, "VIDIOC_QUERYCAP"},
    {VIDIOC_ENUM_FMT, "VIDIOC_ENUM_FMT"},
    {VIDIOC_G_FMT, "VIDIOC_G_FMT"},
    {VIDIOC_S_FMT, "VIDIOC_S_FMT"},
    {VIDIOC_G_PARM, "VIDIOC_G_PARM"},
    {VIDIOC_S_PARM, "VIDIOC_S_PARM"},
    {VIDIOC_QUERYCTRL, "VIDIOC_QUERYCTRL"},
    {VIDIOC_G_CTRL, "VIDIOC_G_CTRL"},
    {VIDIOC_S_CTRL, "VIDIOC_S_CTRL"},
    {VIDIOC_REQBUFS, "VIDIOC_REQBUFS"},
    {VIDIOC_QUERYBUF, "VIDIOC_QUERYBUF"},
    {VIDIOC_QBUF, "VIDIOC_QBUF"},
    {VIDIOC_DQBUF, "VIDIOC_DQBUF"},
    {VIDIOC_STREAMON, "VIDIOC_STREAMON"},
    {VIDIOC_STREAMOFF, "VIDIOC_STREAMOFF"},
    {VIDIOC_ENUM_FRAMESIZES, "VIDIOC_ENUM_FRAMESIZES"},
    {VIDIOC_ENUM_FRAMEINTERVALS, "VIDIOC_ENUM_FRAMEINTERVALS"},
};

// What the trace calls a request: "VIDIOC_S_FMT" and the like, or "ioctl" for one without a name here.
const char* RequestName(unsigned long request) {
  for (const auto& entry : kRequestNames)
    if (entry.request == request) return entry.name;
  return "ioctl";
}

// Retries a call that the kernel interrupted with a signal, as every caller of ioctl must.
template <class Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    // errno means something only after a result of -1, so the result is tested first.
    if (result != -1 || errno != EINTR) return result;
  }
}

bool TraceWanted() {
  // Looked up at each failure; unset, empty and "0" all mean no trace.
  const char* setting = std::getenv("LENTORA_TRACE_V4L2");
  return setting && *setting && std::strcmp(setting, "0") != 0;
}

}  // namespace

void TraceFailure(const std::string& node, const char* call, int error) {
  if (!TraceWanted()) return;
  std::fprintf(stderr, "lentora: %s: %s failed: errno %d (%s)\n", node.c_str(), call, error, ErrnoText(error));
}

const char* ErrnoText(int error) {
  // A GNU extension that returns null for a number it does not know.
  const char* description = strerrordesc_np(error);
  return description ? description : "unknown error";
}

bool CapturesVideo(const v4l2_capability& caps) {
  // capabilities describes the whole device, which may have several nodes; device_caps, when
  // present, describes the opened one.
  const std::uint32_t abilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  return (abilities & V4L2_CAP_VIDEO_CAPTURE) && (abilities & V4L2_CAP_STREAMING);
}

int V4l2Node::Open() const {
  return Traced("open", RetryOnInterrupt([&] { return device_.Open(path_.c_str(), O_RDWR | O_NONBLOCK); }));
}

int V4l2Node::Ioctl(int fd, unsigned long request, void* argument) const {
  return Traced(RequestName(request), RetryOnInterrupt([&] { return device_.Ioctl(fd, request, argument); }));
}

void* V4l2Node::Mmap(int fd, std::size_t length, off_t offset) const {
  void* address = device_.Mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  // mmap signals failure with MAP_FAILED, so -1 is passed to make Traced report it.
  if (address == MAP_FAILED) Traced("mmap", -1);
  return address;
}

int V4l2Node::Poll(pollfd& poller, int timeoutMs) const {
  // A retry starts the full timeout again. A timeout returns 0, which is not traced.
  return Traced("poll", RetryOnInterrupt([&] { return device_.Poll(&poller, 1, timeoutMs); }));
}

int V4l2Node::Traced(const char* call, int result) const {
  if (result != -1) return result;
  // Saved because the tracing calls may change errno, and restored for the caller to examine.
  const int error = errno;
  TraceFailure(path_, call, error);
  errno = error;
  return result;
}

}  // namespace dshow
