// Rotation by quarter turns (clockwise, as on the platform) followed by a horizontal flip.
#include "native_image.h"

#include <QTransform>

namespace Gdiplus::DllExports {

GpStatus WINGDIPAPI GdipImageRotateFlip(GpImage* image, RotateFlipType rfType) {
  const int type = static_cast<int>(rfType);
  if (!image || type < RotateNoneFlipNone || type > Rotate270FlipX) return InvalidParameter;
  if (rfType == RotateNoneFlipNone) return Ok;  // nothing to move: the image keeps reading in place

  const int quarterTurns = type & 3;
  const bool flipX = (type & 4) != 0;
  QImage pixels = gdiplus::CopyToQImage(*image);
  if (quarterTurns != 0) pixels = pixels.transformed(QTransform().rotate(90.0 * quarterTurns));
  if (flipX) pixels.mirror(true, false);
  if (pixels.isNull()) return OutOfMemory;
  gdiplus::AdoptQImage(*image, std::move(pixels));
  return Ok;
}

}  // namespace Gdiplus::DllExports
