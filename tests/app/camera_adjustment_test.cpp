// Brightness and contrast: slider positions mapped to camera values through the camera's range,
// Reset Image Adjustment, and what the window does when the camera refuses or a range has no step.
#include "camera_test_support.h"

#include <optional>
#include <utility>

using namespace camera_test;

namespace {

class CameraAdjustment : public CameraWindowTest {};

ProcAmpRange BrightnessRecord(LONG minimum, LONG maximum, LONG step, LONG defaultValue) {
  return ProcAmpRange{VideoProcAmp_Brightness, minimum, maximum, step, defaultValue, VideoProcAmp_Flags_Manual};
}

void TellTheRestoreTimer(CameraWindow& w) { w.SendMessage(WM_TIMER, 1); }

// Ranges a camera may report, laid over the test camera's brightness control so that what is sent
// can be read back from the camera (values within its -64..64).
TEST_F(CameraAdjustment, SliderPositionsStandForStepsFromTheMinimum) {
  struct Case {
    const char* name;
    ProcAmpRange range;
    int highestPosition;
    int defaultPosition;
    std::vector<std::pair<int, LONG>> movesAndValues;
    std::optional<LONG> resetSends;  // only where the camera accepts the default
  };
  const Case cases[] = {
      {"0..255 step 1", BrightnessRecord(0, 255, 1, 128), 255, 128, {{1, 1}, {60, 60}}, std::nullopt},
      {"-10..10 step 2", BrightnessRecord(-10, 10, 2, 0), 10, 5, {{10, 10}, {1, -8}}, 0},
      {"0..30 step 3, default between steps", BrightnessRecord(0, 30, 3, 10), 10, 3, {{10, 30}, {1, 3}}, 10},
  };
  UseCameras(kOneCamera);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    CSliderCtrl& slider = w.BrightnessSlider();
    for (const Case& c : cases) {
      w.BrightnessRange() = c.range;
      w.SetSliderRangesFromRecords();
      EXPECT_EQ(slider.GetRangeMin(), 1) << c.name;
      EXPECT_EQ(slider.GetRangeMax(), c.highestPosition) << c.name;

      // Nothing stored: the restore shows the default's position and leaves the camera alone.
      SetCameraValue(w.Engine(), VideoProcAmp_Brightness, 20);
      TellTheRestoreTimer(w);
      EXPECT_EQ(slider.GetPos(), c.defaultPosition) << c.name;
      EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), 20) << c.name;

      for (const auto& [position, value] : c.movesAndValues) {
        MoveSliderTo(slider, position);
        EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), value) << c.name << " position " << position;
      }
      if (c.resetSends) {
        PressButton(w, IDC_RESET_ADJUSTMENT);
        EXPECT_EQ(slider.GetPos(), c.defaultPosition) << c.name;
        EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), *c.resetSends) << c.name;
      }
    }
  });
}

TEST_F(CameraAdjustment, ResetSendsBothDefaultsOfTheCamera) {
  UseCameras(kOneCamera);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    MoveSliderTo(w.BrightnessSlider(), 100);
    MoveSliderTo(w.ContrastSlider(), 5);
    ASSERT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessMin + 100);

    PressButton(w, IDC_RESET_ADJUSTMENT);

    EXPECT_EQ(w.BrightnessSlider().GetPos(), kBrightnessDefault - kBrightnessMin);
    EXPECT_EQ(w.ContrastSlider().GetPos(), kContrastDefault - kContrastMin);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessDefault);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Contrast), kContrastDefault);
  });
}

// Every path that sends a value reports the camera's refusal in the "DirectShow error" box, once,
// and the window goes on taking adjustments.
TEST_F(CameraAdjustment, RefusedValueIsReportedAndTheWindowGoesOn) {
  struct Case {
    const char* name;
    std::function<void(CameraWindow&)> send;
  };
  const Case cases[] = {
      {"slider move", [](CameraWindow& w) { MoveSliderTo(w.BrightnessSlider(), 2); }},
      {"Reset Image Adjustment", [](CameraWindow& w) { PressButton(w, IDC_RESET_ADJUSTMENT); }},
      {"restore timer",
       [](CameraWindow& w) {
         Store(L"Brightness", 2);
         TellTheRestoreTimer(w);
       }},
  };
  UseCameras(kOneCamera);
  CaughtBoxes caught;
  CameraWindow window;
  HWND windowHandle = nullptr;
  window.whileOpen = [&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    windowHandle = w.m_hWnd;
    const ProcAmpRange cameraRange = w.BrightnessRange();
    for (const Case& c : cases) {
      caught.boxes.clear();
      w.BrightnessRange() = BrightnessRecord(100, 200, 1, 150);  // beyond what the camera takes
      c.send(w);
      // A key press tells the window twice (the step, then the end of the move): one box each.
      ASSERT_FALSE(caught.boxes.empty()) << c.name;
      EXPECT_EQ(caught.boxes[0].caption, L"DirectShow error") << c.name;
      EXPECT_EQ(caught.boxes[0].owner, windowHandle) << c.name;

      w.BrightnessRange() = cameraRange;
      caught.boxes.clear();
      MoveSliderTo(w.BrightnessSlider(), 50);
      EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), kBrightnessMin + 50) << c.name;
      EXPECT_TRUE(caught.boxes.empty()) << c.name;
    }
  };
  window.DoModal();
}

// A range without a step (never read, or reported so) maps no position: nothing is divided by it
// and nothing is sent for it, on any path; the other property is adjusted as usual.
TEST_F(CameraAdjustment, RangeWithoutStepSendsNothing) {
  UseCameras(kOneCamera);
  RunWindowExpectingNoMessages([&](CameraWindow& w) {
    ASSERT_TRUE(WaitForRestore(w));
    w.BrightnessRange().step = 0;
    SetCameraValue(w.Engine(), VideoProcAmp_Brightness, 20);
    SetCameraValue(w.Engine(), VideoProcAmp_Contrast, 40);

    w.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(w.BrightnessSlider().m_hWnd));
    Store(L"Brightness", 7);
    TellTheRestoreTimer(w);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), 20);

    PressButton(w, IDC_RESET_ADJUSTMENT);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Brightness), 20);
    EXPECT_EQ(CameraValue(w.Engine(), VideoProcAmp_Contrast), kContrastDefault);
  });
}

}  // namespace
