// Modal dialogs built from the program's dialog templates.
#include <afxdialogex.h>

#include <resource_table.h>
#include <window_core.h>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

// The framework attaches the dialog object before the window gets its first message.
void CDialog::AttachDuringCreate(HWND hWnd, void* context) {
  auto* dialog = static_cast<CDialog*>(context);
  dialog->Attach(hWnd);
  auto previous =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  dialog->m_pfnSuper = previous != &AfxWndProc ? previous : nullptr;
}

INT_PTR CDialog::DoModal() {
  const win32::res::DialogTemplate* dialogTemplate = win32::res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  if (!dialogTemplate || m_hWnd) return -1;

  // Owned by the given parent, else by the application's main window (unless that is this one).
  HWND hWndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  CWnd* mainWnd = AfxGetMainWnd();
  if (!hWndOwner && mainWnd && mainWnd != this && ::IsWindow(mainWnd->m_hWnd)) hWndOwner = mainWnd->m_hWnd;

  m_nModalResult = -1;
  m_bContinueModal = true;
  HWND hWnd = win32::CreateDialogFromTemplate(*dialogTemplate, hWndOwner, &CDialog::AttachDuringCreate, this);
  if (!hWnd) {
    if (m_hWnd) Detach();
    return -1;
  }
  if (m_bContinueModal && ::IsWindow(hWnd)) {
    // A template that leaves the dialog hidden: it shows when its loop starts.
    if (!::IsWindowVisible(hWnd)) ::ShowWindow(hWnd, SW_SHOWNORMAL);
    win32::RunModalLoop(hWnd, [this] { return m_bContinueModal; });
  }
  if (::IsWindow(hWnd)) {
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    ::DestroyWindow(hWnd);
  }
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bContinueModal = false;
  if (m_hWnd) win32::EndModalLoop(m_hWnd);
}

BOOL CDialog::OnInitDialog() {
  if (!UpdateData(FALSE)) {
    EndDialog(-1);
    return FALSE;
  }
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}
