// The main window's side of the camera: the first start, switching cameras, the place of the live
// picture, and brightness and contrast from the sliders.
#include "LentoraDlg.h"

#include <cmath>
#include <cstdint>

namespace {

// The window's one timer: it re-applies the stored slider positions once the camera has settled.
constexpr UINT_PTR kRestoreTimerId = 1;
constexpr UINT kRestoreDelay = 500;

constexpr int kRendererWindowless = 1;
constexpr REFERENCE_TIME kFrameInterval25Fps = 400000;

// The picture's top-left corner in the client area, wherever the preview frame itself is.
constexpr LONG kPreviewLeft = 15;
constexpr LONG kPreviewTop = 30;

// The camera's numbers are signed 32-bit: results wrap as they would there instead of
// overflowing (a camera may report the whole 32-bit span as its range).
LONG Wrap32(std::int64_t value) { return static_cast<LONG>(static_cast<std::uint32_t>(value)); }

// Slider positions run from 1, counted in steps from the minimum: position p stands for
// p * step + minimum.
int StepsFromMinimum(const ProcAmpRange& range, LONG value) {
  const LONG distance = Wrap32(std::int64_t{value} - range.minimum);
  return Wrap32(std::int64_t{distance} / range.step);
}

int HighestPosition(const ProcAmpRange& range) { return StepsFromMinimum(range, range.maximum); }
int DefaultPosition(const ProcAmpRange& range) { return StepsFromMinimum(range, range.defaultValue); }

LONG ValueAt(const ProcAmpRange& range, int position) {
  return Wrap32(std::int64_t{position} * range.step + range.minimum);
}

// A range that was never read, or that a camera reports without a step, maps no position.
bool HasSteps(const ProcAmpRange& range) { return range.step != 0; }

void SetSliderRange(CSliderCtrl& slider, const ProcAmpRange& range) {
  if (!HasSteps(range)) return;
  slider.SetRangeMin(1, TRUE);
  slider.SetRangeMax(HighestPosition(range), TRUE);
}

void ShowDefaultPosition(CSliderCtrl& slider, const ProcAmpRange& range) {
  if (HasSteps(range)) slider.SetPos(DefaultPosition(range));
}

// Every request to the camera carries the range's caps flags unchanged.
void SendToCamera(WebCam& webCam, const ProcAmpRange& range, LONG value) {
  ProcAmpValue request;
  request.property = range.property;
  request.value = value;
  request.flags = range.capsFlags;
  webCam.SetProcAmp(request);
}

}  // namespace

void CLentoraDlg::CallEngine(const std::function<void()>& work) {
  try {
    work();
  } catch (HRESULT hr) {
    ShowDirectShowError(hr, m_hWnd);
  } catch (const DSException& e) {
    AfxMessageBox(e.Message().c_str(), MB_OK);
  }
}

void CLentoraDlg::SetAdjustmentRanges() {
  SetSliderRange(m_sliderBrightness, m_rangeBrightness);
  SetSliderRange(m_sliderContrast, m_rangeContrast);
}

// The first camera to run gives the sliders its ranges; the stored positions follow once it has
// settled.
void CLentoraDlg::BeginAdjustments() {
  SetAdjustmentRanges();
  m_nTimerId = SetTimer(kRestoreTimerId, kRestoreDelay, nullptr);
}

void CLentoraDlg::EnableAdjustmentSliders() {
  m_sliderBrightness.EnableWindow(HasSteps(m_rangeBrightness));
  m_sliderContrast.EnableWindow(HasSteps(m_rangeContrast));
}

RECT CLentoraDlg::CalcPreviewRect() {
  CWnd* pFrame = GetDlgItem(IDC_PREVIEW);
  if (pFrame == nullptr) return RECT{0, 0, 0, 0};

  CRect rcFrame;
  pFrame->GetClientRect(&rcFrame);
  const double width = rcFrame.Width();
  const double height = rcFrame.Height();

  // The largest 4:3 area the frame's size offers; a frame with no area gives none.
  const double ratio = width / height;
  double w = width;
  double h = height;
  if (ratio > 4.0 / 3.0) {
    w = height * 4.0 / 3.0;
  } else if (ratio < 4.0 / 3.0) {
    h = width * 3.0 * 0.25;
  }
  return RECT{kPreviewLeft, kPreviewTop, kPreviewLeft + static_cast<LONG>(std::floor(w)),
              kPreviewTop + static_cast<LONG>(std::floor(h))};
}

