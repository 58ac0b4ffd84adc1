// Shared by the camera tests: the main window with its camera state in reach, run modally on
// Qt's offscreen platform with the real engine and the built-in test cameras, and what the camera
// holds read back through its own picture controls.
#pragma once

#include <LentoraDlg.h>
#include <caught_message_boxes.h>
#include <window_core.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace camera_test {

// Test cameras at a small size keep the tests light; the second camera is what switches go to.
inline constexpr const char* kOneCamera = "Test Camera:size=320x240";
inline constexpr const char* kTwoCameras = "Test Camera:size=320x240;Second Camera:size=160x120";

// The test camera's picture controls as it reports them.
inline constexpr LONG kBrightnessMin = -64, kBrightnessMax = 64, kBrightnessDefault = 0;
inline constexpr LONG kContrastMin = 0, kContrastMax = 64, kContrastDefault = 32;

// The ways the window opens with no camera running: the cameras there are (none for nullptr) and
// the camera position stored as the user's choice.
struct NoRunningCamera {
  const char* name;
  const char* cameras;
  int storedSelection;
};
inline constexpr NoRunningCamera kNoRunningCamera[] = {
    {"no camera at all", nullptr, 0},
    {"selection stored as none", kOneCamera, -1},
    {"stored camera no longer there", kOneCamera, 1},
};

// The main window, its camera members opened up for the tests. The hooks run at the end of the
// window's initialisation (before its loop, so before any timer can fire) and inside its modal loop;
// when whileOpen returns the dialog ends without saving the form.
class CameraWindow : public CLentoraDlg {
 public:
  using CLentoraDlg::ApplySlider;
  using CLentoraDlg::CalcPreviewRect;

  WebCam& Engine() { return m_webCam; }
  ProcAmpRange& BrightnessRange() { return m_rangeBrightness; }
  ProcAmpRange& ContrastRange() { return m_rangeContrast; }
  CSliderCtrl& BrightnessSlider() { return m_sliderBrightness; }
  CSliderCtrl& ContrastSlider() { return m_sliderContrast; }
  CComboBox& CameraBox() { return m_cbCamera; }
  void SetSliderRangesFromRecords() { SetAdjustmentRanges(); }

  std::function<void(CameraWindow&)> afterInit;
  std::function<void(CameraWindow&)> whileOpen;

  int timerTicks = 0;  // WM_TIMER messages the window has handled
  // m_rcVideo after each size event that came while the preview frame did not exist yet.
  std::vector<RECT> videoRectsAfterEarlySizes;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CLentoraDlg::OnInitDialog();
    if (afterInit) afterInit(*this);
    QTimer::singleShot(0, [this] {
      if (whileOpen) whileOpen(*this);
      if (m_hWnd) EndDialog(IDCANCEL);
    });
    return result;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool early = message == WM_SIZE && GetDlgItem(IDC_PREVIEW) == nullptr;
    LRESULT result = CLentoraDlg::WindowProc(message, wParam, lParam);
    if (early) videoRectsAfterEarlySizes.push_back(m_webCam.m_rcVideo);
    if (message == WM_TIMER) ++timerTicks;
    return result;
  }
};

using win32::testing::CaughtBoxes;

// Handles events until the condition holds or ten seconds have passed; gives the condition.
inline bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

inline void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The restore timer fires once, 500 ms after the start.
inline bool WaitForRestore(CameraWindow& window) {
  return WaitFor([&] { return window.timerTicks > 0; });
}

// What the camera holds now, asked of the camera filter the engine drives.
inline LONG CameraValue(WebCam& engine, LONG property) {
  LONG value = 0x7fffffff;
  LONG flags = 0;
  IAMVideoProcAmp* pProcAmp = nullptr;
  if (engine.m_pSourceFilter &&
      SUCCEEDED(engine.m_pSourceFilter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&pProcAmp)))) {
    pProcAmp->Get(property, &value, &flags);
    pProcAmp->Release();
  }
  return value;
}

// Sets a camera value behind the window's back, so that a test can see whether the window sent one.
inline void SetCameraValue(WebCam& engine, LONG property, LONG value) {
  IAMVideoProcAmp* pProcAmp = nullptr;
  ASSERT_TRUE(engine.m_pSourceFilter);
  ASSERT_TRUE(
      SUCCEEDED(engine.m_pSourceFilter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&pProcAmp))));
  EXPECT_EQ(pProcAmp->Set(property, value, VideoProcAmp_Flags_Manual), S_OK);
  pProcAmp->Release();
}

inline bool GraphRunning(WebCam& engine) {
  if (!engine.m_pMediaControl) return false;
  OAFilterState state = State_Stopped;
  return SUCCEEDED(engine.m_pMediaControl->GetState(500, &state)) && state == State_Running;
}

// A key pressed and released on a control, as the user does it.
inline void PressKey(HWND control, int key) {
  QWidget* widget = win32::WidgetOf(control);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// Moves a slider to the position with one arrow key, so that it tells the window as a user's move
// does.
inline void MoveSliderTo(CSliderCtrl& slider, int position) {
  if (position > slider.GetRangeMin()) {
    slider.SetPos(position - 1);
    PressKey(slider.m_hWnd, Qt::Key_Right);
  } else {
    slider.SetPos(position + 1);
    PressKey(slider.m_hWnd, Qt::Key_Left);
  }
}

// The user picks a camera in the box.
inline void ChooseCamera(CameraWindow& window, int position) {
  window.CameraBox().SetCurSel(position);
  window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAMERA, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(window.CameraBox().m_hWnd));
}

inline void PressButton(CameraWindow& window, int id) {
  window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(window.m_hWnd, id)));
}

// Rectangles are compared as text, which also reads well in a failure.
inline std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Each test starts from an empty settings store of its own and the cameras it names.
class CameraWindowTest : public ::testing::Test {
 protected:
  void UseCameras(const char* cameras) { setenv("LENTORA_TEST_CAMERAS", cameras, 1); }
  void NoCameras() { unsetenv("LENTORA_TEST_CAMERAS"); }
  static void Store(LPCWSTR entry, int value) { AfxGetApp()->WriteProfileInt(L"", entry, value); }

  void PrepareNoRunningCamera(const NoRunningCamera& way) {
    way.cameras ? UseCameras(way.cameras) : NoCameras();
    Store(L"Camera Selection", way.storedSelection);
  }

  // Opens the main window on the cameras as set, with afterInit at the end of its initialisation
  // and whileOpen inside its loop, and expects no message box from any of it.
  static void RunWindowExpectingNoMessages(std::function<void(CameraWindow&)> whileOpen,
                                           std::function<void(CameraWindow&)> afterInit = nullptr) {
    CaughtBoxes caught;
    CameraWindow window;
    window.afterInit = std::move(afterInit);
    window.whileOpen = std::move(whileOpen);
    window.DoModal();
    std::wstring shown;
    for (const auto& box : caught.boxes) shown += box.caption + L": " + box.text + L"\n";
    EXPECT_TRUE(caught.boxes.empty()) << QString::fromStdWString(shown).toStdString();
  }

  void SetUp() override;
};

}  // namespace camera_test
