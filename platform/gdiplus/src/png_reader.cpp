#include "png_reader.h"

#include <limits>

namespace gdiplus {

Gdiplus::Status ReadPng(std::span<const std::uint8_t> data, QImage& pixels) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) return Gdiplus::OutOfMemory;
  if (!pixels.loadFromData(data.data(), static_cast<qsizetype>(data.size()), "PNG")) return Gdiplus::InvalidParameter;
  return Gdiplus::Ok;
}

}  // namespace gdiplus
