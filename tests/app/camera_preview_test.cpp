// Where the live picture goes: the 4:3 area of the preview frame, kept through resizes, and left
// alone by the size events of the window's creation.
#include "camera_test_support.h"

#include <QImage>
#include <QWidget>

using namespace camera_test;

namespace {

class CameraPreview : public CameraWindowTest {};

TEST_F(CameraPreview, AreaIsTheLargestFourByThreeAtFifteenThirty) {
  struct Case {
    int x, y, width, height;
    RECT expected;
  };
  const Case cases[] = {
      {7, 21, 400, 300, {15, 30, 415, 330}},
      {7, 21, 800, 300, {15, 30, 415, 330}},
      {7, 21, 400, 600, {15, 30, 415, 330}},
      {7, 21, 401, 299, {15, 30, 413, 329}},  // floor(299 * 4 / 3) = 398
      {7, 21, 0, 300, {15, 30, 15, 30}},
      {7, 21, 400, 0, {15, 30, 15, 30}},
      {7, 21, 0, 0, {15, 30, 15, 30}},
      {120, 90, 400, 300, {15, 30, 415, 330}},  // the frame's own place does not count
  };
  NoCameras();
  CameraWindow window;
  window.whileOpen = [&](CameraWindow& w) {
    CWnd* frame = w.GetDlgItem(IDC_PREVIEW);
    ASSERT_NE(frame, nullptr);
    for (const Case& c : cases) {
      frame->MoveWindow(c.x, c.y, c.width, c.height, TRUE);
      EXPECT_EQ(Describe(w.CalcPreviewRect()), Describe(c.expected)) << c.width << "x" << c.height;
    }
  };
  window.DoModal();
}

TEST_F(CameraPreview, SizeEventsDuringCreationLeaveThePictureAlone) {
  NoCameras();
  CameraWindow window;
  const RECT before = window.Engine().m_rcVideo;
  window.DoModal();

  ASSERT_FALSE(window.videoRectsAfterEarlySizes.empty()) << "the window reports its size before its controls exist";
  for (const RECT& rect : window.videoRectsAfterEarlySizes) EXPECT_EQ(Describe(rect), Describe(before));
}

// The colour of the picture's rightmost bar (black) and leftmost bar (75% white), told apart from
// the window's light background by their luma.
int Luma(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

TEST_F(CameraPreview, PictureFollowsTheWindowWhenItGrows) {
  UseCameras(kOneCamera);
  RECT before{}, after{};
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    before = w.Engine().m_rcVideo;
    EXPECT_EQ(Describe(before), Describe(w.CalcPreviewRect()));

    CRect windowRect;
    w.GetWindowRect(&windowRect);
    w.MoveWindow(windowRect.left, windowRect.top, windowRect.Width() + 240, windowRect.Height() + 180, TRUE);
    Pump(300);
    after = w.Engine().m_rcVideo;
    EXPECT_EQ(Describe(after), Describe(w.CalcPreviewRect()));

    QImage shown = win32::WidgetOf(w.m_hWnd)->grab().toImage();
    ASSERT_GT(shown.width(), after.right + 4);
    const int y = after.top + 4;
    EXPECT_GT(Luma(shown, after.left + 4, y), 150) << "the white bar at the picture's left edge";
    EXPECT_LT(Luma(shown, after.right - 4, y), 60) << "the black bar at the new right edge";
    EXPECT_GT(Luma(shown, after.right + 4, y), 150) << "the background beyond it";
  });

  EXPECT_GT(after.right, before.right);
  EXPECT_GT(after.bottom, before.bottom);
}

}  // namespace
