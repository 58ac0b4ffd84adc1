// A graphics object over a device context of the window layer.
#include "image_drawing.h"
#include "layer_state.h"

#include <window_surface.h>

#include <new>

namespace Gdiplus::DllExports {

GpStatus WINGDIPAPI GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  if (!hdc || !graphics) return InvalidParameter;
  *graphics = nullptr;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  QPainter* painter = win32::PainterOf(hdc);
  if (!painter) return InvalidParameter;  // a device context that cannot draw
  *graphics = new (std::nothrow) GpGraphics{painter};
  return *graphics ? Ok : OutOfMemory;
}

}  // namespace Gdiplus::DllExports
