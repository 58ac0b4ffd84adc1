// The application object.
#include "Lentora.h"

#include "LentoraDlg.h"

#include <objbase.h>

#include <cwchar>

BEGIN_MESSAGE_MAP(CLentoraApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CLentoraApp::CLentoraApp() : CWinApp(nullptr), m_gdiplusToken(0) {
  // Restart support only: no application recovery, no autosave.
  m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

// The one application object.
CLentoraApp theApp;

BOOL CLentoraApp::InitInstance() {
  // The trackbar and the other common controls of the main window's template.
  INITCOMMONCONTROLSEX InitCtrls;
  InitCtrls.dwSize = sizeof(InitCtrls);
  InitCtrls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&InitCtrls);

  CWinApp::InitInstance();

  AfxEnableControlContainer();

  CShellManager* pShellManager = new CShellManager;

  // The profile functions read and write the settings store under this company key.
  SetRegistryKey(_T("kestrum"));

  CoInitialize(NULL);
  Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusStartupInput, NULL);

  CLentoraCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);

  CLentoraDlg dlg;
  dlg.m_strStartReferral = cmdInfo.m_strReferral;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  if (pShellManager != nullptr) {
    delete pShellManager;
  }

  // The dialog has ended: no message loop of the application's own, straight to ExitInstance.
  return FALSE;
}

void CLentoraCommandLineInfo::ParseParam(const TCHAR* pszParam, BOOL bFlag, BOOL bLast) {
  if (bFlag) {
    m_bReferralFollows = std::wcscmp(pszParam, _T("referral")) == 0;
    return;
  }
  if (m_bReferralFollows) m_strReferral = pszParam;
  m_bReferralFollows = FALSE;
}

int CLentoraApp::ExitInstance() {
  CoUninitialize();
  Gdiplus::GdiplusShutdown(m_gdiplusToken);
  return CWinApp::ExitInstance();
}
