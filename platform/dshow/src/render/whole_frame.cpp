#include "render/whole_frame.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "jpeg_headers.h"

namespace dshow {
namespace {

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
  const auto scan = jpeg::ScanStart(bytes);
  if (!scan) return false;
  const std::size_t end = EndBeforePadding(bytes, *scan);
  // Inside the scan a 0xFF byte is always followed by 0 or a restart marker, so the end-of-image
  // marker there is the real end.
  return end >= *scan + 2 && bytes[end - 2] == jpeg::kMarkerPrefix && bytes[end - 1] == jpeg::kEndOfImage;
}

}  // namespace

bool IsWholeFrame(const MediaFrame& frame) {
  return frame.layout.format != PixelFormat::MJPEG || IsWholeJpeg(frame.bytes);
}

}  // namespace dshow
