// The test camera as real webcams are: the format lists their drivers publish (sizes, and rates
// per size, that S_FMT and S_PARM settle on as the UVC driver does) and their habits (controls
// clamped, dark frames while the exposure settles, MJPEG cut short or without Huffman tables,
// nothing but broken buffers). Each camera here is made from LENTORA_TEST_CAMERAS text, so the
// options a user types are what is tested.
#include <fcntl.h>
#include <sys/mman.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "devenum/camera_list.h"
#include "jpeg_headers.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;

// Returns a value, so it can only use EXPECT: with no camera parsed the test is marked failed and
// goes on with a default configuration, instead of calling front() on an empty list. With several
// cameras the first is used. The text must describe a test camera, as testCamera is dereferenced
// unchecked.
TestCameraConfig Parsed(const std::string& text) {
  const auto cameras = ParseTestCameras(text);
  EXPECT_EQ(1u, cameras.size()) << text;
  return cameras.empty() ? TestCameraConfig{} : *cameras.front().testCamera;
}

struct Size {
  std::uint32_t width, height;
  // Lets EXPECT_EQ compare sizes, alone or inside vectors, and lets std::find look one up in an
  // enumerated list.
  friend bool operator==(const Size&, const Size&) = default;
};

// A test camera opened from its LENTORA_TEST_CAMERAS text, with the calls these tests make.
class Webcam : public ::testing::Test {
 protected:
  // The assertion leaves only this function, not the test that called it. A second Open in one
  // test replaces the device, so the mappings and descriptor of the first must be given up before,
  // as TearDown does.
  void Open(const std::string& text) {
    device = std::make_unique<TestCameraDevice>(Parsed(text));
    // Non-blocking, so that a dequeue with no frame ready fails instead of hanging the test; the
    // waiting is done by Poll in NextFrame.
    fd = device->Open("/dev/video-test", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
  }
  int Ioctl(unsigned long request, void* argument) { return device->Ioctl(fd, request, argument); }

  v4l2_pix_format Format() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(0, Ioctl(VIDIOC_G_FMT, &format));
    return format.fmt.pix;
  }
  // S_FMT takes the size and format as a request and writes back what it settled on, so callers
  // must compare the returned struct and not assume what they asked for: on the usb1080p profile
  // 1900x1000 comes back as 1920x1080.
  v4l2_pix_format SetFormat(std::uint32_t fourcc, Size size) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = size.width;
    format.fmt.pix.height = size.height;
    format.fmt.pix.pixelformat = fourcc;
    EXPECT_EQ(0, Ioctl(VIDIOC_S_FMT, &format));
    return format.fmt.pix;
  }
  // The value is seconds per frame, not frames per second: 1/30 means 30 fps. Tests that read the
  // denominator as a rate therefore check that the numerator is 1 as well.
  v4l2_fract Interval() {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(0, Ioctl(VIDIOC_G_PARM, &parameters));
    return parameters.parm.capture.timeperframe;
  }
  // Gives the interval the device answered with, which may differ from the one passed in;
  // Interval() tells whether it was also kept.
  v4l2_fract SetInterval(v4l2_fract interval) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe = interval;
    EXPECT_EQ(0, Ioctl(VIDIOC_S_PARM, &parameters));
    return parameters.parm.capture.timeperframe;
  }

  // Every discrete size ENUM_FRAMESIZES lists for `fourcc`; the walk must end with EINVAL.
  std::vector<Size> FrameSizes(std::uint32_t fourcc) {
    std::vector<Size> sizes;
    // Zero-initialised, so the walk starts at index 0; each successful call is followed by the
    // next index until the device refuses one.
    v4l2_frmsizeenum size{};
    size.pixel_format = fourcc;
    for (; Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      EXPECT_EQ(V4L2_FRMSIZE_TYPE_DISCRETE, size.type);
      sizes.push_back({size.discrete.width, size.discrete.height});
    }
    // errno still belongs to the call that ended the loop, since nothing runs between the two.
    // Another call put in here could overwrite it.
    EXPECT_EQ(EINVAL, errno);
    return sizes;
  }
  // The rates (frames per second) ENUM_FRAMEINTERVALS lists as discrete intervals 1/N.
  static v4l2_frmivalenum IntervalQuery(std::uint32_t fourcc, Size at) {
    // Builds the query for entry 0. A test can pass it to the ioctl directly when the answer is
    // not a list of discrete rates, which FrameRates would report as a failure.
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = at.width;
    interval.height = at.height;
    return interval;
  }
  // Keeps the device's own order, so a comparison with an expected vector checks the order too. An
  // interval of 1/24 is stored as 24, which is right only because the numerator is checked to be
  // 1.
  std::vector<int> FrameRates(std::uint32_t fourcc, Size at) {
    std::vector<int> rates;
    v4l2_frmivalenum interval = IntervalQuery(fourcc, at);
    for (; Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
      EXPECT_EQ(V4L2_FRMIVAL_TYPE_DISCRETE, interval.type);
      EXPECT_EQ(1u, interval.discrete.numerator);
      rates.push_back(int(interval.discrete.denominator));
    }
    EXPECT_EQ(EINVAL, errno);
    return rates;
  }

  // Follows the V4L2 order for mapped buffers: request them, query each for its length and offset,
  // map it, queue it, and only then switch the stream on. Any format or rate has to be set before
  // this is called.
  void StartStreaming() {
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    request.count = 4;
    ASSERT_EQ(0, Ioctl(VIDIOC_REQBUFS, &request));
    // The driver may change the count it was asked for, so the loop runs to the value written back
    // in the request and not to 4.
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer = Buffer(i);
      ASSERT_EQ(0, Ioctl(VIDIOC_QUERYBUF, &buffer));
      void* address = device->Mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
      ASSERT_NE(MAP_FAILED, address);
      // Recorded before the buffer is queued, so that TearDown unmaps it even if queueing fails.
      // The position in maps must equal the V4L2 buffer index, because NextFrame looks up the
      // memory by that index.
      maps.push_back({static_cast<std::uint8_t*>(address), buffer.length});
      ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
    }
    SwitchStream(VIDIOC_STREAMON);
  }
  // Off gives every buffer back; they are queued again before the stream goes on.
  void RestartStream() {
    SwitchStream(VIDIOC_STREAMOFF);
    // The mappings outlive the switch-off and no new buffers are requested, so the same memory is
    // used again and maps.size() is still the number of buffers.
    for (std::uint32_t i = 0; i < maps.size(); ++i) {
      v4l2_buffer buffer = Buffer(i);
      ASSERT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
    }
    SwitchStream(VIDIOC_STREAMON);
  }
  void SwitchStream(unsigned long request) {
    // STREAMON and STREAMOFF take a pointer to a plain int holding the buffer type, not to a
    // struct.
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(0, Ioctl(request, &type));
  }
  // Fills in the fields that QUERYBUF, QBUF and DQBUF need to find a mapped buffer. For a dequeue
  // the index is only a placeholder, which the device overwrites with that of the buffer it hands
  // out.
  static v4l2_buffer Buffer(std::uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
  }

  // The next frame as a MediaFrame copy (with its buffer's flags and time), its buffer queued again.
  struct Frame {
    // Null when no buffer could be dequeued, so tests assert on it before they look at the
    // picture. The flags are then 0, which makes a test that expects the error flag fail too.
    std::unique_ptr<MediaFrame> frame;
    std::uint32_t flags = 0;
    timeval timestamp{};
  };
  // Waits up to five seconds for a frame. A timeout is recorded as a failure but does not stop the
  // function; the dequeue that follows decides whether a frame is returned.
  Frame NextFrame() {
    pollfd poller{fd, POLLIN, 0};
    EXPECT_EQ(1, device->Poll(&poller, 1, 5000));
    v4l2_buffer buffer = Buffer(0);
    if (Ioctl(VIDIOC_DQBUF, &buffer) != 0) return {};
    // Asks for the current format with every frame, so the layout carries the size and row length
    // the device settled on and not those the test asked for.
    const v4l2_pix_format format = Format();
    Frame next{std::make_unique<MediaFrame>(), buffer.flags, buffer.timestamp};
    // Whatever is not MJPEG is labelled YUYV, GREY included, so a test on a grey camera has to
    // read the bytes itself instead of relying on this layout.
    next.frame->layout = {format.pixelformat == V4L2_PIX_FMT_MJPEG ? PixelFormat::MJPEG : PixelFormat::YUYV,
                          int(format.width), int(format.height), int(format.bytesperline)};
    // Copies bytesused, not the mapped length: an MJPEG frame is usually shorter than its buffer,
    // and the tests for cut frames look at its very last bytes. The copy must come before the
    // buffer is queued again, as the device may then write the next frame into it.
    next.frame->CopyBytes({maps[buffer.index].address, buffer.bytesused});
    next.frame->sequence = buffer.sequence;
    EXPECT_EQ(0, Ioctl(VIDIOC_QBUF, &buffer));
    return next;
  }

  // Runs after each test, and is also called in the middle of one that opens several cameras,
  // where the first call finds no device and returns. It leaves maps filled, so whoever opens
  // another camera afterwards must clear it.
  void TearDown() override {
    if (!device) return;
    for (const auto& map : maps) EXPECT_EQ(0, device->Munmap(map.address, map.length));
    EXPECT_EQ(0, device->Close(fd));
    // Holds only once each mapping has been released above, so a buffer that was mapped but never
    // recorded shows up here as a leak.
    EXPECT_EQ(0u, device->MappingCount());
  }

  struct Map {
    std::uint8_t* address;
    // Kept because unmapping needs the same length that the buffer was mapped with.
    std::size_t length;
  };
  std::unique_ptr<TestCameraDevice> device;
  int fd = -1;
  // Indexed by V4L2 buffer index; StartStreaming appends to it and never resets it.
  std::vector<Map> maps;
};

