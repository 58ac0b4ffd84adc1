// Frames to pictures: the full-size DIB of the current-image calls, and the scaled pictures the
// renderers draw (letterboxed into their rectangle, border colour around).
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "doubles/frame_copy.h"
#include "doubles/graph_frames.h"
#include "render/frame_converter.h"
#include "render/video_drawing.h"
#include "source/test_pattern.h"

namespace {

using graph_test::DibPixel;
using graph_test::HeaderOf;
using graph_test::Rgb;
using graph_test::YuvPicture;

constexpr int kTolerance = 3;        // fixed-point conversion against the exact formula
constexpr int kScaledTolerance = 6;  // libyuv's filters weigh in 7-bit steps: a little darker

void ExpectNear(const Rgb& actual, const Rgb& expected, int tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

struct YuvCase {
  const char* name;
  std::function<dshow::FramePtr(const YuvPicture&)> make;
};

void PrintTo(const YuvCase& c, std::ostream* os) { *os << c.name; }

class YuvToDib : public testing::TestWithParam<YuvCase> {};

TEST_P(YuvToDib, GivesAPackedBottomUpBgrDibOfTheFrame) {
  const YuvPicture picture;
  const dshow::FramePtr frame = GetParam().make(picture);
  dshow::FrameConverter converter;
  BYTE* dib = nullptr;
  ASSERT_EQ(converter.NewDib(*frame, &dib), S_OK);
  ASSERT_NE(dib, nullptr);

  const BITMAPINFOHEADER h = HeaderOf(dib);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 6);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(h.biSizeImage, 20u * 2);  // 18 bytes of pixels padded to 20 per row
  for (int row = 0; row < picture.height; ++row) {
    for (int x = 0; x < picture.width; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << row);
      ExpectNear(DibPixel(dib, x, row), picture.Expected(x, row), kTolerance);
    }
    const BYTE* padding = dib + 40 + (1 - row) * 20 + 18;
    EXPECT_EQ(padding[0] | padding[1], 0);
  }
  CoTaskMemFree(dib);
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvToDib,
                         testing::Values(YuvCase{"YUYV", [](const YuvPicture& p) { return graph_test::ToYuyv(p, 16); }},
                                         YuvCase{"NV12", [](const YuvPicture& p) { return graph_test::ToNv12(p, 8); }},
                                         YuvCase{"YU12", [](const YuvPicture& p) { return graph_test::ToYu12(p, 8); }}),
                         [](const auto& info) { return std::string(info.param.name); });

const Rgb kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

TEST(MjpegToDib, DecodesStraightIntoTheBottomUpDib) {
  const dshow::FramePtr frame = graph_test::ToMjpeg(16, 8, kQuadrants);
  dshow::FrameConverter converter;
  BYTE* dib = nullptr;
  ASSERT_EQ(converter.NewDib(*frame, &dib), S_OK);
  const BITMAPINFOHEADER h = HeaderOf(dib);
  EXPECT_EQ(h.biWidth, 16);
  EXPECT_EQ(h.biHeight, 8);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 48u * 8);
  ExpectNear(DibPixel(dib, 3, 1), kQuadrants[0], 8);
  ExpectNear(DibPixel(dib, 12, 1), kQuadrants[1], 8);
  ExpectNear(DibPixel(dib, 3, 6), kQuadrants[2], 8);
  ExpectNear(DibPixel(dib, 12, 6), kQuadrants[3], 8);
  CoTaskMemFree(dib);
}

TEST(FrameToDib, FramesThatCannotBeReadGiveNoDib) {
  YuvPicture picture;
  // luma, then one chroma byte short of the 6 the row needs
  auto shortFrame = frame_test::CopyFrame(*graph_test::ToNv12(picture, 8), 8 * 2 + 5);
  auto narrowStride = frame_test::CopyFrame(*graph_test::ToYuyv(picture, 16));
  narrowStride->layout.stride = 10;  // less than a row of 6 YUYV pixels
  auto brokenJpeg = frame_test::CopyFrame(*graph_test::ToMjpeg(16, 8, kQuadrants), 20);
  auto noPicture = graph_test::MakeFrame(dshow::PixelFormat::YUYV, 0, 0, 0, {});

  dshow::FrameConverter converter;
  const std::pair<const char*, dshow::FramePtr> frames[] = {
      {"short", shortFrame}, {"narrow stride", narrowStride}, {"broken jpeg", brokenJpeg}, {"empty", noPicture}};
  for (const auto& [name, frame] : frames) {
    SCOPED_TRACE(name);
    BYTE* dib = reinterpret_cast<BYTE*>(1);
    EXPECT_TRUE(FAILED(converter.NewDib(*frame, &dib)));
    EXPECT_EQ(dib, nullptr);
    EXPECT_FALSE(converter.Scale(frame, 4, 2).has_value());
  }
}

