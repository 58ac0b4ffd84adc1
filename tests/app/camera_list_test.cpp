// The camera box never leads to a dead end: whenever no camera runs, choosing one starts it, even
// the one chosen before; choosing the camera that runs changes nothing. And the picture's area
// tells what there is: "No camera found" without any camera, no stale picture after a failed
// switch.
#include "camera_test_support.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace camera_test;

namespace {

class CameraList : public CameraWindowTest {};

// The ways the window comes to have no running camera while the box lists one: what it is opened
// on, what happens while it is open before the user chooses, and the boxes that are shown by then.
struct NoRunningCameraCase {
  const char* name;
  const char* camerasAtOpen;
  int storedSelection;
  bool waitForStreamEnd;  // the camera ends its stream by itself while the window is open
  size_t boxesBeforeChoosing;
};
const NoRunningCameraCase kNoRunningCameraCases[] = {
    {"selection stored as none", kOneCamera, -1, false, 0},
    {"stored camera past the end of the list", kOneCamera, 1, false, 0},
    {"camera busy at the first start", "Test Camera:size=320x240,busy=1", 0, false, 1},
    {"camera unplugged after some frames", "Test Camera:size=320x240,vanish=5", 0, true, 0},
    {"camera stalled after some frames", "Test Camera:size=320x240,stall=5", 0, true, 0},
};

TEST_F(CameraList, ChoosingTheOnlyCameraWhileNoneRunsStartsIt) {
  for (const NoRunningCameraCase& c : kNoRunningCameraCases) {
    UseCameras(c.camerasAtOpen);
    Store(L"Camera Selection", c.storedSelection);
    Store(L"Brightness", 40);
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      if (c.waitForStreamEnd) {
        ASSERT_TRUE(WaitFor([&] { return !w.Engine().IsRunning(); })) << c.name;
      }
      EXPECT_FALSE(GraphRunning(w.Engine())) << c.name;
      ASSERT_EQ(caught.boxes.size(), c.boxesBeforeChoosing) << c.name;

      UseCameras(kOneCamera);  // free again, or plugged back in
      ChooseCamera(w, 0);

      EXPECT_TRUE(GraphRunning(w.Engine())) << c.name;
      EXPECT_EQ(w.Engine().m_nVideoDevice, 0) << c.name;
      EXPECT_EQ(caught.boxes.size(), c.boxesBeforeChoosing) << c.name << ": the start reports nothing";
      // The first camera to run gives the sliders its ranges, and its stored positions come back.
      const ProcAmpRange& range = w.BrightnessRange();
      ASSERT_NE(range.step, 0) << c.name;
      EXPECT_EQ(w.BrightnessSlider().GetRangeMax(), (range.maximum - range.minimum) / range.step) << c.name;
      EXPECT_TRUE(WaitFor([&] { return w.BrightnessSlider().GetPos() == 40; })) << c.name;
    };
    window.DoModal();
  }
}

TEST_F(CameraList, ChoosingTheRunningCameraLeavesItAsItIs) {
  UseCameras(kOneCamera);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(GraphRunning(w.Engine()));
    const DWORD registration = w.Engine().m_dwRotCookie;  // every build registers anew
    IBaseFilter* const source = w.Engine().m_pSourceFilter;
    ChooseCamera(w, 0);
    EXPECT_EQ(w.Engine().m_dwRotCookie, registration);
    EXPECT_EQ(w.Engine().m_pSourceFilter, source);
    EXPECT_TRUE(GraphRunning(w.Engine()));
  });
}

// ---- the picture's area ----------------------------------------------------------------------------------
int Luma(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

// The columns of a row within [left, right) whose pixels are light: where text is drawn on dark.
std::pair<int, int> LightSpan(const QImage& image, int y, int left, int right) {
  int first = -1, last = -1;
  for (int x = left; x < right; ++x) {
    if (Luma(image, x, y) <= 150) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

TEST_F(CameraList, WithoutAnyCameraThePictureAreaSaysNoCameraFound) {
  NoCameras();
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    QWidget* widget = win32::WidgetOf(w.m_hWnd);
    const QImage shown = widget->grab().toImage();
    const RECT area = w.CalcPreviewRect();
    ASSERT_GT(area.right - area.left, 100);
    EXPECT_LT(Luma(shown, area.left + 2, area.top + 2), 60) << "the area is dark, not the grey background";
    EXPECT_LT(Luma(shown, area.right - 3, area.bottom - 3), 60);
    EXPECT_GT(Luma(shown, area.left - 5, area.top + 2), 150) << "the background around it stays";

    // The text, centred: its light pixels on the middle row span what the words take in the
    // window's font.
    const int middle = (area.top + area.bottom) / 2;
    const auto [first, last] = LightSpan(shown, middle, area.left, area.right);
    ASSERT_GE(first, 0) << "no text in the area";
    const int textWidth = QFontMetrics(widget->font()).horizontalAdvance("No camera found");
    EXPECT_NEAR(last - first + 1, textWidth, 6);
    EXPECT_NEAR((first + last) / 2, (area.left + area.right) / 2, 4);
  });
}

TEST_F(CameraList, WithACameraListedButNotChosenTheAreaStaysEmpty) {
  UseCameras(kOneCamera);
  Store(L"Camera Selection", -1);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    const QImage shown = win32::WidgetOf(w.m_hWnd)->grab().toImage();
    const RECT area = w.CalcPreviewRect();
    const int middle = (area.top + area.bottom) / 2;
    EXPECT_EQ(LightSpan(shown, middle, area.left, area.right).first, area.left) << "the background, no notice";
    EXPECT_GT(Luma(shown, (area.left + area.right) / 2, middle), 150);
  });
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// What the screen shows of the window now, not a fresh rendering of it.
QImage OnScreen(CameraWindow& w) {
  QWindow* window = win32::WidgetOf(w.m_hWnd)->window()->windowHandle();
  return window->screen()->grabWindow(window->winId()).toImage();
}

// The test picture has bars of many colours; an area with no picture is of one colour.
bool ShowsAPicture(const QImage& image, const RECT& area) {
  if (!image.rect().contains(ToQRect(area).adjusted(0, 0, -1, -1))) return false;
  const QRgb first = image.pixel(area.left, area.top);
  for (int y = area.top; y < area.bottom; y += 4) {
    for (int x = area.left; x < area.right; x += 4) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

TEST_F(CameraList, AFailedSwitchLeavesNoPictureOfTheCameraBefore) {
  struct Case {
    const char* name;
    const char* camerasWhenSwitching;
  };
  const Case cases[] = {
      {"camera in use", "Test Camera:size=320x240;Busy Camera:size=160x120,busy=1"},
      {"camera gone", kOneCamera},
  };
  for (const Case& c : cases) {
    UseCameras(kTwoCameras);
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      const RECT area = w.Engine().m_rcVideo;
      const auto pictureShown = [&] { return ShowsAPicture(OnScreen(w), area); };
      ASSERT_TRUE(WaitFor(pictureShown)) << c.name << ": the first camera's picture never showed";

      UseCameras(c.camerasWhenSwitching);
      ChooseCamera(w, 1);
      ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
      EXPECT_FALSE(GraphRunning(w.Engine())) << c.name;

      EXPECT_TRUE(WaitFor([&] { return !pictureShown(); })) << c.name << ": the old picture stays";
    };
    window.DoModal();
  }
}

}  // namespace
