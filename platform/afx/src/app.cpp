// The application object, the program's start and end, message boxes and the wait cursor.
#include <afxdisp.h>
#include <afxwin.h>

#include "app_names.h"
#include "program_start.h"

#include <QApplication>
#include <QCursor>

namespace {
CWinApp* g_app = nullptr;
ProgramOptions g_options;
bool g_appNameGiven = false;  // by the program, rather than taken from the executable
}  // namespace

BOOL CWinThread::InitInstance() { return TRUE; }
int CWinThread::ExitInstance() { return 0; }
int CWinThread::Run() {
  if (QCoreApplication::instance()) QCoreApplication::exec();
  return ExitInstance();
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName) : m_names(std::make_unique<Names>()) {
  m_names->exeName = afx::ExecutableName();
  m_names->appName = lpszAppName ? lpszAppName : m_names->exeName;
  g_appNameGiven = lpszAppName != nullptr;
  m_pszExeName = m_names->exeName.c_str();
  m_pszAppName = m_names->appName.c_str();
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

// The exit code: no message loop of the framework's own ran, so there is no quit code to give.
int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
  m_names->registryKey = lpszRegistryKey ? lpszRegistryKey : L"";
  m_names->profileName = m_names->appName;
  m_pszRegistryKey = m_names->registryKey.c_str();
  m_pszProfileName = m_names->profileName.c_str();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

// The program has no help content.
void CWinApp::OnHelp() {}

void CCommandLineInfo::ParseParam(const wchar_t*, BOOL, BOOL) {}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  for (std::size_t i = 0; i < g_options.size(); ++i) {
    const bool last = i + 1 == g_options.size();
    rCmdInfo.ParseParam(g_options[i].first.c_str(), TRUE, FALSE);
    rCmdInfo.ParseParam(g_options[i].second.c_str(), FALSE, last);
  }
}

void CWinApp::DoWaitCursor(int nCode) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (nCode > 0) {
    if (m_nWaitCursorCount++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (nCode < 0) {
    if (m_nWaitCursorCount > 0 && --m_nWaitCursorCount == 0) QApplication::restoreOverrideCursor();
  } else if (m_nWaitCursorCount > 0) {
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  }
}

CWinApp* AFXAPI AfxGetApp() { return g_app; }
CWnd* AFXAPI AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

// One module holds the program and its resources.
HINSTANCE AFXAPI AfxGetInstanceHandle() {
  static char module;
  return reinterpret_cast<HINSTANCE>(&module);
}
HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

namespace {

// The title of the program's message boxes: the name the program gave its application object,
// else the name the desktop shows for it, which the entry point gives the toolkit ("Lentora", as
// its menu entry and window class have it), else the executable's. The settings keep the
// executable's name whatever the title.
std::wstring MessageBoxTitle() {
  if (g_app && g_appNameGiven) return g_app->m_pszAppName;
  const QString desktopName = QGuiApplication::applicationDisplayName();
  if (!desktopName.isEmpty()) return desktopName.toStdWString();
  return g_app ? g_app->m_pszAppName : afx::ExecutableName();
}

}  // namespace

int AFXAPI AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT) {
  HWND hWndOwner = ::GetActiveWindow();
  CWnd* mainWnd = AfxGetMainWnd();
  if (!hWndOwner && mainWnd && ::IsWindow(mainWnd->m_hWnd)) hWndOwner = mainWnd->m_hWnd;
  return ::MessageBoxW(hWndOwner, lpszText, MessageBoxTitle().c_str(), nType);
}

void AFXAPI AfxEnableControlContainer() {}

int AfxWinMain(ProgramOptions options) {
  g_options = std::move(options);
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
