// Decoding from streams: BMP kinds, broken BMP headers, PNG, bytes that are no image, and
// reading in place from a stream over global memory.
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>

#include <fstream>
#include <functional>
#include <string>
#include <limits>
#include <set>

using namespace test_images;
using Gdiplus::GpImage;
using Gdiplus::Status;
namespace flat = Gdiplus::DllExports;

namespace {

// Feeds byte vectors through a stream into the decoder and checks the status, the image pointer
// and the decoded pixels. Load does this for most tests and hands back a Loaded; tests that need a
// particular stream or position call the flat function themselves. Broken and unknown data also go
// through the Gdiplus::Image class, which must report the same status as the flat call. An image
// from a successful flat load belongs to the test, which disposes of it after reading its pixels.
struct Loaded {
  Status status;
  GpImage* image;
};

// The pointer starts as a non-null dummy, so a null result proves that the failing call cleared
// it. The local stream reference ends on return, before the caller reads pixels. Dereference or
// dispose of the image only when the status is Ok.
Loaded Load(std::vector<std::uint8_t> bytes) {
  GpImage* image = reinterpret_cast<GpImage*>(1);
  const com::Ref<IStream> stream = StreamOver(std::move(bytes));
  const Status status = flat::GdipLoadImageFromStream(stream.get(), &image);
  return {status, image};
}

class BmpDecode : public GdiplusTest, public ::testing::WithParamInterface<BmpOptions> {};

TEST_P(BmpDecode, GivesEveryPixelInItsPlace) {
  const BmpOptions options = GetParam();
  const Loaded loaded = Load(MakeBmp(options));
  ASSERT_EQ(loaded.status, Gdiplus::Ok);
  UINT width = 0, height = 0;
  EXPECT_EQ(flat::GdipGetImageWidth(loaded.image, &width), Gdiplus::Ok);
  EXPECT_EQ(flat::GdipGetImageHeight(loaded.image, &height), Gdiplus::Ok);
  EXPECT_EQ(width, static_cast<UINT>(options.width));
  EXPECT_EQ(height, static_cast<UINT>(options.height));
  EXPECT_EQ(AllPixels(*loaded.image), ExpectedPixels(options));
  flat::GdipDisposeImage(loaded.image);
}

// The widths exercise row padding, since BMP rows are filled up to a multiple of four bytes: at 24
// bits, 5 pixels take 15 bytes padded to 16, 1 pixel takes 3 padded to 4, and 7 take 21 padded to
// 24. Five pixels at 32 bits take 20 and need none. The generated names must be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Kinds, BmpDecode,
                         ::testing::Values(BmpOptions{5, 3, 24, false}, BmpOptions{5, 3, 24, true},
                                           BmpOptions{5, 3, 32, false}, BmpOptions{5, 3, 32, true},
                                           BmpOptions{5, 3, 8, false}, BmpOptions{5, 3, 8, true},
                                           BmpOptions{1, 1, 24, false}, BmpOptions{7, 4, 24, false}),
                         [](const auto& info) { return NameOf(info.param); });