// ---- scaled for the screen ------------------------------------------------------------------------
Rgb PicturePixel(const dshow::ScaledPicture& p, int x, int row) {
  const std::uint8_t* px = p.pixels + row * p.stride + x * 4;
  return {px[2], px[1], px[0]};
}

TEST(ScaledPicture, AtFullSizeEachFormatGivesTheSameColoursAsTheDib) {
  const YuvPicture picture;
  for (const dshow::FramePtr& frame :
       {graph_test::ToYuyv(picture, 12), graph_test::ToNv12(picture, 6), graph_test::ToYu12(picture, 6)}) {
    SCOPED_TRACE(static_cast<int>(frame->layout.format));
    dshow::FrameConverter converter;
    const auto scaled = converter.Scale(frame, 6, 2);
    ASSERT_TRUE(scaled.has_value());
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 6; ++x) ExpectNear(PicturePixel(*scaled, x, row), picture.Expected(x, row), kTolerance);
    }
  }
}

// Left half one colour, right half another: scaled down, each half keeps its colour.
dshow::FramePtr HalvesYuyv(int width, int height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 2 * height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; x += 2) {
      const bool left = x < width / 2;
      std::uint8_t* g = &bytes[(static_cast<std::size_t>(row) * width + x) * 2];
      g[0] = g[2] = left ? 81 : 41;  // red, then blue
      g[1] = left ? 90 : 240;
      g[3] = left ? 240 : 110;
    }
  }
  return graph_test::MakeFrame(dshow::PixelFormat::YUYV, width, height, width * 2, std::move(bytes));
}

TEST(ScaledPicture, YuyvScaledDownKeepsWhereTheColoursAre) {
  dshow::FrameConverter converter;
  const auto scaled = converter.Scale(HalvesYuyv(64, 32), 16, 8);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->width, 16);
  EXPECT_EQ(scaled->height, 8);
  for (int row = 0; row < 8; ++row) {
    ExpectNear(PicturePixel(*scaled, 2, row), {255, 0, 0}, kScaledTolerance);
    ExpectNear(PicturePixel(*scaled, 13, row), {0, 0, 255}, kScaledTolerance);
  }
}

// Whatever the camera's chroma subsampling, the picture decoded small keeps its colours in place;
// a grey picture stays grey.
TEST(ScaledPicture, MjpegDecodedSmallKeepsItsQuadrantsInEverySubsampling) {
  const int subsamplings[] = {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_440, TJSAMP_411, TJSAMP_GRAY};
  for (const int subsampling : subsamplings) {
    SCOPED_TRACE(testing::Message() << "TJSAMP " << subsampling);
    dshow::FrameConverter converter;
    const auto scaled = converter.Scale(graph_test::ToMjpeg(128, 64, kQuadrants, subsampling), 20, 10);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->width, 20);
    const std::pair<int, int> places[4] = {{4, 2}, {15, 2}, {4, 7}, {15, 7}};
    for (int q = 0; q < 4; ++q) {
      const Rgb& c = kQuadrants[q];
      const int grey = static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
      const Rgb expected = subsampling == TJSAMP_GRAY ? Rgb{grey, grey, grey} : c;
      ExpectNear(PicturePixel(*scaled, places[q].first, places[q].second), expected, 10);
    }
  }
}

// The scalings between the halvings (3/8, 5/8, 3/4, 7/8) decode slower than the next halving
// above them, so they are never used.
TEST(ScaledPicture, MjpegIsDecodedAtTheSmallestFastDctScalingThatStillCoversTheTarget) {
  struct Case {
    int fullWidth, fullHeight, width, height;
    std::pair<int, int> decoded;
  };
  const Case cases[] = {
      {1920, 1080, 640, 360, {960, 540}},      // 1/2, not 3/8
      {1920, 1080, 960, 540, {960, 540}},      // 1/2 exactly
      {1920, 1080, 961, 540, {1920, 1080}},    // full size, not 5/8: a pixel more than half
      {1920, 1080, 480, 270, {480, 270}},      // 1/4 exactly
      {1920, 1080, 100, 50, {240, 135}},       // 1/8, the smallest there is
      {1920, 1080, 1920, 1080, {1920, 1080}},  // full size
      {640, 480, 1280, 960, {640, 480}},       // never enlarged by the decoder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dshow::ReducedJpegSize(c.fullWidth, c.fullHeight, c.width, c.height), c.decoded)
        << c.width << "x" << c.height;
  }
}

