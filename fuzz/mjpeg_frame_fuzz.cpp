// A camera's MJPEG frame, any bytes: the marker walk agrees with a plain reference walk, and a
// frame the whole-frame check lets through is converted (measured, decoded into a DIB, scaled for
// the screen) without reading outside it.
#include "jpeg_headers.h"
#include "render/frame_converter.h"
#include "render/whole_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Where the first scan's data starts, written out plainly from the JPEG standard's marker syntax.
std::optional<std::size_t> ReferenceScanStart(const std::uint8_t* b, std::size_t size) {
  if (size < 2 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  for (;;) {
    if (at >= size || b[at] != 0xFF) return std::nullopt;
    while (at < size && b[at] == 0xFF) ++at;
    if (at >= size) return std::nullopt;
    const std::uint8_t marker = b[at];
    ++at;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0x00 || marker == 0xD9 || at + 2 > size) return std::nullopt;
    const std::size_t length = (std::size_t{b[at]} << 8) | b[at + 1];
    if (length < 2 || at + length > size) return std::nullopt;
    at += length;
    if (marker == 0xDA) return at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the size the camera announced (1 to 256 on each side, so that a
  // run stays fast); the rest is the frame.
  const int width = data[0] + 1, height = data[1] + 1;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);
  Require(dshow::jpeg::ScanStart(bytes) == ReferenceScanStart(bytes.data(), bytes.size()));

  auto frame = std::make_shared<dshow::MediaFrame>();
  frame->layout = {dshow::PixelFormat::MJPEG, width, height, 0};
  frame->CopyBytes(bytes);
  if (!dshow::IsWholeFrame(*frame)) return 0;
  Require(dshow::jpeg::ScanStart(bytes).has_value());

  static dshow::FrameConverter converter;
  if (const auto geometry = converter.MeasureDib(*frame)) {
    Require(geometry->width > 0 && geometry->height > 0 && geometry->stride >= geometry->width * 3);
    if (geometry->TotalBytes() <= (64u << 20)) {
      std::vector<BYTE> dib(geometry->TotalBytes());
      converter.WriteDib(*frame, *geometry, dib.data());
    }
  }
  if (const auto picture = converter.Scale(frame, 64, 48)) Require(picture->width == 64 && picture->height == 48);
  return 0;
}