// ---- profiles --------------------------------------------------------------------------------------
struct OfferedRates {
  std::uint32_t fourcc;
  Size size;
  // Frames per second, in the order in which the device must list them.
  std::vector<int> rates;
};
struct ProfileCase {
  const char* name;
  std::string text;
  // In the order of enumeration; the first one is the format whose sizes are checked against
  // largestRaw.
  std::vector<std::uint32_t> formats;
  std::uint32_t startFormat;
  Size startSize;
  int startFps;
  Size largestRaw;  // of the first format
  // A selection of sizes with their complete rate lists; the camera may offer further sizes that
  // are not named here.
  std::vector<OfferedRates> offered;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages, in place of a dump of its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class WebcamProfile : public Webcam, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(WebcamProfile, PublishesItsFormatsSizesAndRatesAndStartsAsItsDriverDoes) {
  const ProfileCase& profile = GetParam();
  Open(profile.text);
  std::vector<std::uint32_t> formats;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (; Ioctl(VIDIOC_ENUM_FMT, &description) == 0; ++description.index) formats.push_back(description.pixelformat);
  EXPECT_EQ(profile.formats, formats);

  const v4l2_pix_format start = Format();
  EXPECT_EQ(profile.startFormat, start.pixelformat);
  // The extra parentheses keep the macro from taking the comma inside the braces as a separator
  // between its arguments.
  EXPECT_EQ(profile.startSize, (Size{start.width, start.height}));
  EXPECT_EQ(1u, Interval().numerator);
  EXPECT_EQ(std::uint32_t(profile.startFps), Interval().denominator);

  const std::vector<Size> rawSizes = FrameSizes(profile.formats.front());
  ASSERT_FALSE(rawSizes.empty());
  // Together with the loop below this proves the maximum: the size must be in the list, and no
  // listed size may have a larger area. For Laptop720p the bound is 1280 x 720 = 921,600 pixels.
  EXPECT_NE(rawSizes.end(), std::find(rawSizes.begin(), rawSizes.end(), profile.largestRaw));
  for (const Size& size : rawSizes)
    EXPECT_LE(std::uint64_t(size.width) * size.height,
              std::uint64_t(profile.largestRaw.width) * profile.largestRaw.height);
  for (const OfferedRates& offered : profile.offered) {
    const std::vector<Size> sizes = FrameSizes(offered.fourcc);
    EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), offered.size)) << offered.size.width;
    EXPECT_EQ(offered.rates, FrameRates(offered.fourcc, offered.size)) << offered.size.width;
  }
}