// An empty grey area would look like a camera still starting, and "Capture Image" would seem to
// do nothing for no reason.
void CLentoraDlg::ShowNoCamera(CDC& dc) {
  CRect area = CalcPreviewRect();
  dc.FillSolidRect(&area, RGB(0, 0, 0));
  dc.SetTextColor(RGB(255, 255, 255));
  dc.DrawText(_T("No camera found"), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Steps after a failing call are skipped; the engine keeps the new camera position regardless.
void CLentoraDlg::SwitchCamera(int index) {
  if (index < 0) return;

  m_webCam.Stop();
  m_webCam.DestroyGraph();

  m_webCam.m_nVideoDevice = index;
  m_webCam.m_nRendererMode = kRendererWindowless;
  m_webCam.m_hVideoWnd = m_hWnd;
  m_webCam.m_rtAvgTimePerFrame = kFrameInterval25Fps;

  // From here on the hidden frame is the picture's size, so the area stays put until a resize.
  const RECT rect = CalcPreviewRect();
  if (CWnd* pFrame = GetDlgItem(IDC_PREVIEW)) pFrame->MoveWindow(&rect, TRUE);
  m_webCam.m_rcVideo = rect;

  m_webCam.BuildGraph();
  m_webCam.Start();

  m_webCam.GetProcAmpRange(m_rangeBrightness);
  m_webCam.GetProcAmpRange(m_rangeContrast);
}

// Runs before the window is first shown. A failure leaves the sliders' ranges as they were and
// starts no timer, so the stored positions are not applied.
void CLentoraDlg::StartCamera() {
  const int sel = m_cbCamera.GetCurSel();
  if (sel >= 0) {
    CallEngine([&] {
      SwitchCamera(sel);
      BeginAdjustments();
    });
  }
  EnableAdjustmentSliders();
}

// The sliders keep their ranges and positions across a switch; their next move maps with the new
// camera's range. The camera last asked for is started again when it does not run (never started,
// busy at its start, unplugged or stalled since): otherwise with a single camera there would be no
// way back short of a restart.
void CLentoraDlg::OnCameraSelChange() {
  const int sel = m_cbCamera.GetCurSel();
  if (sel == m_webCam.m_nVideoDevice && m_webCam.IsRunning()) return;
  // The sliders keep the ranges of the first camera that gave them; when none has yet (no camera
  // ran at the start), this camera's start is the first start and sets them as that would.
  const bool bFirstRanges = !HasSteps(m_rangeBrightness) && !HasSteps(m_rangeContrast);
  CallEngine([&] {
    SwitchCamera(sel);
    if (bFirstRanges) BeginAdjustments();
  });
  EnableAdjustmentSliders();
  // A camera that failed to start draws nothing there: the last camera's picture must not stay.
  InvalidateRect(&m_webCam.m_rcVideo, TRUE);
}

void CLentoraDlg::OnSize(UINT nType, int cx, int cy) {
  CResizableDialog::OnSize(nType, cx, cy);

  const RECT rect = CalcPreviewRect();
  // No preview frame yet: a size event of the window's creation.
  if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) return;

  m_webCam.m_rcVideo = rect;
  CallEngine([&] {
    m_webCam.UpdateVideoPosition();
    m_webCam.Repaint();
  });
  Invalidate(TRUE);
}

void CLentoraDlg::ApplySlider(CWnd* control) {
  const HWND h = control != nullptr ? control->GetSafeHwnd() : nullptr;
  if (h == nullptr) return;

  CSliderCtrl* pSlider = nullptr;
  const ProcAmpRange* pRange = nullptr;
  if (h == m_sliderBrightness.GetSafeHwnd()) {
    pSlider = &m_sliderBrightness;
    pRange = &m_rangeBrightness;
  } else if (h == m_sliderContrast.GetSafeHwnd()) {
    pSlider = &m_sliderContrast;
    pRange = &m_rangeContrast;
  } else {
    return;
  }
  if (!HasSteps(*pRange)) return;

  SendToCamera(m_webCam, *pRange, ValueAt(*pRange, pSlider->GetPos()));
}

// Every notification sends one request, with the value of the position the slider shows now.
LRESULT CLentoraDlg::OnSliderScroll(WPARAM wParam, LPARAM lParam) {
  CallEngine([&] { ApplySlider(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); });
  return Default();
}

// The camera gets its exact default even where the slider can only show the nearest position.
void CLentoraDlg::OnResetAdjustment() {
  ShowDefaultPosition(m_sliderBrightness, m_rangeBrightness);
  ShowDefaultPosition(m_sliderContrast, m_rangeContrast);

  CallEngine([&] {
    for (const ProcAmpRange* pRange : {&m_rangeBrightness, &m_rangeContrast}) {
      if (HasSteps(*pRange)) SendToCamera(m_webCam, *pRange, pRange->defaultValue);
    }
  });
}

// The restore timer, once: the stored positions are slider positions, so another camera gets its
// own value at the same place. Without a stored position the camera keeps its own value.
void CLentoraDlg::OnTimer(UINT_PTR nIDEvent) {
  KillTimer(m_nTimerId);

  CWinApp* pApp = AfxGetApp();
  const int nBrightness = static_cast<int>(pApp->GetProfileInt(_T(""), _T("Brightness"), -1));
  const int nContrast = static_cast<int>(pApp->GetProfileInt(_T(""), _T("Contrast"), -1));

  struct Restore {
    int nStored;
    CSliderCtrl& slider;
    const ProcAmpRange& range;
  };
  const Restore restores[] = {
      {nBrightness, m_sliderBrightness, m_rangeBrightness},
      {nContrast, m_sliderContrast, m_rangeContrast},
  };
  CallEngine([&] {
    for (const Restore& restore : restores) {
      if (restore.nStored < 0) {
        ShowDefaultPosition(restore.slider, restore.range);
      } else {
        restore.slider.SetPos(restore.nStored);
        ApplySlider(&restore.slider);
      }
    }
  });

  CResizableDialog::OnTimer(nIDEvent);
}
