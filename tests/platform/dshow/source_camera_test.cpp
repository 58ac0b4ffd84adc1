// The camera backend against the simulated device: which format it settles on, the frame
// interval it reads back, the controls it reports, what it streams, and how each fault ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "doubles/frame_copy.h"
#include "doubles/source_forwarding_device.h"
#include "source/camera.h"
#include "source/frame_pool.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;
using namespace std::chrono_literals;

// Baseline that the tests alter field by field. Many later checks spell out 160 and 120, so a
// change of size here means changing those too. At 100 fps a frame is due every 10 ms, which keeps
// waits for several frames short.
TestCameraConfig SmallCamera() {
  TestCameraConfig config;
  config.width = 160;
  config.height = 120;
  config.fps = 100;
  return config;
}

// Frames from the streaming thread, kept for the test thread as copies: a receiver that holds
// on to every frame it is handed would keep the device's buffers from the driver.
class Frames {
 public:
  Camera::FrameSink Sink() {
    return [this](const FramePtr& frame) {
      // The pixels are copied before the lock is taken, so a slow copy does not hold up a test
      // thread that is calling WaitFor or Count; just the push needs the mutex.
      FramePtr copy = frame_test::CopyFrame(*frame);
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(copy));
      arrived_.notify_all();
    };
  }
  // Gives up after ten seconds and returns whatever has arrived, so callers must check the size
  // themselves. The count covers the object's whole life, not one stream: a test that restarts the
  // camera after 3 frames waits for 6. The result is a copy of the list, so frames that arrive
  // later do not change it while the test walks it.
  std::vector<FramePtr> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return frames_.size() >= count; });
    return frames_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FramePtr> frames_;
};

// The device is declared before the camera, so it exists when the camera is built and is still
// there when the camera is destroyed. Holding it separately lets a test reset the camera and then
// ask the device what is still mapped or open. Construction does not open the camera; each test
// calls Open and checks its result.
struct OpenCamera {
  explicit OpenCamera(TestCameraConfig config, Camera::Options options = {})
      : device(std::make_shared<TestCameraDevice>(std::move(config))),
        camera(std::make_unique<Camera>(device, "/dev/video-test", options)) {}
  std::shared_ptr<TestCameraDevice> device;
  std::unique_ptr<Camera> camera;

  // A failed PrepareStream is returned without trying to start. If StartStream is what fails, the
  // prepared stream is left as it is, and EndStream is needed to release it.
  HRESULT Stream(Frames& frames) {
    if (HRESULT hr = camera->PrepareStream(); FAILED(hr)) return hr;
    return camera->StartStream(frames.Sink());
  }
  // Streaming stops before the stream's resources are released. The start fault tests call this
  // even after PrepareStream or StartStream has failed, so both calls have to cope with a stream
  // that never ran.
  void EndStream() {
    camera->StopStream();
    camera->ReleaseStream();
  }
  // Waits, bounded, for the stream to end by itself.
  HRESULT WaitForFailure() {
    // S_OK from StreamFailure means the stream has not failed, so the loop polls until that
    // changes. 1000 rounds of 10 ms bound the wait at roughly ten seconds, and a return of S_OK
    // therefore means that the time ran out.
    for (int i = 0; i < 1000 && camera->StreamFailure() == S_OK; ++i) std::this_thread::sleep_for(10ms);
    return camera->StreamFailure();
  }
};