// ---- the MJPEG preview of a 1080p camera ------------------------------------------------------------
namespace tp = dshow::test_pattern;

constexpr int kCameraWidth = 1920, kCameraHeight = 1080;

// A frame of the test camera's bars, as its MJPEG format delivers it.
std::shared_ptr<dshow::MediaFrame> CameraMjpegFrame() {
  tp::Painter painter(kCameraWidth, kCameraHeight);
  std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(kCameraWidth) * kCameraHeight *
                                 4);  // the encoder's worst case fits
  auto frame = std::make_shared<dshow::MediaFrame>();
  frame->layout = {dshow::PixelFormat::MJPEG, kCameraWidth, kCameraHeight, 0};
  frame->CopyBytes({jpeg.data(), painter.Paint(0, V4L2_PIX_FMT_MJPEG, 0, jpeg.data(), jpeg.size())});
  EXPECT_GT(frame->bytes.size(), 0u);
  return frame;
}

// The same frame cut off in the middle of its picture data, as a lost USB transfer leaves it.
dshow::FramePtr CutShort(const dshow::MediaFrame& whole) {
  return frame_test::CopyFrame(whole, whole.bytes.size() / 2);
}

// A JFIF picture's YCbCr is full range: the colour a bar of the camera decodes to.
Rgb JfifToRgb(tp::Yuv colour) {
  const double y = colour.y, cb = colour.u - 128.0, cr = colour.v - 128.0;
  const auto clamp = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
  return {clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb)};
}

struct PreviewWindow {
  int width, height;            // the window's video rectangle
  std::pair<int, int> decoded;  // the size the camera's frame is decoded at for it
};

// Small windows get a reduced decode, at least as big as the picture; large ones the full frame.
const PreviewWindow kPreviewWindows[] = {
    {200, 200, {240, 135}},      // 1/8: the smallest scaling there is
    {489, 367, {960, 540}},      // the main window's preview area: 1/2
    {480, 480, {480, 270}},      // 1/4 exactly
    {1000, 800, {1920, 1080}},   // more than half: the full frame
    {1920, 1080, {1920, 1080}},  // the frame's own size
    {2560, 1600, {1920, 1080}},  // larger than the frame: never decoded larger
};

// The size of the camera's picture letterboxed into the window.
std::pair<int, int> PictureIn(const PreviewWindow& w) {
  const RECT picture =
      dshow::FitVideo(RECT{0, 0, w.width, w.height}, kCameraWidth, kCameraHeight, dshow::VideoFit::Letterbox);
  return {picture.right - picture.left, picture.bottom - picture.top};
}

// Per window: the decoded size, and each bar's colour in the middle of the bar, a third of the
// way down, wherever the picture is scaled to.
TEST(MjpegPreview, DecodesAtTheSmallestScalingThatCoversThePictureAndShowsTheBars) {
  const dshow::FramePtr frame = CameraMjpegFrame();
  dshow::FrameConverter converter;
  for (const PreviewWindow& w : kPreviewWindows) {
    SCOPED_TRACE(testing::Message() << "window " << w.width << "x" << w.height);
    const auto [width, height] = PictureIn(w);
    const auto scaled = converter.Scale(frame, width, height);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(std::pair(scaled->sourceWidth, scaled->sourceHeight), w.decoded);
    EXPECT_EQ(scaled->width, width);
    EXPECT_EQ(scaled->height, height);
    for (int bar = 0; bar < tp::kBarCount; ++bar) {
      SCOPED_TRACE(testing::Message() << "bar " << bar);
      const int middle = (tp::BarEdge(bar, kCameraWidth) + tp::BarEdge(bar + 1, kCameraWidth)) / 2;
      ExpectNear(PicturePixel(*scaled, middle * width / kCameraWidth, height / 3), JfifToRgb(tp::kBars[bar]), 12);
    }
  }
}

