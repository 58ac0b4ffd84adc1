// Saving: JPEG round trips decoded with TurboJPEG, BMP and PNG read back by Qt, and saves that
// fail with a status that tells why.
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>
#include <gdiplus_layer.h>

#include <QDir>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace test_images;
using Gdiplus::GpImage;
namespace flat = Gdiplus::DllExports;

namespace {

DEFINE_GUID(kBmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kPngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct DecodedJpeg {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
  DecodedJpeg decoded;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height, &subsampling,
                          &colourspace) == 0) {
    decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), decoded.rgb.data(), decoded.width, 0, decoded.height,
                      TJPF_RGB, 0) != 0)
      decoded.rgb.clear();
  }
  tjDestroy(handle);
  return decoded;
}

class SaveTest : public GdiplusTest {
 protected:
  GpImage* LoadBmp(const BmpOptions& options) {
    const com::Ref<IStream> stream = StreamOver(MakeBmp(options));
    GpImage* image = nullptr;
    EXPECT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
    return image;
  }
  std::wstring FileName(const std::string& name) const { return (folder_ / name).wstring(); }

  QTemporaryDir temporary_;
  std::filesystem::path folder_{temporary_.path().toStdString()};
};

class JpegRoundTrip : public SaveTest, public ::testing::WithParamInterface<BmpOptions> {};

TEST_P(JpegRoundTrip, DecodesAtTheSameSizeWithClosePixels) {
  const BmpOptions options = GetParam();
  GpImage* image = LoadBmp(options);
  ASSERT_NE(image, nullptr);
  const std::wstring file = FileName("frame.jpg");
  ASSERT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  EXPECT_EQ(gdiplus::LastSaveErrno(), 0);
  flat::GdipDisposeImage(image);

  const DecodedJpeg decoded = DecodeJpeg(ReadFile(file));
  ASSERT_EQ(decoded.width, options.width);
  ASSERT_EQ(decoded.height, options.height);
  ASSERT_FALSE(decoded.rgb.empty());
  // The pattern runs dark to bright from top to bottom: an upside-down image is far off.
  long totalError = 0;
  int worst = 0;
  for (int y = 0; y < options.height; ++y) {
    for (int x = 0; x < options.width; ++x) {
      const Rgb expected = ExpectedAt(options, x, y);
      const std::uint8_t* got = decoded.rgb.data() + (static_cast<std::size_t>(y) * options.width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const int want = c == 0 ? expected.r : c == 1 ? expected.g : expected.b;
        const int error = std::abs(got[c] - want);
        totalError += error;
        worst = std::max(worst, error);
      }
    }
  }
  EXPECT_LT(static_cast<double>(totalError) / (options.width * options.height * 3), 3.0);
  EXPECT_LT(worst, 24);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegRoundTrip,
                         ::testing::Values(BmpOptions{64, 48, 24, false}, BmpOptions{64, 48, 24, true},
                                           BmpOptions{64, 48, 32, false}, BmpOptions{64, 48, 32, true},
                                           BmpOptions{64, 48, 8, false}, BmpOptions{33, 17, 24, false}),
                         [](const auto& info) { return NameOf(info.param); });

TEST_F(SaveTest, OverwritesAnExistingFile) {
  const std::wstring file = FileName("again.jpg");
  std::ofstream(folder_ / "again.jpg") << std::string(200000, 'x');
  GpImage* image = LoadBmp({16, 16, 24, false});
  ASSERT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  flat::GdipDisposeImage(image);
  const DecodedJpeg decoded = DecodeJpeg(ReadFile(file));
  EXPECT_EQ(decoded.width, 16);
  EXPECT_LT(std::filesystem::file_size(folder_ / "again.jpg"), 200000u);
}

TEST_F(SaveTest, BmpAndPngFilesReadBackExactly) {
  const BmpOptions options{5, 3, 24, false};
  GpImage* image = LoadBmp(options);
  for (const auto& [name, encoder] : {std::pair{"copy.bmp", kBmpEncoder}, std::pair{"copy.png", kPngEncoder}}) {
    ASSERT_EQ(flat::GdipSaveImageToFile(image, FileName(name).c_str(), &encoder, nullptr), Gdiplus::Ok) << name;
    const QImage back(QString::fromStdString((folder_ / name).string()));
    ASSERT_EQ(back.size(), QSize(options.width, options.height)) << name;
    for (int y = 0; y < options.height; ++y)
      for (int x = 0; x < options.width; ++x) {
        const QRgb pixel = back.pixel(x, y);
        EXPECT_EQ((Rgb{qRed(pixel), qGreen(pixel), qBlue(pixel)}), ExpectedAt(options, x, y)) << name;
      }
  }
  flat::GdipDisposeImage(image);
}

