// The resizing kit: anchors, the sizing frame, the minimum size, the size grip, a background
// erase that leaves the controls alone, and the window placement kept in the settings store.
#include <ResizableDialog.h>

#include "placement_text.h"

#include <program_text.h>

#include <algorithm>
#include <cwctype>
#include <string_view>

namespace {

constexpr LPCWSTR kPlacementEntry = L"WindowPlacement";

std::wstring ClassName(HWND hWnd) {
  WCHAR name[64] = {};
  ::GetClassNameW(hWnd, name, 64);
  return name;
}

bool IsGroupBox(HWND hWnd) {
  return ClassName(hWnd) == L"Button" && (::GetWindowLongPtrW(hWnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Controls that paint every pixel of their rectangle; the background under them need not be
// erased. Group boxes and statics let the background show through.
bool PaintsWholeRect(HWND hWnd) {
  std::wstring name = ClassName(hWnd);
  if (name == L"Button") return !IsGroupBox(hWnd);
  return name == L"Edit" || name == L"ComboBox" || name == L"msctls_trackbar32" || name == L"ScrollBar";
}

CRect ChildRect(const CWnd& parent, HWND hWnd) {
  CRect rect;
  ::GetWindowRect(hWnd, &rect);
  parent.ScreenToClient(&rect);
  return rect;
}

}  // namespace

IMPLEMENT_DYNAMIC(CResizableDialog, CDialog)

BEGIN_MESSAGE_MAP(CResizableDialog, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CResizableDialog::CResizableDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

CResizableDialog::~CResizableDialog() = default;

// The sizing frame: no modal frame, a popup with a thick frame, and the template's client size.
int CResizableDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
  CRect before;
  GetClientRect(&before);
  ModifyStyle(DS_MODALFRAME, WS_POPUP | WS_THICKFRAME, SWP_FRAMECHANGED);
  CRect after;
  GetClientRect(&after);
  if (!(before.Size() == after.Size())) {
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width() + before.Width() - after.Width(),
                 window.Height() + before.Height() - after.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

BOOL CResizableDialog::OnInitDialog() {
  BOOL result = CDialog::OnInitDialog();
  CRect window;
  GetWindowRect(&window);
  SetMinTrackSize(window.Size());
  CreateSizeGrip();
  m_bInitDone = true;
  return result;
}

void CResizableDialog::AddAnchor(UINT nID, ANCHOR anchorTopLeft, ANCHOR anchorBottomRight) {
  AddAnchor(::GetDlgItem(m_hWnd, static_cast<int>(nID)), anchorTopLeft, anchorBottomRight);
}

// Each side's margin is its distance from its anchor point in the present client area, in
// integer arithmetic that truncates, as the layout was designed.
void CResizableDialog::AddAnchor(HWND hWnd, ANCHOR anchorTopLeft, ANCHOR anchorBottomRight) {
  if (!hWnd) return;
  if (anchorBottomRight == NOANCHOR) anchorBottomRight = anchorTopLeft;
  CRect client;
  GetClientRect(&client);
  int width = client.Width();
  int height = client.Height();
  CRect place = ChildRect(*this, hWnd);
  CRect margins(place.left - width * anchorTopLeft.cx / 100, place.top - height * anchorTopLeft.cy / 100,
                place.right - width * anchorBottomRight.cx / 100, place.bottom - height * anchorBottomRight.cy / 100);
  if (IsGroupBox(hWnd)) CWnd::FromHandle(hWnd)->ModifyStyle(0, WS_CLIPSIBLINGS);
  Anchored item{hWnd, anchorTopLeft, anchorBottomRight, margins, PaintsWholeRect(hWnd)};
  auto existing = std::ranges::find(m_anchors, hWnd, &Anchored::hWnd);
  if (existing != m_anchors.end()) *existing = item;
  else m_anchors.push_back(item);
}

void CResizableDialog::RemoveAllAnchors() { m_anchors.clear(); }

CRect CResizableDialog::AnchoredRect(const Anchored& item, int width, int height) const {
  return CRect(width * item.topLeft.cx / 100 + item.margins.left, height * item.topLeft.cy / 100 + item.margins.top,
               width * item.bottomRight.cx / 100 + item.margins.right,
               height * item.bottomRight.cy / 100 + item.margins.bottom);
}

// Every control that has to move moves in one deferred batch; the others are not touched.
void CResizableDialog::ArrangeLayout() {
  CRect client;
  GetClientRect(&client);
  HDWP batch = ::BeginDeferWindowPos(static_cast<int>(m_anchors.size()));
  for (const Anchored& item : m_anchors) {
    if (!::IsWindow(item.hWnd)) continue;
    CRect target = AnchoredRect(item, client.Width(), client.Height());
    if (target == ChildRect(*this, item.hWnd)) continue;
    batch = ::DeferWindowPos(batch, item.hWnd, nullptr, target.left, target.top, target.Width(), target.Height(),
                             SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::EndDeferWindowPos(batch);
  PlaceSizeGrip();
}

void CResizableDialog::SetMinTrackSize(const CSize& size) {
  m_minTrackSize = size;
  m_bHasMinTrackSize = true;
}

void CResizableDialog::CreateSizeGrip() {
  int width = ::GetSystemMetrics(SM_CXVSCROLL);
  int height = ::GetSystemMetrics(SM_CYHSCROLL);
  CRect client;
  GetClientRect(&client);
  m_hSizeGrip = ::CreateWindowExW(
      0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN,
      client.right - width, client.bottom - height, width, height, m_hWnd, nullptr, AfxGetInstanceHandle(), nullptr);
  PlaceSizeGrip();
}

// In the bottom-right corner at every size; no use while the window is maximized.
void CResizableDialog::PlaceSizeGrip() {
  if (!m_hSizeGrip || !::IsWindow(m_hSizeGrip)) return;
  CRect client;
  GetClientRect(&client);
  CRect grip = ChildRect(*this, m_hSizeGrip);
  ::SetWindowPos(m_hSizeGrip, HWND_TOP, client.right - grip.Width(), client.bottom - grip.Height(), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
  ::EnableWindow(m_hSizeGrip, !IsZoomed());
}

void CResizableDialog::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  if (nType == SIZE_MAXHIDE || nType == SIZE_MAXSHOW) return;  // another window's business
  if (!m_bInitDone) return;
  ArrangeLayout();
}

void CResizableDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
  CDialog::OnGetMinMaxInfo(lpMMI);
  if (m_bHasMinTrackSize) lpMMI->ptMinTrackSize = POINT{m_minTrackSize.cx, m_minTrackSize.cy};
}

// The controls that cover their whole rectangle are left out of the erase, so that resizing
// does not flash the background over them.
BOOL CResizableDialog::OnEraseBkgnd(CDC* pDC) {
  for (const Anchored& item : m_anchors) {
    if (item.clipFromErase && ::IsWindowVisible(item.hWnd)) pDC->ExcludeClipRect(ChildRect(*this, item.hWnd));
  }
  if (m_hSizeGrip && ::IsWindowVisible(m_hSizeGrip)) pDC->ExcludeClipRect(ChildRect(*this, m_hSizeGrip));
  return CDialog::OnEraseBkgnd(pDC);
}

void CResizableDialog::OnDestroy() {
  if (m_bSaveRestore && !SaveWindowPlacement() && m_bSaveFailureMessage) {
    AfxMessageBox(N_(L"The window's size and place could not be stored."), MB_OK | MB_ICONWARNING);
  }
  CDialog::OnDestroy();
}

void CResizableDialog::EnableSaveFailureMessage(BOOL bEnable) { m_bSaveFailureMessage = bEnable != FALSE; }

void CResizableDialog::EnableSaveRestore(LPCWSTR pszSection, BOOL bRectOnly) {
  m_strSection = pszSection;
  m_bRectOnly = bRectOnly;
  m_bSaveRestore = true;
  LoadWindowPlacement();
}

void CResizableDialog::LoadWindowPlacement() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  CString text = app->GetProfileString(m_strSection, kPlacementEntry, L"");
  if (text.IsEmpty()) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  if (!GetWindowPlacement(&placement)) return;
  std::optional<resizable::PlacementValues> values = resizable::ReadPlacementText(text);
  if (!values) return;  // all six numbers or nothing
  placement.rcNormalPosition = RECT{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
  if (!m_bRectOnly) {
    placement.showCmd = static_cast<UINT>((*values)[4]);
    placement.flags = static_cast<UINT>((*values)[5]);
  }
  SetWindowPlacement(&placement);
}

// Nothing to store (no application, no placement) is no failure.
BOOL CResizableDialog::SaveWindowPlacement() {
  CWinApp* app = AfxGetApp();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  if (!app || !GetWindowPlacement(&placement)) return TRUE;
  return app->WriteProfileString(m_strSection, kPlacementEntry, resizable::PlacementText(placement));
}
