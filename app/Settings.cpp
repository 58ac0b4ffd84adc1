// The form in the settings store: loading it, saving it on close, and choosing the output folder.
#include "LentoraDlg.h"

#include <shlobj.h>

#include <cstdlib>

namespace {

// Folder names end in the platform's separator, so that a file name is the folder followed
// directly by the referral number.
const LPCTSTR kSeparator = _T("/");

void AppendSeparator(CString& folder) {
  if (folder.Right(1) != kSeparator) {
    folder += kSeparator;
  }
}

// Where pictures go when the user has no pictures folder: the home folder, else the current one.
CString HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return CString(home);
  }
  WCHAR szDirectory[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, szDirectory);
  return CString(szDirectory);
}

}  // namespace

void CLentoraDlg::LoadSettings() {
  CWinApp* pApp = AfxGetApp();

  m_banner.SetImageResource(IDB_BANNER);

  // Box positions are camera positions: the names go in enumeration order, unsorted. A failing
  // enumeration is reported and leaves the cameras listed before it.
  std::vector<std::wstring> cameraNames;
  CallEngine([&] { GetDeviceNames(CLSID_VideoInputDeviceCategory, cameraNames); });
  for (const std::wstring& name : cameraNames) {
    m_cbCamera.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }

  m_cbCamera.SetCurSel(static_cast<int>(pApp->GetProfileInt(_T(""), _T("Camera Selection"), 0)));

  m_strOutputDir = pApp->GetProfileString(_T(""), _T("Picture Output Directory"), _T(""));
  if (m_strOutputDir.IsEmpty()) {
    WCHAR szPath[MAX_PATH] = {};
    SHGetFolderPathW(NULL, CSIDL_MYPICTURES, NULL, SHGFP_TYPE_CURRENT, szPath);
    m_strOutputDir = szPath;
    if (m_strOutputDir.IsEmpty()) {
      m_strOutputDir = HomeFolder();
    }
    AppendSeparator(m_strOutputDir);
  }

  m_nImageCount = pApp->GetProfileInt(_T(""), _T("Image Count"), 1);
  m_strReferral = pApp->GetProfileString(_T(""), _T("Referral Number"), _T(""));
  if (!m_strStartReferral.IsEmpty()) {
    m_strReferral = m_strStartReferral;
  }

  UpdateData(FALSE);
}

void CLentoraDlg::OnClose() {
  UpdateData(TRUE);

  CWinApp* pApp = AfxGetApp();
  BOOL bStored = pApp->WriteProfileInt(_T(""), _T("Camera Selection"), m_cbCamera.GetCurSel());
  bStored &= pApp->WriteProfileInt(_T(""), _T("Image Count"), static_cast<int>(m_nImageCount));
  bStored &= pApp->WriteProfileString(_T(""), _T("Referral Number"), m_strReferral);
  bStored &= pApp->WriteProfileString(_T(""), _T("Picture Output Directory"), m_strOutputDir);
  // A slider that never had a camera's range shows no camera position: the stored one stays.
  if (m_rangeBrightness.step != 0) {
    bStored &= pApp->WriteProfileInt(_T(""), _T("Brightness"), m_sliderBrightness.GetPos());
  }
  if (m_rangeContrast.step != 0) {
    bStored &= pApp->WriteProfileInt(_T(""), _T("Contrast"), m_sliderContrast.GetPos());
  }

  // Lost settings are worth a word; the window closes all the same. The kit stores the placement
  // again when the window is destroyed, and trying it now tells whether it is lost too: one
  // message then says all that was lost, and the kit need not say it again.
  if (!bStored) {
    if (SaveWindowPlacement()) {
      AfxMessageBox(
          _T("The form could not be stored. It will not be restored at the next start; the window's ")
          _T("place will."),
          MB_OK | MB_ICONWARNING);
    } else {
      AfxMessageBox(
          _T("The settings could not be stored. The form and the window's place will not be ")
          _T("restored at the next start."),
          MB_OK | MB_ICONWARNING);
      EnableSaveFailureMessage(FALSE);
    }
  }

  CResizableDialog::OnClose();
}

void CLentoraDlg::OnChangeFolder() {
  BrowseForFolder(m_strOutputDir);
  AppendSeparator(m_strOutputDir);
  UpdateData(FALSE);
}

bool BrowseForFolder(CString& path) {
  WCHAR szCurrentDirectory[MAX_PATH] = {};
  bool bRestoreDirectory = false;
  if (!path.IsEmpty()) {
    DWORD nLength = GetCurrentDirectoryW(MAX_PATH, szCurrentDirectory);
    bRestoreDirectory = nLength > 0 && nLength < MAX_PATH;
    SetCurrentDirectoryW(path);
  }

  IMalloc* pMalloc = NULL;
  if (FAILED(SHGetMalloc(&pMalloc))) {
    if (bRestoreDirectory) {
      SetCurrentDirectoryW(szCurrentDirectory);
    }
    return false;
  }

  BROWSEINFOW bi = {};
  bi.hwndOwner = NULL;
  bi.pidlRoot = NULL;
  bi.pszDisplayName = NULL;
  bi.lpszTitle = NULL;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  bi.lpfn = BrowseCallbackProc;
  bi.lParam = 0;

  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  bool bChosen = pidl != NULL;

  WCHAR szPath[MAX_PATH] = {};
  if (pidl != NULL && SHGetPathFromIDListW(pidl, szPath)) {
    path = szPath;
  }

  pMalloc->Free(pidl);
  pMalloc->Release();

  if (bRestoreDirectory) {
    SetCurrentDirectoryW(szCurrentDirectory);
  }
  return bChosen;
}

// Opens the dialog at the current output folder (made the current directory by BrowseForFolder)
// and shows the selected folder's path in its status line.
int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
  WCHAR szDirectory[MAX_PATH];
  switch (uMsg) {
    case BFFM_INITIALIZED: {
      // A length of MAX_PATH or more is the size the path would need: the buffer holds nothing.
      const DWORD nLength = GetCurrentDirectoryW(MAX_PATH, szDirectory);
      if (nLength > 0 && nLength < MAX_PATH) {
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(szDirectory));
      }
      break;
    }
    case BFFM_SELCHANGED:
      if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), szDirectory)) {
        SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(szDirectory));
      }
      break;
  }
  return 0;
}
