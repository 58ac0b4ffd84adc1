// Saving: JPEG round trips decoded with TurboJPEG, BMP and PNG read back by Qt, saves that fail
// with a status and a last error that tell why, and what a save does in a folder shared with
// others: links planted there, and files that earlier saves left unfinished.
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>
#include <gdiplus_test_hooks.h>
#include <system_text.h>

#include <QDir>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace test_images;
using Gdiplus::GpImage;
namespace flat = Gdiplus::DllExports;

namespace {

// The class ids GDI+ gives its built-in encoders, alike except for the first field. They have to
// match exactly: an id the layer does not know is refused with InvalidParameter, as
// RefusesWhatItCannotDo checks.
DEFINE_GUID(kBmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kPngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

// A file that cannot be opened gives an empty vector and no error, so a missing picture only shows
// up later, when it fails to decode.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Three bytes a pixel, red first, with no padding between rows. The pixels are empty if the header
// or the picture could not be decoded.
struct DecodedJpeg {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Reads the header first, because the size it gives decides how big the pixel buffer must be:
// 64x48 needs 64 * 48 * 3 = 9216 bytes.
DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
  DecodedJpeg decoded;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height, &subsampling,
                          &colourspace) == 0) {
    // The cast comes first so that the whole product is computed as size_t and not as int.
    decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    // The pitch of 0 asks for rows without padding. If the data fails after a good header, the
    // size stays set and only the empty pixels tell of the failure.
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), decoded.rgb.data(), decoded.width, 0, decoded.height, TJPF_RGB,
                      0) != 0)
      decoded.rgb.clear();
  }
  tjDestroy(handle);
  return decoded;
}

// The names in a folder, sorted, whatever they are (files, links, folders).
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test a temporary folder of its own, deleted with the fixture, so that a listing of it
// shows just what the test and its saves put there.
class SaveTest : public GdiplusTest {
 protected:
  // The caller owns the image and must hand it to GdipDisposeImage. A failed load is reported with
  // EXPECT, since ASSERT cannot be used in a function that returns a value, so the test goes on
  // after it.
  GpImage* LoadBmp(const BmpOptions& options) {
    const com::Ref<IStream> stream = StreamOver(MakeBmp(options));
    GpImage* image = nullptr;
    EXPECT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
    return image;
  }
  std::wstring FileName(const std::string& name) const { return (folder_ / name).wstring(); }

  // Must stay declared before folder_, whose initializer reads its path: members are initialized
  // in the order of their declaration.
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
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  flat::GdipDisposeImage(image);

  const DecodedJpeg decoded = DecodeJpeg(ReadFile(file));
  // The loop below computes its offsets from the size in options, so a picture of another size
  // must end the test here, before its buffer is read out of bounds.
  ASSERT_EQ(decoded.width, options.width);
  ASSERT_EQ(decoded.height, options.height);
  ASSERT_FALSE(decoded.rgb.empty());
  // The pattern runs dark to bright from top to bottom: an upside-down image is far off.
  long totalError = 0;
  int worst = 0;
  for (int y = 0; y < options.height; ++y) {
    for (int x = 0; x < options.width; ++x) {
      const Rgb expected = ExpectedAt(options, x, y);
      // Rows follow each other without padding: in a picture 64 wide, pixel (2, 1) starts at byte
      // (64 + 2) * 3 = 198.
      const std::uint8_t* got = decoded.rgb.data() + (static_cast<std::size_t>(y) * options.width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const int want = c == 0 ? expected.r : c == 1 ? expected.g : expected.b;
        const int error = std::abs(got[c] - want);
        totalError += error;
        worst = std::max(worst, error);
      }
    }
  }
  // JPEG is lossy, so the pixels need only be close. The mean catches a picture that is wrong as a
  // whole: 33x17 has 1683 channel values, whose errors must add up to less than 5049. The worst
  // error catches a few bad pixels that the mean would hide.
  EXPECT_LT(static_cast<double>(totalError) / (options.width * options.height * 3), 3.0);
  EXPECT_LT(worst, 24);
}

// 33x17 is the awkward size: its 24-bit rows take 99 bytes, which BMP pads to 100, and neither
// side is a multiple of the 8 pixels of a JPEG block.
INSTANTIATE_TEST_SUITE_P(Kinds, JpegRoundTrip,
                         ::testing::Values(BmpOptions{64, 48, 24, false}, BmpOptions{64, 48, 24, true},
                                           BmpOptions{64, 48, 32, false}, BmpOptions{64, 48, 32, true},
                                           BmpOptions{64, 48, 8, false}, BmpOptions{33, 17, 24, false}),
                         [](const auto& info) { return NameOf(info.param); });

