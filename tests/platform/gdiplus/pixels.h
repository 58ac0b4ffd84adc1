// Reads a decoded image's pixels through the layer's own view of it.
#pragma once

#include "native_image.h"
#include "test_images.h"

namespace test_images {

// An 8-bit pixel is an index into the image's palette, where an entry 0x00C86432 gives 200, 100,
// 50. Neither x nor y is checked: both must lie inside the image.
inline Rgb PixelOf(const Gdiplus::GpImage& image, int x, int y) {
  const gdiplus::PixelRows& rows = image.rows;
  const std::uint8_t* p = rows.Row(y) + x * gdiplus::BytesPerPixel(rows.layout);
  if (rows.layout == gdiplus::PixelLayout::Indexed8) {
    const std::uint32_t entry = image.palette[*p];
    return {static_cast<int>((entry >> 16) & 0xff), static_cast<int>((entry >> 8) & 0xff),
            static_cast<int>(entry & 0xff)};
  }
  // The other layouts are read as blue, green, red, so red is the third byte.
  return {p[2], p[1], p[0]};
}

// Goes row by row from y = 0, the order of ExpectedPixels, so the two vectors compare element by
// element.
inline std::vector<Rgb> AllPixels(const Gdiplus::GpImage& image) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < image.rows.height; ++y)
    for (int x = 0; x < image.rows.width; ++x) pixels.push_back(PixelOf(image, x, y));
  return pixels;
}

inline std::vector<Rgb> ExpectedPixels(const BmpOptions& options) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < options.height; ++y)
    for (int x = 0; x < options.width; ++x) pixels.push_back(ExpectedAt(options, x, y));
  return pixels;
}

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

}  // namespace test_images
