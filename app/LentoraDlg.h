// The main window: the form, its layout and its handlers.
#pragma once

#include "framework.h"
#include "resource.h"

#include <ResizableDialog.h>

class CLentoraDlg : public CResizableDialog {
 public:
  CLentoraDlg(CWnd* pParent = nullptr);

  enum { IDD = IDD_LENTORA_DIALOG };

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual BOOL OnInitDialog();

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnClose();
  afx_msg void OnChangeFolder();
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  DECLARE_MESSAGE_MAP()

  void LoadSettings();
  void SetupLayout();

 protected:
  HICON m_hIcon;
  CComboBox m_cbCamera;
  CString m_strReferral;
  UINT m_nImageCount;
  CString m_strOutputDir;
  CSliderCtrl m_sliderBrightness;
  CSliderCtrl m_sliderContrast;
  UINT_PTR m_nTimerId;
};

// The shell's folder dialog, opened at path; path becomes the chosen folder. True when the user
// chose one.
bool BrowseForFolder(CString& path);
int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