// One camera and what opening it should give. When opened is a failure code, chosen and stride are
// placeholders that the test does not compare.
struct NegotiationCase {
  const char* name;
  std::vector<std::uint32_t> offered;  // the first is current
  HRESULT opened;
  PixelFormat chosen;
  int stride;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages. Without it the parameter would be dumped as raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

class CameraNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(CameraNegotiation, KeepsTheCurrentFormatOrTakesTheFirstItCanShow) {
  TestCameraConfig config = SmallCamera();
  config.formats = GetParam().offered;
  OpenCamera open(config);
  ASSERT_EQ(GetParam().opened, open.camera->Open());
  // A camera that failed to open has no negotiated layout to compare, so the case ends with the
  // result code.
  if (FAILED(GetParam().opened)) return;
  const FrameLayout layout = open.camera->Layout();
  EXPECT_EQ(GetParam().chosen, layout.format);
  EXPECT_EQ(160, layout.width);
  EXPECT_EQ(120, layout.height);
  EXPECT_EQ(GetParam().stride, layout.stride);
}

// Strides follow from the 160 pixel width: YUYV has 2 bytes a pixel, giving 320, and RGB24 has 3,
// giving 480. For NV12 and YU12 the stride is that of the luma plane, 160, and compressed MJPEG
// has no row length, hence 0. In the grey case the current format cannot be shown, and NV12 wins
// over YUYV because it is offered earlier.
INSTANTIATE_TEST_SUITE_P(
    Formats, CameraNegotiation,
    ::testing::Values(
        NegotiationCase{"Yuyv", {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}, S_OK, PixelFormat::YUYV, 320},
        NegotiationCase{"Mjpeg", {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}, S_OK, PixelFormat::MJPEG, 0},
        NegotiationCase{"Nv12", {V4L2_PIX_FMT_NV12}, S_OK, PixelFormat::NV12, 160},
        NegotiationCase{"Yu12", {V4L2_PIX_FMT_YUV420}, S_OK, PixelFormat::YU12, 160},
        NegotiationCase{"Rgb24", {V4L2_PIX_FMT_RGB24}, S_OK, PixelFormat::RGB24, 480},
        NegotiationCase{"GreyCurrentTakesFirstShowable",
                        {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV},
                        S_OK,
                        PixelFormat::NV12,
                        160},
        NegotiationCase{
            "NothingShowable", {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_SGRBG8}, E_CAMERA_FORMAT, PixelFormat::YUYV, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised cases are registered as Formats/CameraNegotiation, so this plain test can
// share the name without sharing their fixture.
TEST(CameraNegotiation, StreamsTheFormatItChoseAfterAnotherWasCurrent) {
  TestCameraConfig config = SmallCamera();
  // H264 is current but is not a format the camera class settles on, so YU12 has to be set on the
  // device as well as reported. Checking a delivered frame shows that both happened.
  config.formats = {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_YUV420};
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  const auto got = frames.WaitFor(1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(PixelFormat::YU12, got[0]->layout.format);
  // The pattern moves with the sequence number, so the expected colour is worked out from the
  // number this frame carries instead of assuming that the first one delivered is 0.
  EXPECT_EQ(tp::ExpectedColour(8, 8, got[0]->sequence, 160, 120), tp::SampleFrame(*got[0], 8, 8));
  open.EndStream();
}

// Intervals are in units of 100 ns: before is read after opening, asked is what the test sets, and
// after is what must be read back.
struct IntervalCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  REFERENCE_TIME before, asked, after;
};
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class CameraFrameInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CameraFrameInterval, IsSetThenReadBackFromTheCamera) {
  TestCameraConfig config = SmallCamera();
  config.fps = 30;
  GetParam().configure(config);
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  // Starting from -1 makes an untouched output visible. The camera that does not state its
  // interval must report 0, and a variable that began at 0 would hide a call that never wrote it.
  REFERENCE_TIME interval = -1;
  ASSERT_EQ(S_OK, open.camera->GetFrameInterval(&interval));
  EXPECT_EQ(GetParam().before, interval);
  // Setting must succeed even when the camera ignores the request. The caller learns the real rate
  // by reading the interval back, not from this result.
  EXPECT_EQ(S_OK, open.camera->SetFrameInterval(GetParam().asked));
  ASSERT_EQ(S_OK, open.camera->GetFrameInterval(&interval));
  EXPECT_EQ(GetParam().after, interval);
}

// At 30 fps the interval is 10000000 / 30 = 333333, with the fraction dropped. 400000 is 25 fps,
// and 666667 is 15 fps rounded up, which has to survive the trip to the driver's fraction and back
// unchanged. Asking for 0 leaves the rate alone, and a camera that does not state its interval
// reads as 0 both before and after.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraFrameInterval,
    ::testing::Values(IntervalCase{"Obliging", [](TestCameraConfig&) {}, 333333, 400000, 400000},
                      IntervalCase{"OddInterval", [](TestCameraConfig&) {}, 333333, 666667, 666667},
                      IntervalCase{"NothingAsked", [](TestCameraConfig&) {}, 333333, 0, 333333},
                      IntervalCase{"IgnoresTheRequest", [](TestCameraConfig& c) { c.frameIntervalFixed = true; },
                                   333333, 400000, 333333},
                      IntervalCase{"DoesNotSay", [](TestCameraConfig& c) { c.frameIntervalUnknown = true; }, 0, 400000,
                                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraFrameInterval, AFasterRateReallyDeliversFaster) {
  // The simulated camera keeps the asked rate: sequence numbers follow wall time at 1/interval.
  TestCameraConfig config = SmallCamera();
  config.fps = 10;
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  ASSERT_EQ(S_OK, open.camera->SetFrameInterval(100000));  // 100 frames a second
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  EXPECT_GE(frames.WaitFor(20).size(), 20u);  // at 10 fps this would take two seconds
  open.EndStream();
}

// One camera, one control id and the answer to expect. The range is compared only when result is a
// success, so the unsupported cases leave it empty.
struct ControlCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  std::uint32_t id;
  HRESULT result;
  ControlRange range;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class CameraControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(CameraControls, ReportRangesASliderCanUse) {
  TestCameraConfig config = SmallCamera();
  GetParam().configure(config);
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  ControlRange range;
  ASSERT_EQ(GetParam().result, open.camera->GetControlRange(GetParam().id, &range));
  if (FAILED(GetParam().result)) return;
  EXPECT_EQ(GetParam().range.minimum, range.minimum);
  EXPECT_EQ(GetParam().range.maximum, range.maximum);
  EXPECT_EQ(GetParam().range.step, range.step);
  EXPECT_EQ(GetParam().range.defaultValue, range.defaultValue);
}

// The ranges read minimum, maximum, step, default. A driver's step of 0 must come out as 1, since
// a slider with no step could not move. A default outside the range is pulled to its nearest end:
// contrast runs from 0 to 64, so the expected default becomes 64 instead of the usual 32.
// Saturation is refused even by a camera that has its normal controls.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraControls,
    ::testing::Values(
        ControlCase{"Brightness", [](TestCameraConfig&) {}, V4L2_CID_BRIGHTNESS, S_OK, {-64, 64, 1, 0}},
        ControlCase{"Contrast", [](TestCameraConfig&) {}, V4L2_CID_CONTRAST, S_OK, {0, 64, 1, 32}},
        ControlCase{"StepZeroBecomesOne",
                    [](TestCameraConfig& c) { c.zeroStepControls = {V4L2_CID_BRIGHTNESS}; },
                    V4L2_CID_BRIGHTNESS,
                    S_OK,
                    {-64, 64, 1, 0}},
        ControlCase{"DefaultOutsideIsClamped",
                    [](TestCameraConfig& c) { c.defaultOutsideRangeControls = {V4L2_CID_CONTRAST}; },
                    V4L2_CID_CONTRAST,
                    S_OK,
                    {0, 64, 1, 64}},
        ControlCase{"NoControls",
                    [](TestCameraConfig& c) { c.controls.clear(); },
                    V4L2_CID_BRIGHTNESS,
                    E_PROP_ID_UNSUPPORTED,
                    {}},
        ControlCase{"OnlyBrightness",
                    [](TestCameraConfig& c) { c.controls = {V4L2_CID_BRIGHTNESS}; },
                    V4L2_CID_CONTRAST,
                    E_PROP_ID_UNSUPPORTED,
                    {}},
        ControlCase{"NotAPictureControl", [](TestCameraConfig&) {}, V4L2_CID_SATURATION, E_PROP_ID_UNSUPPORTED, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraControlValues, AreSetReadAndRefusedOutsideTheRange) {
  OpenCamera open(SmallCamera());
  ASSERT_EQ(S_OK, open.camera->Open());
  EXPECT_TRUE(open.camera->HasPictureControls());
  EXPECT_EQ(S_OK, open.camera->SetControl(V4L2_CID_BRIGHTNESS, 12));
  LONG value = 0;
  EXPECT_EQ(S_OK, open.camera->GetControl(V4L2_CID_BRIGHTNESS, &value));
  EXPECT_EQ(12, value);
  // Brightness ends at 64, so 65 is the first value past the range. A bad value for a known
  // control and a control that is not there give different codes, as the next check shows.
  EXPECT_EQ(E_INVALIDARG, open.camera->SetControl(V4L2_CID_BRIGHTNESS, 65));
  EXPECT_EQ(E_PROP_ID_UNSUPPORTED, open.camera->SetControl(V4L2_CID_HUE, 1));
}

// A driver whose NEXT_CTRL keeps answering the same control would hang a naive walk.
class StuckEnumerationDevice final : public source_test::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  // Only queries carrying the NEXT_CTRL flag are altered. Overwriting the id also removes the
  // flag, so the wrapped device sees a plain question about brightness and gives the same valid
  // answer each time. Direct queries by id pass through untouched.
  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (request == VIDIOC_QUERYCTRL) {
      auto* query = static_cast<v4l2_queryctrl*>(argument);
      if (query->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        ++walks;
        query->id = V4L2_CID_BRIGHTNESS;  // never advances
      }
    }
    return ForwardingDevice::Ioctl(fd, request, argument);
  }
  int walks = 0;
};

// The walk takes place during Open. It has to stop at the repeated id and still keep the control
// it found first, which is why brightness remains usable at the end.
TEST(CameraControlValues, EnumerationThatDoesNotAdvanceEnds) {
  auto device = std::make_shared<StuckEnumerationDevice>(std::make_shared<TestCameraDevice>(SmallCamera()));
  Camera camera(device, "/dev/video-test");
  ASSERT_EQ(S_OK, camera.Open());
  EXPECT_EQ(2, device->walks);  // the first answer, then the repeat that gives the loop away
  EXPECT_TRUE(camera.HasPictureControls());
  ControlRange range;
  EXPECT_EQ(S_OK, camera.GetControlRange(V4L2_CID_BRIGHTNESS, &range));
}

// The tolerance is the largest luma difference accepted at a sample point. Uncompressed formats
// must match exactly, while MJPEG is allowed 8 because JPEG is lossy.
struct StreamCase {
  const char* name;
  std::uint32_t fourcc;
  PixelFormat format;
  int tolerance;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class CameraStreaming : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CameraStreaming, DeliversThePatternAtTheCameraSize) {
  TestCameraConfig config = SmallCamera();
  config.formats = {GetParam().fourcc};
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  const auto got = frames.WaitFor(5);
  // The stream ends before anything is checked, so a failed assertion below cannot return with the
  // camera still running. The frames are copies and remain valid.
  open.EndStream();
  ASSERT_GE(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const MediaFrame& frame = *got[i];
    EXPECT_EQ(GetParam().format, frame.layout.format);
    EXPECT_EQ(160, frame.layout.width);
    EXPECT_EQ(120, frame.layout.height);
    if (i > 0) {
      // Sequence numbers must rise but need not be consecutive, because a frame may be dropped
      // when the machine is busy.
      EXPECT_GT(frame.sequence, got[i - 1]->sequence);
    }
    // The marker's place depends on the sequence number. Sampling just inside it ties the picture
    // to the number on the frame, and the two fixed points check the rest of the pattern.
    const auto marker = tp::MarkerRect(frame.sequence, 160, 120);
    for (const auto& [x, y] : {std::pair{marker.left + 2, marker.top + 2}, std::pair{30, 10}, std::pair{150, 60}}) {
      const auto seen = tp::SampleFrame(frame, x, y);
      ASSERT_TRUE(seen);
      EXPECT_NEAR(tp::ExpectedColour(x, y, frame.sequence, 160, 120).y, seen->y, GetParam().tolerance);
    }
  }
  // The collected frames are copies and hold no device buffers, so ending the stream must leave
  // nothing mapped.
  EXPECT_EQ(0u, open.device->MappingCount());
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraStreaming,
                         ::testing::Values(StreamCase{"Yuyv", V4L2_PIX_FMT_YUYV, PixelFormat::YUYV, 0},
                                           StreamCase{"Nv12", V4L2_PIX_FMT_NV12, PixelFormat::NV12, 0},
                                           StreamCase{"Yu12", V4L2_PIX_FMT_YUV420, PixelFormat::YU12, 0},
                                           StreamCase{"Mjpeg", V4L2_PIX_FMT_MJPEG, PixelFormat::MJPEG, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraStreamingControls, ChangesShowInTheNextFrames) {
  OpenCamera open(SmallCamera());
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  ASSERT_FALSE(frames.WaitFor(1).empty());
  ASSERT_EQ(S_OK, open.camera->SetControl(V4L2_CID_BRIGHTNESS, -40));
  ASSERT_EQ(S_OK, open.camera->SetControl(V4L2_CID_CONTRAST, 16));
  // The luma expected for the first bar once both controls apply; the loop below looks for it at
  // pixel (4, 4).
  const std::uint8_t adjusted = tp::AdjustLuma(tp::kBars[0].y, -40, 16);
  bool seen = false;
  // Frames produced before the controls changed can still be on their way, so the new picture may
  // take a few frames to show. Each round waits for one more frame and looks at the newest, giving
  // up when the total reaches 40 or when a wait times out.
  for (std::size_t wanted = 2; !seen && wanted < 40; ++wanted) {
    const auto got = frames.WaitFor(wanted);
    if (got.size() < wanted) break;
    seen = tp::SampleFrame(*got.back(), 4, 4)->y == adjusted;
  }
  open.EndStream();
  EXPECT_TRUE(seen) << "no frame showed brightness -40, contrast 16";
}

TEST(CameraStreamingFaults, DropsErrorFlaggedAndShortBuffers) {
  TestCameraConfig config = SmallCamera();
  config.errorFrameEvery = 3;
  config.shortFrameEvery = 4;
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  const auto got = frames.WaitFor(8);
  open.EndStream();
  ASSERT_GE(got.size(), 8u);
  for (const auto& frame : got) {
    // Sequence numbers start at 0, so the device spoils frames counted from 1: 2, 5 and 8 carry
    // the error flag, and 3, 7 and 11 are short. With no other losses the first eight delivered
    // are 0, 1, 4, 6, 9, 10, 12 and 13.
    EXPECT_NE(0u, (frame->sequence + 1) % 3) << frame->sequence;
    EXPECT_NE(0u, (frame->sequence + 1) % 4) << frame->sequence;
    // A complete YUYV picture is 160 * 120 * 2 = 38400 bytes; a short buffer that slipped through
    // would be smaller.
    EXPECT_EQ(160u * 120 * 2, frame->bytes.size());
  }
}

// The started code is compared only when prepared is a success, so the S_OK in the two busy cases
// is never looked at.
struct StartFaultCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  HRESULT prepared, started;
};
void PrintTo(const StartFaultCase& c, std::ostream* os) { *os << c.name; }

class CameraStartFaults : public ::testing::TestWithParam<StartFaultCase> {};

TEST_P(CameraStartFaults, GiveTheirCodeAndLeaveNothingBehind) {
  TestCameraConfig config = SmallCamera();
  GetParam().configure(config);
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(GetParam().prepared, open.camera->PrepareStream());
  if (SUCCEEDED(GetParam().prepared)) {
    EXPECT_EQ(GetParam().started, open.camera->StartStream(frames.Sink()));
  }
  open.EndStream();
  EXPECT_EQ(0u, open.device->MappingCount());
  // The device file stays open for as long as the camera object exists, so the camera has to go
  // before open files are counted. Mappings are checked earlier because EndStream alone must
  // release them.
  open.camera.reset();
  EXPECT_EQ(0u, open.device->OpenFileCount());
}

// A camera in use shows up in PrepareStream, whether the driver refuses the format or the buffers.
// Lack of bandwidth is not known until streaming is switched on, so there PrepareStream succeeds
// and StartStream fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, CameraStartFaults,
    ::testing::Values(
        StartFaultCase{"BusyAtSetFormat", [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtSetFormat; },
                       E_CAMERA_IN_USE, S_OK},
        StartFaultCase{"BusyAtRequestBuffers",
                       [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtRequestBuffers; }, E_CAMERA_IN_USE,
                       S_OK},
        StartFaultCase{"NoBandwidth", [](TestCameraConfig& c) { c.noBandwidth = true; }, S_OK, E_CAMERA_BANDWIDTH}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraStartFaults, BandwidthFailureCanBeRetriedOnceBuffersAreBack) {
  TestCameraConfig config = SmallCamera();
  config.noBandwidth = true;
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.camera->PrepareStream());
  EXPECT_EQ(E_CAMERA_BANDWIDTH, open.camera->StartStream(frames.Sink()));
  // The buffers queued before STREAMON failed were taken back: queueing them again is no EINVAL.
  EXPECT_EQ(E_CAMERA_BANDWIDTH, open.camera->StartStream(frames.Sink()));
  open.EndStream();
}

TEST(CameraMidStreamFaults, UnpluggedCameraEndsTheStreamAndStaysGone) {
  TestCameraConfig config = SmallCamera();
  config.vanishAfterFrames = 5;
  OpenCamera open(config);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, open.WaitForFailure());
  EXPECT_EQ(5u, frames.Count());  // the frames before the cable was pulled, then nothing
  open.EndStream();
  // The loss outlasts the stream. After a normal EndStream, preparing, reading the interval and
  // setting a control must still give the unplugged code and not some general error.
  EXPECT_EQ(E_CAMERA_UNPLUGGED, open.camera->PrepareStream());
  REFERENCE_TIME interval = 0;
  EXPECT_EQ(E_CAMERA_UNPLUGGED, open.camera->GetFrameInterval(&interval));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, open.camera->SetControl(V4L2_CID_BRIGHTNESS, 1));
  EXPECT_EQ(0u, open.device->MappingCount());
}

TEST(CameraMidStreamFaults, StalledCameraEndsTheStreamAndCanStartAgain) {
  TestCameraConfig config = SmallCamera();
  config.stallAfterFrames = 3;
  Camera::Options options;
  // Frames are due every 10 ms, so 200 ms is a silence of twenty frame times: long enough not to
  // be mistaken for a late frame, and short enough to keep the test quick.
  options.stallTimeout = 200ms;
  OpenCamera open(config, options);
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  EXPECT_EQ(E_CAMERA_STALLED, open.WaitForFailure());
  EXPECT_EQ(3u, frames.Count());
  open.EndStream();
  ASSERT_EQ(S_OK, open.Stream(frames));  // a new stream, three new frames
  // This is read straight after the restart, because the second stream will stall after three
  // frames too and would then report a failure again. S_OK here shows that starting clears the
  // earlier result.
  EXPECT_EQ(S_OK, open.camera->StreamFailure());
  EXPECT_EQ(6u, frames.WaitFor(6).size());
  open.EndStream();
}

TEST(CameraLifetime, DestroyingARunningCameraStopsItAndClosesTheDevice) {
  OpenCamera open(SmallCamera());
  ASSERT_EQ(S_OK, open.camera->Open());
  Frames frames;
  ASSERT_EQ(S_OK, open.Stream(frames));
  frames.WaitFor(2);
  // Nothing has called StopStream or ReleaseStream, so the destructor must stop the streaming,
  // unmap the buffers and close the file by itself.
  open.camera.reset();
  EXPECT_EQ(0u, open.device->MappingCount());
  EXPECT_EQ(0u, open.device->OpenFileCount());
}

// Keeps the newest frames it is handed, as they are, the way a renderer does.
class Holder {
 public:
  explicit Holder(std::size_t kept) : kept_(kept) {}
  Camera::FrameSink Sink() {
    return [this](const FramePtr& frame) {
      std::lock_guard lock(mutex_);
      held_.push_back(frame);
      // The new frame is added before the oldest is dropped, so kept_ + 1 frames are held for a
      // moment. The dropped reference is released here, inside the sink call, and if it was the
      // last one its buffer becomes free at that point.
      if (held_.size() > kept_) held_.erase(held_.begin());
      ++count_;
      arrived_.notify_all();
    };
  }
  // Waits, bounded, until it has been handed this many frames in all. (Counting from whenever
  // the wait began would miss frames that came before it.)
  bool WaitUntilSeen(std::size_t total) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return count_ >= total; });
  }
  // The result shares ownership of the frames. A buffer is not free until both this copy and the
  // holder's own list have let go of it.
  std::vector<FramePtr> Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

 private:
  const std::size_t kept_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FramePtr> held_;
  // Counts frames handed over, not frames held; neither dropping old ones nor LetGo lowers it.
  std::size_t count_ = 0;
};

