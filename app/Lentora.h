// The application object: prepares the process, runs the main window, tears down.
#pragma once

#include "framework.h"

#include <gdiplus.h>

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
