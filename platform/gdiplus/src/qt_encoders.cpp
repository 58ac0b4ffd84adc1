// BMP and PNG files through Qt's writers.
#include "encoders.h"
#include "layer_state.h"
#include "native_image.h"

#include <QBuffer>
#include <QByteArray>

namespace gdiplus {
namespace {

Gdiplus::Status EncodeWithQt(const Gdiplus::GpImage& image, const char* format,
                             std::span<const std::uint8_t>& encoded) {
  // Both formats share this buffer, so an EncodePng also ends the life of the span an earlier
  // EncodeBmp gave out.
  thread_local QByteArray bytes;  // valid until the next save on this thread
  QtView view = ViewForQt(image);
  if (view.upsideDown) {
    // Mirrors top to bottom into a new QImage, so the rows the view shares with the image stay as
    // they were.
    view.image = view.image.mirrored(false, true);
    CountFullFrameCopy();
  }
  bytes.clear();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!view.image.save(&buffer, format)) return Gdiplus::GenericError;
  // Taken only after the save, since the array may move as it grows; a failed save leaves encoded
  // untouched.
  encoded = {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
  return Gdiplus::Ok;
}

}  // namespace

Gdiplus::Status EncodeBmp(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded) {
  return EncodeWithQt(image, "BMP", encoded);
}

Gdiplus::Status EncodePng(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded) {
  return EncodeWithQt(image, "PNG", encoded);
}

}  // namespace gdiplus
