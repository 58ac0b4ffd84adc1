// For the platform layers only (the program never includes this): how a media layer draws into a
// window that the window core owns, and how it reaches the GUI thread from a streaming thread.
#pragma once

#include <windows.h>

class QPainter;

namespace win32 {

// Drawn over a window's own painting, e.g. a windowless video renderer. Called on the GUI thread
// inside the window's paint event, after the window's own WM_PAINT handling, with a device context
// in the window's client coordinates and clipped to the part being repainted.
class SurfacePainter {
 public:
  virtual void PaintSurface(HDC dc) = 0;

 protected:
  ~SurfacePainter() = default;
};

// GUI thread. Once Detach returns, the painter is never called again.
void AttachSurfacePainter(HWND window, SurfacePainter* painter);
void DetachSurfacePainter(HWND window, SurfacePainter* painter);

// Any thread: ask for a repaint of rect (client coordinates) on the GUI thread, without erasing.
// Harmless when the window is gone by the time the request is served.
void InvalidateFromAnyThread(HWND window, const RECT& rect);

// The painter behind a device context (from BeginPaint/CPaintDC, GetDC, or a surface painter
// call). Null for a device context that cannot draw.
QPainter* PainterOf(HDC dc);

// The client-area size of a window in pixels, {0, 0} when it has none.
SIZE ClientSize(HWND window);

}  // namespace win32