TEST_F(SaveTest, OverwritesAnExistingFile) {
  const std::wstring file = FileName("again.jpg");
  // Far longer than a 16x16 JPEG, so if the save wrote over the start without dropping the rest,
  // the size check at the end would fail. The temporary stream closes the file at the end of this
  // statement, before the save.
  std::ofstream(folder_ / "again.jpg") << std::string(200000, 'x');
  GpImage* image = LoadBmp({16, 16, 24, false});
  ASSERT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  flat::GdipDisposeImage(image);
  const DecodedJpeg decoded = DecodeJpeg(ReadFile(file));
  EXPECT_EQ(decoded.width, 16);
  EXPECT_LT(std::filesystem::file_size(folder_ / "again.jpg"), 200000u);
}

// Both formats are lossless, so the pixels must be equal and not just close. A row of 5 pixels
// takes 15 bytes, padded to 16 in a BMP, so a mistake in the padding would shift the rows. Both
// files come from one loaded image, which a save must therefore leave usable.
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
        // The extra parentheses keep the commas inside the braces from being taken for separators
        // of the macro's arguments.
        EXPECT_EQ((Rgb{qRed(pixel), qGreen(pixel), qBlue(pixel)}), ExpectedAt(options, x, y)) << name;
      }
  }
  flat::GdipDisposeImage(image);
}

struct FailedSave {
  const char* name;
  std::string path;  // relative to the test's folder unless absolute
  // Compared after win32::ErrorFromErrno has turned it into the code that GetLastError reports.
  int expectedErrno;
  bool pathStays;  // a folder or a device under that name is left alone (never replaced)
};
// GoogleTest calls this to show the parameter; without it, it would print the struct's raw bytes.
void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.name; }

class SaveFailure : public SaveTest, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(SaveFailure, GivesWin32ErrorWithTheReason) {
  const FailedSave& failure = GetParam();
  // Made for all the cases, not just the one that saves to it, so that the listing at the end is
  // the same for each.
  std::filesystem::create_directory(folder_ / "a folder");
  const std::filesystem::path path =
      failure.path.starts_with("/") ? std::filesystem::path(failure.path) : folder_ / failure.path;
  if (failure.path.starts_with("/") && !std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";

  GpImage* image = LoadBmp({16, 16, 24, false});
  EXPECT_EQ(flat::GdipSaveImageToFile(image, path.wstring().c_str(), &kJpegEncoder, nullptr), Gdiplus::Win32Error);
  // Read straight after the save, before another call could change the last error.
  EXPECT_EQ(GetLastError(), win32::ErrorFromErrno(failure.expectedErrno));
  flat::GdipDisposeImage(image);
  std::error_code error;  // a name too long for the file system cannot even be looked at
  EXPECT_EQ(std::filesystem::exists(path, error), failure.pathStays);
  if (failure.pathStays) {
    // A save that replaced the folder or device would have left a regular file under its name,
    // which the check for existence alone would not notice.
    EXPECT_FALSE(std::filesystem::is_regular_file(path));
  }
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"a folder"}) << "no unfinished file stays";
}

