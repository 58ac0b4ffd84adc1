// An Exif block is a little TIFF file inside the JPEG's APP1 segment: a header giving the byte
// order, IFD0 (the image's own fields, with a pointer to the Exif IFD) and the Exif IFD (the
// picture-taking fields). Each IFD lists its entries in ascending tag order; a value longer than
// four bytes sits after the IFD, at an even offset, and the entry holds that offset.
#include "exif_block.h"

#include <gdiplus_test_hooks.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace gdiplus {
namespace {

using Clock = std::chrono::system_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kSoftware = "Lentora " LENTORA_VERSION;
// 2.32 rather than an older version: the offset tags came with 2.31.
constexpr std::string_view kExifVersion = "0232";
constexpr std::string_view kFlashpixVersion = "0100";
// Y, Cb, Cr: what the JPEG's three components are.
constexpr std::string_view kComponentsYCbCr{"\1\2\3\0", 4};

// The standard's way of saying "unknown" keeps the shape of the value, in blanks.
constexpr std::string_view kUnknownDateTime = "    :  :     :  :  ";
constexpr std::string_view kUnknownOffset = "   :  ";

enum Tag : std::uint16_t {
  kOrientation = 0x0112,
  kXResolution = 0x011a,
  kYResolution = 0x011b,
  kResolutionUnit = 0x0128,
  kSoftwareTag = 0x0131,
  kDateTime = 0x0132,
  kYCbCrPositioning = 0x0213,
  kExifIfdPointer = 0x8769,
  kExifVersionTag = 0x9000,
  kDateTimeOriginal = 0x9003,
  kDateTimeDigitized = 0x9004,
  kOffsetTime = 0x9010,
  kOffsetTimeOriginal = 0x9011,
  kOffsetTimeDigitized = 0x9012,
  kComponentsConfiguration = 0x9101,
  kSubSecTime = 0x9290,
  kSubSecTimeOriginal = 0x9291,
  kSubSecTimeDigitized = 0x9292,
  kFlashpixVersionTag = 0xa000,
  kColorSpace = 0xa001,
  kPixelXDimension = 0xa002,
  kPixelYDimension = 0xa003,
};

enum FieldType : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

constexpr std::uint16_t kTopLeft = 1;       // Orientation: rows top to bottom, columns left to right
constexpr std::uint16_t kUnitInches = 2;    // ResolutionUnit
constexpr std::uint32_t kDotsPerInch = 72;  // the customary resolution of a picture that has no print size
constexpr std::uint16_t kCentred = 1;       // YCbCrPositioning: TurboJPEG's chroma samples lie between the pixels
constexpr std::uint16_t kSrgb = 1;          // ColorSpace

struct Field {
  Tag tag;
  FieldType type;
  std::uint32_t count;
  Bytes value;  // big-endian, as the block's header says
};

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value >> 16);
  Put16(out, value & 0xffff);
}

Field Ascii(Tag tag, std::string_view text) {
  Bytes value(text.begin(), text.end());
  value.push_back(0);
  const auto count = static_cast<std::uint32_t>(value.size());
  return {tag, kAscii, count, std::move(value)};
}

Field Undefined(Tag tag, std::string_view bytes) {
  return {tag, kUndefined, static_cast<std::uint32_t>(bytes.size()), Bytes(bytes.begin(), bytes.end())};
}

Field Short(Tag tag, std::uint16_t number) {
  Bytes value;
  Put16(value, number);
  return {tag, kShort, 1, std::move(value)};
}

Field Long(Tag tag, std::uint32_t number) {
  Bytes value;
  Put32(value, number);
  return {tag, kLong, 1, std::move(value)};
}

Field Rational(Tag tag, std::uint32_t numerator, std::uint32_t denominator) {
  Bytes value;
  Put32(value, numerator);
  Put32(value, denominator);
  return {tag, kRational, 1, std::move(value)};
}

// The count, the entries, the next IFD's offset, then the values that do not fit an entry.
std::size_t IfdSize(const std::vector<Field>& fields) {
  std::size_t size = 2 + 12 * fields.size() + 4;
  for (const Field& field : fields)
    if (field.value.size() > 4) size += field.value.size() + field.value.size() % 2;
  return size;
}