struct Corruption {
  const char* name;
  int bitCount;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  Status expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

// Offsets follow the BMP layout, a 14-byte file header and a 40-byte info header: pixel offset at
// 10, header size 14, width 18, height 22, planes 26, bit count 28, compression 30, colours used
// 46. A full 8-bit palette runs from 54 to 54 + 256 * 4 = 1078, so a cut at 300 or a pixel offset
// of 60 lands inside it. LowestHeight has no positive counterpart in 32 bits, and HugeWidth needs
// more bytes per row than 32 bits can count. Unsupported kinds expect UnknownImageFormat,
// inconsistent ones InvalidParameter.
const Corruption kCorruptions[] = {
    {"FileHeaderOnly", 24, [](auto& b) { b.resize(14); }, Gdiplus::InvalidParameter},
    {"SignatureOnly", 24, [](auto& b) { b.resize(2); }, Gdiplus::InvalidParameter},
    {"InfoHeaderCutShort", 24, [](auto& b) { b.resize(40); }, Gdiplus::InvalidParameter},
    {"LastRowCutShort", 24, [](auto& b) { b.pop_back(); }, Gdiplus::InvalidParameter},
    {"PaletteCutShort", 8, [](auto& b) { b.resize(300); }, Gdiplus::InvalidParameter},
    {"CoreHeader", 24, [](auto& b) { Put<std::uint32_t>(b, 14, 12); }, Gdiplus::UnknownImageFormat},
    {"RunLengthCompressed", 8, [](auto& b) { Put<std::uint32_t>(b, 30, 1); }, Gdiplus::UnknownImageFormat},
    {"SixteenBits", 24, [](auto& b) { Put<std::uint16_t>(b, 28, 16); }, Gdiplus::UnknownImageFormat},
    {"ZeroWidth", 24, [](auto& b) { Put<std::int32_t>(b, 18, 0); }, Gdiplus::InvalidParameter},
    {"NegativeWidth", 24, [](auto& b) { Put<std::int32_t>(b, 18, -5); }, Gdiplus::InvalidParameter},
    {"ZeroHeight", 24, [](auto& b) { Put<std::int32_t>(b, 22, 0); }, Gdiplus::InvalidParameter},
    {"LowestHeight", 24, [](auto& b) { Put<std::int32_t>(b, 22, std::numeric_limits<std::int32_t>::min()); },
     Gdiplus::InvalidParameter},
    {"HugeWidth", 32, [](auto& b) { Put<std::int32_t>(b, 18, std::numeric_limits<std::int32_t>::max()); },
     Gdiplus::InvalidParameter},
    {"HugeHeight", 24, [](auto& b) { Put<std::int32_t>(b, 22, std::numeric_limits<std::int32_t>::max()); },
     Gdiplus::InvalidParameter},
    {"TwoPlanes", 24, [](auto& b) { Put<std::uint16_t>(b, 26, 2); }, Gdiplus::InvalidParameter},
    {"PixelOffsetPastTheEnd", 24, [](auto& b) { Put<std::uint32_t>(b, 10, 0xfffffff0u); }, Gdiplus::InvalidParameter},
    {"PixelOffsetInsideTheHeader", 24, [](auto& b) { Put<std::uint32_t>(b, 10, 20); }, Gdiplus::InvalidParameter},
    {"PaletteOverlapsPixels", 8, [](auto& b) { Put<std::uint32_t>(b, 10, 60); }, Gdiplus::InvalidParameter},
    {"PaletteOfMoreThan256", 8, [](auto& b) { Put<std::uint32_t>(b, 46, 300); }, Gdiplus::InvalidParameter},
};

class BrokenBmp : public GdiplusTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(BrokenBmp, FailsWithoutAnImage) {
  const Corruption& corruption = GetParam();
  std::vector<std::uint8_t> bytes = MakeBmp({5, 3, corruption.bitCount, false});
  corruption.damage(bytes);
  // Load takes its vector by value, so this passes a copy and the damaged bytes remain for the
  // class-based check below.
  const Loaded loaded = Load(bytes);
  EXPECT_EQ(loaded.status, corruption.expected);
  EXPECT_EQ(loaded.image, nullptr);

