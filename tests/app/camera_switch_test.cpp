// Switching cameras from the selection box: the same camera is left alone, another one is built
// and run with the sliders as they were, and a switch that fails says so and leaves a usable window.
#include "camera_test_support.h"

using namespace camera_test;

namespace {

class CameraSwitch : public CameraWindowTest {};

TEST_F(CameraSwitch, ChoosingTheActiveCameraDoesNothing) {
  UseCameras(kTwoCameras);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    const DWORD registration = w.Engine().m_dwRotCookie;  // every build registers anew
    ChooseCamera(w, 0);
    EXPECT_EQ(w.Engine().m_dwRotCookie, registration);
    EXPECT_TRUE(GraphRunning(w.Engine()));
  });
}

TEST_F(CameraSwitch, AnotherCameraIsBuiltAndRunAndTheSlidersStayAsTheyWere) {
  UseCameras(kTwoCameras);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    MoveSliderTo(w.BrightnessSlider(), 30);
    MoveSliderTo(w.ContrastSlider(), 50);
    const DWORD registration = w.Engine().m_dwRotCookie;

    ChooseCamera(w, 1);

    EXPECT_NE(w.Engine().m_dwRotCookie, registration);
    EXPECT_EQ(w.Engine().m_nVideoDevice, 1);
    EXPECT_TRUE(GraphRunning(w.Engine()));
    EXPECT_EQ(Describe(w.Engine().m_rcVideo), Describe(w.CalcPreviewRect()));
    EXPECT_EQ(w.BrightnessSlider().GetPos(), 30);
    EXPECT_EQ(w.ContrastSlider().GetPos(), 50);
    EXPECT_EQ(w.BrightnessSlider().GetRangeMax(), kBrightnessMax - kBrightnessMin);
    EXPECT_EQ(w.ContrastSlider().GetRangeMax(), kContrastMax - kContrastMin);

    // The stored positions are applied after the first start only.
    Pump(800);
    EXPECT_EQ(w.timerTicks, 1);

    MoveSliderTo(w.BrightnessSlider(), 40);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessMin + 40);
  });
}

TEST_F(CameraSwitch, FailingSwitchShowsItsMessageAndTheWindowStaysUsable) {
  struct Case {
    const char* name;
    const char* camerasWhenSwitching;
    std::wstring caption;
    std::wstring textStart;
  };
  const Case cases[] = {
      // The camera's stream cannot start: a bare code, in the "DirectShow error" box.
      {"camera in use", "Test Camera:size=320x240;Busy Camera:size=160x120,busy=1", L"DirectShow error", L""},
      // Unplugged since the box was filled: the engine knows what it was doing.
      {"camera gone", kOneCamera, L"", L"Can't add the source filter. "},
  };
  for (const Case& c : cases) {
    UseCameras("Test Camera:size=320x240;Busy Camera:size=160x120,busy=1");
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      ASSERT_TRUE(WaitForRestore(w));
      UseCameras(c.camerasWhenSwitching);
      ChooseCamera(w, 1);
      ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
      if (!c.caption.empty()) {
        EXPECT_EQ(caught.boxes[0].caption, c.caption) << c.name;
      }
      EXPECT_EQ(caught.boxes[0].text.rfind(c.textStart, 0), 0u) << c.name;
      EXPECT_FALSE(GraphRunning(w.Engine())) << c.name;

      // Back to the first camera: it runs and takes adjustments again.
      ChooseCamera(w, 0);
      EXPECT_TRUE(GraphRunning(w.Engine())) << c.name;
      MoveSliderTo(w.BrightnessSlider(), 70);
      EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessMin + 70) << c.name;
      EXPECT_EQ(caught.boxes.size(), 1u) << c.name;
    };
    window.DoModal();
  }
}

TEST_F(CameraSwitch, SlidersComeBackWithACameraThatHasPictureControls) {
  UseCameras("Plain Camera:size=160x120,controls=no;Test Camera:size=320x240");
  CaughtBoxes caught;
  CameraWindow window;
  window.whileOpen = [&](CameraWindow& w) {
    ASSERT_EQ(caught.boxes.size(), 1u) << "the first camera has no picture controls";
    EXPECT_FALSE(w.BrightnessSlider().IsWindowEnabled());

    ChooseCamera(w, 1);

    EXPECT_TRUE(w.BrightnessSlider().IsWindowEnabled());
    EXPECT_TRUE(w.ContrastSlider().IsWindowEnabled());
    MoveSliderTo(w.ContrastSlider(), 12);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Contrast), kContrastMin + 12);
    EXPECT_EQ(caught.boxes.size(), 1u);
  };
  window.DoModal();
}

}  // namespace
