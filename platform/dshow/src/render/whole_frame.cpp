#include "render/whole_frame.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace dshow {
namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

// Markers that stand alone, without a length: TEM and the restart markers.
bool StandsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Where the entropy-coded data of the first scan begins: the header segments are stepped over by
// their lengths, so this reads a few dozen bytes whatever the picture's size.
std::optional<std::size_t> ScanStart(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != kMarkerPrefix || b[1] != kStartOfImage) return std::nullopt;
  std::size_t at = 2;
  while (at < b.size() && b[at] == kMarkerPrefix) {
    while (at < b.size() && b[at] == kMarkerPrefix) ++at;  // fill bytes may precede a marker
    if (at >= b.size()) break;
    const std::uint8_t marker = b[at++];
    if (StandsAlone(marker)) continue;
    if (marker == 0x00 || marker == kEndOfImage || at + 2 > b.size()) break;
    const std::size_t length = std::size_t{b[at]} << 8 | b[at + 1];
    if (length < 2 || at + length > b.size()) break;
    at += length;
    if (marker == kStartOfScan) return at;
  }
  return std::nullopt;
}

// Where the bytes end once zero padding is left off. Some cameras fill the rest of a buffer sized
// for the largest picture, so the padding is stepped over eight bytes at a time.
std::size_t EndBeforePadding(std::span<const std::uint8_t> b, std::size_t from) {
  std::size_t end = b.size();
  std::uint64_t word = 0;
  while (end - from >= sizeof word) {
    std::memcpy(&word, b.data() + end - sizeof word, sizeof word);
    if (word != 0) break;
    end -= sizeof word;
  }
  while (end > from && b[end - 1] == 0) --end;
  return end;
}

bool IsWholeJpeg(std::span<const std::uint8_t> bytes) {
  const auto scan = ScanStart(bytes);
  if (!scan) return false;
  const std::size_t end = EndBeforePadding(bytes, *scan);
  // Inside the scan a 0xFF byte is always followed by 0 or a restart marker, so the end-of-image
  // marker there is the real end.
  return end >= *scan + 2 && bytes[end - 2] == kMarkerPrefix && bytes[end - 1] == kEndOfImage;
}

}  // namespace

bool IsWholeFrame(const MediaFrame& frame) {
  return frame.layout.format != PixelFormat::MJPEG || IsWholeJpeg(frame.bytes);
}

}  // namespace dshow
