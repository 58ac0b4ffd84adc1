// The bytes of a stream from its current position to its end: read in place when the stream is
// over global memory (the block outlives the image decoded from it), copied otherwise.
#pragma once

#include "native_image.h"

#include <cstdint>
#include <span>

namespace gdiplus {

struct StreamBytes {
  std::span<const std::uint8_t> bytes;
  PixelKeeper keeper;  // the stream itself (in place) or the copy of its bytes
};

Gdiplus::Status TakeStreamBytes(IStream* stream, StreamBytes& taken);

}  // namespace gdiplus
