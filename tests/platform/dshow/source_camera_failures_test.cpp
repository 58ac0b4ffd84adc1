// The camera backend when the device lets it down: buffers the driver will not take back,
// cameras that send only broken buffers, each failure with a code, a request and an errno of its
// own, and the trace that prints failing device calls when asked. Also the frame interval after
// the format is claimed, which UVC cameras reset.
#include <fcntl.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "doubles/source_forwarding_device.h"
#include "source/camera.h"
#include "source/test_camera_device.h"

namespace dshow {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNode = "/dev/video-test";

TestCameraConfig SmallCamera() {
  TestCameraConfig config;
  config.width = 160;
  config.height = 120;
  config.fps = 100;
  return config;
}

// The test camera with faults put in its way: a request answered with an errno instead of
// reaching the camera (the rule sees the request, its argument and whether the stream is on),
// and a failing open or mmap. Counts the buffers the camera handed out.
class FaultyDevice final : public source_test::ForwardingDevice {
 public:
  // The errno the call fails with; 0 lets it through.
  using Rule = std::function<int(unsigned long request, const void* argument, bool streaming)>;

  explicit FaultyDevice(TestCameraConfig config, Rule rule = {}, bool orphanedBuffers = true)
      : ForwardingDevice(std::make_shared<TestCameraDevice>(std::move(config))),
        rule_(std::move(rule)),
        orphanedBuffers_(orphanedBuffers) {}

  int Open(const char* path, int flags) override {
    return openError ? (errno = openError, -1) : ForwardingDevice::Open(path, flags);
  }
  void* Mmap(void* a, std::size_t l, int p, int f, int fd, off_t o) override {
    return mmapError ? (errno = mmapError, MAP_FAILED) : ForwardingDevice::Mmap(a, l, p, f, fd, o);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (const int error = rule_ ? rule_(request, argument, streaming_) : 0) return errno = error, -1;
    const int result = ForwardingDevice::Ioctl(fd, request, argument);
    if (result == 0 && request == VIDIOC_STREAMON) streaming_ = true;
    if (request == VIDIOC_STREAMOFF) streaming_ = false;
    if (result == 0 && request == VIDIOC_DQBUF) ++dequeued_;
    if (request == VIDIOC_REQBUFS && !orphanedBuffers_)
      static_cast<v4l2_requestbuffers*>(argument)->capabilities &= ~V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
    return result;
  }
  unsigned Dequeued() const { return dequeued_; }

  int openError = 0;
  int mmapError = 0;

 private:
  const Rule rule_;
  const bool orphanedBuffers_;
  std::atomic<bool> streaming_{false};
  std::atomic<unsigned> dequeued_{0};
};

// What the streaming thread hands out: frames (counted, not kept, so the driver gets every buffer
// back at once) and the failure the stream ended with by itself.
class StreamWatch {
 public:
  Camera::FrameSink Frames() {
    return [this](const FramePtr&) {
      std::lock_guard lock(mutex_);
      ++frames_;
      changed_.notify_all();
    };
  }
  Camera::EndSink Ended() {
    return [this](const CameraFailure& why) {
      std::lock_guard lock(mutex_);
      ended_ = why;
      changed_.notify_all();
    };
  }
  // Waits (bounded, for a hung stream) until the stream ends by itself, and gives its code.
  std::optional<HRESULT> WaitForEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return ended_.has_value(); });
    return ended_ ? std::optional(ended_->code) : std::nullopt;
  }
  // What the end carried; empty while the stream has not ended.
  CameraFailure Failure() {
    std::lock_guard lock(mutex_);
    return ended_.value_or(CameraFailure{});
  }
  // Waits (bounded) until this many frames have come in all.
  bool WaitForFrames(std::size_t total) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return frames_ >= total || ended_.has_value(); }) && frames_ >= total;
  }
  std::size_t FrameCount() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t frames_ = 0;
  std::optional<CameraFailure> ended_;
};

// Sets the trace's variable for one test and puts back what was there.
class TraceSetting {
 public:
  explicit TraceSetting(const char* value) {
    if (const char* old = std::getenv(kVariable)) old_ = old;
    value ? setenv(kVariable, value, 1) : unsetenv(kVariable);
  }
  ~TraceSetting() { old_ ? setenv(kVariable, old_->c_str(), 1) : unsetenv(kVariable); }

 private:
  static constexpr const char* kVariable = "LENTORA_TRACE_V4L2";
  std::optional<std::string> old_;
};

