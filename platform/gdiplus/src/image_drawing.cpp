#include "image_drawing.h"

#include "native_image.h"

namespace gdiplus {

void DrawImage(QPainter& painter, const Gdiplus::GpImage& image, const QRect& target) {
  const QtView view = ViewForQt(image);
  painter.save();
  // Smoothing only where pixels are resampled: at its own size the image is copied exactly.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != view.image.size());
  if (view.upsideDown) {
    // Mirror about the target's horizontal centre line: its top maps to its bottom.
    painter.translate(0, 2 * target.top() + target.height());
    painter.scale(1, -1);
  }
  painter.drawImage(target, view.image);
  painter.restore();
}

}  // namespace gdiplus

namespace Gdiplus::DllExports {

GpStatus WINGDIPAPI GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  if (!graphics || !image) return InvalidParameter;
  gdiplus::DrawImage(*graphics->painter, *image, QRect(x, y, width, height));
  return Ok;
}

GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  delete graphics;
  return Ok;
}

}  // namespace Gdiplus::DllExports