// The last case names the profile after the options, yet they still win: MJPEG comes first and is
// the starting format, and 1900x1000 settles on the profile's 1920x1080. Its first format being
// MJPEG, largestRaw is there compared with the MJPEG sizes. The lambda's result becomes part of
// the test name, so case names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Profiles, WebcamProfile,
                         ::testing::Values(ProfileCase{"Usb1080p",
                                                       "Desk:profile=usb1080p",
                                                       {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG},
                                                       V4L2_PIX_FMT_YUYV,
                                                       {640, 480},
                                                       30,
                                                       {1920, 1080},
                                                       {{V4L2_PIX_FMT_YUYV, {1920, 1080}, {5}},
                                                        {V4L2_PIX_FMT_YUYV, {1280, 720}, {10, 5}},
                                                        {V4L2_PIX_FMT_YUYV, {320, 240}, {30, 24, 20, 15, 10, 5}},
                                                        {V4L2_PIX_FMT_MJPEG, {1920, 1080}, {30, 24, 20, 15, 10, 5}}}},
                                           ProfileCase{"Laptop720p",
                                                       "Lid:profile=laptop720p",
                                                       {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG},
                                                       V4L2_PIX_FMT_YUYV,
                                                       {1280, 720},
                                                       10,
                                                       {1280, 720},
                                                       {{V4L2_PIX_FMT_YUYV, {1280, 720}, {10}},
                                                        {V4L2_PIX_FMT_YUYV, {640, 480}, {30, 15}},
                                                        {V4L2_PIX_FMT_MJPEG, {1280, 720}, {30, 15}}}},
                                           ProfileCase{"Infrared",
                                                       "IR:profile=infrared",
                                                       {V4L2_PIX_FMT_GREY},
                                                       V4L2_PIX_FMT_GREY,
                                                       {640, 360},
                                                       30,
                                                       {640, 360},
                                                       {{V4L2_PIX_FMT_GREY, {640, 360}, {30, 15}}}},
                                           // The other options change what the profile set, whichever comes first.
                                           ProfileCase{"OptionsAfterTheProfile",
                                                       "Desk:format=mjpeg+yuyv,size=1900x1000,profile=usb1080p",
                                                       {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV},
                                                       V4L2_PIX_FMT_MJPEG,
                                                       {1920, 1080},
                                                       30,
                                                       {1920, 1080},
                                                       {{V4L2_PIX_FMT_YUYV, {1920, 1080}, {5}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A profile name that is not known does not make the entry invalid: one camera is still parsed,
// and it starts as YUYV at 1280x720 and 30 fps.
TEST_F(Webcam, UnknownProfileLeavesTheDefaultCamera) {
  Open("Cam:profile=nosuch");
  const v4l2_pix_format format = Format();
  EXPECT_EQ(V4L2_PIX_FMT_YUYV, format.pixelformat);
  EXPECT_EQ((Size{1280, 720}), (Size{format.width, format.height}));
  EXPECT_EQ(30u, Interval().denominator);
}

// Without a profile a format is offered at the one size, at any rate.
TEST_F(Webcam, PlainCameraOffersOneSizeAtAnyRate) {
  Open("Plain:size=640x480,fps=15,format=yuyv+mjpeg");
  for (std::uint32_t fourcc : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
    EXPECT_EQ((std::vector<Size>{{640, 480}}), FrameSizes(fourcc));
    v4l2_frmivalenum interval = IntervalQuery(fourcc, {640, 480});
    ASSERT_EQ(0, Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval));
    EXPECT_EQ(V4L2_FRMIVAL_TYPE_CONTINUOUS, interval.type);
    // The limits are intervals, so the minimum is the fastest rate.
    EXPECT_EQ(120u, interval.stepwise.min.denominator);                             // 1/120 s
    // Equal numerator and denominator mean one second, whichever numbers the device uses to
    // express it.
    EXPECT_EQ(interval.stepwise.max.numerator, interval.stepwise.max.denominator);  // 1 s
    // A continuous range is a single entry, so the next index has to be refused.
    interval.index = 1;
    EXPECT_EQ(-1, Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval));
  }
}

TEST_F(Webcam, EnumerationRefusesWhatIsNotOffered) {
  Open("Desk:profile=usb1080p");
  v4l2_frmsizeenum size{};
  size.pixel_format = V4L2_PIX_FMT_H264;
  // Cleared first, so that the EINVAL checked below must come from this call and not from an
  // earlier one.
  errno = 0;
  EXPECT_EQ(-1, Ioctl(VIDIOC_ENUM_FRAMESIZES, &size));
  EXPECT_EQ(EINVAL, errno);
  // Enumeration does not round to a neighbouring size as S_FMT does: a size that is not in the
  // list has no intervals.
  v4l2_frmivalenum interval = IntervalQuery(V4L2_PIX_FMT_YUYV, {1000, 1000});
  errno = 0;
  EXPECT_EQ(-1, Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval));
  EXPECT_EQ(EINVAL, errno);
}

// ---- S_FMT and S_PARM settle on the nearest offered ---------------------------------------------------
struct NearestSizeCase {
  const char* name;
  const char* text;
  std::uint32_t askedFormat;
  Size asked;
  // The expected answer, format and size, as against the asked pair above.
  std::uint32_t format;
  Size size;
};
void PrintTo(const NearestSizeCase& c, std::ostream* os) { *os << c.name; }

class WebcamNearestSize : public Webcam, public ::testing::WithParamInterface<NearestSizeCase> {};

TEST_P(WebcamNearestSize, SetFormatTakesTheNearestSizeAndARateOfferedThere) {
  const NearestSizeCase& c = GetParam();
  Open(c.text);
  const v4l2_pix_format answered = SetFormat(c.askedFormat, c.asked);
  EXPECT_EQ(c.format, answered.pixelformat);
  EXPECT_EQ(c.size, (Size{answered.width, answered.height}));
  if (c.format != V4L2_PIX_FMT_MJPEG) {  // rows follow the new width
    // YUYV takes two bytes a pixel and GREY one, so a 1920 wide YUYV row is 3840 bytes and a 640
    // wide grey row 640. MJPEG is left out because compressed data has no fixed row length.
    EXPECT_EQ(answered.width * (c.format == V4L2_PIX_FMT_YUYV ? 2 : 1), answered.bytesperline);
  }
  // Asks again with G_FMT, to show that the size was kept and not merely given as an answer.
  EXPECT_EQ(c.size, (Size{Format().width, Format().height}));
  const v4l2_fract interval = Interval();
  // Setting a size can make the current rate invalid. The usb1080p profile starts at 30 fps, but
  // raw 1920x1080 offers only 5, so the interval has to move along with the size.
  const std::vector<int> offered = FrameRates(c.format, c.size);
  EXPECT_EQ(1u, interval.numerator);
  EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), int(interval.denominator)))
      << interval.denominator << " fps is not offered at this size";
}