// For /dev/full the expected reason is EEXIST and not ENOSPC, the error a write to that device
// gives: it is refused for being there, not for being full. The long name has 256 bytes, one more
// than common Linux file systems allow.
INSTANTIATE_TEST_SUITE_P(Reasons, SaveFailure,
                         ::testing::Values(FailedSave{"FolderMissing", "no such folder/1 - 1.jpg", ENOENT, false},
                                           FailedSave{"NameIsAFolder", "a folder", EISDIR, true},
                                           FailedSave{"NameIsADevice", "/dev/full", EEXIST, true},
                                           FailedSave{"NameTooLong", std::string(256, 'n'), ENAMETOOLONG, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that stops half way (here: the process may not write files that big) leaves no
// truncated JPEG behind that could pass for a picture.
TEST_F(SaveTest, WriteThatStopsHalfWayLeavesNoFile) {
  GpImage* image = LoadBmp({64, 64, 24, false});
  const std::wstring file = FileName("cut.jpg");
  // Going over the size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead and the save can report it.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit tight = previous;
  // Only the soft limit is lowered, so the process may raise it again without privileges. 100
  // bytes cannot hold even the headers and tables of a colour JPEG, so the write is sure to be
  // cut.
  tight.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const Gdiplus::Status status = flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, nullptr);
  // Taken before the limit and the handler are put back, as those calls could change it.
  const DWORD error = GetLastError();
  // Limit and handler belong to the whole process. They are restored before the checks below, so
  // that a failed check cannot leave later tests, or a report written to a file, under the limit.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  flat::GdipDisposeImage(image);

  EXPECT_EQ(status, Gdiplus::Win32Error);
  EXPECT_EQ(error, win32::ErrorFromErrno(EFBIG));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{}) << "neither the picture nor its unfinished file";
}

TEST_F(SaveTest, SuccessClearsTheLastError) {
  GpImage* image = LoadBmp({16, 16, 24, false});
  const std::wstring missing = FileName("missing/x.jpg");
  // Fails on purpose, to leave an error for the next save to clear. The missing folder gives
  // ENOENT, which is reported as ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(flat::GdipSaveImageToFile(image, missing.c_str(), &kJpegEncoder, nullptr), Gdiplus::Win32Error);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(flat::GdipSaveImageToFile(image, FileName("x.jpg").c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  flat::GdipDisposeImage(image);
}

TEST_F(SaveTest, RefusesWhatItCannotDo) {
  GpImage* image = LoadBmp({16, 16, 24, false});
  const std::wstring file = FileName("x.jpg");
  const CLSID unknownEncoder{0x12345678, 0, 0, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &unknownEncoder, nullptr), Gdiplus::InvalidParameter);
  // One parameter is refused with NotImplemented, so the caller learns that it has no effect. A
  // list with a count of 0 asks for nothing and saves just as a null list does.
  Gdiplus::EncoderParameters quality{1, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, &quality), Gdiplus::NotImplemented);
  Gdiplus::EncoderParameters none{0, {}};
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), &kJpegEncoder, &none), Gdiplus::Ok);
  // One argument is null in each of these three calls and the others are valid, so the status can
  // only come from that one.
  EXPECT_EQ(flat::GdipSaveImageToFile(image, nullptr, &kJpegEncoder, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipSaveImageToFile(image, file.c_str(), nullptr, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(flat::GdipSaveImageToFile(nullptr, file.c_str(), &kJpegEncoder, nullptr), Gdiplus::InvalidParameter);
  flat::GdipDisposeImage(image);
}

TEST_F(SaveTest, PngWithAlphaSavesAsJpeg) {
  QImage source(8, 8, QImage::Format_ARGB32);
  // One opaque colour all over: JPEG has no alpha channel, and at alpha 255 the expected colour
  // does not depend on how alpha is dropped. It also makes the first pixel stand for the whole
  // picture, within 4 for the loss of JPEG.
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

// A link planted under the picture's name is replaced by the picture; whatever it points at is
// left as it was.
TEST_F(SaveTest, ALinkUnderThePicturesNameIsReplacedNotWrittenThrough) {
  std::ofstream(folder_ / "target.txt") << "not to be touched";
  std::filesystem::create_symlink(folder_ / "target.txt", folder_ / "picture.jpg");
  GpImage* image = LoadBmp({16, 16, 24, false});
  ASSERT_EQ(flat::GdipSaveImageToFile(image, FileName("picture.jpg").c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  flat::GdipDisposeImage(image);

  EXPECT_EQ(ReadText(folder_ / "target.txt"), "not to be touched");
  // Looks at the name itself without following a link. The decode below does follow links, so
  // alone it would also pass if the picture had gone into the target.
  EXPECT_FALSE(std::filesystem::is_symlink(folder_ / "picture.jpg"));
  EXPECT_EQ(DecodeJpeg(ReadFile(folder_ / "picture.jpg")).width, 16);
}

// Names another user could guess for the unfinished file (this process's id, with or without a
// suffix) hold links to a file: the save writes through none of them.
TEST_F(SaveTest, LinksAtGuessableUnfinishedNamesAreNotWrittenThrough) {
  std::ofstream(folder_ / "target.txt") << "not to be touched";
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> planted = {".lentora-" + pid + ".part", ".lentora-" + pid + "-0000000000000000.part",
                                            ".lentora-" + pid + "-ffffffffffffffff.part"};
  for (const std::string& name : planted) std::filesystem::create_symlink(folder_ / "target.txt", folder_ / name);
  GpImage* image = LoadBmp({16, 16, 24, false});
  // Several saves, so that the names chosen after the first one are tried too.
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "R - " + std::to_string(n) + ".jpg";
    EXPECT_EQ(flat::GdipSaveImageToFile(image, FileName(name).c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok) << name;
  }
  flat::GdipDisposeImage(image);

  EXPECT_EQ(ReadText(folder_ / "target.txt"), "not to be touched");
  std::vector<std::string> expected = planted;
  // The planted links must still be there beside the three pictures, and any further name would be
  // an unfinished file left behind.
  expected.insert(expected.end(), {"R - 1.jpg", "R - 2.jpg", "R - 3.jpg", "target.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(folder_), expected);
}

// A process id that belonged to a process now gone.
pid_t GonePid() {
  const pid_t child = ::fork();
  // Leaves without running exit handlers or flushing the stdio buffers copied from the parent,
  // which could print the test's output twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now. Until then it would be a zombie, whose id still counts
  // as that of an existing process.
  return child;
}

// Files that a save killed half way left in the folder go before the folder's first save; those
// of a process still running, and everything that is not ours, stay.
TEST_F(SaveTest, UnfinishedFilesOfGoneProcessesAreRemovedBeforeTheFirstSave) {
  const std::string gone = std::to_string(GonePid());
  // The parent is still running and is not this process, so its file can be taken neither for a
  // leftover nor for one of this process's own.
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool link;
    bool stays;
  };
  // Removable names are ".lentora-", the id of a gone process, optionally a dash with 16 hex
  // digits, then ".part". The cases that stay each miss one condition: the process runs, the entry
  // is a link, the ending differs, the id is 0, a letter stands before the id, or the prefix is
  // absent.
  const Case cases[] = {
      {".lentora-" + gone + "-0123456789abcdef.part", false, false},
      {".lentora-" + gone + ".part", false, false},  // as earlier versions named them
      {".lentora-" + alive + "-0123456789abcdef.part", false, true},
      {".lentora-" + gone + "-fedcba9876543210.part", true, true},  // a link is not what a save leaves
      {".lentora-" + gone + ".partial", false, true},
      {".lentora-0.part", false, true},
      {".lentora-x" + gone + ".part", false, true},
      {"holiday.part", false, true},
  };
  std::ofstream(folder_ / "target.txt") << "kept";
  for (const Case& c : cases) {
    if (c.link) std::filesystem::create_symlink(folder_ / "target.txt", folder_ / c.name);
    else std::ofstream(folder_ / c.name) << "unfinished";
  }

  // This is the first save into the fixture's new folder, and so the one that must clear it.
  GpImage* image = LoadBmp({16, 16, 24, false});
  ASSERT_EQ(flat::GdipSaveImageToFile(image, FileName("R - 1.jpg").c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  flat::GdipDisposeImage(image);

  // symlink_status asks about the entry itself, so the planted link counts as present on its own
  // account and not because its target exists.
  for (const Case& c : cases)
    EXPECT_EQ(std::filesystem::symlink_status(folder_ / c.name).type() != std::filesystem::file_type::not_found,
              c.stays)
        << c.name;
  // The target must survive as well: nothing may be written or emptied through the link.
  EXPECT_EQ(ReadText(folder_ / "target.txt"), "kept");
}

// The picture took its name, but the folder's flush failed: the save says Ok, as the picture is
// complete under its name, and leaves the reason in the last error.
TEST_F(SaveTest, FailedFolderFlushLeavesTheCompletePictureAndItsReason) {
  GpImage* image = LoadBmp({16, 16, 24, false});
  // Makes the flush of the coming save fail, so it has to be set before that save.
  gdiplus::testing::FailNextFolderFlush(EIO);
  ASSERT_EQ(flat::GdipSaveImageToFile(image, FileName("R - 1.jpg").c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
  // Ok with an error set, unlike the plain success in SuccessClearsTheLastError: a caller who
  // needs to know that the flush worked has to read the last error even after Ok.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  flat::GdipDisposeImage(image);

  EXPECT_EQ(DecodeJpeg(ReadFile(folder_ / "R - 1.jpg")).width, 16);
  // Just the picture: its unfinished name is gone, and the failed flush has not made the save take
  // the picture back.
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"R - 1.jpg"});
}

}  // namespace
