// The Exif block of saved JPEG files, read back by a reader written from the standards: its
// fields and their types, the save's local time with its offset and milliseconds, the order of a
// series, the picture itself left exactly as TurboJPEG makes it, and a file that jpeginfo and
// exiftool find sound.
#include "exif_reader.h"
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>
#include <gdiplus_test_hooks.h>

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace test_images;
using namespace std::chrono_literals;
using exif_reader::ExifBlock;
using Gdiplus::GpImage;
namespace flat = Gdiplus::DllExports;
namespace chrono = std::chrono;

namespace {

DEFINE_GUID(kJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

using Clock = chrono::system_clock;
using Bytes = std::vector<std::uint8_t>;

// A POSIX TZ rule needs no time zone database on the machine.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

constexpr Clock::time_point Utc(chrono::year_month_day day, Clock::duration sinceMidnight) {
  return chrono::sys_days{day} + sinceMidnight;
}

constexpr chrono::milliseconds At(int hours, int minutes, int seconds, int milliseconds = 0) {
  return chrono::hours{hours} + chrono::minutes{minutes} + chrono::seconds{seconds} +
         chrono::milliseconds{milliseconds};
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The output and exit status of a shell command.
struct CommandResult {
  std::string output;
  int status = -1;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe)) run.output += chunk;
  run.status = ::pclose(pipe);
  return run;
}

bool Installed(const std::string& tool) { return RunCommand("command -v " + tool).status == 0; }

class ExifTest : public GdiplusTest {
 protected:
  void SetUp() override {
    GdiplusTest::SetUp();
    if (const char* zone = std::getenv("TZ")) previousZone_ = zone;
  }

