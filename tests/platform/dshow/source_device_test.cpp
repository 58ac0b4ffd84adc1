// The test camera must answer exactly as a V4L2 driver does (-1 and errno, the kernel's rules for
// queue ownership, buffer states and polling), or the source's tests against it prove nothing.
#include <fcntl.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;

// The numbers are shared ground for the tests below: they check sizes against 320x240 and
// intervals against 1/120. At 120 frames per second a frame is due about every 8 ms, so a test
// that waits for a dozen frames stays short. Tests that need a special camera change their own
// copy before Open.
TestCameraConfig SmallFastCamera() {
  TestCameraConfig config;
  config.card = "Bench Camera";
  config.width = 320;
  config.height = 240;
  config.fps = 120;
  return config;
}

// Checks a call failed the kernel's way.
#define EXPECT_ERRNO(call, error) \
  do {                            \
    errno = 0;                    \
    EXPECT_EQ(-1, (call));        \
    EXPECT_EQ((error), errno);    \
  } while (0)

// Holds one camera, the descriptor used by the helpers and the mappings made through it. A test
// must call Open first, because the helpers use device without checking it. The helpers build on
// each other: StartStreaming needs Open, NextFrame needs a running stream, and Copy needs the
// mappings.
class OpenDevice : public ::testing::Test {
 protected:
  // O_NONBLOCK matters later: a dequeue with no frame ready then fails with EAGAIN instead of
  // waiting. A failed ASSERT leaves only this helper, not the test that called it.
  void Open(TestCameraConfig config) {
    device = std::make_unique<TestCameraDevice>(std::move(config));
    fd = device->Open("/dev/video-test", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
  }
  // Calls go through the fixture's own descriptor. Tests that need a second or an invalid
  // descriptor call device->Ioctl themselves.
  int Ioctl(unsigned long request, void* argument) { return device->Ioctl(fd, request, argument); }

  // The type must be set before the call, since VIDIOC_G_FMT answers per buffer type. A failure is
  // recorded by EXPECT and the caller still gets a struct, zeroed unless the call wrote to it.
  v4l2_format Format() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(0, Ioctl(VIDIOC_G_FMT, &format));
    return format;
  }

  v4l2_fract Interval() {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(0, Ioctl(VIDIOC_G_PARM, &parameters));
    return parameters.parm.capture.timeperframe;
  }

