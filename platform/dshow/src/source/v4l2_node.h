// A V4L2 node as every part of the media layer reaches it: the camera, the device list and the
// camera report. It opens the node for streaming without blocking, retries each call a signal
// interrupts, and traces each call that fails (LENTORA_TRACE_V4L2), leaving errno as the call
// set it. The descriptor stays the caller's to close.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <linux/videodev2.h>

#include "source/video_device.h"

namespace dshow {

// Whether a node captures video by streaming; the metadata and output nodes of the same camera
// do not.
bool CapturesVideo(const v4l2_capability& caps);

// The C library's English text for an errno, whatever the user's locale: the trace and the camera
// report are read by support, and stay in one language.
const char* ErrnoText(int error);

// The media layer's trace, for a user whose camera does not work: with LENTORA_TRACE_V4L2 set
// (and not to 0), every failing device call is printed to standard error, the PipeWire camera's
// calls to the daemon among them. Off by default, since the program keeps no log.
void TraceFailure(const std::string& node, const char* call, int error);

class V4l2Node {
 public:
  // `device` must outlive the node.
  V4l2Node(VideoDevice& device, std::string path) : device_(device), path_(std::move(path)) {}

  // The descriptor, or -1.
  int Open() const;
  int Ioctl(int fd, unsigned long request, void* argument) const;
  void* Mmap(int fd, std::size_t length, off_t offset) const;
  int Poll(pollfd& poller, int timeoutMs) const;

  // Asks for one of the driver's lists entry by entry: `entry` is the first question (index 0
  // and what the list is of), `visit` takes each answer and says whether to go on, and `next`
  // turns an answer into the next question, saying whether there is one (by default the next
  // index). Ends where the driver says the list does, and after kMostEntries, since a longer
  // list is one whose enumeration never ends. Gives how many entries the driver answered.
  template <class Entry, class Visit, class Next>
  std::uint32_t Enumerate(int fd, unsigned long request, Entry entry, Visit visit, Next next) const {
    std::uint32_t answered = 0;
    while (answered < kMostEntries && Ioctl(fd, request, &entry) == 0) {
      ++answered;
      if (!visit(entry) || !next(entry)) break;
    }
    return answered;
  }
  template <class Entry, class Visit>
  std::uint32_t Enumerate(int fd, unsigned long request, Entry entry, Visit visit) const {
    return Enumerate(fd, request, entry, visit, [](Entry& asked) { return ++asked.index, true; });
  }

  static constexpr std::uint32_t kMostEntries = 256;

 private:
  int Traced(const char* call, int result) const;

  VideoDevice& device_;
  const std::string path_;
};

}  // namespace dshow