  const com::Ref<IStream> stream = StreamOver(bytes);
  Gdiplus::Image image(stream.get());
  // Reading the status resets it, so it is read just once.
  EXPECT_EQ(image.GetLastStatus(), corruption.expected);
  EXPECT_EQ(image.GetNativeImage(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Headers, BrokenBmp, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// A short colour table: indices past it read as black instead of reading past the table.
TEST_F(GdiplusTest, ShortPaletteGivesBlackBeyondIt) {
  std::vector<std::uint8_t> bytes = MakeBmp({5, 3, 8, false});
  // Only the colour count changes; the pixel data and its offset stay as they were.
  Put<std::uint32_t>(bytes, 46, 200);  // 200 colours used; the ramp's brightest pixels index past them
  const Loaded loaded = Load(bytes);
  ASSERT_EQ(loaded.status, Gdiplus::Ok);
  EXPECT_EQ(PixelOf(*loaded.image, 0, 2), (Rgb{127, 127, 127}));
  EXPECT_EQ(PixelOf(*loaded.image, 4, 2), (Rgb{0, 0, 0}));
  flat::GdipDisposeImage(loaded.image);
}

TEST_F(GdiplusTest, UnknownBytesGiveAnImageObjectThatCannotBeSaved) {
  for (std::vector<std::uint8_t> bytes :
       {ToBytes("not an image at all"), std::vector<std::uint8_t>{}, ToBytes("GIF89a\x01\x00\x01\x00")}) {
    const Loaded loaded = Load(bytes);
    EXPECT_EQ(loaded.status, Gdiplus::UnknownImageFormat);
    EXPECT_EQ(loaded.image, nullptr);

    const com::Ref<IStream> stream = StreamOver(bytes);
    Gdiplus::Image image(stream.get());
    // The order of these calls matters. The first read returns the load's status and resets it, so
    // the second gives Ok; the failed size queries then return 0 and leave InvalidParameter for
    // the third read.
    EXPECT_EQ(image.GetLastStatus(), Gdiplus::UnknownImageFormat);
    EXPECT_EQ(image.GetLastStatus(), Gdiplus::Ok) << "reading the status resets it";
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.GetHeight(), 0u);
    EXPECT_EQ(image.GetLastStatus(), Gdiplus::InvalidParameter);
    const CLSID anyEncoder{};
    EXPECT_EQ(flat::GdipSaveImageToFile(image.GetNativeImage(), L"/tmp/never.jpg", &anyEncoder, nullptr),
              Gdiplus::InvalidParameter);
  }
}

TEST_F(GdiplusTest, PngDecodesWithAlphaUnpremultiplied) {
  QImage source(4, 3, QImage::Format_ARGB32);
  source.fill(qRgba(10, 200, 30, 255));
  // With alpha 128, premultiplied colours would come out near (125, 50, 25), so expecting (250,
  // 100, 50) below tells the two forms apart.
  source.setPixel(1, 2, qRgba(250, 100, 50, 128));
  const Loaded loaded = Load(EncodeWithQt(source, "PNG"));
  ASSERT_EQ(loaded.status, Gdiplus::Ok);
  EXPECT_EQ(loaded.image->rows.width, 4);
  EXPECT_EQ(loaded.image->rows.height, 3);
  EXPECT_EQ(PixelOf(*loaded.image, 0, 0), (Rgb{10, 200, 30}));
  EXPECT_EQ(PixelOf(*loaded.image, 1, 2), (Rgb{250, 100, 50}));
  // Pixels take four bytes with alpha last, so pixel 1 has its alpha at byte 7 of the row.
  EXPECT_EQ(loaded.image->rows.Row(2)[1 * 4 + 3], 128) << "alpha";
  flat::GdipDisposeImage(loaded.image);
}

// The image format plugins mapped into this process.
std::set<std::string> ImageFormatPlugins() {
  std::set<std::string> plugins;
  std::ifstream maps("/proc/self/maps");
  // Cutting the line at the directory name drops the address range, so several mappings of one
  // library collapse into one entry and sets taken at different times can be compared.
  for (std::string line; std::getline(maps, line);)
    if (const std::size_t at = line.find("/imageformats/"); at != std::string::npos) plugins.insert(line.substr(at));
  return plugins;
}

// The banner is decoded while the window starts: Qt's own PNG reader does it, without loading
// (and asking) every image format plugin first. The picture is written out byte by byte (two
// pixels, (10, 200, 30) and (250, 100, 50)), since encoding it with Qt may load the plugins.
TEST_F(GdiplusTest, PngDecodesWithoutLoadingImageFormatPlugins) {
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
      0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xE0, 0x3A, 0x21, 0xF7, 0x2B, 0xC5, 0x08, 0x00, 0x08, 0x8B,
      0x02, 0x81, 0x0D, 0x59, 0x40, 0x86, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // Taken before the load and compared afterwards, rather than expected to be empty, because
  // plugins may already be mapped when this test starts.
  const std::set<std::string> before = ImageFormatPlugins();
  const Loaded loaded = Load(png);
  ASSERT_EQ(loaded.status, Gdiplus::Ok);
  EXPECT_EQ(PixelOf(*loaded.image, 1, 0), (Rgb{250, 100, 50}));
  flat::GdipDisposeImage(loaded.image);
  EXPECT_EQ(ImageFormatPlugins(), before);
}

TEST_F(GdiplusTest, PngColourProfileIsNotApplied) {
  QImage source(2, 2, QImage::Format_RGB32);
  source.fill(qRgb(200, 60, 20));
  source.setColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));
  const std::vector<std::uint8_t> png = EncodeWithQt(source, "PNG");
  // iCCP is the PNG chunk that carries a colour profile. The - 1 leaves out the literal's
  // terminating NUL, which is not part of the chunk name.
  ASSERT_NE(std::search(png.begin(), png.end(), std::begin("iCCP"), std::end("iCCP") - 1), png.end())
      << "the data must carry a profile for this test to mean anything";