  // Returns the raw result so that callers can judge failures. The struct is both request and
  // reply, so answered receives whatever interval it holds after the call, even if the call
  // failed.
  int SetInterval(v4l2_fract interval, v4l2_fract* answered = nullptr) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe = interval;
    const int result = Ioctl(VIDIOC_S_PARM, &parameters);
    if (answered) *answered = parameters.parm.capture.timeperframe;
    return result;
  }

  // An onFd of -1 stands for the fixture's descriptor. The count is read back after the call
  // because a driver may grant a different number than was asked for. On failure bufferCount keeps
  // its earlier value.
  int RequestBuffers(std::uint32_t count, int onFd = -1) {
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    request.count = count;
    const int result = device->Ioctl(onFd == -1 ? fd : onFd, VIDIOC_REQBUFS, &request);
    if (result == 0) bufferCount = request.count;
    return result;
  }

  // Maps and queues every buffer, then starts the stream.
  void StartStreaming(std::uint32_t count = 4) {
    ASSERT_EQ(0, RequestBuffers(count));
    // Runs over the granted count, not the requested one, so no index is used that the camera did
    // not create.
    for (std::uint32_t i = 0; i < bufferCount; ++i) {
      v4l2_buffer buffer = Buffer(i);
      // Fills in length and m.offset, which the mapping below needs. The same struct then serves
      // to queue the buffer.
      ASSERT_EQ(0, Ioctl(VIDIOC_QUERYBUF, &buffer));
      void* address = device->Mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
      ASSERT_NE(MAP_FAILED, address);
      // Entries are added in index order, so maps[i] belongs to buffer i. Copy relies on this, and
      // TearDown unmaps from the same list.
      maps.push_back({address, buffer.length});
      ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(0, Ioctl(VIDIOC_STREAMON, &type));
  }

  // Type and memory must match the queue in each buffer call, so they are set here once. For a
  // dequeue the index is only a placeholder that the camera overwrites.
  static v4l2_buffer Buffer(std::uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
  }

  // Waits (bounded) for the next frame and dequeues it; the caller queues it back.
  bool NextFrame(v4l2_buffer* out, int timeoutMs = 2000) {
    // A result of 1 is not enough: poll also counts a descriptor as ready when it only reports an
    // error, so POLLIN is checked too. On a timeout or an error, out is left untouched.
    pollfd poller{fd, POLLIN, 0};
    if (device->Poll(&poller, 1, timeoutMs) != 1 || !(poller.revents & POLLIN)) return false;
    *out = Buffer(0);
    return Ioctl(VIDIOC_DQBUF, out) == 0;
  }

  // Call this while the buffer is still dequeued; once it is queued again the camera may write
  // into the same memory. Only bytesused bytes are passed on, so a short frame stays short. A
  // pixel format not named here is labelled YUYV.
  std::unique_ptr<MediaFrame> Copy(const v4l2_buffer& buffer) {
    const v4l2_format format = Format();
    auto owned = std::make_unique<MediaFrame>();
    MediaFrame& frame = *owned;
    const auto info = format.fmt.pix.pixelformat;
    frame.layout.format = info == V4L2_PIX_FMT_MJPEG    ? PixelFormat::MJPEG
                          : info == V4L2_PIX_FMT_NV12   ? PixelFormat::NV12
                          : info == V4L2_PIX_FMT_YUV420 ? PixelFormat::YU12
                                                        : PixelFormat::YUYV;
    frame.layout.width = int(format.fmt.pix.width);
    frame.layout.height = int(format.fmt.pix.height);
    frame.layout.stride = int(format.fmt.pix.bytesperline);
    const auto* bytes = static_cast<const std::uint8_t*>(maps[buffer.index].address);
    frame.CopyBytes({bytes, buffer.bytesused});
    frame.sequence = buffer.sequence;
    return owned;
  }

  // Each test using this fixture thus ends with a leak check: after unmapping and closing, the
  // camera must count no mappings and no open files. Without a device, as when a test ends before
  // Open, there is nothing to check.
  void TearDown() override {
    if (!device) return;
    for (const auto& map : maps) EXPECT_EQ(0, device->Munmap(map.address, map.length));
    if (fd >= 0) {
      EXPECT_EQ(0, device->Close(fd));
    }
    EXPECT_EQ(0u, device->MappingCount());
    EXPECT_EQ(0u, device->OpenFileCount());
  }

  // The length is kept with the address because unmapping needs both.
  struct Map {
    void* address;
    std::size_t length;
  };
  std::unique_ptr<TestCameraDevice> device;
  int fd = -1;
  // The count granted by the last successful RequestBuffers, whichever descriptor made it.
  std::uint32_t bufferCount = 0;
  std::vector<Map> maps;
};

using TestCameraKernelRules = OpenDevice;

