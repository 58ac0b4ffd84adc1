#include "png_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <limits>

namespace gdiplus {

Gdiplus::Status ReadPng(std::span<const std::uint8_t> data, QImage& pixels) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) return Gdiplus::OutOfMemory;
  // Qt's own PNG reader, and only it: a reader left to tell the format from the content would
  // first load every image format plugin (GIF, ICO, JPEG, ...) to ask each whether it knows the
  // bytes, which the window's start (the banner) pays for.
  QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  QImage read = reader.read();
  if (read.isNull()) return Gdiplus::InvalidParameter;
  pixels = std::move(read);
  return Gdiplus::Ok;
}

}  // namespace gdiplus