  const Loaded loaded = Load(png);
  ASSERT_EQ(loaded.status, Gdiplus::Ok);
  EXPECT_EQ(PixelOf(*loaded.image, 1, 1), (Rgb{200, 60, 20}));
  flat::GdipDisposeImage(loaded.image);
}

TEST_F(GdiplusTest, TruncatedPngFails) {
  QImage source(8, 8, QImage::Format_RGB32);
  source.fill(Qt::red);
  std::vector<std::uint8_t> png = EncodeWithQt(source, "PNG");
  // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4, ending at 33. Thirty bytes keep
  // the signature and dimensions but cut the checksum, so the data is still recognisable as PNG
  // and expects InvalidParameter, not UnknownImageFormat.
  png.resize(30);
  const Loaded loaded = Load(png);
  EXPECT_EQ(loaded.status, Gdiplus::InvalidParameter);
  EXPECT_EQ(loaded.image, nullptr);
}

TEST_F(GdiplusTest, StreamThatCannotTellItsSizeIsReadToTheEnd) {
  const BmpOptions options{7, 4, 24, false};
  auto* stream = com::MakeObject<VectorStream>(MakeBmp(options));
  // Must be set before the load. The raw pointer gives access to this member, and its reference is
  // released by hand at the end.
  stream->tellsSize_ = false;
  GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream, &image), Gdiplus::Ok);
  EXPECT_EQ(AllPixels(*image), ExpectedPixels(options));
  flat::GdipDisposeImage(image);
  stream->Release();
}

TEST_F(GdiplusTest, ImageStartsAtTheStreamsPosition) {
  const BmpOptions options{5, 3, 32, true};
  std::vector<std::uint8_t> bytes = ToBytes("prefix");
  const std::vector<std::uint8_t> bmp = MakeBmp(options);
  bytes.insert(bytes.end(), bmp.begin(), bmp.end());
  const com::Ref<IStream> stream = StreamOver(bytes);
  // Skips the six bytes of "prefix". Offsets inside the BMP must then count from this position,
  // not from the start of the stream.
  stream->Seek(LARGE_INTEGER{6}, STREAM_SEEK_SET, nullptr);
  GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
  EXPECT_EQ(AllPixels(*image), ExpectedPixels(options));
  flat::GdipDisposeImage(image);
}

TEST_F(GdiplusTest, NullArgumentsAreRefused) {
  GpImage* image = nullptr;
  EXPECT_EQ(flat::GdipLoadImageFromStream(nullptr, &image), Gdiplus::InvalidParameter);
  const com::Ref<IStream> stream = StreamOver(MakeBmp({}));
  // The stream holds a valid BMP, so the null output pointer is the only reason to refuse.
  EXPECT_EQ(flat::GdipLoadImageFromStream(stream.get(), nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipDisposeImage(nullptr), Gdiplus::InvalidParameter);
}

}  // namespace
