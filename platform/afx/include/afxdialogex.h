// The framework's extended dialog: a CDialog with its own (empty) message map.
#pragma once

#include "afxwin.h"

class CDialogEx : public CDialog {
 public:
  explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  DECLARE_DYNAMIC(CDialogEx)

 protected:
  DECLARE_MESSAGE_MAP()
};
