// A reader of a JPEG file's segments and of its Exif block, written from the standards (JPEG,
// ITU T.81 annex B; TIFF 6.0; Exif 2.32) rather than from our writer: either byte order, values
// in the entry or at an offset, every offset checked against the block, tags in ascending order
// and IFDs and outside values at even offsets as TIFF requires. A block that breaks a rule throws
// std::runtime_error saying which.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace exif_reader {

enum FieldType : std::uint16_t {
  kByte = 1,
  kAscii,
  kShort,
  kLong,
  kRational,
  kSByte,
  kUndefined,
  kSShort,
  kSLong,
  kSRational,
};

inline std::size_t SizeOf(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined: return 1;
    case kShort:
    case kSShort: return 2;
    case kLong:
    case kSLong: return 4;
    case kRational:
    case kSRational: return 8;
    default: throw std::runtime_error("unknown field type " + std::to_string(type));
  }
}

// Reads numbers in the block's byte order, never past its end.
class TiffView {
 public:
  TiffView(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return static_cast<std::uint16_t>(bigEndian_ ? bytes_[at] << 8 | bytes_[at + 1] : bytes_[at + 1] << 8 | bytes_[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t first = U16(at), second = U16(at + 2);
    return bigEndian_ ? first << 16 | second : second << 16 | first;
  }
  std::span<const std::uint8_t> Bytes(std::size_t at, std::size_t count) const {
    Need(at, count);
    return bytes_.subspan(at, count);
  }
  bool BigEndian() const { return bigEndian_; }

 private:
  void Need(std::size_t at, std::size_t count) const {
    if (at > bytes_.size() || count > bytes_.size() - at) throw std::runtime_error("an offset points past the block");
  }
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

struct Entry {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;  // count values of the type, in the block's byte order
  bool bigEndian = false;

  std::uint32_t Number(std::size_t index = 0) const {
    const TiffView view(value, bigEndian);
    if (type == kShort) return view.U16(index * 2);
    if (type == kLong) return view.U32(index * 4);
    throw std::runtime_error("not a SHORT or LONG field");
  }

  // The value as a test states it: ASCII up to its terminating NUL (which must be its last
  // byte), numbers in decimal, a rational as "n/d", undefined bytes as they are.
  std::string Text() const {
    switch (type) {
      case kAscii:
        if (value.empty() || value.back() != 0) throw std::runtime_error("ASCII value without its NUL");
        return std::string(value.begin(), value.end() - 1);
      case kShort:
      case kLong: return std::to_string(Number());
      case kRational: {
        const TiffView view(value, bigEndian);
        return std::to_string(view.U32(0)) + "/" + std::to_string(view.U32(4));
      }
      default: return std::string(value.begin(), value.end());
    }
  }
};

using Ifd = std::map<std::uint16_t, Entry>;

struct ExifBlock {
  std::vector<std::uint8_t> markers;  // the file's markers from SOI up to SOS
  std::size_t segmentOffset = 0;      // the APP1 segment, from its marker on
  std::size_t segmentSize = 0;
  bool bigEndian = false;
  Ifd ifd0, exif;
  std::uint32_t afterIfd0 = 0;  // the next IFD (a thumbnail's), 0 for none
};

constexpr std::uint16_t kExifIfdPointer = 0x8769;

// Reads the IFD at the offset into `ifd`; answers the next IFD's offset.
inline std::uint32_t ReadIfd(const TiffView& tiff, std::uint32_t offset, Ifd& ifd) {
  if (offset % 2 != 0) throw std::runtime_error("IFD at an odd offset");
  const std::uint16_t count = tiff.U16(offset);
  int previousTag = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = offset + 2 + 12 * i;
    const std::uint16_t tag = tiff.U16(at);
    if (tag <= previousTag) throw std::runtime_error("tags out of ascending order at " + std::to_string(tag));
    previousTag = tag;
    Entry entry{tiff.U16(at + 2), tiff.U32(at + 4), {}, tiff.BigEndian()};
    const std::size_t size = SizeOf(entry.type) * entry.count;
    std::span<const std::uint8_t> value;
    if (size <= 4) {
      value = tiff.Bytes(at + 8, size);
    } else {
      const std::uint32_t valueOffset = tiff.U32(at + 8);
      if (valueOffset % 2 != 0) throw std::runtime_error("value at an odd offset for tag " + std::to_string(tag));
      value = tiff.Bytes(valueOffset, size);
    }
    entry.value.assign(value.begin(), value.end());
    ifd.emplace(tag, std::move(entry));
  }
  return tiff.U32(offset + 2 + 12 * count);
}

inline void ReadTiff(std::span<const std::uint8_t> bytes, ExifBlock& block) {
  if (bytes.size() < 8) throw std::runtime_error("no TIFF header");
  if (bytes[0] == 'M' && bytes[1] == 'M') block.bigEndian = true;
  else if (!(bytes[0] == 'I' && bytes[1] == 'I')) throw std::runtime_error("no byte order in the TIFF header");
  const TiffView tiff(bytes, block.bigEndian);
  if (tiff.U16(2) != 42) throw std::runtime_error("the TIFF header does not say 42");
  block.afterIfd0 = ReadIfd(tiff, tiff.U32(4), block.ifd0);
  const auto pointer = block.ifd0.find(kExifIfdPointer);
  if (pointer == block.ifd0.end()) throw std::runtime_error("IFD0 has no Exif IFD pointer");
  if (pointer->second.type != kLong || pointer->second.count != 1)
    throw std::runtime_error("Exif IFD pointer not one LONG");
  if (ReadIfd(tiff, pointer->second.Number(), block.exif) != 0) throw std::runtime_error("Exif IFD has a next IFD");
}

// The segments up to the start of scan; the Exif block is the APP1 segment that starts "Exif\0\0".
inline ExifBlock ReadExif(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8) throw std::runtime_error("no start of image");
  ExifBlock block;
  block.markers.push_back(0xd8);
  bool found = false;
  for (std::size_t at = 2;;) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xff) throw std::runtime_error("a segment does not start with a marker");
    const std::uint8_t marker = jpeg[at + 1];
    block.markers.push_back(marker);
    if (marker == 0xda) break;
    const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) throw std::runtime_error("a segment runs past the file");
    const std::span<const std::uint8_t> payload = jpeg.subspan(at + 4, length - 2);
    static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xe1 && payload.size() >= 6 && std::equal(payload.begin(), payload.begin() + 6, kExifHeader)) {
      if (found) throw std::runtime_error("two Exif segments");
      found = true;
      block.segmentOffset = at;
      block.segmentSize = 2 + length;
      ReadTiff(payload.subspan(6), block);
    }
    at += 2 + length;
  }
  if (!found) throw std::runtime_error("no Exif segment");
  return block;
}

}  // namespace exif_reader