// The test camera, with a record of the buffers mapped from it and, if asked, without the
// kernel's promise that mapped buffer memory outlives the buffer set.
class MappingRecorder final : public source_test::ForwardingDevice {
 public:
  // Builds the device and passes it to the private constructor, which needs the same pointer
  // twice: as the target for forwarding and as the typed camera that Inner returns.
  MappingRecorder(TestCameraConfig config, bool orphanedBuffers)
      : MappingRecorder(std::make_shared<TestCameraDevice>(std::move(config)), orphanedBuffers) {}
  int Ioctl(int fd, unsigned long request, void* argument) override {
    const int result = ForwardingDevice::Ioctl(fd, request, argument);
    // The driver fills in capabilities as part of its answer, so the bit can be cleared only after
    // the call has been forwarded.
    if (request == VIDIOC_REQBUFS && !orphanedBuffers_)
      static_cast<v4l2_requestbuffers*>(argument)->capabilities &= ~V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
    return result;
  }
  void* Mmap(void* a, std::size_t l, int p, int f, int fd, off_t o) override {
    void* address = ForwardingDevice::Mmap(a, l, p, f, fd, o);
    std::lock_guard lock(mutex_);
    // Entries are never removed, so InsideAMapping can still tell where a frame's bytes came from
    // after the stream and the camera are gone.
    mapped_.push_back({static_cast<const std::uint8_t*>(address), l});
    return address;
  }

