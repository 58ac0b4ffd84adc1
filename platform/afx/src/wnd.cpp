// Windows: the link between handles and objects, the window procedure that routes messages
// through message maps, subclassing, data exchange and the window calls.
#include <afxwin.h>

#include <program_text.h>
#include <system_text.h>
#include <window_core.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// The objects attached to windows, and the temporary objects that stand for windows without one.
// Both belong to the GUI thread.
std::unordered_map<HWND, CWnd*> g_permanent;
// This map owns its objects, whereas g_permanent just points to objects that belong to others.
std::unordered_map<HWND, std::unique_ptr<CWnd>> g_temporary;

// The message each window procedure call is handling, for Default().
struct CurrentMessage {
  HWND hWnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
thread_local CurrentMessage t_current;

// Handlers send messages of their own, so window procedure calls nest. Restoring the outer message
// on leaving lets a handler that has sent something still call Default() for the message it was
// given.
class CurrentMessageScope {
 public:
  explicit CurrentMessageScope(const CurrentMessage& message) : saved_(t_current) { t_current = message; }
  ~CurrentMessageScope() { t_current = saved_; }
  CurrentMessageScope(const CurrentMessageScope&) = delete;
  CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

 private:
  CurrentMessage saved_;
};

CRect WorkAreaAround(const CRect& window);

// A sizable window opens no larger than its screen's work area (at a large scale its template can
// be taller than the screen); its layout gives up the room.
void FitIntoWorkArea(CWnd* pWnd) {
  if (!(pWnd->GetStyle() & WS_THICKFRAME)) return;
  CRect window;
  pWnd->GetWindowRect(&window);
  CRect area = WorkAreaAround(window);
  // Each side is limited by itself: a window of 900 x 1200 on a work area of 1920 x 1040 becomes
  // 900 x 1040.
  int width = std::min(window.Width(), area.Width());
  int height = std::min(window.Height(), area.Height());
  if (width == window.Width() && height == window.Height()) return;
  pWnd->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// After its initialisation, a dialog that is still hidden and has not moved opens centred and
// within the work area.
LRESULT InitDialogThenCentre(CWnd* pWnd, WPARAM wParam, LPARAM lParam) {
  // Kept apart from the object, because the handler may destroy the window or the object and the
  // handle is still needed for the check afterwards.
  HWND hWnd = pWnd->m_hWnd;
  CRect before;
  ::GetWindowRect(hWnd, &before);
  LRESULT result = pWnd->WindowProc(WM_INITDIALOG, wParam, lParam);
  // pWnd is only compared here, not used, until the map shows that it still stands for this
  // window.
  if (!::IsWindow(hWnd) || CWnd::FromHandlePermanent(hWnd) != pWnd) return result;
  CRect after;
  ::GetWindowRect(hWnd, &after);
  DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hWnd, GWL_STYLE));
  // A dialog that its handler showed, moved or resized keeps the place it was given, and so does a
  // child window.
  if (!(style & (WS_VISIBLE | WS_CHILD)) && before == after) {
    // Fitting comes first because CenterWindow works from the window's final size.
    FitIntoWorkArea(pWnd);
    pWnd->CenterWindow();
  }
  return result;
}