HRESULT Stream(Camera& camera, StreamWatch& watch) {
  if (HRESULT hr = camera.PrepareStream(); FAILED(hr)) return hr;
  return camera.StartStream(watch.Frames(), watch.Ended());
}

// ---- the frame interval once the format is claimed ----------------------------------------------------

// Like the UVC driver, the test camera goes back to its format's default rate on S_FMT.
TEST(TestCameraFrameInterval, SettingTheFormatResetsItToTheDefault) {
  TestCameraConfig config = SmallCamera();
  config.fps = 30;
  TestCameraDevice device(config);
  const int fd = device.Open(kNode, O_RDWR);
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parameters.parm.capture.timeperframe = {1, 25};
  ASSERT_EQ(0, device.Ioctl(fd, VIDIOC_S_PARM, &parameters));
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(0, device.Ioctl(fd, VIDIOC_G_FMT, &format));
  ASSERT_EQ(0, device.Ioctl(fd, VIDIOC_S_FMT, &format));
  parameters = {};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(0, device.Ioctl(fd, VIDIOC_G_PARM, &parameters));
  EXPECT_EQ(1u, parameters.parm.capture.timeperframe.numerator);
  EXPECT_EQ(30u, parameters.parm.capture.timeperframe.denominator);
  device.Close(fd);
}

struct HeldIntervalCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  REFERENCE_TIME asked, streamed;
};
void PrintTo(const HeldIntervalCase& c, std::ostream* os) { *os << c.name; }

class CameraIntervalOnceClaimed : public ::testing::TestWithParam<HeldIntervalCase> {};