  bool InsideAMapping(const std::uint8_t* byte) {
    std::lock_guard lock(mutex_);
    return std::any_of(mapped_.begin(), mapped_.end(),
                       [&](const auto& m) { return byte >= m.first && byte < m.first + m.second; });
  }
  TestCameraDevice& Inner() { return *camera_; }

 private:
  MappingRecorder(std::shared_ptr<TestCameraDevice> camera, bool orphanedBuffers)
      : ForwardingDevice(camera), camera_(std::move(camera)), orphanedBuffers_(orphanedBuffers) {}

  const std::shared_ptr<TestCameraDevice> camera_;
  const bool orphanedBuffers_;
  std::mutex mutex_;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> mapped_;
};

// Compares luma exactly, so it suits uncompressed frames of 160x120 only. The assertion inside
// ends this function, not the test that called it.
void ExpectThePattern(const MediaFrame& frame) {
  const auto marker = tp::MarkerRect(frame.sequence, 160, 120);
  for (const auto& [x, y] : {std::pair{marker.left + 2, marker.top + 2}, std::pair{30, 10}, std::pair{150, 60}}) {
    const auto seen = tp::SampleFrame(frame, x, y);
    ASSERT_TRUE(seen);
    EXPECT_EQ(tp::ExpectedColour(x, y, frame.sequence, 160, 120).y, seen->y) << x << "," << y;
  }
}

