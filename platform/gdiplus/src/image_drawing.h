// Drawing a decoded image with Qt, for the graphics object over a device context.
#pragma once

#include <gdiplus.h>

#include <QPainter>
#include <QRect>

struct Gdiplus::GpGraphics {
  QPainter* painter;
};

namespace gdiplus {

// Scales the whole image into target, smoothing as the platform's default interpolation does.
// Bottom-up rows are drawn through a flipped transform rather than copied.
void DrawImage(QPainter& painter, const Gdiplus::GpImage& image, const QRect& target);

}  // namespace gdiplus