CRect WorkAreaAround(const CRect& window) {
  // The screen under the window's centre counts, so a window lying across two screens belongs to
  // the one with its middle. With no screen at all the window's own rectangle comes back, and
  // fitting changes nothing.
  QScreen* screen = QGuiApplication::screenAt(QPoint(window.CenterPoint().x, window.CenterPoint().y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return window;
  QRect area = screen->availableGeometry();
  // The right edge is computed because QRect::right() is one less than left plus width: a screen
  // 1920 wide starting at 0 gives 1920 here, not 1919.
  return CRect(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
}

// What a handler let escape, in words for the user. Called inside a catch block only.
std::wstring EscapedFailureText() {
  const std::wstring lead = win32::ProgramText(N_(L"This action could not be finished:")) + L" ";
  try {
    // Throws the exception being handled once more, so that the clauses below can sort it by type.
    // With none being handled this would end the program. bad_alloc stands before its base
    // std::exception because the first matching clause is taken.
    throw;
  } catch (const std::bad_alloc&) {
    return win32::ProgramText(N_(L"There is not enough memory to finish this action."));
  } catch (const std::exception& e) {
    return lead + win32::WideFromUtf8(e.what());
  } catch (HRESULT hr) {
    wchar_t code[16];
    // The cast keeps the bits, so a failure of -2147467259 reads 0x80004005; with its terminator
    // the text takes 11 of the 16 characters.
    std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(hr));
    return lead + win32::ProgramText(N_(L"error")) + L" " + code + win32::FullStop(false);
  } catch (...) {
    return lead + win32::ProgramText(N_(L"an unexpected error occurred."));
  }
}

// A failure a handler does not catch ends the action, not the program: the user is told and the
// window carries on with its next message. Called inside a catch block only.
void ReportEscapedFailure() {
  try {
    AfxMessageBox(EscapedFailureText().c_str(), MB_OK | MB_ICONERROR);
  } catch (...) {
    // Not even the message could be shown; the window still goes on.
  }
}

// The barrier between handlers and the window system: an exception goes no further up into the
// code that called the window procedure, and the message is answered with 0. WM_INITDIALOG takes
// the path that also places the dialog.
LRESULT DispatchToObject(CWnd* pWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  try {
    if (nMsg == WM_INITDIALOG) return InitDialogThenCentre(pWnd, wParam, lParam);
    return pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (...) {
    ReportEscapedFailure();
    return 0;
  }
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  // Only permanent objects receive messages; a temporary one from FromHandle has no part in
  // routing.
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (!pWnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  CurrentMessageScope scope({hWnd, nMsg, wParam, lParam});
  LRESULT result = DispatchToObject(pWnd, nMsg, wParam, lParam);
  // The handler may have detached or deleted the object, so the map is asked again before pWnd is
  // used.
  if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
    // The window is gone: the object lets go of it.
    pWnd->Detach();
    // The earlier procedure belonged to the window that is gone; clearing it leaves the object
    // ready for another window. PostNcDestroy comes last, and pWnd is not touched after it, since
    // an override may delete the object.
    pWnd->m_pfnSuper = nullptr;
    pWnd->PostNcDestroy();
  }
  return result;
}

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd::~CWnd() {
  // Only the object registered for the window takes the window down with it. A temporary object
  // holds the same kind of handle but is not in g_permanent, so dropping it leaves the window
  // alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    DestroyWindow();
    // Usually WM_NCDESTROY has already detached the object through AfxWndProc. If it has not, this
    // keeps the map from pointing to a deleted object.
    if (m_hWnd) Detach();
  }
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  auto found = g_permanent.find(hWnd);
  return found != g_permanent.end() ? found->second : nullptr;
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* permanent = FromHandlePermanent(hWnd)) return permanent;
  // Drops the temporary objects of windows that no longer exist, so the map does not keep growing.
  // A pointer obtained here may therefore go away at a later call and should not be stored.
  std::erase_if(g_temporary, [](const auto& entry) { return !::IsWindow(entry.first); });
  auto& temporary = g_temporary[hWnd];
  if (!temporary) {
    temporary = std::make_unique<CWnd>();
    temporary->m_hWnd = hWnd;
  }
  return temporary.get();
}

BOOL CWnd::Attach(HWND hWndNew) {
  // Keeps the link one to one: an object has at most one window, and a window at most one
  // permanent object. The window procedure is not changed here; that is left to SubclassWindow and
  // the dialog code.
  if (!hWndNew || m_hWnd || g_permanent.contains(hWndNew)) return FALSE;
  g_permanent[hWndNew] = this;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd) {
    auto found = g_permanent.find(hWnd);
    // The entry goes only if it is this object's own, so a temporary object cannot remove the
    // permanent one of the same window.
    if (found != g_permanent.end() && found->second == this) g_permanent.erase(found);
  }
  m_hWnd = nullptr;
  return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attaching comes before the procedure is swapped, so that AfxWndProc finds the object from the
  // first message on. PreSubclassWindow runs in between, while messages still go to the old
  // procedure.
  if (!Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  auto previous =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A window that already runs AfxWndProc has no other procedure to fall back on; storing
  // AfxWndProc itself would make DefWindowProc call back into it without end.
  if (previous != &AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
  // Gives FALSE when the parent has no such control, or when SubclassWindow refuses it.
  return hWndControl && SubclassWindow(hWndControl);
}

HWND CWnd::UnsubclassWindow() {
  // Must precede Detach, which clears the handle used here.
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The message maps get the first chance; what they do not take goes to the earlier procedure or
  // the platform's default.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    // Commands need the control's ID and code to find their entry, so they go through OnCommand.
    // One without an entry returns FALSE and so reaches DefWindowProc.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 1;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
  if (!entry) return FALSE;
  *pResult = entry->pfnCall(this, wParam, lParam);
  return TRUE;
}

// The low word is the ID and the high word the notification code: 0x00010002 is ID 2 with code 1.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed control keeps its own behaviour this way: what the object does not handle still
  // reaches the procedure that was there before.
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Passes on the message as it arrived, whatever the handler did with its arguments. It makes sense
// only while a message is being handled, when AfxWndProc has filled t_current.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::DoDataExchange(CDataExchange*) {}

namespace {
// A type of its own, so that UpdateData catches a refused field and lets other exceptions through
// to DispatchToObject.
struct DataExchangeFailed {};
}  // namespace

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  // The exchange runs field by field, so when one fails, the values read before it have already
  // been stored.
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeFailed&) {
    return FALSE;
  }
  return TRUE;
}

