// The main window: the form, its layout and its handlers.
#pragma once

#include "framework.h"
#include "resource.h"

#include <ResizableDialog.h>

#include "PictureControl.h"
#include "WebCam.h"

#include <functional>

class CLentoraDlg : public CResizableDialog {
 public:
  CLentoraDlg(CWnd* pParent = nullptr);

  enum { IDD = IDD_LENTORA_DIALOG };

  // The referral number the program was started with, shown in place of the stored one; empty
  // when none was given.
  CString m_strStartReferral;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual BOOL OnInitDialog();

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnClose();
  afx_msg void OnChangeFolder();
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnCameraSelChange();
  afx_msg void OnCaptureImage();
  afx_msg LRESULT OnSliderScroll(WPARAM wParam, LPARAM lParam);
  afx_msg void OnResetAdjustment();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  DECLARE_MESSAGE_MAP()

  void LoadSettings();
  void SetupLayout();

  void StartCamera();
  void SwitchCamera(int index);
  RECT CalcPreviewRect();
  void ApplySlider(CWnd* control);
  void SetAdjustmentRanges();
  void BeginAdjustments();
  void ShowNoCamera(CDC& dc);

  // Runs engine work; a failure it throws is shown as the engine's failures are shown (the rest
  // of the work is skipped) and the window carries on.
  void CallEngine(const std::function<void()>& work);
  // A slider whose range has no step cannot stand for a value: it stays disabled until one has.
  void EnableAdjustmentSliders();
  // Writes one grabbed frame, the nPosition-th of its series, as a JPEG file under fileName. Gives
  // the message that tells the user which file is not safely on disk and why, empty when it is.
  CString SaveFrameAsJpeg(CMemoryImage& image, const BYTE* pFrame, DWORD nSize, const CString& fileName,
                          UINT nPosition);

 protected:
  HICON m_hIcon;
  CComboBox m_cbCamera;
  CString m_strReferral;
  UINT m_nImageCount;
  CString m_strOutputDir;
  CSliderCtrl m_sliderBrightness;
  CSliderCtrl m_sliderContrast;
  UINT_PTR m_nTimerId;
  CPictureControl m_banner;
  WebCam m_webCam;
  ProcAmpRange m_rangeBrightness{VideoProcAmp_Brightness};
  ProcAmpRange m_rangeContrast{VideoProcAmp_Contrast};
};

// The shell's folder dialog, opened at path; path becomes the chosen folder. True when the user
// chose one.
bool BrowseForFolder(CString& path);
int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
