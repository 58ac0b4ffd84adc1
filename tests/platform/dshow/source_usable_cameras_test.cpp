// Cameras as laptops and other programs leave them: nodes that capture only what the renderers
// cannot show are not listed, a camera left in such a format falls back to one they take at the
// offered size nearest its current one, and a camera that sends only 24-bit RGB is shown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devenum/camera_list.h"
#include "doubles/frame_copy.h"
#include "doubles/graph_frames.h"
#include "doubles/source_forwarding_device.h"
#include "render/frame_converter.h"
#include "render/renderer_base.h"
#include "source/camera.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;
using graph_test::Rgb;
using namespace std::chrono_literals;

// The order of formats matters: the first is the camera's current one, and an empty list makes a
// camera that captures but has no format at all. At 100 fps a frame is due every 10 ms, so the
// test that streams has little to wait for.
TestCameraConfig CameraOffering(std::vector<std::uint32_t> formats, int width = 160, int height = 120) {
  TestCameraConfig config;
  config.width = width;
  config.height = height;
  config.fps = 100;
  config.formats = std::move(formats);
  return config;
}

// ---- which nodes are listed -------------------------------------------------------------------------
struct ListingCase {
  const char* name;
  std::vector<std::uint32_t> formats;
  bool listed;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

// The plain tests further down use the same suite name. They do not clash, because the
// parameterized ones are registered under the instantiation's prefix, as Nodes/NodeListing.
class NodeListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(NodeListing, ListsOnlyNodesWithAFormatTheRenderersTake) {
  auto node = std::make_shared<TestCameraDevice>(CameraOffering(GetParam().formats));
  const auto cameras = ListCaptureNodes(*node, {"/dev/video0"});
  // With no third argument the listing leaves out nodes the renderers cannot show, so the one path
  // yields one camera or none.
  EXPECT_EQ(GetParam().listed ? 1u : 0u, cameras.size());
  EXPECT_EQ(0u, node->OpenFileCount());  // looked at and closed, listed or not
  // A report of what the machine has names every node that captures, showable or not.
  EXPECT_EQ(1u, ListCaptureNodes(*node, {"/dev/video0"}, NodesListed::AllCapturing).size());
}

// One showable format is enough, wherever it stands in the list: GreyThenYuyv is listed though its
// current format is grey. The loopback with no format is left out here, yet the test still expects
// it among all capturing nodes.
INSTANTIATE_TEST_SUITE_P(Nodes, NodeListing,
                         ::testing::Values(ListingCase{"Webcam", {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}, true},
                                           ListingCase{"InfraredGreyOnly", {V4L2_PIX_FMT_GREY}, false},
                                           ListingCase{"RawBayerOnly", {V4L2_PIX_FMT_SGRBG8}, false},
                                           ListingCase{"IdleLoopbackWithNoFormat", {}, false},
                                           ListingCase{"H264Only", {V4L2_PIX_FMT_H264}, false},
                                           ListingCase{"GreyThenYuyv", {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV}, true},
                                           ListingCase{"H264ThenMjpeg", {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG}, true},
                                           ListingCase{"Rgb24Only", {V4L2_PIX_FMT_RGB24}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NodeListing, KeepsTheOrderOfTheUsableNodes) {
  // One device answers for every path; what it offers changes with the node it was opened as.
  class Nodes final : public VideoDevice {
   public:
    // The last character of the path picks the camera: 1 is the grey one, 2 the Bayer one,
    // anything else the webcam. So /dev/video0 and /dev/video3 are both answered by webcam_.
    int Open(const char* path, int flags) override {
      const std::string name(path);
      auto& node = name.back() == '1' ? grey_ : name.back() == '2' ? bayer_ : webcam_;
      const int fd = node->Open(path, flags);
      // Later calls carry only the descriptor, so it is tied here to the camera that gave it out.
      // Assigning replaces an older entry, so a number handed out again leads to the camera opened
      // last.
      opened_[fd] = node;
      return fd;
    }
    // The entry stays in the map after closing. A descriptor that Open never returned makes at()
    // throw, which fails the test rather than reaching the wrong camera.
    int Close(int fd) override { return opened_.at(fd)->Close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override {
      return opened_.at(fd)->Ioctl(fd, request, argument);
    }
    // Listing has to manage without buffers: any attempt to map one fails with ENODEV. The comma
    // sets errno first and then yields MAP_FAILED as the result.
    void* Mmap(void*, std::size_t, int, int, int, off_t) override { return errno = ENODEV, MAP_FAILED; }
    int Munmap(void*, std::size_t) override { return 0; }
    int Poll(pollfd*, nfds_t, int) override { return 0; }

   private:
    std::shared_ptr<TestCameraDevice> webcam_ = std::make_shared<TestCameraDevice>(CameraOffering({V4L2_PIX_FMT_YUYV}));
    std::shared_ptr<TestCameraDevice> grey_ = std::make_shared<TestCameraDevice>(CameraOffering({V4L2_PIX_FMT_GREY}));
    std::shared_ptr<TestCameraDevice> bayer_ =
        std::make_shared<TestCameraDevice>(CameraOffering({V4L2_PIX_FMT_SGRBG8}));
    std::map<int, std::shared_ptr<TestCameraDevice>> opened_;
  } nodes;
  const auto cameras = ListCaptureNodes(nodes, {"/dev/video0", "/dev/video1", "/dev/video2", "/dev/video3"});
  // Fatal on a mismatch, since the lines below index both entries.
  ASSERT_EQ(2u, cameras.size());
  EXPECT_EQ("/dev/video0", cameras[0].path);
  EXPECT_EQ("/dev/video3", cameras[1].path);
}

TEST(NodeListing, TestCamerasCanBeToldToOfferFormatsTheRenderersCannotShow) {
  // Semicolons separate the cameras, a colon ends the name, and a plus joins several formats,
  // whose order is kept: h264+yuyv makes H.264 the current format with YUYV behind it.
  const auto cameras = ParseTestCameras("Infrared:format=grey;Sensor:format=grbg;Encoder:format=h264+yuyv");
  ASSERT_EQ(3u, cameras.size());
  EXPECT_EQ(std::vector<std::uint32_t>{V4L2_PIX_FMT_GREY}, cameras[0].testCamera->formats);
  EXPECT_EQ(std::vector<std::uint32_t>{V4L2_PIX_FMT_SGRBG8}, cameras[1].testCamera->formats);
  // The extra parentheses keep the comma between the two formats from splitting the macro's
  // arguments; the single-format lines above need none.
  EXPECT_EQ((std::vector<std::uint32_t>{V4L2_PIX_FMT_H264, V4L2_PIX_FMT_YUYV}), cameras[2].testCamera->formats);
}

// ---- the test camera's sizes and its format-less variant ---------------------------------------------
class TestCameraSizes : public ::testing::Test {
 protected:
  void Open(TestCameraConfig config) {
    device = std::make_shared<TestCameraDevice>(std::move(config));
    fd = device->Open("/dev/video-test", O_RDWR);
  }
  // Asks for one entry of a format's size list. An empty result means the ioctl failed, and errno
  // is left for the caller to check.
  std::optional<v4l2_frmsizeenum> Size(std::uint32_t fourcc, std::uint32_t index) {
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = fourcc;
    if (device->Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) return std::nullopt;
    return size;
  }
  std::shared_ptr<TestCameraDevice> device;
  int fd = -1;
};

TEST_F(TestCameraSizes, OffersEachFormatInItsOneSize) {
  Open(CameraOffering({V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV}, 320, 240));
  for (std::uint32_t fourcc : {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV}) {
    const auto size = Size(fourcc, 0);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(size);
    EXPECT_EQ(std::uint32_t(V4L2_FRMSIZE_TYPE_DISCRETE), size->type);
    EXPECT_EQ(fourcc, size->pixel_format);
    EXPECT_EQ(320u, size->discrete.width);
    EXPECT_EQ(240u, size->discrete.height);
    // Cleared first, so that the EINVAL checked below must come from this call. Index 1 is past
    // the single size, and EINVAL is how V4L2 marks the end of a list.
    errno = 0;
    EXPECT_FALSE(Size(fourcc, 1));
    EXPECT_EQ(EINVAL, errno);
  }
  errno = 0;
  EXPECT_FALSE(Size(V4L2_PIX_FMT_MJPEG, 0));  // not offered
  EXPECT_EQ(EINVAL, errno);
}

// With an empty list the enumeration already ends at index 0, and asking for the current format
// fails in the same way instead of returning a zeroed one.
TEST_F(TestCameraSizes, WithNoFormatItListsNoneAndHasNoCurrentOne) {
  Open(CameraOffering({}));
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  errno = 0;
  EXPECT_EQ(-1, device->Ioctl(fd, VIDIOC_ENUM_FMT, &description));
  EXPECT_EQ(EINVAL, errno);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  errno = 0;
  EXPECT_EQ(-1, device->Ioctl(fd, VIDIOC_G_FMT, &format));
  EXPECT_EQ(EINVAL, errno);
}

// ---- the fallback format and size --------------------------------------------------------------------
// A camera whose frame sizes are a list, a stepwise range or not given at all, as drivers answer.
class SizedCamera final : public source_test::ForwardingDevice {
 public:
  // The sizes apply to fourcc alone; inner answers everything except the question about frame
  // sizes. An empty list stands for a driver that does not implement that question.
  SizedCamera(std::shared_ptr<VideoDevice> inner, std::uint32_t fourcc, std::vector<v4l2_frmsizeenum> sizes)
      : ForwardingDevice(std::move(inner)), fourcc_(fourcc), sizes_(std::move(sizes)) {}

  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (request != VIDIOC_ENUM_FRAMESIZES) return ForwardingDevice::Ioctl(fd, request, argument);
    // ENOTTY is what an unsupported ioctl returns, as distinct from EINVAL below, which says that
    // the format is unknown or the list has ended.
    if (sizes_.empty()) return errno = ENOTTY, -1;
    auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
    if (size.pixel_format != fourcc_ || size.index >= sizes_.size()) return errno = EINVAL, -1;
    // Copying the entry overwrites the whole struct, and the stored entries have index and pixel
    // format zero, so both are put back afterwards. Asking for index 2 of kWebcamSizes gives 1280
    // x 720 with index 2 still in place.
    const std::uint32_t index = size.index;
    size = sizes_[index];
    size.index = index;
    size.pixel_format = fourcc_;
    return 0;
  }

 private:
  const std::uint32_t fourcc_;
  const std::vector<v4l2_frmsizeenum> sizes_;
};

// Index and pixel format stay zero here; SizedCamera fills them in when it answers.
v4l2_frmsizeenum Discrete(std::uint32_t width, std::uint32_t height) {
  v4l2_frmsizeenum size{};
  size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  size.discrete = {width, height};
  return size;
}

// Stepwise and continuous sizes share the same union member, so type alone tells them apart. The
// range reads smallest, largest and step of the width, then the same of the height.
v4l2_frmsizeenum Range(std::uint32_t type, v4l2_frmsize_stepwise range) {
  v4l2_frmsizeenum size{};
  size.type = type;
  size.stepwise = range;
  return size;
}

const std::vector<v4l2_frmsizeenum> kWebcamSizes = {Discrete(320, 240), Discrete(640, 480), Discrete(1280, 720),
                                                    Discrete(1920, 1080)};

// One camera left in some format and size, and the layout expected once it is opened. An empty
// sizes list means that the driver does not answer the question.
struct FallbackCase {
  const char* name;
  std::vector<std::uint32_t> formats;   // the first is current
  int width, height;                    // the current size
  std::vector<v4l2_frmsizeenum> sizes;  // of the format fallen back to
  PixelFormat format;
  int expectedWidth, expectedHeight;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class FormatFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FormatFallback, TakesAShowableFormatAtTheOfferedSizeNearestTheCurrentOne) {
  const FallbackCase& c = GetParam();
  auto camera = std::make_shared<TestCameraDevice>(CameraOffering(c.formats, c.width, c.height));
  // The size list belongs to the format the case expects to end up with. Only MJPEG and YUYV are
  // told apart, so a case expecting another format needs a branch here.
  const std::uint32_t fallback = c.format == PixelFormat::MJPEG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
  Camera opened(std::make_shared<SizedCamera>(camera, fallback, c.sizes), "/dev/video0");
  ASSERT_EQ(S_OK, opened.Open());
  const FrameLayout layout = opened.Layout();
  EXPECT_EQ(c.format, layout.format);
  EXPECT_EQ(c.expectedWidth, layout.width);
  EXPECT_EQ(c.expectedHeight, layout.height);
  // YUYV takes two bytes a pixel, so 640 pixels give a stride of 1280. MJPEG is compressed and has
  // no fixed row length, hence 0.
  EXPECT_EQ(c.format == PixelFormat::MJPEG ? 0 : c.expectedWidth * 2, layout.stride);
}

// From 800 x 600, 640 x 480 is 160 and 120 away but 1280 x 720 is 480 and 120 away, so the smaller
// wins. Steps count from the minimum: widths near 1002 are 992 and 1008, heights near 606 are 600
// and 608, giving 1008 x 608. Clamping treats each side by itself, so 2000 x 1200 becomes 1280 x
// 960 and the aspect ratio changes. In the last case 800 x 600 is not in the list but is kept,
// because a showable format needs no fallback.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatFallback,
    ::testing::Values(FallbackCase{"H264LeftAtAListedSize",
                                   {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_YUYV},
                                   640,
                                   480,
                                   kWebcamSizes,
                                   PixelFormat::YUYV,
                                   640,
                                   480},
                      FallbackCase{"GreyNearerTheSmallerSize",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   800,
                                   600,
                                   kWebcamSizes,
                                   PixelFormat::YUYV,
                                   640,
                                   480},
                      FallbackCase{"GreyNearerTheLargerSize",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   1100,
                                   700,
                                   kWebcamSizes,
                                   PixelFormat::YUYV,
                                   1280,
                                   720},
                      FallbackCase{"H264LargerThanAnyListed",
                                   {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG},
                                   3840,
                                   2160,
                                   kWebcamSizes,
                                   PixelFormat::MJPEG,
                                   1920,
                                   1080},
                      FallbackCase{"StepwiseOntoTheNearestSteps",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   1002,
                                   606,
                                   {Range(V4L2_FRMSIZE_TYPE_STEPWISE, {160, 1280, 16, 120, 960, 8})},
                                   PixelFormat::YUYV,
                                   1008,
                                   608},
                      FallbackCase{"StepwiseClampedToItsLargest",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   2000,
                                   1200,
                                   {Range(V4L2_FRMSIZE_TYPE_STEPWISE, {160, 1280, 16, 120, 960, 8})},
                                   PixelFormat::YUYV,
                                   1280,
                                   960},
                      FallbackCase{"ContinuousKeepsTheCurrentSize",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   1002,
                                   606,
                                   {Range(V4L2_FRMSIZE_TYPE_CONTINUOUS, {16, 4096, 1, 16, 4096, 1})},
                                   PixelFormat::YUYV,
                                   1002,
                                   606},
                      FallbackCase{"SizesNotListedKeepsTheCurrentSize",
                                   {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV},
                                   800,
                                   600,
                                   {},
                                   PixelFormat::YUYV,
                                   800,
                                   600},
                      FallbackCase{"ShowableCurrentFormatKeepsItsSize",
                                   {V4L2_PIX_FMT_YUYV},
                                   800,
                                   600,
                                   kWebcamSizes,
                                   PixelFormat::YUYV,
                                   800,
                                   600}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 24-bit RGB ---------------------------------------------------------------------------------------
// Limited-range BT.601, what the camera's picture means in RGB.
Rgb ToRgb(tp::Yuv colour) {
  // Luma starts at 16 and chroma is centred on 128. For Y 81, U 90, V 240, c is 75.7, d is -38 and
  // e is 112, which gives red 254.4, green -0.5 and blue -1.0, so (254, 0, 0) after clamping and
  // rounding.
  const double c = 1.164 * (colour.y - 16), d = colour.u - 128.0, e = colour.v - 128.0;
  const auto clamp = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
  return {clamp(c + 1.596 * e), clamp(c - 0.391 * d - 0.813 * e), clamp(c + 2.018 * d)};
}

// Compares channel by channel; a tolerance of 0 demands equality. Failures are not fatal, so a
// loop over pixels reports every one that differs.
void ExpectNear(const Rgb& actual, const Rgb& expected, int tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Red-first rows of 2 x 2 pixels, stride 8: red, green / blue, yellow.
FramePtr SmallRgb24Frame() {
  // Each row holds 6 bytes of pixels and 2 of padding. The padding is 0xEE, a value no pixel uses,
  // so code that ignores the stride shows up as a wrong colour.
  std::vector<std::uint8_t> bytes = {255, 0, 0,   0,   255, 0,  0xEE, 0xEE,  //
                                     0,   0, 255, 250, 200, 10, 0xEE, 0xEE};
  return graph_test::MakeFrame(PixelFormat::RGB24, 2, 2, 8, std::move(bytes));
}
// Indexed by row from the top, then by x, and red first like the frame above.
const Rgb kSmallRgb24Pixels[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {250, 200, 10}}};

TEST(Rgb24Frames, MakeABottomUpBlueFirstDibOfTheirExactPixels) {
  FrameConverter converter;
  BYTE* dib = nullptr;
  ASSERT_EQ(S_OK, converter.NewDib(*SmallRgb24Frame(), &dib));
  const BITMAPINFOHEADER header = graph_test::HeaderOf(dib);
  EXPECT_EQ(2, header.biWidth);
  // A positive height is what marks a DIB as bottom-up; a top-down one would have -2 here.
  EXPECT_EQ(2, header.biHeight);
  EXPECT_EQ(24, header.biBitCount);
  // Rows count from the top on both sides of the comparison, although the DIB stores the bottom
  // row first. Nothing is scaled or converted from YUV, so the match must be exact.
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 2; ++x) ExpectNear(graph_test::DibPixel(dib, x, row), kSmallRgb24Pixels[row][x], 0);
  // The DIB belongs to the caller and comes from the COM task allocator, so it has to go back
  // there.
  CoTaskMemFree(dib);
}

TEST(Rgb24Frames, ScaleToBlueFirstPixelsForTheScreen) {
  FrameConverter converter;
  const auto picture = converter.Scale(SmallRgb24Frame(), 2, 2);
  ASSERT_TRUE(picture);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 2; ++x) {
      // The scaled picture has four bytes a pixel, and its rows are stepped by its own stride, not
      // by width times four.
      const std::uint8_t* px = picture->pixels + row * picture->stride + x * 4;
      // Blue comes first in memory, so the bytes are turned round to fit Rgb's red-first order.
      ExpectNear({px[2], px[1], px[0]}, kSmallRgb24Pixels[row][x], 0);
    }
  }
  // Shrinking to a single pixel has to blend all four source pixels; picking any one of them would
  // miss the mean by far.
  const auto halved = converter.Scale(SmallRgb24Frame(), 1, 1);
  ASSERT_TRUE(halved);
  Rgb mean{0, 0, 0};
  // Each share is cut to a whole number before adding: red is 63 + 0 + 0 + 62 = 125 where the true
  // mean is 126.25. The total falls short by less than the tolerance of 2 allowed below.
  for (const auto& row : kSmallRgb24Pixels)
    for (const Rgb& px : row) mean = {mean.r + px.r / 4, mean.g + px.g / 4, mean.b + px.b / 4};
  ExpectNear({halved->pixels[2], halved->pixels[1], halved->pixels[0]}, mean, 2);
}

TEST(Rgb24Frames, ShortFrameMakesNoDib) {
  FrameConverter converter;
  BYTE* dib = nullptr;
  // Keeps the first row's 8 bytes and 5 of the 6 pixel bytes in the second, so the last pixel
  // lacks its final byte. The converter must refuse and leave the pointer null, with nothing to
  // free.
  EXPECT_EQ(E_FAIL, converter.NewDib(*frame_test::CopyFrame(*SmallRgb24Frame(), 8 + 5), &dib));
  EXPECT_EQ(nullptr, dib);
}

TEST(Rgb24Frames, RenderersTakeTheMediaType) {
  // All other fields stay zero, with no format block, so major type and subtype alone must be
  // enough for the renderers to accept it.
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  EXPECT_TRUE(IsShowableVideo(type));
}

TEST(Rgb24Frames, CameraOfferingOnlyRgb24IsCapturedInItsColours) {
  auto device = std::make_shared<TestCameraDevice>(CameraOffering({V4L2_PIX_FMT_RGB24}));
  Camera camera(device, "/dev/video0");
  ASSERT_EQ(S_OK, camera.Open());
  // Streaming is set up in two steps, prepare then start, and taken down in the reverse order
  // below.
  ASSERT_EQ(S_OK, camera.PrepareStream());
  std::mutex mutex;
  std::condition_variable arrived;
  FramePtr first;
  // The callback and the waiting test share first, so both hold the mutex when they touch it. Only
  // the first frame is kept, as a copy that is still there after the stream has been stopped and
  // released.
  ASSERT_EQ(S_OK, camera.StartStream([&](const FramePtr& frame) {
    std::lock_guard lock(mutex);
    if (!first) first = frame_test::CopyFrame(*frame);
    arrived.notify_all();
  }));
  {
    // This scope gives the lock back before StopStream, so a callback waiting for the mutex can
    // finish. The predicate also covers a frame that arrived before the wait began.
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, 10s, [&] { return first != nullptr; });
  }
  // The stream is taken down before the result is checked, so a run in which no frame came within
  // 10 seconds still releases it before failing.
  camera.StopStream();
  camera.ReleaseStream();
  ASSERT_TRUE(first);
  ASSERT_EQ(PixelFormat::RGB24, first->layout.format);

  FrameConverter converter;
  BYTE* dib = nullptr;
  ASSERT_EQ(S_OK, converter.NewDib(*first, &dib));
  // Half the height at which the band below begins, so the samples lie midway down the colour
  // bars.
  const int y = tp::BandTop(120) / 2;
  for (int bar = 0; bar < tp::kBarCount; ++bar) {
    SCOPED_TRACE(testing::Message() << "bar " << bar);
    // The middle between a bar's two edges, away from the neighbouring colours.
    const int x = (tp::BarEdge(bar, 160) + tp::BarEdge(bar + 1, 160)) / 2;
    // The expected colour is worked out from the pattern's YUV value, so 3 levels are allowed for
    // differences in rounding.
    ExpectNear(graph_test::DibPixel(dib, x, y), ToRgb(tp::kBars[bar]), 3);
  }
  CoTaskMemFree(dib);
}

}  // namespace
}  // namespace dshow
