// What a GpImage is inside the layer: rows of pixels somewhere in memory, and whatever keeps
// that memory alive (the stream over the caller's block, a copy of the stream, or a QImage).
#pragma once

#include <com_object.h>
#include <gdiplus.h>

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace gdiplus {

enum class PixelLayout {
  Bgr24,     // 3 bytes: blue, green, red
  Bgrx32,    // 4 bytes: blue, green, red, unused
  Bgra32,    // 4 bytes: blue, green, red, alpha (not premultiplied)
  Indexed8,  // 1 byte: an entry of the palette
};

int BytesPerPixel(PixelLayout layout);

// Rows of pixels, top row first. A bottom-up bitmap (the usual BMP) has a negative stride.
struct PixelRows {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::Bgr24;

  const std::uint8_t* Row(int y) const { return top + stride * y; }
  bool BottomUp() const { return stride < 0; }
  const std::uint8_t* LowestAddress() const { return BottomUp() ? Row(height - 1) : top; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(stride < 0 ? -stride : stride); }
};

// What keeps the rows alive: nothing yet, the stream whose global-memory block holds them (the
// block must outlive the image, as on the platform), a copy of the stream's bytes, or decoded
// pixels of our own.
using PixelKeeper = std::variant<std::monostate, com::Ref<IStream>, std::vector<std::uint8_t>, QImage>;

}  // namespace gdiplus

struct Gdiplus::GpImage {
  gdiplus::PixelRows rows;
  std::vector<std::uint32_t> palette;  // Indexed8 only: entries as the file stores them (B, G, R, 0)
  gdiplus::PixelKeeper keeper;

  GpImage();
  ~GpImage();
  GpImage(const GpImage&) = delete;
  GpImage& operator=(const GpImage&) = delete;
};

namespace gdiplus {

// The image's pixels as a QImage sharing its memory. Qt has no bottom-up images, so a bottom-up
// image comes back upside down, with upsideDown set.
struct QtView {
  QImage image;
  bool upsideDown = false;
};
QtView ViewForQt(const Gdiplus::GpImage& image);

// Makes the image own top-down pixels in a QImage (a full-frame copy, counted).
QImage CopyToQImage(const Gdiplus::GpImage& image);
void AdoptQImage(Gdiplus::GpImage& image, QImage pixels);

}  // namespace gdiplus