struct FailedSave {
  const char* name;
  std::string path;  // relative to the test's folder unless absolute
  int expectedErrno;
  bool pathStays;  // a folder or a device under that name is left alone
};
void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.name; }

class SaveFailure : public SaveTest, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(SaveFailure, GivesWin32ErrorWithTheReason) {
  const FailedSave& failure = GetParam();
  std::filesystem::create_directory(folder_ / "a folder");
  const std::filesystem::path path =
      failure.path.starts_with("/") ? std::filesystem::path(failure.path) : folder_ / failure.path;
  if (failure.path.starts_with("/") && !std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";

  GpImage* image = LoadBmp({16, 16, 24, false});
  EXPECT_EQ(flat::GdipSaveImageToFile(image, path.wstring().c_str(), &kJpegEncoder, nullptr), Gdiplus::Win32Error);
  EXPECT_EQ(gdiplus::LastSaveErrno(), failure.expectedErrno);
  flat::GdipDisposeImage(image);
  EXPECT_EQ(std::filesystem::exists(path), failure.pathStays);
}

INSTANTIATE_TEST_SUITE_P(Reasons, SaveFailure,
                         ::testing::Values(FailedSave{"FolderMissing", "no such folder/1 - 1.jpg", ENOENT, false},
                                           FailedSave{"NameIsAFolder", "a folder", EISDIR, true},
                                           FailedSave{"DiskFull", "/dev/full", ENOSPC, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that stops half way (here: the process may not write files that big) leaves no
// truncated JPEG behind that could pass for a picture.
TEST_F(SaveTest, WriteThatStopsHalfWayLeavesNoFile) {
  GpImage* image = LoadBmp({64, 64, 24, false});
  const std::wstring file = FileName("cut.jpg");
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit tight = previous;
  tight.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const Gdiplus::Status status = flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr);
  const int error = gdiplus::LastSaveErrno();
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  flat::GdipDisposeImage(image);

  EXPECT_EQ(status, Gdiplus::Win32Error);
  EXPECT_EQ(error, EFBIG);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "cut.jpg"));
}

TEST_F(SaveTest, SuccessClearsTheLastError) {
  GpImage* image = LoadBmp({16, 16, 24, false});
  const std::wstring missing = FileName("missing/x.jpg");
  EXPECT_EQ(flat::GdipSaveImageToFile(image, missing.c_str(), &kJpegEncoder, nullptr), Gdiplus::Win32Error);
  EXPECT_EQ(gdiplus::LastSaveErrno(), ENOENT);
  EXPECT_EQ(flat::GdipSaveImageToFile(image, FileName("x.jpg").c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  EXPECT_EQ(gdiplus::LastSaveErrno(), 0);
  flat::GdipDisposeImage(image);
}

TEST_F(SaveTest, RefusesWhatItCannotDo) {
  GpImage* image = LoadBmp({16, 16, 24, false});
  const std::wstring file = FileName("x.jpg");
  const CLSID unknownEncoder{0x12345678, 0, 0, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &unknownEncoder, nullptr), Gdiplus::InvalidParameter);
  Gdiplus::EncoderParameters quality{1, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, &quality), Gdiplus::NotImplemented);
  Gdiplus::EncoderParameters none{0, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, &none), Gdiplus::Ok);
  EXPECT_EQ(flat::GdipSaveImageToFile(image, nullptr, &kJpegEncoder, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), nullptr, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipSaveImageToFile(nullptr, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::InvalidParameter);
  flat::GdipDisposeImage(image);
}

TEST_F(SaveTest, PngWithAlphaSavesAsJpeg) {
  QImage source(8, 8, QImage::Format_ARGB32);
  source.fill(qRgba(200, 100, 50, 255));
  const com::Ref<IStream> stream = StreamOver(EncodeWithQt(source, "PNG"));
  GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
  const std::wstring file = FileName("banner.jpg");
  ASSERT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  flat::GdipDisposeImage(image);
  const DecodedJpeg decoded = DecodeJpeg(ReadFile(file));
  ASSERT_EQ(decoded.width, 8);
  EXPECT_NEAR(decoded.rgb[0], 200, 4);
  EXPECT_NEAR(decoded.rgb[1], 100, 4);
  EXPECT_NEAR(decoded.rgb[2], 50, 4);
}

}  // namespace
