// The application object: prepares the process, runs the main window, tears down.
#pragma once

#include "framework.h"

#include <gdiplus.h>

// The program's option: --referral NUMBER, the case a practice's software starts Lentora for.
class CLentoraCommandLineInfo : public CCommandLineInfo {
 public:
  void ParseParam(const TCHAR* pszParam, BOOL bFlag, BOOL bLast) override;

  CString m_strReferral;  // empty when none was given

 private:
  BOOL m_bReferralFollows = FALSE;
};

class CLentoraApp : public CWinApp {
 public:
  CLentoraApp();

 public:
  virtual BOOL InitInstance();
  virtual int ExitInstance();

  DECLARE_MESSAGE_MAP()

 private:
  Gdiplus::GdiplusStartupInput m_gdiplusStartupInput;
  ULONG_PTR m_gdiplusToken;
};

extern CLentoraApp theApp;