// Appends the IFD to the TIFF data, whose first byte is the header's; the IFD starts at an even
// offset and is the last of its chain (there is no thumbnail).
void PutIfd(Bytes& tiff, const std::vector<Field>& fields) {
  const std::size_t outsideAt = tiff.size() + 2 + 12 * fields.size() + 4;
  Bytes outside;
  Put16(tiff, static_cast<std::uint32_t>(fields.size()));
  for (const Field& field : fields) {
    Put16(tiff, field.tag);
    Put16(tiff, field.type);
    Put32(tiff, field.count);
    if (field.value.size() <= 4) {
      tiff.insert(tiff.end(), field.value.begin(), field.value.end());
      tiff.insert(tiff.end(), 4 - field.value.size(), 0);
    } else {
      Put32(tiff, static_cast<std::uint32_t>(outsideAt + outside.size()));
      outside.insert(outside.end(), field.value.begin(), field.value.end());
      if (outside.size() % 2 != 0) outside.push_back(0);
    }
  }
  Put32(tiff, 0);
  tiff.insert(tiff.end(), outside.begin(), outside.end());
}

// The save's time as the Exif fields write it: "2026:12:18 09:41:07", "+01:00", "042".
struct Stamp {
  std::string dateTime{kUnknownDateTime};
  std::string offset{kUnknownOffset};
  std::string milliseconds;
};

Stamp StampOf(Clock::time_point saved) {
  Stamp stamp;
  const auto second = std::chrono::floor<std::chrono::seconds>(saved);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(saved - second).count();
  char text[32];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(milliseconds));
  stamp.milliseconds = text;

  const std::time_t whole = Clock::to_time_t(second);
  std::tm local{};
  if (!::localtime_r(&whole, &local)) return stamp;
  // Numeric conversions only, which read the same under every locale. A year past 9999 does not
  // fit the field: it stays unknown rather than growing.
  if (std::strftime(text, kUnknownDateTime.size() + 1, "%Y:%m:%d %H:%M:%S", &local) == kUnknownDateTime.size())
    stamp.dateTime = text;
  const long offsetMinutes = local.tm_gmtoff / 60;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60,
                std::labs(offsetMinutes) % 60);
  stamp.offset = text;
  return stamp;
}

std::vector<Field> ExifIfd(const Stamp& stamp, int width, int height) {
  return {
      Undefined(kExifVersionTag, kExifVersion),
      Ascii(kDateTimeOriginal, stamp.dateTime),
      Ascii(kDateTimeDigitized, stamp.dateTime),
      Ascii(kOffsetTime, stamp.offset),
      Ascii(kOffsetTimeOriginal, stamp.offset),
      Ascii(kOffsetTimeDigitized, stamp.offset),
      Undefined(kComponentsConfiguration, kComponentsYCbCr),
      Ascii(kSubSecTime, stamp.milliseconds),
      Ascii(kSubSecTimeOriginal, stamp.milliseconds),
      Ascii(kSubSecTimeDigitized, stamp.milliseconds),
      Undefined(kFlashpixVersionTag, kFlashpixVersion),
      Short(kColorSpace, kSrgb),
      Long(kPixelXDimension, static_cast<std::uint32_t>(width)),
      Long(kPixelYDimension, static_cast<std::uint32_t>(height)),
  };
}

// The Exif IFD follows IFD0, which the TIFF header places right after itself.
std::vector<Field> Ifd0(const Stamp& stamp) {
  std::vector<Field> fields = {
      Short(kOrientation, kTopLeft),           Rational(kXResolution, kDotsPerInch, 1),
      Rational(kYResolution, kDotsPerInch, 1), Short(kResolutionUnit, kUnitInches),
      Ascii(kSoftwareTag, kSoftware),          Ascii(kDateTime, stamp.dateTime),
      Short(kYCbCrPositioning, kCentred),      Long(kExifIfdPointer, 0),
  };
  fields.back() = Long(kExifIfdPointer, static_cast<std::uint32_t>(8 + IfdSize(fields)));
  return fields;
}

std::mutex g_clockMutex;
std::function<Clock::time_point()> g_testClock;

}  // namespace

namespace testing {

void SetSaveClock(std::function<std::chrono::system_clock::time_point()> clock) {
  std::lock_guard lock(g_clockMutex);
  g_testClock = std::move(clock);
}

}  // namespace testing

Clock::time_point SaveTime() {
  std::lock_guard lock(g_clockMutex);
  return g_testClock ? g_testClock() : Clock::now();
}

std::vector<std::uint8_t> ExifSegment(Clock::time_point saved, int width, int height) {
  const Stamp stamp = StampOf(saved);
  Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  PutIfd(tiff, Ifd0(stamp));
  PutIfd(tiff, ExifIfd(stamp, width, height));

  constexpr std::string_view kExifHeader{"Exif\0\0", 6};
  Bytes segment = {0xff, 0xe1};
  Put16(segment, static_cast<std::uint32_t>(2 + kExifHeader.size() + tiff.size()));
  segment.insert(segment.end(), kExifHeader.begin(), kExifHeader.end());
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

}  // namespace gdiplus
