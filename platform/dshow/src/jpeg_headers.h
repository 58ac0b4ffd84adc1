// The marker segments of a JPEG picture up to its first scan, read by the whole-frame check of the
// renderers and by the test camera's imitation of what webcams do to their MJPEG frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dshow::jpeg {

inline constexpr std::uint8_t kMarkerPrefix = 0xFF;
inline constexpr std::uint8_t kStartOfImage = 0xD8;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfScan = 0xDA;
inline constexpr std::uint8_t kHuffmanTable = 0xC4;

// Markers that stand alone, without a length: TEM and the restart markers.
constexpr bool StandsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Calls `segment(marker, start, end)` for each segment with a length, from its first fill byte to
// its end, the start-of-scan segment last. Gives where the entropy-coded data of the first scan
// begins; nullopt when the headers do not lead there. Segments are stepped over by their lengths,
// so this reads a few dozen bytes whatever the picture's size.
template <class Segment>
std::optional<std::size_t> WalkHeaders(std::span<const std::uint8_t> b, Segment segment) {
  if (b.size() < 2 || b[0] != kMarkerPrefix || b[1] != kStartOfImage) return std::nullopt;
  std::size_t at = 2;
  while (at < b.size() && b[at] == kMarkerPrefix) {
    const std::size_t start = at;
    while (at < b.size() && b[at] == kMarkerPrefix) ++at;  // fill bytes may precede a marker
    if (at >= b.size()) break;
    const std::uint8_t marker = b[at++];
    if (StandsAlone(marker)) continue;
    if (marker == 0x00 || marker == kEndOfImage || at + 2 > b.size()) break;
    const std::size_t length = std::size_t{b[at]} << 8 | b[at + 1];
    if (length < 2 || at + length > b.size()) break;
    at += length;
    segment(marker, start, at);
    if (marker == kStartOfScan) return at;
  }
  return std::nullopt;
}

inline std::optional<std::size_t> ScanStart(std::span<const std::uint8_t> bytes) {
  return WalkHeaders(bytes, [](std::uint8_t, std::size_t, std::size_t) {});
}

}  // namespace dshow::jpeg