// The interval is asked for when the graph is built and the format is claimed when it runs.
TEST_P(CameraIntervalOnceClaimed, IsTheOneAskedFor) {
  TestCameraConfig config = SmallCamera();
  config.fps = 30;
  GetParam().configure(config);
  Camera camera(std::make_shared<TestCameraDevice>(config), kNode);
  ASSERT_EQ(S_OK, camera.Open());
  ASSERT_EQ(S_OK, camera.SetFrameInterval(GetParam().asked));
  ASSERT_EQ(S_OK, camera.PrepareStream());
  REFERENCE_TIME interval = -1;
  ASSERT_EQ(S_OK, camera.GetFrameInterval(&interval));
  EXPECT_EQ(GetParam().streamed, interval);
  camera.ReleaseStream();
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraIntervalOnceClaimed,
    ::testing::Values(
        HeldIntervalCase{"Slower", [](TestCameraConfig&) {}, 400000, 400000},
        HeldIntervalCase{"Faster", [](TestCameraConfig&) {}, 100000, 100000},
        HeldIntervalCase{"NothingAsked", [](TestCameraConfig&) {}, 0, 333333},
        HeldIntervalCase{"IgnoresTheRequest", [](TestCameraConfig& c) { c.frameIntervalFixed = true; }, 400000, 333333},
        HeldIntervalCase{"DoesNotSay", [](TestCameraConfig& c) { c.frameIntervalUnknown = true; }, 400000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- buffers the driver will not take back --------------------------------------------------------------

struct RefusedReturnCase {
  const char* name;
  bool lent;       // frames are the device's buffers, given back when let go
  bool refuseAll;  // every buffer, rather than only buffer 0
};
void PrintTo(const RefusedReturnCase& c, std::ostream* os) { *os << c.name; }

class CameraRefusedReturn : public ::testing::TestWithParam<RefusedReturnCase> {};

// A buffer the driver will not take back leaves the set; the stream goes on with the rest, and
// ends, saying why, once none is left.
TEST_P(CameraRefusedReturn, TakesTheBufferOutOfTheSet) {
  const bool refuseAll = GetParam().refuseAll;
  auto device = std::make_shared<FaultyDevice>(
      SmallCamera(),
      [refuseAll](unsigned long request, const void* argument, bool streaming) {
        if (request != VIDIOC_QBUF || !streaming) return 0;
        return refuseAll || static_cast<const v4l2_buffer*>(argument)->index == 0 ? EIO : 0;
      },
      GetParam().lent);
  // Without a stall timeout, only the refused buffers can end the stream.
  Camera camera(device, kNode, Camera::Options{.stallTimeout = std::chrono::hours(1)});
  ASSERT_EQ(S_OK, camera.Open());
  StreamWatch watch;
  ASSERT_EQ(S_OK, Stream(camera, watch));
  if (refuseAll) {
    EXPECT_EQ(E_CAMERA_IO, watch.WaitForEnd());
    EXPECT_EQ(E_CAMERA_IO, camera.StreamFailure());
    const CameraFailure failure = watch.Failure();
    EXPECT_EQ(E_CAMERA_IO, failure.code);
    EXPECT_STREQ("VIDIOC_QBUF", failure.request);
    EXPECT_EQ(EIO, failure.error);
    EXPECT_EQ(device->Dequeued(), watch.FrameCount());  // every buffer filled once, then none left
  } else {
    EXPECT_TRUE(watch.WaitForFrames(30));
    EXPECT_EQ(S_OK, camera.StreamFailure());
  }
  camera.StopStream();
  camera.ReleaseStream();
}

INSTANTIATE_TEST_SUITE_P(Returns, CameraRefusedReturn,
                         ::testing::Values(RefusedReturnCase{"OneOfTheLent", true, false},
                                           RefusedReturnCase{"OneOfTheCopied", false, false},
                                           RefusedReturnCase{"AllOfTheLent", true, true},
                                           RefusedReturnCase{"AllOfTheCopied", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a camera that sends only broken buffers -------------------------------------------------------------

struct BrokenCase {
  const char* name;
  std::uint32_t fourcc;
  void (*configure)(TestCameraConfig&);
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class CameraBrokenBuffers : public ::testing::TestWithParam<BrokenCase> {};

// Buffers keep coming, but none holds a picture: the camera has stalled, as one that sends nothing.
TEST_P(CameraBrokenBuffers, EndTheStreamAsStalled) {
  TestCameraConfig config = SmallCamera();
  config.formats = {GetParam().fourcc};
  GetParam().configure(config);
  auto device = std::make_shared<FaultyDevice>(config);
  Camera camera(device, kNode, Camera::Options{.stallTimeout = 200ms});
  ASSERT_EQ(S_OK, camera.Open());
  StreamWatch watch;
  ASSERT_EQ(S_OK, Stream(camera, watch));
  EXPECT_EQ(E_CAMERA_STALLED, watch.WaitForEnd());
  EXPECT_EQ(0u, watch.FrameCount());
  EXPECT_GT(device->Dequeued(), 0u);
  EXPECT_EQ(E_CAMERA_STALLED, camera.StreamFailure());
  EXPECT_EQ(E_CAMERA_STALLED, watch.Failure().code);
  camera.StopStream();
  camera.ReleaseStream();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CameraBrokenBuffers,
    ::testing::Values(BrokenCase{"ErrorFlagged", V4L2_PIX_FMT_YUYV, [](TestCameraConfig& c) { c.errorFrameEvery = 1; }},
                      BrokenCase{"Short", V4L2_PIX_FMT_YUYV, [](TestCameraConfig& c) { c.shortFrameEvery = 1; }},
                      BrokenCase{"Empty", V4L2_PIX_FMT_MJPEG, [](TestCameraConfig& c) { c.shortFrameEvery = 1; }},
                      BrokenCase{"ErrorFlaggedCompressed", V4L2_PIX_FMT_MJPEG,
                                 [](TestCameraConfig& c) { c.errorFrameEvery = 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- each failure with its own code, request and errno ----------------------------------------------------

struct FailureCase {
  const char* name;
  unsigned long request;
  const char* requestName;
  int error;
  HRESULT code;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CameraFailures : public ::testing::TestWithParam<FailureCase> {};

// A failure as a test sees it: the request is kept as text, since one read from the trace has no
// other home.
struct SeenFailure {
  HRESULT code;
  std::string request;
  int error;
};

// The first failing call in what the trace printed ("...: VIDIOC_S_FMT failed: errno 16 (...)").
SeenFailure FirstTraced(const std::string& printed, HRESULT code) {
  const std::size_t end = printed.find(" failed: errno ");
  if (end == std::string::npos) return {code, "", 0};
  const std::size_t start = printed.rfind(": ", end) + 2;
  return {code, printed.substr(start, end - start), std::atoi(printed.c_str() + end + std::strlen(" failed: errno "))};
}

TEST_P(CameraFailures, SayWhichAndWhere) {
  const FailureCase& which = GetParam();
  auto device = std::make_shared<FaultyDevice>(SmallCamera(), [&which](unsigned long request, const void*, bool) {
    return request == which.request ? which.error : 0;
  });
  TraceSetting on("1");  // set before the streaming thread runs, which reads it
  Camera camera(device, kNode);
  ASSERT_EQ(S_OK, camera.Open());
  StreamWatch watch;
  ::testing::internal::CaptureStderr();
  HRESULT hr = Stream(camera, watch);
  const bool started = SUCCEEDED(hr);
  if (started) hr = watch.WaitForEnd().value_or(S_OK);
  camera.StopStream();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(which.code, hr);
  // A stream that ended carries its failure; a claim or start refused answers with the code, and
  // the trace names the call.
  const CameraFailure ended = watch.Failure();
  const SeenFailure failure = started ? SeenFailure{ended.code, ended.request, ended.error} : FirstTraced(printed, hr);
  EXPECT_EQ(which.code, failure.code);
  EXPECT_STREQ(which.requestName, failure.request.c_str());
  EXPECT_EQ(which.error, failure.error);
  camera.ReleaseStream();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CameraFailures,
    ::testing::Values(FailureCase{"FormatInUse", VIDIOC_S_FMT, "VIDIOC_S_FMT", EBUSY, E_CAMERA_IN_USE},
                      FailureCase{"FormatInputOutput", VIDIOC_S_FMT, "VIDIOC_S_FMT", EIO, E_CAMERA_IO},
                      FailureCase{"BuffersUnexpected", VIDIOC_REQBUFS, "VIDIOC_REQBUFS", EPROTO, E_CAMERA_UNEXPECTED},
                      FailureCase{"StartBandwidth", VIDIOC_STREAMON, "VIDIOC_STREAMON", ENOSPC, E_CAMERA_BANDWIDTH},
                      FailureCase{"DequeueUnplugged", VIDIOC_DQBUF, "VIDIOC_DQBUF", ENODEV, E_CAMERA_UNPLUGGED},
                      FailureCase{"DequeueInputOutput", VIDIOC_DQBUF, "VIDIOC_DQBUF", EIO, E_CAMERA_IO},
                      FailureCase{"DequeueUnexpected", VIDIOC_DQBUF, "VIDIOC_DQBUF", EOVERFLOW, E_CAMERA_UNEXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the trace --------------------------------------------------------------------------------------------

struct TraceCase {
  const char* name;
  void (*fault)(FaultyDevice&);
  const char* call;
  int error;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class CameraTrace : public ::testing::TestWithParam<TraceCase> {};

// Claims the camera on a device whose S_FMT is refused, and gives what went to standard error.
std::string Claim(FaultyDevice& device) {
  Camera camera(std::shared_ptr<VideoDevice>(&device, [](VideoDevice*) {}), kNode);
  ::testing::internal::CaptureStderr();
  if (SUCCEEDED(camera.Open())) camera.PrepareStream();
  camera.ReleaseStream();
  return ::testing::internal::GetCapturedStderr();
}

FaultyDevice::Rule RefuseFormat(int error) {
  return [error](unsigned long request, const void*, bool) { return request == VIDIOC_S_FMT ? error : 0; };
}

TEST_P(CameraTrace, PrintsTheFailingCallWithTheNodeAndErrno) {
  TraceSetting on("1");
  FaultyDevice device(SmallCamera(),
                      RefuseFormat(GetParam().call == std::string("VIDIOC_S_FMT") ? GetParam().error : 0));
  GetParam().fault(device);
  const std::string printed = Claim(device);
  const std::string expected = std::string(kNode) + ": " + GetParam().call + " failed: errno " +
                               std::to_string(GetParam().error) + " (" + std::strerror(GetParam().error) + ")";
  EXPECT_NE(std::string::npos, printed.find(expected)) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CameraTrace,
    ::testing::Values(TraceCase{"Open", [](FaultyDevice& d) { d.openError = ENOENT; }, "open", ENOENT},
                      TraceCase{"Ioctl", [](FaultyDevice&) {}, "VIDIOC_S_FMT", EBUSY},
                      TraceCase{"Mmap", [](FaultyDevice& d) { d.mmapError = ENOMEM; }, "mmap", ENOMEM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraTrace, IsSilentUnlessAsked) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "0"}) {
    SCOPED_TRACE(setting ? setting : "unset");
    TraceSetting trace(setting);
    FaultyDevice device(SmallCamera(), RefuseFormat(EBUSY));
    EXPECT_EQ("", Claim(device));
  }
}

}  // namespace
}  // namespace dshow