struct LendingCase {
  const char* name;
  bool orphanedBuffers;  // what the driver reports
  bool lent;             // frames are the device's buffers rather than copies
};
void PrintTo(const LendingCase& c, std::ostream* os) { *os << c.name; }

class CameraFrameMemory : public ::testing::TestWithParam<LendingCase> {};

// The frame a receiver still holds keeps its picture after the stream, the buffer set and the
// camera are gone, whether it is a lent buffer or a copy; a lent buffer's memory goes with it.
TEST_P(CameraFrameMemory, FrameHeldPastTheCameraKeepsItsPicture) {
  auto device = std::make_shared<MappingRecorder>(SmallCamera(), GetParam().orphanedBuffers);
  auto camera = std::make_unique<Camera>(device, "/dev/video-test");
  ASSERT_EQ(S_OK, camera->Open());
  Holder holder(1);
  ASSERT_EQ(S_OK, camera->PrepareStream());
  ASSERT_EQ(S_OK, camera->StartStream(holder.Sink()));
  ASSERT_TRUE(holder.WaitUntilSeen(3));
  camera.reset();
  std::vector<FramePtr> held = holder.Held();
  ASSERT_EQ(1u, held.size());
  EXPECT_EQ(GetParam().lent, device->InsideAMapping(held[0]->bytes.data()));
  EXPECT_EQ(0u, device->Inner().OpenFileCount());
  // A lent frame keeps just its own buffer mapped, and the rest of the set is already gone. A
  // copied frame keeps none.
  EXPECT_EQ(GetParam().lent ? 1u : 0u, device->Inner().MappingCount());
  ExpectThePattern(*held[0]);
  // Two references are left, one in this vector and one in the holder. The mapping can go only
  // after both are dropped, so it is counted after LetGo.
  held.clear();
  holder.LetGo();
  EXPECT_EQ(0u, device->Inner().MappingCount());
}