// An unoffered format does not void the whole request: asking the laptop for H.264 at 640x480
// leaves YUYV in place but still changes the size from 1280x720 to 640x480.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WebcamNearestSize,
    ::testing::Values(
        NearestSizeCase{
            "RawFullHd", "D:profile=usb1080p", V4L2_PIX_FMT_YUYV, {1900, 1000}, V4L2_PIX_FMT_YUYV, {1920, 1080}},
        NearestSizeCase{
            "RawNearly720p", "D:profile=usb1080p", V4L2_PIX_FMT_YUYV, {1100, 700}, V4L2_PIX_FMT_YUYV, {1280, 720}},
        NearestSizeCase{"RawTiny", "D:profile=usb1080p", V4L2_PIX_FMT_YUYV, {100, 100}, V4L2_PIX_FMT_YUYV, {160, 120}},
        NearestSizeCase{
            "MjpegFullHd", "D:profile=usb1080p", V4L2_PIX_FMT_MJPEG, {1920, 1080}, V4L2_PIX_FMT_MJPEG, {1920, 1080}},
        NearestSizeCase{"MjpegBetweenSizes",
                        "L:profile=laptop720p",
                        V4L2_PIX_FMT_MJPEG,
                        {900, 500},
                        V4L2_PIX_FMT_MJPEG,
                        {848, 480}},
        NearestSizeCase{"UnofferedFormatKeepsTheCurrent",
                        "L:profile=laptop720p",
                        V4L2_PIX_FMT_H264,
                        {640, 480},
                        V4L2_PIX_FMT_YUYV,
                        {640, 480}},
        NearestSizeCase{
            "HugeAsked", "I:profile=infrared", V4L2_PIX_FMT_GREY, {4096, 4096}, V4L2_PIX_FMT_GREY, {640, 360}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NearestRateCase {
  const char* name;
  Size size;  // YUYV on the usb1080p profile
  // Seconds per frame as a fraction, which need not be reduced: 400000/10000000 is 1/25.
  v4l2_fract asked;
  std::uint32_t fps;
};
void PrintTo(const NearestRateCase& c, std::ostream* os) { *os << c.name; }

class WebcamNearestRate : public Webcam, public ::testing::WithParamInterface<NearestRateCase> {};

TEST_P(WebcamNearestRate, SetParametersTakesTheNearestOfferedInterval) {
  Open("Desk:profile=usb1080p");
  // The size goes first, because the rates to choose from depend on it: the same profile gives 30
  // fps at 640x480 but 5 at raw 1920x1080.
  SetFormat(V4L2_PIX_FMT_YUYV, GetParam().size);
  const v4l2_fract answered = SetInterval(GetParam().asked);
  EXPECT_EQ(1u, answered.numerator);
  EXPECT_EQ(GetParam().fps, answered.denominator);
  EXPECT_EQ(GetParam().fps, Interval().denominator);
}

// Nearness is measured between intervals, not rates. For 1/7 s (0.143), 1/10 is 0.043 away and 1/5
// is 0.057 away, so 10 fps wins although 7 is closer to 5 as a rate. For 1/25 s (0.040), 1/24 is
// 0.0017 away and 1/30 is 0.0067 away, which gives 24. The 0/0 case is no interval at all and asks
// for the default.
INSTANTIATE_TEST_SUITE_P(
    Rates, WebcamNearestRate,
    ::testing::Values(NearestRateCase{"TwentyFiveGivesTwentyFour", {640, 480}, {400000, 10000000}, 24},
                      NearestRateCase{"FasterThanOfferedGivesTheFastest", {640, 480}, {1, 60}, 30},
                      NearestRateCase{"SlowerThanOfferedGivesTheSlowest", {640, 480}, {2, 1}, 5},
                      NearestRateCase{"SevenGivesTen", {640, 480}, {1, 7}, 10},
                      NearestRateCase{"ZeroGivesTheDefault", {640, 480}, {0, 0}, 30},
                      NearestRateCase{"FullHdRawIsFiveAtMost", {1920, 1080}, {1, 30}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- habits -----------------------------------------------------------------------------------------
TEST_F(Webcam, ClampingCameraKeepsTheNearestValueInRange) {
  Open("Cam:size=320x240,clamp=1");
  // Values past either end are pulled to that end; the last case lies inside the range and shows
  // that such a value is left as it is.
  const struct {
    std::uint32_t id;
    int asked, kept;
  } cases[] = {
      {V4L2_CID_BRIGHTNESS, tp::kBrightnessMax + 50, tp::kBrightnessMax},
      {V4L2_CID_BRIGHTNESS, tp::kBrightnessMin - 1, tp::kBrightnessMin},
      {V4L2_CID_CONTRAST, -5, tp::kContrastMin},
      {V4L2_CID_CONTRAST, tp::kContrastMin + 7, tp::kContrastMin + 7},
  };
  for (const auto& c : cases) {
    v4l2_control control{c.id, c.asked};
    ASSERT_EQ(0, Ioctl(VIDIOC_S_CTRL, &control)) << c.asked;
    EXPECT_EQ(c.kept, control.value) << c.asked;
    // Overwrites the value with one that is not expected, so that the check below passes only if
    // G_CTRL really fills it in.
    control.value = 12345;
    ASSERT_EQ(0, Ioctl(VIDIOC_G_CTRL, &control));
    EXPECT_EQ(c.kept, control.value) << c.asked;
  }
}

TEST_F(Webcam, WarmUpFramesAreDarkAfterEveryStreamOn) {
  Open("Cam:size=320x240,fps=120,warmup=3");
  StartStreaming();
  for (int stream = 0; stream < 2; ++stream) {
    // One frame more than the warm-up, so each stream shows both the last dark frame and the first
    // normal one.
    for (int n = 0; n < 4; ++n) {
      const Frame next = NextFrame();
      ASSERT_TRUE(next.frame);
      const MediaFrame& frame = *next.frame;
      const int x = tp::BarEdge(0, 320) + 4, y = 10;  // the white bar, the brightest colour
      const tp::Yuv plain = tp::ExpectedColour(x, y, frame.sequence, 320, 240);
      // Darkness goes by n, the position since the stream was switched on, while the pattern's
      // colour goes by the frame's own sequence number.
      const tp::Yuv expected = n < 3 ? tp::Darkened(plain) : plain;
      EXPECT_EQ(expected, *tp::SampleFrame(frame, x, y)) << "stream " << stream << " frame " << n;
      if (n < 3) {
        // Luma 16 is black in video range, so the limit is a quarter of the way up from black to
        // the plain colour. For a plain luma of 235 it would be 16 + 219 / 4 = 70.
        EXPECT_LT(expected.y, 16 + (plain.y - 16) / 4) << "nearly black";
      }
    }
    RestartStream();
  }
}

// TurboJPEG's verdict on a frame: 0 clean, TJERR_WARNING damaged but decodable, -1 not decodable.
int DecodeVerdict(const MediaFrame& frame) {
  tjhandle decoder = tjInitDecompress();
  // Three bytes a pixel for TJPF_RGB. The pitch passed below is 0, which TurboJPEG takes as
  // tightly packed rows, so the buffer must be exactly this large: 230,400 bytes at 320x240.
  std::vector<unsigned char> pixels(std::size_t(frame.layout.width) * frame.layout.height * 3);
  const int result = tjDecompress2(decoder, frame.bytes.data(), static_cast<unsigned long>(frame.bytes.size()),
                                   pixels.data(), frame.layout.width, 0, frame.layout.height, TJPF_RGB, 0);
  const int verdict = result == 0 ? 0 : tjGetErrorCode(decoder) == TJERR_WARNING ? TJERR_WARNING : -1;
  // Only after the error code has been read, since the handle holds it.
  tjDestroy(decoder);
  return verdict;
}

bool EndsWithEndOfImage(const MediaFrame& frame) {
  const auto bytes = frame.bytes;
  // A complete JPEG ends with the marker FF D9. The size is tested first, so that an empty or
  // one-byte frame is not read before its start.
  return bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
}

// Exposure priority in a dim room: the camera sends as many frames a second as the light allows,
// whatever rate was asked for, and G_PARM goes on reporting the rate asked for. The frames' times
// say how far apart they were taken; the sequence numbers still count every frame.
struct LightCase {
  const char* name;
  const char* camera;
  // One million divided by the rate really delivered, not by the rate reported: at 5 frames a
  // second the gap is 200,000.
  std::int64_t microsecondsApart;
};
void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class WebcamLight : public Webcam, public ::testing::WithParamInterface<LightCase> {};

TEST_P(WebcamLight, FramesComeAsTheLightAllowsWhileTheAskedRateIsReported) {
  Open(GetParam().camera);
  const v4l2_fract asked{1, 25};
  // These cameras have no profile and so take any rate; 1/25 is granted as asked and not moved to
  // a listed neighbour.
  EXPECT_EQ(asked.denominator, SetInterval(asked).denominator);
  StartStreaming();
  std::vector<Frame> frames;
  for (int n = 0; n < 3; ++n) frames.push_back(NextFrame());
  for (std::size_t n = 1; n < frames.size(); ++n) {
    ASSERT_TRUE(frames[n].frame && frames[n - 1].frame);
    // Joins seconds and microseconds before subtracting, so a gap across a full second comes out
    // right: from 1.900000 to 2.100000 is 200,000. Each part taken alone would not give that.
    const auto micros = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1000000 + t.tv_usec; };
    // Shows that the two frames are neighbours; with a frame lost between them the time difference
    // would cover two gaps.
    EXPECT_EQ(frames[n].frame->sequence, frames[n - 1].frame->sequence + 1);
    EXPECT_EQ(micros(frames[n].timestamp) - micros(frames[n - 1].timestamp), GetParam().microsecondsApart) << n;
  }
  const v4l2_fract reported = Interval();
  EXPECT_EQ(asked.numerator, reported.numerator);
  EXPECT_EQ(asked.denominator, reported.denominator);
}

// The fps=30 in the texts is replaced by the 25 asked for in the test, hence 40,000 in daylight
// and not 33,333.
INSTANTIATE_TEST_SUITE_P(Cameras, WebcamLight,
                         ::testing::Values(LightCase{"Daylight", "Cam:size=320x240,fps=30", 40000},
                                           LightCase{"DimRoom", "Cam:size=320x240,fps=30,lowlight=5", 200000},
                                           LightCase{"DarkRoom", "Cam:size=320x240,fps=30,lowlight=2", 500000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Webcam, TruncatedMjpegFramesEndEarlyWithoutAnErrorFlag) {
  Open("Cam:size=320x240,fps=120,format=mjpeg,truncate=2");
  StartStreaming();
  int truncated = 0, whole = 0;
  for (int n = 0; n < 8; ++n) {
    const Frame next = NextFrame();
    ASSERT_TRUE(next.frame);
    const MediaFrame& frame = *next.frame;
    // Counted from one, every second frame is cut: sequences 1, 3, 5 and so on. Using the frame's
    // sequence and not n keeps this right even if a frame was missed.
    const bool cut = (frame.sequence + 1) % 2 == 0;
    // The driver gives no hint that such a frame is damaged, so a consumer can tell only from the
    // bytes.
    EXPECT_FALSE(next.flags & V4L2_BUF_FLAG_ERROR) << frame.sequence;
    EXPECT_EQ(!cut, EndsWithEndOfImage(frame)) << frame.sequence;
    EXPECT_EQ(cut ? TJERR_WARNING : 0, DecodeVerdict(frame)) << frame.sequence;
    EXPECT_TRUE(jpeg::ScanStart(frame.bytes)) << "headers whole";
    (cut ? truncated : whole) += 1;
  }
  // Without these two checks the loop would also pass if all the frames it happened to see were of
  // one kind.
  EXPECT_GT(truncated, 0);
  EXPECT_GT(whole, 0);
}

bool HasHuffmanTables(const MediaFrame& frame) {
  // Only the headers are searched, up to where the scan starts; if no scan is found the whole
  // frame is searched instead. FF C4 is the marker that opens a Huffman table segment.
  const std::size_t scan = jpeg::ScanStart(frame.bytes).value_or(frame.bytes.size());
  // Written as i + 1 < scan because scan is unsigned: scan - 1 would wrap round for an empty
  // frame.
  for (std::size_t i = 0; i + 1 < scan; ++i)
    if (frame.bytes[i] == 0xFF && frame.bytes[i + 1] == 0xC4) return true;
  return false;
}

TEST_F(Webcam, MjpegWithoutHuffmanTablesStillCarriesThePattern) {
  for (const bool tablesLeftOut : {false, true}) {
    SCOPED_TRACE(tablesLeftOut ? "without tables" : "with tables");
    // Releases the previous round's camera before Open replaces it; in the first round there is
    // none yet and nothing happens.
    TearDown();
    // StartStreaming appends, so entries left over would shift the new ones, and NextFrame would
    // read buffer 0 through a mapping that is already gone.
    maps.clear();
    Open(std::string("Cam:size=320x240,fps=120,format=mjpeg,nohuffman=") + (tablesLeftOut ? "1" : "0"));
    StartStreaming();
    const Frame next = NextFrame();
    ASSERT_TRUE(next.frame);
    const MediaFrame& frame = *next.frame;
    EXPECT_EQ(!tablesLeftOut, HasHuffmanTables(frame));
    EXPECT_TRUE(EndsWithEndOfImage(frame));
    EXPECT_EQ(0, DecodeVerdict(frame));
    for (int bar = 0; bar < tp::kBarCount; ++bar) {
      // A few pixels inside the bar, because JPEG compression smears colours at the edges. The
      // tolerance of 6 below allows for the loss within a bar.
      const int x = tp::BarEdge(bar, 320) + 8, y = 20;
      const tp::Yuv expected = tp::ExpectedColour(x, y, frame.sequence, 320, 240);
      const auto seen = tp::SampleFrame(frame, x, y);
      // Stops here if the frame cannot be sampled, since the result is dereferenced below.
      ASSERT_TRUE(seen) << bar;
      EXPECT_NEAR(expected.y, seen->y, 6) << bar;
      EXPECT_NEAR(expected.u, seen->u, 6) << bar;
      EXPECT_NEAR(expected.v, seen->v, 6) << bar;
    }
  }
}

TEST_F(Webcam, ErrorFramesEveryFirstFlagsEveryBuffer) {
  Open("Cam:size=320x240,fps=120,errorframes=1");
  StartStreaming();
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(NextFrame().flags & V4L2_BUF_FLAG_ERROR) << n;
}

TEST_F(Webcam, InfraredNodeSendsThePatternsLumaAsGrey) {
  Open("IR:profile=infrared");
  StartStreaming();
  const Frame next = NextFrame();
  ASSERT_TRUE(next.frame);
  const MediaFrame& frame = *next.frame;
  // One byte a pixel, 230,400 in all. It must be an assertion, because the probes below index the
  // bytes directly.
  ASSERT_EQ(640u * 360, frame.bytes.size());
  const auto marker = tp::MarkerRect(frame.sequence, 640, 360);
  // Three fixed points, then one just inside the moving marker and one just past its right edge,
  // so a marker drawn at the place of another frame would be noticed.
  const int probes[][2] = {
      {5, 5}, {170, 100}, {600, 200}, {marker.left + 2, marker.top + 2}, {marker.right + 2, marker.top + 2}};
  for (const auto& probe : probes)
    EXPECT_EQ(tp::ExpectedColour(probe[0], probe[1], frame.sequence, 640, 360).y,
              frame.bytes[std::size_t(probe[1]) * 640 + probe[0]])
        << probe[0] << "," << probe[1];
}

}  // namespace
}  // namespace dshow
