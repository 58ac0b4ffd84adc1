// The one way the media layer reaches a V4L2 node: opened for streaming without blocking, each
// call retried when a signal interrupts it, a driver's lists walked only so far, and every failing
// call traced when asked, from the camera, the device list and the camera report alike.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devenum/camera_list.h"
#include "devenum/camera_report.h"
#include "doubles/scoped_variable.h"
#include "source/v4l2_node.h"

namespace dshow {
namespace {

constexpr const char* kNode = "/dev/video7";
constexpr int kFd = 3;

// Answers call after call from a script of errnos (0: the call succeeds), and every call past
// the script's end; ENUM_FMT lists `formats` entries, each with its index as the fourcc.
class ScriptedDevice final : public VideoDevice {
 public:
  std::vector<int> errors;
  std::uint32_t formats = 0;
  int calls = 0;
  int openFlags = 0;

  int Open(const char*, int flags) override {
    openFlags = flags;
    return Answer(kFd);
  }
  int Close(int) override { return 0; }
  int Ioctl(int, unsigned long request, void* argument) override {
    if (const int result = Answer(0); result != 0) return result;
    if (request == VIDIOC_QUERYCAP)
      static_cast<v4l2_capability*>(argument)->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    if (request != VIDIOC_ENUM_FMT) return 0;
    auto* format = static_cast<v4l2_fmtdesc*>(argument);
    if (format->index >= formats) return errno = EINVAL, -1;
    format->pixelformat = format->index;
    return 0;
  }
  void* Mmap(void*, std::size_t, int, int, int, off_t) override { return Answer(0) == 0 ? this : MAP_FAILED; }
  int Munmap(void*, std::size_t) override { return 0; }
  int Poll(pollfd*, nfds_t, int) override { return Answer(1); }

 private:
  int Answer(int success) {
    const std::size_t call = std::size_t(calls++);
    if (call < errors.size() && errors[call] != 0) return errno = errors[call], -1;
    return success;
  }
};

// A node over a scripted device, for a table of cases.
template <class Case>
class ScriptedNode : public ::testing::TestWithParam<Case> {
 protected:
  ScriptedDevice device;
  const V4l2Node node{device, kNode};
};

struct CallCase {
  const char* name;
  std::function<int(const V4l2Node&)> call;  // 0 or more on success
  std::vector<int> errors;
  int calls;  // made on the device
  int error;  // errno after a failure; 0 when the call succeeds
};
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

using V4l2NodeCalls = ScriptedNode<CallCase>;

TEST_P(V4l2NodeCalls, RetryOnlyWhatASignalInterrupted) {
  device.errors = GetParam().errors;
  errno = 0;
  const int result = GetParam().call(node);
  EXPECT_EQ(GetParam().calls, device.calls);
  if (GetParam().error == 0) {
    EXPECT_GE(result, 0);
  } else {
    EXPECT_EQ(-1, result);
    EXPECT_EQ(GetParam().error, errno);
  }
}

int OpenIt(const V4l2Node& node) { return node.Open(); }
int AskIt(const V4l2Node& node) {
  v4l2_capability caps{};
  return node.Ioctl(kFd, VIDIOC_QUERYCAP, &caps);
}
int PollIt(const V4l2Node& node) {
  pollfd poller{kFd, POLLIN, 0};
  return node.Poll(poller, 0);
}
int MapIt(const V4l2Node& node) { return node.Mmap(kFd, 4096, 0) == MAP_FAILED ? -1 : 0; }

INSTANTIATE_TEST_SUITE_P(Calls, V4l2NodeCalls,
                         ::testing::Values(CallCase{"OpenInterrupted", OpenIt, {EINTR, EINTR}, 3, 0},
                                           CallCase{"IoctlInterrupted", AskIt, {EINTR, EINTR}, 3, 0},
                                           CallCase{"PollInterrupted", PollIt, {EINTR}, 2, 0},
                                           CallCase{"OpenFails", OpenIt, {ENOENT}, 1, ENOENT},
                                           CallCase{"IoctlFailsAfterAnInterrupt", AskIt, {EINTR, EBUSY}, 2, EBUSY},
                                           CallCase{"PollFails", PollIt, {EBADF}, 1, EBADF},
                                           // mmap never returns EINTR, so a failed one is not tried again.
                                           CallCase{"MmapFails", MapIt, {ENOMEM}, 1, ENOMEM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V4l2Node, OpensForStreamingWithoutBlocking) {
  ScriptedDevice device;
  EXPECT_EQ(kFd, V4l2Node(device, kNode).Open());
  EXPECT_EQ(O_RDWR | O_NONBLOCK, device.openFlags & (O_ACCMODE | O_NONBLOCK));
}

struct ListCase {
  const char* name;
  std::uint32_t listed;     // entries the driver has
  std::uint32_t stopAfter;  // entries visited before the visitor says stop
  std::uint32_t answered;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

using V4l2NodeEnumerate = ScriptedNode<ListCase>;

TEST_P(V4l2NodeEnumerate, WalksTheListInOrderAndNoFurtherThanItsBound) {
  device.formats = GetParam().listed;
  v4l2_fmtdesc first{};
  first.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  std::vector<std::uint32_t> seen;
  const std::uint32_t answered = node.Enumerate(kFd, VIDIOC_ENUM_FMT, first, [&](const v4l2_fmtdesc& format) {
    seen.push_back(format.pixelformat);
    return seen.size() < GetParam().stopAfter;
  });
  EXPECT_EQ(GetParam().answered, answered);
  ASSERT_EQ(GetParam().answered, seen.size());
  for (std::uint32_t index = 0; index < seen.size(); ++index) EXPECT_EQ(index, seen[index]);
}

INSTANTIATE_TEST_SUITE_P(Lists, V4l2NodeEnumerate,
                         ::testing::Values(ListCase{"Empty", 0, UINT_MAX, 0}, ListCase{"Ended", 3, UINT_MAX, 3},
                                           ListCase{"StoppedByTheVisitor", 5, 2, 2},
                                           ListCase{"NeverEnding", UINT_MAX, UINT_MAX, V4l2Node::kMostEntries}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the trace beyond the camera --------------------------------------------------------------------------

struct TracedCase {
  const char* name;
  std::function<void(VideoDevice&)> ask;
};
void PrintTo(const TracedCase& c, std::ostream* os) { *os << c.name; }

class V4l2NodeTrace : public ::testing::TestWithParam<TracedCase> {};

// Whoever asks the node, a failing call is printed with the node, the request and the errno.
TEST_P(V4l2NodeTrace, CoversTheDeviceListAndTheReport) {
  ScopedVariable trace("LENTORA_TRACE_V4L2", "1");
  ScriptedDevice device;
  device.errors = {0, EIO};  // the open succeeds, VIDIOC_QUERYCAP fails
  ::testing::internal::CaptureStderr();
  GetParam().ask(device);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const std::string expected =
      std::string(kNode) + ": VIDIOC_QUERYCAP failed: errno " + std::to_string(EIO) + " (" + std::strerror(EIO) + ")";
  EXPECT_NE(std::string::npos, printed.find(expected)) << printed;
}

INSTANTIATE_TEST_SUITE_P(Callers, V4l2NodeTrace,
                         ::testing::Values(TracedCase{"DeviceList",
                                                      [](VideoDevice& d) { ListCaptureNodes(d, {kNode}); }},
                                           TracedCase{"Report",
                                                      [](VideoDevice& d) {
                                                        DescribeCamera(d, {L"Camera", kNode, {}, {}, {}}, 1);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dshow