  void TearDown() override {
    gdiplus::testing::SetSaveClock({});
    if (previousZone_) ::setenv("TZ", previousZone_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    GdiplusTest::TearDown();
  }

  // The program never changes its zone while it runs; a test that does must say so to the C library.
  void UseTimeZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

  // Each save takes the next of these times.
  void UseClock(std::vector<Clock::time_point> times) {
    gdiplus::testing::SetSaveClock(
        [times = std::move(times), next = std::size_t{0}]() mutable { return times.at(next++); });
  }

  // Saves the BMP image as a JPEG file of the test's folder; its path.
  std::filesystem::path Save(const BmpOptions& options, const std::string& name = "picture.jpg") {
    const com::Ref<IStream> stream = StreamOver(MakeBmp(options));
    GpImage* image = nullptr;
    EXPECT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
    const std::filesystem::path path = folder_ / name;
    EXPECT_EQ(flat::GdipSaveImageToFile(image, path.wstring().c_str(), &kJpegEncoder, nullptr), Gdiplus::Ok);
    flat::GdipDisposeImage(image);
    return path;
  }

  ExifBlock SaveAndRead(const BmpOptions& options, const std::string& name = "picture.jpg") {
    const Bytes file = ReadFile(Save(options, name));
    try {
      return exif_reader::ReadExif(file);
    } catch (const std::runtime_error& error) {
      ADD_FAILURE() << name << ": " << error.what();
      return {};
    }
  }

  QTemporaryDir temporary_;
  std::filesystem::path folder_{temporary_.path().toStdString()};

 private:
  std::optional<std::string> previousZone_;
};

std::string TextOf(const exif_reader::Ifd& ifd, std::uint16_t tag) {
  const auto entry = ifd.find(tag);
  return entry == ifd.end() ? "(missing)" : entry->second.Text();
}

// The instant a block's DateTimeOriginal, OffsetTimeOriginal and SubSecTimeOriginal name.
std::optional<Clock::time_point> InstantOf(const ExifBlock& block) {
  int year, month, day, hour, minute, second, offsetHours, offsetMinutes, milliseconds;
  char sign;
  if (std::sscanf(TextOf(block.exif, 0x9003).c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) != 6 ||
      std::sscanf(TextOf(block.exif, 0x9011).c_str(), "%c%2d:%2d", &sign, &offsetHours, &offsetMinutes) != 3 ||
      std::sscanf(TextOf(block.exif, 0x9291).c_str(), "%3d", &milliseconds) != 1)
    return std::nullopt;
  const chrono::minutes offset = (sign == '-' ? -1 : 1) * (chrono::hours{offsetHours} + chrono::minutes{offsetMinutes});
  return Utc(chrono::year{year} / month / day, At(hour, minute, second, milliseconds)) - offset;
}

// One field as the standard lets a reader find it: where, its type(s), its count and its value.
enum class Where { Ifd0, ExifIfd };
struct ExpectedField {
  const char* name;
  Where where;
  std::uint16_t tag;
  std::vector<std::uint16_t> types;  // the standard allows SHORT or LONG for the dimensions
  std::uint32_t count;
  std::string value;  // as Entry::Text gives it; empty: any (an offset)
};

using exif_reader::kAscii, exif_reader::kLong, exif_reader::kRational, exif_reader::kShort, exif_reader::kUndefined;

// A 33x17 picture saved at 09:41:07.042 in Berlin in December.
const ExpectedField kFields[] = {
    {"Orientation", Where::Ifd0, 0x0112, {kShort}, 1, "1"},
    {"XResolution", Where::Ifd0, 0x011a, {kRational}, 1, "72/1"},
    {"YResolution", Where::Ifd0, 0x011b, {kRational}, 1, "72/1"},
    {"ResolutionUnit", Where::Ifd0, 0x0128, {kShort}, 1, "2"},
    {"Software", Where::Ifd0, 0x0131, {kAscii}, 12, "Lentora 1.0"},
    {"ModifyDate", Where::Ifd0, 0x0132, {kAscii}, 20, "2026:12:18 09:41:07"},
    {"YCbCrPositioning", Where::Ifd0, 0x0213, {kShort}, 1, "1"},
    {"ExifOffset", Where::Ifd0, 0x8769, {kLong}, 1, ""},
    {"ExifVersion", Where::ExifIfd, 0x9000, {kUndefined}, 4, "0232"},
    {"DateTimeOriginal", Where::ExifIfd, 0x9003, {kAscii}, 20, "2026:12:18 09:41:07"},
    {"CreateDate", Where::ExifIfd, 0x9004, {kAscii}, 20, "2026:12:18 09:41:07"},
    {"OffsetTime", Where::ExifIfd, 0x9010, {kAscii}, 7, "+01:00"},
    {"OffsetTimeOriginal", Where::ExifIfd, 0x9011, {kAscii}, 7, "+01:00"},
    {"OffsetTimeDigitized", Where::ExifIfd, 0x9012, {kAscii}, 7, "+01:00"},
    {"ComponentsConfiguration", Where::ExifIfd, 0x9101, {kUndefined}, 4, std::string("\1\2\3\0", 4)},
    {"SubSecTime", Where::ExifIfd, 0x9290, {kAscii}, 4, "042"},
    {"SubSecTimeOriginal", Where::ExifIfd, 0x9291, {kAscii}, 4, "042"},
    {"SubSecTimeDigitized", Where::ExifIfd, 0x9292, {kAscii}, 4, "042"},
    {"FlashpixVersion", Where::ExifIfd, 0xa000, {kUndefined}, 4, "0100"},
    {"ColorSpace", Where::ExifIfd, 0xa001, {kShort}, 1, "1"},
    {"ExifImageWidth", Where::ExifIfd, 0xa002, {kShort, kLong}, 1, "33"},
    {"ExifImageHeight", Where::ExifIfd, 0xa003, {kShort, kLong}, 1, "17"},
};

TEST_F(ExifTest, EachFieldHasItsTypeCountAndValueAndNoOtherIsThere) {
  UseTimeZone(kBerlin);
  UseClock({Utc(2026y / 12 / 18, At(8, 41, 7, 42))});
  const ExifBlock block = SaveAndRead({33, 17, 24, false});

  std::size_t inIfd0 = 0, inExifIfd = 0;
  for (const ExpectedField& expected : kFields) {
    SCOPED_TRACE(expected.name);
    const exif_reader::Ifd& ifd = expected.where == Where::Ifd0 ? block.ifd0 : block.exif;
    ++(expected.where == Where::Ifd0 ? inIfd0 : inExifIfd);
    const auto found = ifd.find(expected.tag);
    ASSERT_NE(found, ifd.end());
    const exif_reader::Entry& entry = found->second;
    EXPECT_THAT(expected.types, ::testing::Contains(entry.type));
    EXPECT_EQ(entry.count, expected.count);
    if (!expected.value.empty()) {
      EXPECT_EQ(entry.Text(), expected.value);
    }
  }
  EXPECT_EQ(block.ifd0.size(), inIfd0);
  EXPECT_EQ(block.exif.size(), inExifIfd);
  EXPECT_EQ(block.afterIfd0, 0u) << "no thumbnail IFD";
}

// The segment comes after the JFIF segment, which must follow the start of image at once, and
// before the tables and the frame.
TEST_F(ExifTest, SegmentFollowsTheJfifSegment) {
  const ExifBlock block = SaveAndRead({16, 16, 24, false});
  ASSERT_GE(block.markers.size(), 4u);
  EXPECT_EQ(block.markers[0], 0xd8);
  EXPECT_EQ(block.markers[1], 0xe0);
  EXPECT_EQ(block.markers[2], 0xe1);
  EXPECT_EQ(std::count(block.markers.begin(), block.markers.end(), 0xe1), 1);
  EXPECT_EQ(block.segmentOffset, 20u) << "SOI and the 18 bytes of a JFIF segment without thumbnail";
}

struct LocalStamp {
  const char* name;
  const char* zone;
  Clock::time_point saved;
  const char* dateTime;
  const char* offset;
  const char* milliseconds;
};
void PrintTo(const LocalStamp& c, std::ostream* os) { *os << c.name; }

class ExifStamp : public ExifTest, public ::testing::WithParamInterface<LocalStamp> {};

// Every date field, every offset field and every sub-second field says the same.
TEST_P(ExifStamp, IsTheLocalTimeWithItsOffset) {
  const LocalStamp& stamp = GetParam();
  UseTimeZone(stamp.zone);
  UseClock({stamp.saved});
  const ExifBlock block = SaveAndRead({16, 16, 24, false});
  EXPECT_EQ(TextOf(block.ifd0, 0x0132), stamp.dateTime);
  for (std::uint16_t tag : {0x9003, 0x9004}) EXPECT_EQ(TextOf(block.exif, tag), stamp.dateTime) << tag;
  for (std::uint16_t tag : {0x9010, 0x9011, 0x9012}) EXPECT_EQ(TextOf(block.exif, tag), stamp.offset) << tag;
  for (std::uint16_t tag : {0x9290, 0x9291, 0x9292}) EXPECT_EQ(TextOf(block.exif, tag), stamp.milliseconds) << tag;
  EXPECT_EQ(InstantOf(block), chrono::floor<chrono::milliseconds>(stamp.saved));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ExifStamp,
    ::testing::Values(LocalStamp{"BerlinInWinter", kBerlin, Utc(2026y / 12 / 18, At(8, 41, 7, 42)),
                                 "2026:12:18 09:41:07", "+01:00", "042"},
                      LocalStamp{"BerlinInSummer", kBerlin, Utc(2026y / 7 / 1, At(10, 0, 0, 500)),
                                 "2026:07:01 12:00:00", "+02:00", "500"},
                      LocalStamp{"NewfoundlandTheEveningBefore", "NST3:30NDT,M3.2.0,M11.1.0",
                                 Utc(2027y / 1 / 1, At(3, 0, 0, 7)), "2026:12:31 23:30:00", "-03:30", "007"},
                      LocalStamp{"IndiaTheNextMorning", "IST-5:30", Utc(2026y / 12 / 31, At(18, 30, 0, 999)),
                                 "2027:01:01 00:00:00", "+05:30", "999"},
                      // A clock between milliseconds writes the millisecond it is in, never the next one.
                      LocalStamp{"UtcAtTheEndOfASecond", "UTC0", Utc(2026y / 2 / 28, At(23, 59, 59) + 999900us),
                                 "2026:02:28 23:59:59", "+00:00", "999"}),
    [](const auto& info) { return std::string(info.param.name); });

// Photo managers sort a series by date and sub-second; saves within one second, and across
// the second's end, keep the order in which they were taken.
TEST_F(ExifTest, SeriesSortsInTheOrderItWasSaved) {
  UseTimeZone(kBerlin);
  const Clock::time_point second = Utc(2026y / 12 / 18, At(8, 41, 7));
  std::vector<Clock::time_point> times;
  for (auto step : {8ms, 9ms, 10ms, 99ms, 100ms, 999ms, 1000ms, 1001ms}) times.push_back(second + step);
  UseClock(times);

  std::vector<std::string> keys;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const ExifBlock block = SaveAndRead({16, 16, 24, false}, "shot " + std::to_string(i) + ".jpg");
    keys.push_back(TextOf(block.exif, 0x9003) + "." + TextOf(block.exif, 0x9291));
  }
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << "picture " << i;
}

// Without a test's clock, each picture is dated within its own save, never later or earlier.
TEST_F(ExifTest, DatedByTheSystemClockDuringTheSave) {
  for (int i = 0; i < 3; ++i) {
    const auto before = chrono::floor<chrono::milliseconds>(Clock::now());
    const ExifBlock block = SaveAndRead({16, 16, 24, false}, "now " + std::to_string(i) + ".jpg");
    const auto after = Clock::now();
    const std::optional<Clock::time_point> dated = InstantOf(block);
    ASSERT_TRUE(dated.has_value());
    EXPECT_GE(*dated, before);
    EXPECT_LE(*dated, after);
  }
}

// The file is TurboJPEG's own output at the same quality and sampling with the Exif segment put
// in: take the segment out and not one byte differs.
Bytes TurboJpegAlone(const std::vector<Rgb>& pixels, int width, int height) {
  Bytes rgb;
  for (const Rgb& pixel : pixels)
    for (int channel : {pixel.r, pixel.g, pixel.b}) rgb.push_back(static_cast<std::uint8_t>(channel));
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  Bytes bytes;
  if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0)
    bytes.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

class ExifPicture : public ExifTest, public ::testing::WithParamInterface<BmpOptions> {};

TEST_P(ExifPicture, IsWhatTurboJpegMakesWithTheSegmentTakenOut) {
  const BmpOptions& options = GetParam();
  Bytes file = ReadFile(Save(options));
  const ExifBlock block = exif_reader::ReadExif(file);
  file.erase(file.begin() + static_cast<std::ptrdiff_t>(block.segmentOffset),
             file.begin() + static_cast<std::ptrdiff_t>(block.segmentOffset + block.segmentSize));
  const Bytes alone = TurboJpegAlone(ExpectedPixels(options), options.width, options.height);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(file.size(), alone.size());
  EXPECT_TRUE(file == alone) << "the picture differs from TurboJPEG's";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExifPicture,
                         ::testing::Values(BmpOptions{64, 48, 24, false}, BmpOptions{33, 17, 32, true},
                                           BmpOptions{64, 48, 8, false}),
                         [](const auto& info) { return NameOf(info.param); });

// Programs we did not write read the file: jpeginfo checks the whole JPEG stream, exiftool's
// validation the Exif block against the standard (required fields, types, offsets).
TEST_F(ExifTest, JpeginfoFindsTheFileSound) {
  if (!Installed("jpeginfo")) GTEST_SKIP() << "jpeginfo is not installed (scripts/install-deps tests)";
  const std::filesystem::path file = Save({64, 48, 24, false});
  const CommandResult run = RunCommand("jpeginfo -c '" + file.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  // "<file>  64 x 48 24bit N JFIF,Exif  1448 OK": the segments it found, and its verdict last.
  EXPECT_THAT(run.output, ::testing::HasSubstr(" JFIF,Exif "));
  EXPECT_THAT(run.output, ::testing::HasSubstr(" OK "));
}

TEST_F(ExifTest, ExiftoolValidatesTheBlock) {
  if (!Installed("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/install-deps tests)";
  UseTimeZone(kBerlin);
  UseClock({Utc(2026y / 12 / 18, At(8, 41, 7, 42))});
  const std::filesystem::path file = Save({64, 48, 24, false});
  const CommandResult run =
      RunCommand("exiftool -s -s -s -validate -warning -error -SubSecDateTimeOriginal '" + file.string() + "'");
  EXPECT_EQ(run.output, "OK\n2026:12:18 09:41:07.042+01:00\n");
}

}  // namespace
