// The first start of the chosen camera when the window opens, and the stored slider positions
// applied once, 500 ms later.
#include "camera_test_support.h"

using namespace camera_test;

namespace {

class CameraStart : public CameraWindowTest {};

TEST_F(CameraStart, RunsTheChosenCameraInTheWindowWithSliderRangesFromTheCamera) {
  UseCameras(kTwoCameras);
  Store(L"Camera Selection", 1);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    WebCam& engine = w.Engine();
    EXPECT_TRUE(GraphRunning(engine));
    EXPECT_EQ(engine.m_nVideoDevice, 1);
    EXPECT_EQ(engine.m_nRendererMode, 1);
    EXPECT_EQ(engine.m_hVideoWnd, w.m_hWnd);
    EXPECT_EQ(engine.m_rtAvgTimePerFrame, 400000);
    EXPECT_EQ(Describe(engine.m_rcVideo), Describe(w.CalcPreviewRect()));

    // The hidden frame now has the picture's size, so the area stays as it is until a resize.
    CRect frame;
    w.GetDlgItem(IDC_PREVIEW)->GetWindowRect(&frame);
    w.ScreenToClient(&frame);
    EXPECT_EQ(Describe(frame), Describe(engine.m_rcVideo));

    EXPECT_EQ(w.BrightnessSlider().GetRangeMin(), 1);
    EXPECT_EQ(w.BrightnessSlider().GetRangeMax(), kBrightnessMax - kBrightnessMin);
    EXPECT_EQ(w.ContrastSlider().GetRangeMin(), 1);
    EXPECT_EQ(w.ContrastSlider().GetRangeMax(), kContrastMax - kContrastMin);
    EXPECT_TRUE(w.BrightnessSlider().IsWindowEnabled());
    EXPECT_TRUE(w.ContrastSlider().IsWindowEnabled());
  });
}

TEST_F(CameraStart, WithoutStoredPositionsTheSlidersShowTheDefaultsAndTheCameraKeepsItsValues) {
  UseCameras(kOneCamera);
  RunWindowExpectingNoMessages(
      [](CameraWindow& w) {
        ASSERT_TRUE(WaitForRestore(w));
        EXPECT_EQ(w.BrightnessSlider().GetPos(), kBrightnessDefault - kBrightnessMin);
        EXPECT_EQ(w.ContrastSlider().GetPos(), kContrastDefault - kContrastMin);
        EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), 20);
        EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Contrast), 40);
      },
      // Values of the camera's own, set before the restore can run: the window must not overwrite them.
      [](CameraWindow& w) {
        SetCameraValue(w.Engine(), VideoProcAmp_Brightness, 20);
        SetCameraValue(w.Engine(), VideoProcAmp_Contrast, 40);
      });
}

TEST_F(CameraStart, StoredPositionsAreShownWithinTheRangeAndSentOnce) {
  UseCameras(kOneCamera);
  Store(L"Brightness", 0);   // below the lowest position: shown as 1
  Store(L"Contrast", 1000);  // beyond the highest: shown as 64
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    EXPECT_EQ(w.BrightnessSlider().GetPos(), 1);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessMin + 1);
    EXPECT_EQ(w.ContrastSlider().GetPos(), kContrastMax - kContrastMin);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Contrast), kContrastMax);

    // The timer fired once: a camera value changed afterwards stays.
    SetCameraValue(w.Engine(), VideoProcAmp_Brightness, 33);
    Pump(1200);
    EXPECT_EQ(w.timerTicks, 1);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), 33);
  });
}

TEST_F(CameraStart, NoCameraChosenStartsNothingAndShowsNothing) {
  for (const NoRunningCamera& c : kNoRunningCamera) {
    PrepareNoRunningCamera(c);
    Store(L"Brightness", 10);
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      EXPECT_EQ(w.CameraBox().GetCurSel(), CB_ERR) << c.name;
      EXPECT_EQ(w.Engine().m_pGraph, nullptr) << c.name;
      // Without a range the sliders stand for nothing; moving one sends nothing and shows nothing.
      EXPECT_FALSE(w.BrightnessSlider().IsWindowEnabled()) << c.name;
      EXPECT_FALSE(w.ContrastSlider().IsWindowEnabled()) << c.name;
      w.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(w.BrightnessSlider().m_hWnd));
      PressButton(w, IDC_RESET_ADJUSTMENT);
      Pump(800);
      EXPECT_EQ(w.timerTicks, 0) << c.name;
    };
    window.DoModal();
    EXPECT_TRUE(caught.boxes.empty()) << c.name;
  }
}

TEST_F(CameraStart, CameraWithoutPictureControlsReportsTheFailureAndKeepsThePicture) {
  UseCameras("Plain Camera:size=320x240,controls=no");
  Store(L"Brightness", 10);
  CaughtBoxes caught;
  HWND windowHandle = nullptr;
  CameraWindow window;
  window.afterInit = [&](CameraWindow& w) { windowHandle = w.m_hWnd; };
  window.whileOpen = [&](CameraWindow& w) {
    EXPECT_TRUE(GraphRunning(w.Engine()));
    EXPECT_FALSE(w.BrightnessSlider().IsWindowEnabled());
    EXPECT_FALSE(w.ContrastSlider().IsWindowEnabled());
    Pump(800);
    EXPECT_EQ(w.timerTicks, 0) << "no restore after a failed start";
  };
  window.DoModal();

  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].caption, L"DirectShow error");
  EXPECT_EQ(caught.boxes[0].owner, windowHandle);
  EXPECT_EQ(caught.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

}  // namespace