// ---- data exchange --------------------------------------------------------------------------------
CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWndControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  // Remembered for Fail, which puts the focus there; it is null when the dialog has no such
  // control.
  m_idLastControl = hWndControl;
  m_bEditLastControl = FALSE;
  return hWndControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWndControl = PrepareCtrl(nIDC);
  // Set after PrepareCtrl, which resets the flag.
  m_bEditLastControl = TRUE;
  return hWndControl;
}

// Does not return: the exception leaves DoDataExchange at once, so code after a call to it, such
// as the store in DDX_Text, is not reached.
void CDataExchange::Fail() {
  if (m_idLastControl) {
    ::SetFocus(m_idLastControl);
    // The range 0 to -1 selects the whole text, so typing replaces the refused entry.
    if (m_bEditLastControl) ::SendMessageW(m_idLastControl, EM_SETSEL, 0, -1);
  }
  throw DataExchangeFailed{};
}

// ---- state and geometry ---------------------------------------------------------------------------
BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}
BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  // A null pWndInsertAfter becomes a null handle, which the platform reads as HWND_TOP; to keep
  // the stacking order, pass SWP_NOZORDER.
  return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
// Converts the rectangle as two points, relying on left and top, and right and bottom, lying next
// to each other as x and y do in a POINT.
void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}
void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) { return ::SetWindowPlacement(m_hWnd, lpwndpl); }

// Centres a child in its parent, and a top-level window over its owner when that is shown (and
// not minimized), else on the work area of its screen; always kept inside the work area.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  CRect window;
  GetWindowRect(&window);
  DWORD style = GetStyle();
  HWND hWndCenter = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
  CRect area;
  CRect center;
  // A child is placed in its parent's client coordinates, a top-level window in screen
  // coordinates, so the two cases take their area from different calls.
  if (style & WS_CHILD) {
    ::GetClientRect(hWndCenter, &area);
    center = area;
  } else {
    area = WorkAreaAround(window);
    if (hWndCenter && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) ::GetWindowRect(hWndCenter, &center);
    else center = area;
  }
  // In a centre area from 0 to 1920, a window 600 wide gets x = 960 - 300 = 660.
  int x = (center.left + center.right) / 2 - window.Width() / 2;
  int y = (center.top + center.bottom) / 2 - window.Height() / 2;
  // The near edge is applied last and so wins when the window is larger than the area: with an
  // area from 0 to 1000 and a width of 1200, the far limit is -200 and x becomes 0, which keeps
  // the left edge in view.
  x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - window.Width()));
  y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - window.Height()));
  SetWindowPos(nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD style = GetStyle();
  // Removal comes first, so a bit named in both ends up set: style 5 with 1 removed and 2 added
  // gives 6.
  DWORD changed = (style & ~dwRemove) | dwAdd;
  if (changed == style) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  // Some style changes show only after a SetWindowPos call; the caller asks for one through
  // nFlags, while size, place and order stay as they are.
  if (nFlags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

// The result may be a temporary object, so use it at once rather than keeping it; it is null when
// there is no parent.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
void CWnd::GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetWindowText(LPCWSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

void CWnd::GetWindowText(CString& rString) const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  // One extra character makes room for the terminator, and ReleaseBuffer then cuts at the first
  // zero: "OK" gets a buffer of 3 and ends with length 2.
  LPWSTR buffer = rString.GetBufferSetLength(length + 1);
  ::GetWindowTextW(m_hWnd, buffer, length + 1);
  rString.ReleaseBuffer();
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* PASCAL CWnd::GetFocus() { return FromHandle(::GetFocus()); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

CDC* CWnd::GetDC() {
  HDC hDC = ::GetDC(m_hWnd);
  if (!hDC) return nullptr;
  // The caller owns the new object and must give it to ReleaseDC of the same window, which
  // releases the handle and deletes it.
  auto* dc = new CDC;
  dc->Attach(hDC);
  return dc;
}

int CWnd::ReleaseDC(CDC* pDC) {
  if (!pDC) return 0;
  // Detach empties the wrapper before it is deleted, so the handle is released just here; pDC must
  // not be used afterwards.
  int released = ::ReleaseDC(m_hWnd, pDC->Detach());
  delete pDC;
  return released;
}

// ---- default handlers: the window's own procedure ---------------------------------------------------
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// These handlers ignore their arguments, as Default() resends the original message. An override
// that calls its base with changed arguments therefore does not change what the earlier procedure
// receives.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }

const AFX_MSGMAP* PASCAL CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  // CWnd has no entries of its own; its map only links the search on to CCmdTarget's, where it
  // ends.
  static const AFX_MSGMAP messageMap = {&CCmdTarget::GetThisMessageMap, &entries[0]};
  return &messageMap;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }
