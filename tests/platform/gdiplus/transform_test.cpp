// Rotating and flipping, and drawing an image scaled into a rectangle.
#include "image_drawing.h"
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>

using namespace test_images;
using Gdiplus::GpImage;
namespace flat = Gdiplus::DllExports;

namespace {

// Loads generated bitmaps, turns them or paints them, and compares single pixels with the formula
// that produced the picture. The turning tests take their expectations from a table of corners;
// the drawing tests paint through a QPainter onto a small white canvas and read it back. LoadBmp
// records a failed load without stopping the test, and its caller has to dispose of the image it
// returns.
GpImage* LoadBmp(const BmpOptions& options) {
  const com::Ref<IStream> stream = StreamOver(MakeBmp(options));
  GpImage* image = nullptr;
  EXPECT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
  return image;
}

// The values index the corners array in the test, so both must keep the same order.
enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct Turn {
  const char* name;
  Gdiplus::RotateFlipType type;
  bool swapsSides;
  Corner nowTopLeft;   // where the pixel now at the top left came from
  Corner nowTopRight;  // where the pixel now at the top right came from
};

// Quarter turns are clockwise; the X flip comes after the turn.
const Turn kTurns[] = {
    {"None", Gdiplus::RotateNoneFlipNone, false, TopLeft, TopRight},
    {"Rotate90", Gdiplus::Rotate90FlipNone, true, BottomLeft, TopLeft},
    {"Rotate180", Gdiplus::Rotate180FlipNone, false, BottomRight, BottomLeft},
    {"Rotate270", Gdiplus::Rotate270FlipNone, true, TopRight, BottomRight},
    {"FlipX", Gdiplus::RotateNoneFlipX, false, TopRight, TopLeft},
    {"Rotate90FlipX", Gdiplus::Rotate90FlipX, true, TopLeft, BottomLeft},
    {"FlipY", Gdiplus::RotateNoneFlipY, false, BottomLeft, BottomRight},
    {"Rotate270FlipX", Gdiplus::Rotate270FlipX, true, BottomRight, TopRight},
};

// Lets a failing case print the name of the turn instead of the raw bytes of the structure.
void PrintTo(const Turn& turn, std::ostream* os) { *os << turn.name; }

class RotateFlip : public GdiplusTest, public ::testing::WithParamInterface<std::tuple<Turn, int>> {};

TEST_P(RotateFlip, MovesTheCornersWhereThePlatformDoes) {
  const auto& [turn, bitCount] = GetParam();
  // Unequal sides make a quarter turn visible in the size: 5x3 becomes 3x5.
  const BmpOptions options{5, 3, bitCount, false};
  // In 24 bits these are four different colours: (0,0,64), (255,0,65), (0,255,66) and
  // (255,255,64).
  const Rgb corners[] = {ExpectedAt(options, 0, 0), ExpectedAt(options, 4, 0), ExpectedAt(options, 0, 2),
                         ExpectedAt(options, 4, 2)};
  GpImage* image = LoadBmp(options);
  ASSERT_EQ(flat::GdipImageRotateFlip(image, turn.type), Gdiplus::Ok);
  UINT width = 0, height = 0;
  flat::GdipGetImageWidth(image, &width);
  flat::GdipGetImageHeight(image, &height);
  EXPECT_EQ(width, turn.swapsSides ? 3u : 5u);
  EXPECT_EQ(height, turn.swapsSides ? 5u : 3u);
  // Two corners are enough, because no two rows of the table share the same pair. After Rotate90
  // the top left shows source pixel (0,2) and the top right, now at x = 2, shows (0,0).
  EXPECT_EQ(PixelOf(*image, 0, 0), corners[turn.nowTopLeft]);
  EXPECT_EQ(PixelOf(*image, static_cast<int>(width) - 1, 0), corners[turn.nowTopRight]);
  flat::GdipDisposeImage(image);
}

INSTANTIATE_TEST_SUITE_P(Types, RotateFlip, ::testing::Combine(::testing::ValuesIn(kTurns), ::testing::Values(24, 8)),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, as in "Rotate90_24bit".
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST_F(GdiplusTest, RotateFlipRefusesWhatIsNoImageOrNoType) {
  GpImage* image = LoadBmp({});
  // The eight distinct turns have the values 0 to 7, so 8 is the first one out of range.
  EXPECT_EQ(flat::GdipImageRotateFlip(image, static_cast<Gdiplus::RotateFlipType>(8)), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipImageRotateFlip(nullptr, Gdiplus::Rotate90FlipNone), Gdiplus::InvalidParameter);
  flat::GdipDisposeImage(image);

  const com::Ref<IStream> stream = StreamOver(ToBytes("no image"));
  Gdiplus::Image failed(stream.get());
  // Reading the status also resets it to Ok. Without this call the last check could be seeing the
  // failed load instead of the refused turn.
  failed.GetLastStatus();
  EXPECT_EQ(failed.RotateFlip(Gdiplus::RotateNoneFlipNone), Gdiplus::InvalidParameter);
  EXPECT_EQ(failed.GetLastStatus(), Gdiplus::InvalidParameter);
}

class DrawTest : public GdiplusTest {
 protected:
  QImage canvas_{12, 10, QImage::Format_RGB32};
  // The base must run first, as it starts GDI+. White is the background the tests look for around
  // the image.
  void SetUp() override {
    GdiplusTest::SetUp();
    canvas_.fill(Qt::white);
  }
  // The painter ends with this call, so the canvas is finished when the test reads it.
  void Draw(GpImage* image, int x, int y, int width, int height) {
    QPainter painter(&canvas_);
    Gdiplus::GpGraphics graphics{&painter};
    EXPECT_EQ(flat::GdipDrawImageRectI(&graphics, image, x, y, width, height), Gdiplus::Ok);
  }
  Rgb CanvasAt(int x, int y) const {
    const QRgb pixel = canvas_.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
  }
};

class DrawAtOwnSize : public DrawTest, public ::testing::WithParamInterface<BmpOptions> {};

TEST_P(DrawAtOwnSize, PutsEveryPixelInPlaceAndNothingElse) {
  const BmpOptions options = GetParam();
  GpImage* image = LoadBmp(options);
  // A 5x3 image put here covers x 2 to 6 and y 3 to 5, leaving a border on all sides where stray
  // pixels would show.
  Draw(image, 2, 3, options.width, options.height);
  flat::GdipDisposeImage(image);
  for (int y = 0; y < canvas_.height(); ++y)
    for (int x = 0; x < canvas_.width(); ++x) {
      const bool inside = x >= 2 && x < 2 + options.width && y >= 3 && y < 3 + options.height;
      // The parentheses around the white colour keep its commas from splitting the macro's
      // arguments.
      EXPECT_EQ(CanvasAt(x, y), inside ? ExpectedAt(options, x - 2, y - 3) : (Rgb{255, 255, 255})) << x << "," << y;
    }
}

// The two 24-bit cases differ only in stored row order and must look the same. The 32-bit case has
// 0 in each fourth byte, so taking that byte for alpha would leave the canvas white.
INSTANTIATE_TEST_SUITE_P(Kinds, DrawAtOwnSize,
                         ::testing::Values(BmpOptions{5, 3, 24, false}, BmpOptions{5, 3, 24, true},
                                           BmpOptions{5, 3, 32, false}, BmpOptions{5, 3, 8, false}),
                         [](const auto& info) { return NameOf(info.param); });

TEST_F(DrawTest, ScalesTheWholeImageIntoTheRectangle) {
  QImage source(2, 1, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(1, 0, qRgb(0, 0, 255));
  const com::Ref<IStream> stream = StreamOver(EncodeWithQt(source, "PNG"));
  GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
  // Each source pixel should cover about six columns and all ten rows.
  Draw(image, 0, 0, 12, 10);
  flat::GdipDisposeImage(image);
  // Squeezed or stretched, never cut: the left edge is red and the right edge blue.
  EXPECT_GT(CanvasAt(0, 9).r, 200);
  // Limits instead of exact colours leave room for a scaler that blends neighbouring pixels.
  EXPECT_GT(CanvasAt(11, 0).b, 200);
  EXPECT_LT(CanvasAt(11, 0).r, 60);
}

TEST_F(DrawTest, RefusesNullObjects) {
  QPainter painter(&canvas_);
  Gdiplus::GpGraphics graphics{&painter};
  // The graphics object is valid here, so the missing image alone causes the refusal.
  EXPECT_EQ(flat::GdipDrawImageRectI(&graphics, nullptr, 0, 0, 1, 1), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipDeleteGraphics(nullptr), Gdiplus::InvalidParameter);
}

}  // namespace