INSTANTIATE_TEST_SUITE_P(Drivers, CameraFrameMemory,
                         ::testing::Values(LendingCase{"KeepingOrphanedBuffers", true, true},
                                           LendingCase{"FreeingBuffersWithTheSet", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A receiver holding the newest two frames leaves the driver two of its four buffers. Buffers
// still held when the stream stops go back to the driver when let go after the next start, so
// repeated stops and starts lose none.
TEST(CameraFrameMemory, BuffersHeldAcrossAStopReturnOnceLetGo) {
  // The second stream is starved until the test lets go of the first one's frames; however long
  // a busy machine keeps the test from doing so, that is not the camera stalling.
  OpenCamera open(SmallCamera(), Camera::Options{.stallTimeout = std::chrono::hours(1)});
  ASSERT_EQ(S_OK, open.camera->Open());
  ASSERT_EQ(S_OK, open.camera->PrepareStream());
  // A buffer lost on each pass would add up: with four in the set, repeated runs would starve the
  // stream and a wait would time out.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    std::vector<FramePtr> acrossTheStop;
    {
      Holder first(2);
      ASSERT_EQ(S_OK, open.camera->StartStream(first.Sink()));
      // Twelve frames are three times the number of buffers, so this is reached only if buffers go
      // back to the driver while the stream runs.
      ASSERT_TRUE(first.WaitUntilSeen(12));
      open.camera->StopStream();
      // The inner block destroys the holder, leaving this vector as the only owner of the first
      // stream's last two frames.
      acrossTheStop = first.Held();
    }
    // Two buffers held from before, two for this stream: it can go on only once those come back.
    Holder second(2);  // its frames are let go while the stream is stopped
    ASSERT_EQ(S_OK, open.camera->StartStream(second.Sink()));
    ASSERT_TRUE(second.WaitUntilSeen(2));  // both spare buffers are held: the stream waits for the others
    acrossTheStop.clear();                 // let go while the new stream runs
    // The total includes the two frames seen before, so twelve more must arrive, which cannot
    // happen unless the returned buffers reach the driver again.
    ASSERT_TRUE(second.WaitUntilSeen(14));
    ExpectThePattern(*second.Held().back());
    open.camera->StopStream();
    EXPECT_EQ(S_OK, open.camera->StreamFailure());
  }
  open.camera->ReleaseStream();
}

TEST(FramePool, GivesBackTheSameBufferOnceAFrameIsLetGo) {
  FramePool pool(2);
  std::shared_ptr<MediaFrame> first = pool.Take();
  first->CopyBytes(std::vector<std::uint8_t>(1 << 20, 7));
  const std::uint8_t* storage = first->bytes.data();
  FramePtr shared = first;
  // The frame stays alive through the second pointer, so the pool must not hand it out again until
  // that one is reset as well.
  first.reset();
  std::shared_ptr<MediaFrame> second = pool.Take();  // the first is still held downstream
  EXPECT_NE(storage, second->bytes.data());
  shared.reset();
  std::shared_ptr<MediaFrame> third = pool.Take();
  EXPECT_EQ(storage, third->bytes.data());
  third->CopyBytes(std::vector<std::uint8_t>(1 << 20, 9));  // the same size again: no new allocation
  EXPECT_EQ(storage, third->bytes.data());
}

TEST(FramePool, FramesOutliveThePool) {
  FramePtr kept;
  {
    FramePool pool;
    // The pool is destroyed at the end of this block while the frame is still held, so returning
    // the frame later must not depend on the pool being there.
    auto frame = pool.Take();
    frame->CopyBytes(std::vector<std::uint8_t>(64, 1));
    kept = frame;
  }
  EXPECT_EQ(64u, kept->bytes.size());
}

}  // namespace
}  // namespace dshow
