// The BMP reader, which reads the rows where they lie: a picture it accepts lies wholly inside
// the bytes it was given, every row of it, and has a colour table exactly when it has 8 bits.
#include "bmp_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}

// The bytes of a row's pixels, without the padding to the next row.
std::size_t PixelBytes(const gdiplus::PixelRows& rows) {
  return static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(gdiplus::BytesPerPixel(rows.layout));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gdiplus::BmpPicture picture;
  if (gdiplus::ReadBmp({data, size}, picture) != Gdiplus::Ok) return 0;
  const gdiplus::PixelRows& rows = picture.rows;
  Require(rows.width > 0 && rows.height > 0);
  Require(rows.RowBytes() >= PixelBytes(rows));
  Require((rows.layout == gdiplus::PixelLayout::Indexed8) == (picture.palette.size() == 256));
  const std::uint8_t* end = data + size;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* row = rows.Row(y);
    Require(row >= data && row + PixelBytes(rows) <= end);
  }
  // Reading every byte of the picture lets the address sanitizer see any that lies outside.
  unsigned sum = 0;
  for (int y = 0; y < rows.height; ++y)
    for (std::size_t x = 0; x < PixelBytes(rows); ++x) sum += rows.Row(y)[x];
  return sum == 0xFFFFFFFFu;  // never: keeps the reads
}
