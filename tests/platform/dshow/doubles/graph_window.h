// A real window of the window core for the renderer tests: a small top-level dialog, shown on
// Qt's offscreen platform, whose pixels a test can grab and whose repaints it can count.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <resource_table.h>
#include <window_core.h>
#include <window_surface.h>

namespace graph_test {

// Pixel classes for reading what a notice over a picture left: the band is dark, its text light.
inline bool IsLight(QRgb pixel) { return qRed(pixel) > 160 && qGreen(pixel) > 160 && qBlue(pixel) > 160; }
inline bool IsDark(QRgb pixel) { return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110; }

// How many pixels of `area` are of the class `which`.
inline int CountIn(const QImage& image, const QRect& area, bool (*which)(QRgb)) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += which(image.pixel(x, y));
  }
  return count;
}

inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "dshow_graph_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the rest of the test program
}

class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class TestWindow {
 public:
  TestWindow() {
    EnsureApplication();
    static const win32::res::DialogTemplate kTemplate{
        0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 0, 240, 180, L"Video", L"MS Shell Dlg", 8, {}};
    hwnd_ = win32::CreateDialogFromTemplate(kTemplate, nullptr, nullptr, nullptr);
    if (QWidget* widget = win32::WidgetOf(hwnd_)) widget->installEventFilter(&paints_);
    Settle();
  }
  ~TestWindow() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Settle();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  SIZE ClientSize() const { return win32::ClientSize(hwnd_); }
  int Paints() const { return paints_.count; }

  // What the window shows now, painted afresh (surface painters included).
  QImage Grab() const {
    QWidget* widget = win32::WidgetOf(hwnd_);
    return widget ? widget->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
  }

  void Destroy() {
    DestroyWindow(hwnd_);
    Settle();
  }

  // Lets queued repaints and posted work run.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

 private:
  HWND hwnd_ = nullptr;
  PaintCounter paints_;
};

}  // namespace graph_test
