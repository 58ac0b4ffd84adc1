// Painting: WM_PAINT with WM_ERASEBKGND inside BeginPaint, device contexts over Qt painters,
// drawing through GetDC outside paint events, and the surface painters of the media layer.
#include "window_test_support.h"

#include <window_surface.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <thread>

using namespace window_test;

namespace {

// Reads back the pixels already on screen instead of rendering the widget again, as QWidget::grab
// would. A test therefore sees what earlier paints left behind, and has to repaint before it calls
// this.
QImage ScreenImageOf(QWidget* widget) { return widget->screen()->grabWindow(widget->winId()).toImage(); }

// Gives the pixel as a COLORREF without its alpha, so it compares directly with RGB() and
// GetSysColor().
COLORREF PixelAt(const QImage& image, int x, int y) {
  QColor color = image.pixelColor(x, y);
  return RGB(color.red(), color.green(), color.blue());
}

// Stands in for a media painter. It fills a 10 by 10 blue corner that tests can look for on
// screen, and its flags hold what the latest call saw.
class CountingPainter : public win32::SurfacePainter {
 public:
  void PaintSurface(HDC dc) override {
    ++calls;
    onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    QPainter* painter = win32::PainterOf(dc);
    hadPainter = painter != nullptr;
    if (painter) painter->fillRect(QRect(0, 0, 10, 10), Qt::blue);
  }
  std::atomic<int> calls{0};
  bool onGuiThread = false;
  bool hadPainter = false;
};

}  // namespace

TEST(Painting, EraseArrivesInsideBeginPaintBeforeTheWindowDraws) {
  bool erasedWhenBeginPaintReturned = false;
  TestDialog dialog(kDialog, [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The recorder notes a message before the answer function runs, so an erase sent from within
    // BeginPaint is already counted here.
    erasedWhenBeginPaintReturned = Recorder::Instance().Count(window, WM_ERASEBKGND) > 0;
    RECT square{20, 20, 40, 40};
    FillRect(dc, &square, GetSysColorBrush(COLOR_WINDOWTEXT));
    EndPaint(window, &ps);
    // An answer with a value ends the message here; the dialog's original procedure never gets
    // this WM_PAINT.
    return 0;
  });
  dialog.ShowExposed();
  // repaint() paints before it returns, where update() would only queue the work, so the flag and
  // the pixels can be checked straight away.
  dialog.Widget()->repaint();
  EXPECT_TRUE(erasedWhenBeginPaintReturned);
  QImage image = ScreenImageOf(dialog.Widget());
  // (30, 30) lies inside the square drawn from 20 to 40. (290, 5) lies outside it and still shows
  // the erase colour.
  EXPECT_EQ(PixelAt(image, 30, 30), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(PixelAt(image, 290, 5), GetSysColor(COLOR_BTNFACE));
}

TEST(Painting, ExcludedRectanglesAreLeftAloneByTheErase) {
  TestDialog dialog(kDialog, [](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_ERASEBKGND) return std::nullopt;
    HDC dc = reinterpret_cast<HDC>(wParam);
    // Cutting a corner out of a rectangular clip leaves an L shape, which is no longer a single
    // rectangle, hence COMPLEXREGION.
    EXPECT_EQ(ExcludeClipRect(dc, 0, 0, 50, 50), COMPLEXREGION);
    RECT all{};
    GetClientRect(window, &all);
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOWTEXT));
    // A nonzero result says the background is done. The message also stops here, so the usual
    // erase cannot paint over the result.
    return 1;
  });
  dialog.ShowExposed();
  dialog.Widget()->repaint();
  QImage image = ScreenImageOf(dialog.Widget());
  EXPECT_NE(PixelAt(image, 10, 10), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(PixelAt(image, 290, 5), GetSysColor(COLOR_WINDOWTEXT));
}