// The preview's reduced decode does not reach the current image: it is the whole frame, and a
// frame cut short is still shown but never becomes a current image.
TEST(MjpegPreview, AGrabAfterAReducedPreviewIsFullSizeAndRefusesACutFrame) {
  const auto whole = CameraMjpegFrame();
  const dshow::FramePtr cut = CutShort(*whole);
  dshow::FrameConverter converter;
  for (const dshow::FramePtr& frame : {dshow::FramePtr(whole), cut}) {
    const auto preview = converter.Scale(frame, 480, 270);
    ASSERT_TRUE(preview.has_value()) << "a damaged frame is still shown as it came";
    EXPECT_EQ(preview->sourceWidth, 480);
  }
  BYTE* dib = nullptr;
  ASSERT_TRUE(converter.Scale(whole, 480, 270).has_value());
  ASSERT_EQ(converter.NewDib(*whole, &dib), S_OK);
  const BITMAPINFOHEADER h = HeaderOf(dib);
  EXPECT_EQ(h.biWidth, kCameraWidth);
  EXPECT_EQ(h.biHeight, kCameraHeight);
  for (int bar = 0; bar < tp::kBarCount; ++bar) {
    const int middle = (tp::BarEdge(bar, kCameraWidth) + tp::BarEdge(bar + 1, kCameraWidth)) / 2;
    ExpectNear(DibPixel(dib, middle, kCameraHeight / 3), JfifToRgb(tp::kBars[bar]), 12);
  }
  CoTaskMemFree(dib);

  ASSERT_TRUE(converter.Scale(cut, 480, 270).has_value());
  BYTE* none = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(converter.NewDib(*cut, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST(ScaledPicture, OddTargetWidthFromYuyvIsServed) {
  dshow::FrameConverter converter;
  const auto scaled = converter.Scale(graph_test::SolidYuyv(8, 4, 235, 128, 128), 5, 3);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->width, 5);
  EXPECT_GE(scaled->stride, 5 * 4);
  ExpectNear(PicturePixel(*scaled, 4, 2), {255, 255, 255}, kScaledTolerance);
}

// ---- placing and drawing -------------------------------------------------------------------------
TEST(FitVideo, LetterboxKeepsTheAspectRatioCentredAndStretchFills) {
  struct Case {
    RECT target;
    int width, height;
    RECT letterboxed;
  };
  const Case cases[] = {
      {{0, 0, 400, 400}, 640, 480, {0, 50, 400, 350}},     // wider picture: bars above and below
      {{10, 20, 410, 320}, 300, 300, {60, 20, 360, 320}},  // square picture in a wide box: bars at the sides
      {{0, 0, 640, 480}, 1280, 960, {0, 0, 640, 480}},     // same shape: no bars
  };
  for (const Case& c : cases) {
    const RECT fit = dshow::FitVideo(c.target, c.width, c.height, dshow::VideoFit::Letterbox);
    EXPECT_EQ(fit.left, c.letterboxed.left);
    EXPECT_EQ(fit.top, c.letterboxed.top);
    EXPECT_EQ(fit.right, c.letterboxed.right);
    EXPECT_EQ(fit.bottom, c.letterboxed.bottom);
    const RECT stretched = dshow::FitVideo(c.target, c.width, c.height, dshow::VideoFit::Stretch);
    EXPECT_EQ(std::memcmp(&stretched, &c.target, sizeof(RECT)), 0);
  }
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

bool NearWhite(QRgb rgb) { return qRed(rgb) > 245 && qGreen(rgb) > 245 && qBlue(rgb) > 245; }

TEST(DrawVideo, DrawsThePictureLetterboxedWithTheBorderColourAroundIt) {
  QImage window(60, 60, QImage::Format_RGB32);
  window.fill(Qt::gray);
  dshow::FrameConverter converter;
  {
    QPainter painter(&window);
    // A 2:1 white picture into a 40x40 rectangle at (10,10): 40x20 at (10,20).
    dshow::DrawVideo(painter, converter, graph_test::SolidYuyv(16, 8, 235, 128, 128), RECT{10, 10, 50, 50},
                     dshow::VideoFit::Letterbox, RGB(0, 0, 255));
  }
  EXPECT_EQ(At(window, 5, 5), QColor(Qt::gray).rgb() & 0xFFFFFF);  // outside the rectangle: untouched
  EXPECT_EQ(At(window, 30, 12), 0x0000FFu);                        // bar above the picture
  EXPECT_EQ(At(window, 30, 45), 0x0000FFu);                        // bar below
  EXPECT_TRUE(NearWhite(At(window, 10, 20)));                      // picture corners
  EXPECT_TRUE(NearWhite(At(window, 49, 39)));
  EXPECT_EQ(At(window, 30, 40), 0x0000FFu);
}

TEST(DrawVideo, WithoutAPictureTheRectangleTakesTheBorderColour) {
  QImage window(20, 20, QImage::Format_RGB32);
  window.fill(Qt::white);
  dshow::FrameConverter converter;
  {
    QPainter painter(&window);
    dshow::DrawVideo(painter, converter, nullptr, RECT{0, 0, 10, 10}, dshow::VideoFit::Letterbox, RGB(0, 0, 0));
  }
  EXPECT_EQ(At(window, 5, 5), 0u);
  EXPECT_EQ(At(window, 15, 15), 0xFFFFFFu);
}

}  // namespace
