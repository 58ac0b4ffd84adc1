// Reads a BMP file image (BITMAPFILEHEADER, BITMAPINFOHEADER, colour table, rows) where it lies:
// the rows it finds point into the bytes it was given.
#pragma once

#include "native_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace gdiplus {

struct BmpPicture {
  PixelRows rows;                      // points into the file's bytes
  std::vector<std::uint32_t> palette;  // 256 entries for 8-bit images, else empty
};

// Uncompressed (BI_RGB) images of 8 bits with a colour table, 24 and 32 bits, bottom-up or
// top-down. Other kinds of BMP give UnknownImageFormat; headers that contradict themselves or
// data that ends early give InvalidParameter.
Gdiplus::Status ReadBmp(std::span<const std::uint8_t> file, BmpPicture& picture);

}  // namespace gdiplus