// The bounding box of the yellow pixels within a rectangle of the image (the dialog's own controls,
// drawn over it, are white and grey).
QRect YellowPixels(const QImage& image, const RECT& within) {
  // A default QRect is null, and uniting it with a pixel gives just that pixel. With no match the
  // box stays empty, which the caller tests for.
  QRect box;
  for (int y = within.top; y < within.bottom; ++y) {
    for (int x = within.left; x < within.right; ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits let in the soft edges of letters: yellow blended half and half with the (0, 0,
      // 128) fill is about (128, 128, 64) and counts, while the bare fill has no red and does not.
      if (c.red() > 100 && c.green() > 100 && c.blue() < 80) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(Painting, OpaqueFillAndCentredTextKeepToTheirRectangle) {
  const COLORREF fill = RGB(0, 0, 128), text = RGB(255, 255, 0);
  RECT area{40, 30, 240, 90};
  TestDialog dialog(kDialog, [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    SetBkColor(dc, fill);
    // With ETO_OPAQUE and no characters the call is a plain rectangle fill in the background
    // colour.
    EXPECT_TRUE(ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr));
    EXPECT_FALSE(ExtTextOutW(dc, 0, 0, 0, nullptr, L"x", 1, nullptr)) << "the fill only";
    EXPECT_EQ(SetTextColor(dc, text), RGB(0, 0, 0)) << "black until set";
    EXPECT_GT(DrawTextW(dc, L"Centred", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    EndPaint(window, &ps);
    return 0;
  });
  dialog.ShowExposed();
  dialog.Widget()->repaint();
  const QImage image = ScreenImageOf(dialog.Widget());
  EXPECT_EQ(PixelAt(image, area.left, area.top), fill);
  // right and bottom are exclusive, so the last filled pixel is (239, 89) and column 240 must
  // already show the dialog face.
  EXPECT_EQ(PixelAt(image, area.right - 1, area.bottom - 1), fill);
  EXPECT_EQ(PixelAt(image, area.left + 4, (area.top + area.bottom) / 2), fill) << "the fill stays beside the text";
  EXPECT_EQ(PixelAt(image, area.left - 1, area.top), GetSysColor(COLOR_BTNFACE)) << "nothing outside";
  EXPECT_EQ(PixelAt(image, area.right, area.bottom - 1), GetSysColor(COLOR_BTNFACE));

  const QRect letters = YellowPixels(image, area);
  ASSERT_FALSE(letters.isEmpty()) << "no text drawn";
  // The middle of the area is (140, 60). The few pixels of tolerance allow for the ink of the
  // letters not being centred exactly within their line.
  EXPECT_NEAR(letters.center().x(), (area.left + area.right) / 2, 3);
  EXPECT_NEAR(letters.center().y(), (area.top + area.bottom) / 2, 4);
  EXPECT_LT(letters.width(), area.right - area.left - 40) << "one line, not the whole rectangle";
}

TEST(Painting, OutsideAPaintEventBeginPaintGivesAContextThatDrawsNothing) {
  TestDialog dialog;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog.handle, &ps);
  ASSERT_NE(dc, nullptr);
  // The context is a real handle that EndPaint accepts, but it has no painter behind it because no
  // paint event is running.
  EXPECT_EQ(win32::PainterOf(dc), nullptr);
  EXPECT_TRUE(EndPaint(dialog.handle, &ps));
}

TEST(SurfacePainter, DrawsOverTheWindowInsideItsPaintUntilDetached) {
  TestDialog dialog;
  dialog.ShowExposed();
  CountingPainter painter;
  win32::AttachSurfacePainter(dialog.handle, &painter);
  win32::AttachSurfacePainter(dialog.handle, &painter);  // once is enough
  dialog.Widget()->repaint();
  // The painter was attached after the dialog's first paints, so one repaint means one call. Had
  // the second attach added another entry, this would be 2.
  EXPECT_EQ(painter.calls, 1);
  EXPECT_TRUE(painter.hadPainter);
  EXPECT_EQ(PixelAt(ScreenImageOf(dialog.Widget()), 5, 5), RGB(0, 0, 255));

  // Locals are destroyed in reverse order, so the painter goes before the dialog. Detaching first
  // keeps the window from being left with a pointer to a dead painter.
  win32::DetachSurfacePainter(dialog.handle, &painter);
  dialog.Widget()->repaint();
  EXPECT_EQ(painter.calls, 1);
}

TEST(SurfacePainter, RepaintRequestsFromAnotherThreadAreServedOnTheGuiThread) {
  TestDialog dialog;
  dialog.ShowExposed();
  CountingPainter painter;
  win32::AttachSurfacePainter(dialog.handle, &painter);
  HWND window = dialog.handle;
  std::thread streaming([window] {
    for (int frame = 0; frame < 200; ++frame) win32::InvalidateFromAnyThread(window, RECT{0, 0, 64, 48});
  });
  // The GUI thread waits here without processing events, so the 200 requests pile up before the
  // first can be served. That makes the count below 200 a fair check.
  streaming.join();
  ASSERT_TRUE(PumpUntil([&] { return painter.calls > 0; }));
  EXPECT_TRUE(painter.onGuiThread);
  EXPECT_LT(painter.calls, 200);  // requests that pile up are served together
  win32::DetachSurfacePainter(dialog.handle, &painter);
}

TEST(SurfacePainter, RequestsForAWindowThatIsGoneAreHarmless) {
  HWND gone = nullptr;
  {
    TestDialog dialog;
    gone = dialog.handle;
    ShowWindow(gone, SW_SHOWNORMAL);
    win32::InvalidateFromAnyThread(gone, RECT{0, 0, 10, 10});  // still queued when the window goes
  }
  std::thread late([gone] { win32::InvalidateFromAnyThread(gone, RECT{0, 0, 10, 10}); });
  late.join();
  Pump();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(win32::ClientSize(gone).cx, 0);
}

TEST(GetDC, DrawingOutsidePaintShowsAtOnceThroughARepaint) {
  TestDialog dialog;
  dialog.ShowExposed();
  CountingPainter painter;
  win32::AttachSurfacePainter(dialog.handle, &painter);
  HDC dc = GetDC(dialog.handle);
  ASSERT_NE(dc, nullptr);
  QPainter* drawing = win32::PainterOf(dc);
  ASSERT_NE(drawing, nullptr);
  // The square covers x 276 to 291 and y 45 to 60, clear of the blue corner that the attached
  // painter fills on each repaint. (284, 53), checked below, is near its middle.
  drawing->fillRect(QRect(276, 45, 16, 16), Qt::red);  // where no control covers the surface
  // Read after the drawing and just before the release, so any increase comes from ReleaseDC
  // itself; no events are pumped in between.
  int callsBefore = painter.calls;
  EXPECT_EQ(ReleaseDC(dialog.handle, dc), 1);
  EXPECT_GT(painter.calls, callsBefore);  // the window was repainted before ReleaseDC returned
  QImage image = ScreenImageOf(dialog.Widget());
  EXPECT_EQ(PixelAt(image, 284, 53), RGB(255, 0, 0));
  win32::DetachSurfacePainter(dialog.handle, &painter);
}

TEST(Painting, ClientSizeOfTheSurface) {
  TestDialog dialog;
  RECT client{};
  GetClientRect(dialog.handle, &client);
  SIZE size = win32::ClientSize(dialog.handle);
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
  EXPECT_EQ(size.cx, client.right);
  EXPECT_EQ(size.cy, client.bottom);
}