TEST_F(TestCameraKernelRules, FailsWithErrnoForBadDescriptorsRequestsAndTypes) {
  Open(SmallFastCamera());
  v4l2_capability caps{};
  // Only one descriptor has been opened here, so the next number up cannot be valid.
  EXPECT_ERRNO(device->Ioctl(fd + 1, VIDIOC_QUERYCAP, &caps), EBADF);
  // A real V4L2 request that this camera does not offer. ENOTTY is the kernel's answer to an ioctl
  // a device does not know, as opposed to EINVAL for a known one with bad arguments.
  EXPECT_ERRNO(Ioctl(VIDIOC_ENUMINPUT, &caps), ENOTTY);
  EXPECT_ERRNO(device->Close(fd + 1), EBADF);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  EXPECT_ERRNO(Ioctl(VIDIOC_G_FMT, &format), EINVAL);
  v4l2_buffer buffer = Buffer(0);
  EXPECT_ERRNO(Ioctl(VIDIOC_QUERYBUF, &buffer), EINVAL);  // no buffers yet
  // A failed mmap returns the pointer MAP_FAILED and not the integer -1, so EXPECT_ERRNO does not
  // fit and its steps are written out.
  errno = 0;
  EXPECT_EQ(MAP_FAILED, device->Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  EXPECT_EQ(EINVAL, errno);
  pollfd poller{fd, POLLIN, 0};
  // The error makes the descriptor ready at once, hence 1 rather than 0 despite the zero timeout.
  // POLLERR is reported although only POLLIN was requested.
  EXPECT_EQ(1, device->Poll(&poller, 1, 0));  // not streaming: nothing to wait for
  EXPECT_TRUE(poller.revents & POLLERR);
}

TEST_F(TestCameraKernelRules, DescribesItselfAndItsFormats) {
  TestCameraConfig config = SmallFastCamera();
  // One compressed format sits between two raw ones, so the flag check below sees both cases and
  // the listing order is tested as well.
  config.formats = {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_NV12};
  Open(config);
  v4l2_capability caps{};
  ASSERT_EQ(0, Ioctl(VIDIOC_QUERYCAP, &caps));
  EXPECT_STREQ("Bench Camera", reinterpret_cast<const char*>(caps.card));
  EXPECT_TRUE(caps.device_caps & V4L2_CAP_VIDEO_CAPTURE);
  EXPECT_TRUE(caps.device_caps & V4L2_CAP_STREAMING);

  std::vector<std::uint32_t> listed;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The index is raised until the camera refuses it. That refused call is the last one before
  // errno is read below, so EINVAL there means the list ended properly.
  for (description.index = 0; Ioctl(VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
    listed.push_back(description.pixelformat);
    EXPECT_EQ(description.pixelformat == V4L2_PIX_FMT_MJPEG, bool(description.flags & V4L2_FMT_FLAG_COMPRESSED));
  }
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(config.formats, listed);
  EXPECT_EQ(V4L2_PIX_FMT_RGB24, Format().fmt.pix.pixelformat);  // the first is current
}

TEST_F(TestCameraKernelRules, SetFormatAdjustsWhatItCannotHaveInsteadOfFailing) {
  TestCameraConfig config = SmallFastCamera();
  config.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12};
  Open(config);
  v4l2_format format = Format();
  // Asks for a format the camera has at a size it lacks. The 1000x3 must come back as 320x240,
  // with 320 bytes per luma row and 320 * 240 * 3 / 2 = 115200 bytes for the whole NV12 picture.
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
  format.fmt.pix.width = 1000;
  format.fmt.pix.height = 3;
  ASSERT_EQ(0, Ioctl(VIDIOC_S_FMT, &format));
  EXPECT_EQ(V4L2_PIX_FMT_NV12, format.fmt.pix.pixelformat);
  EXPECT_EQ(320u, format.fmt.pix.width);
  EXPECT_EQ(240u, format.fmt.pix.height);
  EXPECT_EQ(320u, format.fmt.pix.bytesperline);
  EXPECT_EQ(320u * 240 * 3 / 2, format.fmt.pix.sizeimage);

  // H264 is not among the configured formats. The camera must stay with the current NV12; falling
  // back to the first entry, YUYV, would fail here.
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_H264;
  ASSERT_EQ(0, Ioctl(VIDIOC_S_FMT, &format));
  EXPECT_EQ(V4L2_PIX_FMT_NV12, format.fmt.pix.pixelformat);
  EXPECT_EQ(V4L2_PIX_FMT_NV12, Format().fmt.pix.pixelformat);
}

TEST_F(TestCameraKernelRules, OnlyOneDescriptorOwnsTheQueue) {
  Open(SmallFastCamera());
  // Opening a second time is allowed; the limit applies to the queue, which goes to the descriptor
  // that first requests buffers.
  const int other = device->Open("/dev/video-test", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(0, RequestBuffers(3));
  EXPECT_EQ(3u, bufferCount);
  EXPECT_ERRNO(RequestBuffers(3, other), EBUSY);
  // This is the format already in use, so the refusals below do not depend on a change being asked
  // for.
  v4l2_format format = Format();
  EXPECT_ERRNO(device->Ioctl(other, VIDIOC_S_FMT, &format), EBUSY);
  EXPECT_ERRNO(Ioctl(VIDIOC_S_FMT, &format), EBUSY);          // not even the owner while buffers exist
  EXPECT_EQ(0, device->Ioctl(other, VIDIOC_G_FMT, &format));  // looking is allowed

  ASSERT_EQ(0, device->Close(fd));  // closing releases the queue
  // The second descriptor becomes the fixture's own, so the helpers use it from here on and
  // TearDown closes it instead of the one already closed.
  fd = other;
  EXPECT_EQ(0, RequestBuffers(2));
  // A count of zero frees the buffers.
  EXPECT_EQ(0, RequestBuffers(0));
}

// One way for a start to fail: how to set up the camera, which request must fail, and with which
// errno. configure is a plain function pointer, so the lambdas given for it cannot capture
// anything.
struct FaultCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  unsigned long failingRequest;
  int error;
};
// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class TestCameraStartFaults : public OpenDevice, public ::testing::WithParamInterface<FaultCase> {};

// Runs the whole start sequence first and judges it afterwards, so a case shows both that the
// chosen call fails and that the others do not. For BusyAtSetFormat, VIDIOC_S_FMT must give EBUSY
// while requesting buffers and starting the stream still succeed.
TEST_P(TestCameraStartFaults, FailsAtTheCallARealDriverFailsAt) {
  TestCameraConfig config = SmallFastCamera();
  GetParam().configure(config);
  Open(config);
  v4l2_format format = Format();
  const int setFormat = Ioctl(VIDIOC_S_FMT, &format);
  // Saved at once, because the next call may overwrite errno. The value means something only if
  // the call returned -1.
  const int errorAtSetFormat = errno;
  const int request = RequestBuffers(2);
  const int errorAtRequest = errno;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Without buffers there is nothing to start, so the call is skipped and counted as -1.
  const int streamOn = request == 0 ? Ioctl(VIDIOC_STREAMON, &type) : -1;
  const int errorAtStreamOn = errno;

  const auto expect = [&](unsigned long call, int result, int error) {
    if (GetParam().failingRequest == call) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(GetParam().error, error);
    } else if (GetParam().failingRequest != VIDIOC_REQBUFS || call != VIDIOC_STREAMON) {
      // Calls other than the chosen one must succeed. The exception is VIDIOC_STREAMON when
      // requesting buffers is the fault: it was never made, so its -1 is not judged.
      EXPECT_EQ(0, result) << "errno " << error;
    }
  };
  expect(VIDIOC_S_FMT, setFormat, errorAtSetFormat);
  expect(VIDIOC_REQBUFS, request, errorAtRequest);
  expect(VIDIOC_STREAMON, streamOn, errorAtStreamOn);
  if (streamOn == 0) EXPECT_ERRNO(RequestBuffers(0), EBUSY);  // not while streaming
  // The stream must stop before the buffers are freed, since freeing them while streaming gives
  // EBUSY, as just checked.
  if (streamOn == 0) {
    EXPECT_EQ(0, Ioctl(VIDIOC_STREAMOFF, &type));
  }
  if (request == 0) {
    EXPECT_EQ(0, RequestBuffers(0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TestCameraStartFaults,
    ::testing::Values(
        FaultCase{"BusyAtSetFormat", [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtSetFormat; },
                  VIDIOC_S_FMT, EBUSY},
        FaultCase{"BusyAtRequestBuffers",
                  [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtRequestBuffers; }, VIDIOC_REQBUFS,
                  EBUSY},
        FaultCase{"NoBandwidth", [](TestCameraConfig& c) { c.noBandwidth = true; }, VIDIOC_STREAMON, ENOSPC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestCameraKernelRules, ControlEnumerationAlwaysAdvancesAndEnds) {
  TestCameraConfig config = SmallFastCamera();
  config.zeroStepControls = {V4L2_CID_BRIGHTNESS};
  config.defaultOutsideRangeControls = {V4L2_CID_CONTRAST};
  Open(config);
  std::vector<v4l2_queryctrl> found;
  v4l2_queryctrl query{};
  // With this flag the camera answers with the next control above the given id; starting from id
  // 0, that is the first one.
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (Ioctl(VIDIOC_QUERYCTRL, &query) == 0) {
    if (!found.empty()) {
      // Stops the test if an id repeats or falls, which could otherwise keep this loop running
      // forever.
      ASSERT_GT(query.id, found.back().id);
    }
    found.push_back(query);
    // The answer carries a plain id. Without the flag the next query would ask for the same
    // control again instead of the one after it.
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  EXPECT_EQ(EINVAL, errno);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(V4L2_CID_BRIGHTNESS, found[0].id);
  // The odd values are passed on as configured, not corrected: a step of 0 here, and for contrast
  // a default above its own maximum.
  EXPECT_EQ(0, found[0].step);
  EXPECT_EQ(tp::kBrightnessDefault, found[0].default_value);
  EXPECT_EQ(V4L2_CID_CONTRAST, found[1].id);
  EXPECT_EQ(1, found[1].step);
  EXPECT_GT(found[1].default_value, found[1].maximum);
}

TEST_F(TestCameraKernelRules, ControlsRefuseValuesOutsideTheirRange) {
  Open(SmallFastCamera());
  // One above the maximum must be refused with ERANGE, not clamped to the limit.
  v4l2_control control{V4L2_CID_BRIGHTNESS, tp::kBrightnessMax + 1};
  EXPECT_ERRNO(Ioctl(VIDIOC_S_CTRL, &control), ERANGE);
  control.value = 20;
  ASSERT_EQ(0, Ioctl(VIDIOC_S_CTRL, &control));
  // Cleared so that the 20 read back can only come from the camera and not from the earlier
  // request.
  control.value = 0;
  ASSERT_EQ(0, Ioctl(VIDIOC_G_CTRL, &control));
  EXPECT_EQ(20, control.value);
  control.id = V4L2_CID_SATURATION;
  EXPECT_ERRNO(Ioctl(VIDIOC_G_CTRL, &control), EINVAL);
}

TEST_F(TestCameraKernelRules, WithoutPictureControlsEveryQueryFails) {
  TestCameraConfig config = SmallFastCamera();
  config.controls.clear();
  Open(config);
  v4l2_queryctrl query{};
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  EXPECT_ERRNO(Ioctl(VIDIOC_QUERYCTRL, &query), EINVAL);
  v4l2_control control{V4L2_CID_BRIGHTNESS, 0};
  EXPECT_ERRNO(Ioctl(VIDIOC_G_CTRL, &control), EINVAL);
}

TEST_F(TestCameraKernelRules, FrameIntervalIsSetAndReadBack) {
  Open(SmallFastCamera());
  EXPECT_EQ(1u, Interval().numerator);
  EXPECT_EQ(120u, Interval().denominator);
  v4l2_fract answered{};
  // This is 1/25 s written in units of 100 ns. The fraction must come back as given, not reduced
  // to 1/25.
  ASSERT_EQ(0, SetInterval({400000, 10000000}, &answered));
  EXPECT_EQ(400000u, answered.numerator);
  EXPECT_EQ(400000u, Interval().numerator);
  EXPECT_EQ(10000000u, Interval().denominator);
  // In V4L2 a zero interval asks the driver to return to its default, here 1/120.
  ASSERT_EQ(0, SetInterval({0, 0}, &answered));  // back to the camera's default
  EXPECT_EQ(120u, answered.denominator);
}

TEST_F(TestCameraKernelRules, FixedIntervalCameraClaimsSuccessButKeepsItsRate) {
  TestCameraConfig config = SmallFastCamera();
  config.frameIntervalFixed = true;
  Open(config);
  v4l2_fract answered{};
  // The reply to the set call repeats the requested 1/25, so success and the echo prove nothing.
  // Only reading the interval back shows that the camera still runs at 1/120.
  ASSERT_EQ(0, SetInterval({1, 25}, &answered));
  EXPECT_EQ(25u, answered.denominator);
  EXPECT_EQ(120u, Interval().denominator);
}

TEST_F(TestCameraKernelRules, UnknownIntervalCameraAnswersZeroOverZero) {
  TestCameraConfig config = SmallFastCamera();
  config.frameIntervalUnknown = true;
  Open(config);
  EXPECT_EQ(0u, Interval().numerator);
  EXPECT_EQ(0u, Interval().denominator);
  v4l2_fract answered{1, 1};
  // The struct goes in holding 1/25, so a zero denominator afterwards shows that the camera wrote
  // its own answer even to a set request.
  ASSERT_EQ(0, SetInterval({1, 25}, &answered));
  EXPECT_EQ(0u, answered.denominator);
}

struct FormatCase {
  const char* name;
  std::uint32_t fourcc;
  int tolerance;  // MJPEG's compression error
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TestCameraPicture : public OpenDevice, public ::testing::WithParamInterface<FormatCase> {};

// Bars, band and marker where test_pattern.h says, in every format the camera produces.
TEST_P(TestCameraPicture, CarriesTheDocumentedPattern) {
  TestCameraConfig config = SmallFastCamera();
  // A single entry makes this the current format right after Open, so no format call is needed.
  config.formats = {GetParam().fourcc};
  Open(config);
  StartStreaming();
  for (int n = 0; n < 3; ++n) {
    v4l2_buffer buffer{};
    ASSERT_TRUE(NextFrame(&buffer));
    const auto copy = Copy(buffer);
    const MediaFrame& frame = *copy;
    // The marker's place depends on the sequence number, so it is worked out anew for each frame
    // and from the frame's own number, not from n.
    const auto marker = tp::MarkerRect(frame.sequence, 320, 240);
    // The first eight points lie in eight different 40-pixel columns. The last two follow the
    // marker: one just inside it, one beside it. The outer one is 6 pixels to the right unless
    // that leaves the picture: a right edge of 310 gives 316, while 316 would give 322, so the
    // point moves to 8 pixels left of the marker.
    const int probes[][2] = {{5, 5},
                             {45, 100},
                             {85, 10},
                             {125, 170},
                             {165, 50},
                             {205, 50},
                             {245, 50},
                             {300, 50},
                             {marker.left + 4, marker.top + 4},
                             {marker.right + 6 < 320 ? marker.right + 6 : marker.left - 8, marker.top + 4}};
    for (const auto& probe : probes) {
      const auto seen = tp::SampleFrame(frame, probe[0], probe[1]);
      ASSERT_TRUE(seen) << probe[0] << "," << probe[1];
      const tp::Yuv expected = tp::ExpectedColour(probe[0], probe[1], frame.sequence, 320, 240);
      // A tolerance of 0 demands an exact match for the raw formats; MJPEG may differ by up to 6
      // levels in each component.
      EXPECT_NEAR(expected.y, seen->y, GetParam().tolerance) << probe[0] << "," << probe[1];
      EXPECT_NEAR(expected.u, seen->u, GetParam().tolerance) << probe[0] << "," << probe[1];
      EXPECT_NEAR(expected.v, seen->v, GetParam().tolerance) << probe[0] << "," << probe[1];
    }
    ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TestCameraPicture,
                         ::testing::Values(FormatCase{"YUYV", V4L2_PIX_FMT_YUYV, 0},
                                           FormatCase{"NV12", V4L2_PIX_FMT_NV12, 0},
                                           FormatCase{"YU12", V4L2_PIX_FMT_YUV420, 0},
                                           FormatCase{"MJPEG", V4L2_PIX_FMT_MJPEG, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desk scene carries sensor noise that changes with every frame, in every format: a camera
// whose frames repeat would let a series of identical pictures pass for a real one, and an encoder
// see less work than a real camera gives it. The wall (the top rows, where the ball never is) is
// probed on a grid; noise of a few levels survives even MJPEG's compression at most probes.
class TestCameraScene : public OpenDevice, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TestCameraScene, NoiseChangesEveryFrameInEveryFormat) {
  TestCameraConfig config = SmallFastCamera();
  config.formats = {GetParam().fourcc};
  config.pattern = tp::Pattern::Scene;
  Open(config);
  StartStreaming();
  // Separate copies are needed because each buffer goes back to the camera before the frames are
  // compared.
  std::vector<std::unique_ptr<MediaFrame>> frames;
  for (int n = 0; n < 3; ++n) {
    v4l2_buffer buffer{};
    ASSERT_TRUE(NextFrame(&buffer));
    frames.push_back(Copy(buffer));
    ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  }
  // MJPEG frames are decoded once per probe: fewer probes there.
  const int step = GetParam().fourcc == V4L2_PIX_FMT_MJPEG ? 40 : 10;
  for (std::size_t n = 1; n < frames.size(); ++n) {
    // With step 10 the grid has 6 rows of 32 points, so 192 probes, and at least 97 must change.
    // With step 40 it has 2 rows of 8, so 16 probes, and at least 9 must change.
    int probes = 0, changed = 0;
    for (int y = 4; y < 60; y += step)
      for (int x = 4; x < 316; x += step, ++probes) {
        const auto before = tp::SampleFrame(*frames[n - 1], x, y), after = tp::SampleFrame(*frames[n], x, y);
        ASSERT_TRUE(before && after) << x << "," << y;
        if (before->y != after->y) ++changed;
      }
    EXPECT_GT(changed, probes / 2) << "frame " << n << ": " << changed << " of " << probes << " probes changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TestCameraScene,
                         ::testing::Values(FormatCase{"YUYV", V4L2_PIX_FMT_YUYV, 0},
                                           FormatCase{"NV12", V4L2_PIX_FMT_NV12, 0},
                                           FormatCase{"YU12", V4L2_PIX_FMT_YUV420, 0},
                                           FormatCase{"MJPEG", V4L2_PIX_FMT_MJPEG, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestCameraKernelRules, BrightnessAndContrastChangeThePixels) {
  Open(SmallFastCamera());
  v4l2_control brightness{V4L2_CID_BRIGHTNESS, 30}, contrast{V4L2_CID_CONTRAST, 48};
  // Both controls are set before the stream starts, so the very first frame must already show
  // them.
  ASSERT_EQ(0, Ioctl(VIDIOC_S_CTRL, &brightness));
  ASSERT_EQ(0, Ioctl(VIDIOC_S_CTRL, &contrast));
  StartStreaming();
  v4l2_buffer buffer{};
  ASSERT_TRUE(NextFrame(&buffer));
  const auto copy = Copy(buffer);
  const MediaFrame& frame = *copy;
  for (int bar = 0; bar < tp::kBarCount; ++bar) {
    // Four pixels in from the bar's edge, so the probe does not sit on the boundary between two
    // colours.
    const int x = tp::BarEdge(bar, 320) + 4;
    const std::uint8_t expected = tp::AdjustLuma(tp::kBars[bar].y, 30, 48);
    EXPECT_EQ(expected, tp::SampleFrame(frame, x, 20)->y) << "bar " << bar;
    EXPECT_NE(tp::kBars[bar].y, expected) << "bar " << bar;  // the controls do change this bar
  }
  ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
}

TEST_F(TestCameraKernelRules, FramesCarryRisingSequencesAndTimestamps) {
  Open(SmallFastCamera());
  StartStreaming();
  v4l2_buffer previous{};
  for (int n = 0; n < 6; ++n) {
    v4l2_buffer buffer{};
    ASSERT_TRUE(NextFrame(&buffer));
    // Two bytes per pixel, so 153600 bytes for a full picture.
    EXPECT_EQ(320u * 240 * 2, buffer.bytesused);
    EXPECT_FALSE(buffer.flags & V4L2_BUF_FLAG_ERROR);
    if (n > 0) {
      // Only a rise is required, not steps of one, so a frame skipped while the test is slow does
      // not fail it.
      EXPECT_GT(buffer.sequence, previous.sequence);
      // Seconds and microseconds are joined before comparing, because microseconds alone restart
      // at each full second: 1 s 999990 us must count as earlier than 2 s 5 us.
      EXPECT_GT(buffer.timestamp.tv_sec * 1000000 + buffer.timestamp.tv_usec,
                previous.timestamp.tv_sec * 1000000 + previous.timestamp.tv_usec);
    }
    previous = buffer;
    ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  }
  EXPECT_ERRNO(Ioctl(VIDIOC_QBUF, &previous), EINVAL);  // already queued
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(0, Ioctl(VIDIOC_STREAMOFF, &type));
  v4l2_buffer buffer = Buffer(0);
  // With the stream off the answer is EINVAL and not EAGAIN: no frame will come, so trying again
  // would not help.
  EXPECT_ERRNO(Ioctl(VIDIOC_DQBUF, &buffer), EINVAL);
  ASSERT_EQ(0, Ioctl(VIDIOC_QUERYBUF, &buffer));
  EXPECT_FALSE(buffer.flags & (V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE));  // STREAMOFF gave them back
}

// A window shows the picture as soon as the stream is on: the first frame does not wait out a
// frame interval (a second here), so a poll that does not wait at all finds it.
TEST_F(TestCameraKernelRules, TheFirstFrameIsReadyAtStreamOn) {
  TestCameraConfig config = SmallFastCamera();
  config.fps = 1;
  Open(config);
  StartStreaming();
  pollfd poller{fd, POLLIN, 0};
  // A zero timeout makes poll look once without waiting, so a camera that held back the first
  // frame for its one-second interval would give 0 here.
  ASSERT_EQ(1, device->Poll(&poller, 1, 0));
  v4l2_buffer buffer = Buffer(0);
  ASSERT_EQ(0, Ioctl(VIDIOC_DQBUF, &buffer));
  EXPECT_EQ(0u, buffer.sequence);
}

TEST_F(TestCameraKernelRules, FlagsErrorFramesAndCutsShortFrames) {
  TestCameraConfig config = SmallFastCamera();
  // Three and four share no factor, so over twelve frames in a row the faults occur alone and once
  // together: sequences 2, 5, 8 and 11 are flagged, 3, 7 and 11 are short.
  config.errorFrameEvery = 3;
  config.shortFrameEvery = 4;
  Open(config);
  StartStreaming();
  int errors = 0, shorts = 0;
  for (int n = 0; n < 12; ++n) {
    v4l2_buffer buffer{};
    ASSERT_TRUE(NextFrame(&buffer));
    // Worked out from the sequence number and not from n, so the expectation still holds if frames
    // were skipped. Adding 1 is needed because sequences start at 0.
    const bool errorFrame = (buffer.sequence + 1) % 3 == 0, shortFrame = (buffer.sequence + 1) % 4 == 0;
    EXPECT_EQ(errorFrame, bool(buffer.flags & V4L2_BUF_FLAG_ERROR)) << buffer.sequence;
    // A short frame carries half the picture, 76800 of 153600 bytes.
    EXPECT_EQ(shortFrame ? 320u * 240 : 320u * 240 * 2, buffer.bytesused) << buffer.sequence;
    errors += errorFrame;
    shorts += shortFrame;
    ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  }
  // Guards the loop itself: without these, a run that met no faulty frame would pass while testing
  // nothing.
  EXPECT_GT(errors, 0);
  EXPECT_GT(shorts, 0);
}

TEST_F(TestCameraKernelRules, VanishedCameraAnswersEveryCallWithNoDevice) {
  TestCameraConfig config = SmallFastCamera();
  config.vanishAfterFrames = 2;
  Open(config);
  StartStreaming();
  v4l2_buffer buffer{};
  ASSERT_TRUE(NextFrame(&buffer));
  ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  ASSERT_TRUE(NextFrame(&buffer));  // the second frame still arrives
  // Even a buffer the test still holds cannot be given back once the camera is gone.
  EXPECT_ERRNO(Ioctl(VIDIOC_QBUF, &buffer), ENODEV);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_ERRNO(Ioctl(VIDIOC_G_FMT, &format), ENODEV);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_ERRNO(Ioctl(VIDIOC_STREAMOFF, &type), ENODEV);
  pollfd poller{fd, POLLIN, 0};
  // Poll must report the loss instead of timing out with 0, and it sets both flags although only
  // POLLIN was requested.
  EXPECT_EQ(1, device->Poll(&poller, 1, 1000));
  EXPECT_TRUE(poller.revents & POLLERR);
  EXPECT_TRUE(poller.revents & POLLHUP);
  errno = 0;
  EXPECT_EQ(MAP_FAILED, device->Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  EXPECT_EQ(ENODEV, errno);
  // A new open is refused as well, while the descriptor opened earlier remains to be closed.
  EXPECT_ERRNO(device->Open("/dev/video-test", O_RDWR), ENODEV);
  // Unmapping and closing still work, so the user can clean up (TearDown checks).
}

TEST_F(TestCameraKernelRules, StalledCameraLetsPollTimeOut) {
  TestCameraConfig config = SmallFastCamera();
  config.stallAfterFrames = 1;
  Open(config);
  StartStreaming();
  v4l2_buffer buffer{};
  ASSERT_TRUE(NextFrame(&buffer));
  ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
  pollfd poller{fd, POLLIN, 0};
  // The stream is on and buffers are queued, so this is plain silence and not an error: poll waits
  // its 100 ms and returns 0 with no flags. That is what sets a stalled camera apart from a
  // vanished one.
  EXPECT_EQ(0, device->Poll(&poller, 1, 100));
  EXPECT_EQ(0, poller.revents);
  buffer = Buffer(0);
  EXPECT_ERRNO(Ioctl(VIDIOC_DQBUF, &buffer), EAGAIN);  // opened non-blocking
}

TEST_F(TestCameraKernelRules, MappingsOutliveTheQueueUntilUnmapped) {
  Open(SmallFastCamera());
  StartStreaming(2);
  v4l2_buffer buffer{};
  ASSERT_TRUE(NextFrame(&buffer));
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The stream has to stop first, since freeing the buffers while it runs is refused with EBUSY.
  ASSERT_EQ(0, Ioctl(VIDIOC_STREAMOFF, &type));
  ASSERT_EQ(0, RequestBuffers(0));
  // Freeing the queue must not drop the mappings, so both are still counted.
  EXPECT_EQ(2u, device->MappingCount());
  // Still readable memory, as the kernel keeps orphaned buffers until munmap.
  EXPECT_EQ(tp::kBars[0].y, static_cast<const std::uint8_t*>(maps[buffer.index].address)[0]);
  // An address inside a mapping is not its start, so the call is refused. The mapping stays whole,
  // and TearDown can still remove it with the right address and length.
  EXPECT_ERRNO(device->Munmap(static_cast<char*>(maps[0].address) + 1, 10), EINVAL);
}

}  // namespace
}  // namespace dshow
