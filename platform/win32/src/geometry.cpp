// Where windows are and how they show: window rectangles, moving and sizing (alone or in a
// deferred batch), show states, placement, tracking limits, enabling and focus.
#include "window_record.h"

#include "painting.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <set>

// A batch of deferred moves. BeginDeferWindowPos allocates it, DeferWindowPos appends to it, and
// EndDeferWindowPos carries the moves out and frees it, so the handle is dead after that call.
// Windows are kept as handles, not records: one destroyed before the batch ends is simply not
// found then.
struct HDWP__ {
  struct Move {
    HWND window;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<Move> moves;
};

namespace win32::core {
namespace {

// Stands for "no limit" in both directions: the largest extent a Qt widget takes.
constexpr LONG kUnbounded = QWIDGETSIZE_MAX;

bool IsMinimizedWidget(const QWidget* widget) { return widget && (widget->windowState() & Qt::WindowMinimized); }
// Qt can hold the minimized and maximized flags together, for a window minimized while it was
// maximized. Minimized wins here, so such a window never counts as both.
bool IsMaximizedWidget(const QWidget* widget) {
  return widget && !IsMinimizedWidget(widget) && (widget->windowState() & Qt::WindowMaximized);
}

// The style bit is the window's own show state, kept beside the widget's; IsWindowVisible answers
// from the bit alone. Whoever shows or hides the widget must set it too.
void SetVisibleBit(WindowRecord& record, bool visible) {
  record.style = visible ? (record.style | WS_VISIBLE) : (record.style & ~WS_VISIBLE);
}

// Null only when there is no screen at all, which callers have to check.
QScreen* ScreenAround(QPoint point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  return screen ? screen : QGuiApplication::primaryScreen();
}

// As the platform places a restored window: within the work area of the screen under its centre
// (the primary one when none is), made smaller when it does not fit. The numbers may be anything
// a settings file held, so they are worked in 64 bits.
QRect FitInWorkArea(const RECT& wanted) {
  const std::int64_t width = std::max<std::int64_t>(0, std::int64_t{wanted.right} - wanted.left);
  const std::int64_t height = std::max<std::int64_t>(0, std::int64_t{wanted.bottom} - wanted.top);
  // Half the int range leaves room for a later sum: a left edge and a width both at the upper
  // bound, 1073741823, add up to 2147483646, which still fits an int.
  auto toInt = [](std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
  };
  QPoint centre(toInt(wanted.left + width / 2), toInt(wanted.top + height / 2));
  QScreen* screen = ScreenAround(centre);
  if (!screen) return QRect(toInt(wanted.left), toInt(wanted.top), toInt(width), toInt(height));
  const QRect area = screen->availableGeometry();
  const int fitWidth = static_cast<int>(std::min<std::int64_t>(width, area.width()));
  const int fitHeight = static_cast<int>(std::min<std::int64_t>(height, area.height()));
  // The extent is cut to the area first, so the upper bound is never below the lower one, as
  // std::clamp requires. In a work area from 0 to 1920, a window 400 wide asked for at 1800 lands
  // at 1520.
  const int left =
      static_cast<int>(std::clamp<std::int64_t>(wanted.left, area.left(), area.left() + area.width() - fitWidth));
  const int top =
      static_cast<int>(std::clamp<std::int64_t>(wanted.top, area.top(), area.top() + area.height() - fitHeight));
  return QRect(left, top, fitWidth, fitHeight);
}

// The work area's size for a top-level window: no minimum may keep part of it out of reach.
QSize WorkAreaSizeFor(const QWidget* widget) {
  QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(kUnbounded, kUnbounded);
}

// The widget covers the client area only; a caller that wants the outer rectangle adds
// NominalFrame.
QRect ClientInScreen(const WindowRecord& record) {
  QWidget* widget = record.widget;
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

// Sends WM_SIZE when the client size or the show state differs from the last report, and nothing
// otherwise. The handler may destroy the window, so callers look the record up again before using
// it.
void ReportSize(HWND handle) {
  WindowRecord* record = Find(handle);
  if (!record || !record->widget) return;
  UINT type = SIZE_RESTORED;
  if (!record->isChild && IsMinimizedWidget(record->widget)) type = SIZE_MINIMIZED;
  else if (!record->isChild && IsMaximizedWidget(record->widget)) type = SIZE_MAXIMIZED;
  QSize size = record->widget->size();
  if (record->hasReportedSize && record->reportedSizeType == type && record->reportedSize == size) return;
  // Noted before the message goes out: a handler that moves or shows the window comes back here,
  // and must compare with this report, not the one before it.
  record->hasReportedSize = true;
  record->reportedSizeType = type;
  record->reportedSize = size;
  SendMessageW(handle, WM_SIZE, type, MAKELPARAM(size.width(), size.height()));
}

// Asks the window for its limits with WM_GETMINMAXINFO and passes them to the widget. The message
// speaks of outer sizes and the widget of client sizes, so the frame is taken off in between. The
// handler may destroy the window, which leaves the caller's reference dangling; callers keep the
// handle and call Find again.
void ApplyTrackingLimits(WindowRecord& record) {
  if (record.isChild || !record.widget) return;
  HWND handle = record.handle;
  QMargins frame = NominalFrame(record);
  MINMAXINFO limits{};
  // The defaults a handler may leave alone: a minimum of the bare frame, which is an empty client
  // area, and no maximum.
  limits.ptMinTrackSize = POINT{frame.left() + frame.right(), frame.top() + frame.bottom()};
  limits.ptMaxTrackSize = POINT{kUnbounded, kUnbounded};
  limits.ptMaxSize = limits.ptMaxTrackSize;
  SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  WindowRecord* still = Find(handle);
  if (!still || !still->widget) return;
  QWidget* widget = still->widget;
  const QSize workArea = WorkAreaSizeFor(widget);
  limits.ptMinTrackSize.x = std::min<LONG>(limits.ptMinTrackSize.x, workArea.width());
  limits.ptMinTrackSize.y = std::min<LONG>(limits.ptMinTrackSize.y, workArea.height());
  if (!(still->style & WS_THICKFRAME)) {
    widget->setFixedSize(widget->size());  // no sizing frame: the size is the window's own business
    return;
  }
  // With a frame of 8 on each side, an outer 400 gives a client extent of 384; an outer size
  // smaller than the frame gives 0, not a negative size.
  auto clientExtent = [](LONG outer, int frameExtent) { return std::max(0, static_cast<int>(outer) - frameExtent); };
  widget->setMinimumSize(clientExtent(limits.ptMinTrackSize.x, frame.left() + frame.right()),
                         clientExtent(limits.ptMinTrackSize.y, frame.top() + frame.bottom()));
  // An unbounded maximum is passed on whole. Taking the frame off it would turn "no limit" into a
  // real limit slightly below Qt's own.
  widget->setMaximumSize(
      limits.ptMaxTrackSize.x >= kUnbounded ? QWIDGETSIZE_MAX
                                            : clientExtent(limits.ptMaxTrackSize.x, frame.left() + frame.right()),
      limits.ptMaxTrackSize.y >= kUnbounded ? QWIDGETSIZE_MAX
                                            : clientExtent(limits.ptMaxTrackSize.y, frame.top() + frame.bottom()));
}

}  // namespace win32::core

using namespace win32::core;

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget || !lpRect) return FALSE;
  *lpRect = ToRECT(ClientInScreen(*record).marginsAdded(NominalFrame(*record)));
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget || !lpPoint) return FALSE;
  QPoint local = record->widget->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
  *lpPoint = POINT{local.x(), local.y()};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget || !lpPoint) return FALSE;
  QPoint global = record->widget->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
  *lpPoint = POINT{global.x(), global.y()};
  return TRUE;
}

// A child's position is in its parent's client area and is the widget's own geometry. A top-level
// window's is the outer rectangle on the screen, so the frame is taken off to get the client area
// Qt places.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget) return FALSE;
  QWidget* widget = record->widget;
  bool move = !(uFlags & SWP_NOMOVE);
  bool size = !(uFlags & SWP_NOSIZE);
  if (move || size) {
    if (record->isChild) {
      // Starting from the present geometry keeps whichever half SWP_NOMOVE or SWP_NOSIZE excludes.
      QRect place = widget->geometry();
      if (move) place.moveTo(x, y);
      if (size) place.setSize(QSize(std::max(cx, 0), std::max(cy, 0)));
      // A drop-down list keeps its own height; the height asked for is its list's.
      if (record->kind == WindowKind::ComboBox) place.setHeight(widget->height());
      widget->setGeometry(place);
    } else {
      QMargins frame = NominalFrame(*record);
      QRect client = widget->geometry();
      // With a frame of 8 at the left and 31 at the top, a window asked for at (100, 50) has its
      // client area at (108, 81).
      if (move) client.moveTopLeft(QPoint(x + frame.left(), y + frame.top()));
      if (size) {
        client.setSize(
            QSize(std::max(cx - frame.left() - frame.right(), 0), std::max(cy - frame.top() - frame.bottom(), 0)));
      }
      ApplyTrackingLimits(*record);
      if (!(record = Find(hWnd)) || !record->widget) return FALSE;
      widget->setGeometry(client);
      // Only a window in its normal state updates normalClient; GetWindowPlacement reads it to
      // tell where a minimized or maximized window would return to.
      if (!(widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        record->normalClient = widget->geometry();
    }
    ReportSize(hWnd);
  }
  // The WM_SIZE handler may have destroyed the window. The move itself was done by then, so the
  // answer is still TRUE.
  if (!(record = Find(hWnd))) return TRUE;
  if (record->isChild && !(uFlags & SWP_NOZORDER) && hWndInsertAfter == HWND_TOP) widget->raise();
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  // SWP_NOZORDER is needed: the null passed as insertAfter is HWND_TOP, and without the flag a
  // moved child would be raised above its siblings.
  return SetWindowPos(hWnd, nullptr, x, y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

HDWP BeginDeferWindowPos(int nNumWindows) {
  auto* batch = new HDWP__;
  // The count only reserves room; a batch may take more moves or fewer.
  batch->moves.reserve(static_cast<size_t>(std::max(nNumWindows, 0)));
  return batch;
}

HDWP DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags) {
  if (!hWinPosInfo) return nullptr;
  hWinPosInfo->moves.push_back({hWnd, hWndInsertAfter, x, y, cx, cy, uFlags});
  return hWinPosInfo;
}

BOOL EndDeferWindowPos(HDWP hWinPosInfo) {
  if (!hWinPosInfo) return FALSE;
  std::unique_ptr<HDWP__> batch(hWinPosInfo);
  // The whole batch lands before anything repaints: the parents hold their updates meanwhile.
  std::set<QWidget*> parents;
  for (const auto& move : batch->moves) {
    WindowRecord* record = Find(move.window);
    if (record && record->widget && record->widget->parentWidget()) parents.insert(record->widget->parentWidget());
  }
  // Only parents that were updating are held, so one whose updates were already off stays that
  // way. The pointers are guarded because a WM_SIZE handler run by a move may delete a parent.
  std::vector<QPointer<QWidget>> held;
  for (QWidget* parent : parents) {
    if (parent->updatesEnabled()) {
      parent->setUpdatesEnabled(false);
      held.emplace_back(parent);
    }
  }
  BOOL all = TRUE;
  for (const auto& move : batch->moves) {
    // A move that fails makes the result FALSE but does not stop the ones after it.
    all &= SetWindowPos(move.window, move.insertAfter, move.x, move.y, move.cx, move.cy, move.flags) ? TRUE : FALSE;
  }
  for (const auto& parent : held) {
    if (parent) parent->setUpdatesEnabled(true);
  }
  return all;
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget) return FALSE;
  BOOL wasVisible = (record->style & WS_VISIBLE) ? TRUE : FALSE;
  QWidget* widget = record->widget;
  // Set before any message goes out, so a handler that asks IsWindowVisible sees the new state.
  SetVisibleBit(*record, nCmdShow != SW_HIDE);
  if (record->isChild) {
    widget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
  }
  if (nCmdShow != SW_HIDE) ApplyTrackingLimits(*record);
  if (!(record = Find(hWnd)) || !record->widget) return wasVisible;
  switch (nCmdShow) {
    case SW_HIDE: widget->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    // showMinimized leaves a maximized flag in place, and SW_RESTORE below relies on it to go back
    // to maximized.
    case SW_SHOWMINNOACTIVE: widget->showMinimized(); break;
    case SW_SHOWMAXIMIZED: widget->showMaximized(); break;
    case SW_RESTORE:
      // From minimized, back to what the window was before: maximized or normal.
      if (IsMinimizedWidget(widget) && (widget->windowState() & Qt::WindowMaximized)) widget->showMaximized();
      else widget->showNormal();
      break;
    case SW_SHOWNORMAL: widget->showNormal(); break;
    default: widget->show(); break;
  }
  ReportSize(hWnd);
  return wasVisible;
}

// A child is visible only if its own bit and that of each parent up to the top-level window are
// set; an owner does not count. The last lookup turns an unknown handle, for which the loop never
// runs, into FALSE.
BOOL IsWindowVisible(HWND hWnd) {
  for (WindowRecord* record = Find(hWnd); record; record = record->isChild ? Find(record->parent) : nullptr) {
    if (!(record->style & WS_VISIBLE)) return FALSE;
  }
  return Find(hWnd) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  return record && !record->isChild && IsMinimizedWidget(record->widget);
}

BOOL IsZoomed(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  return record && !record->isChild && IsMaximizedWidget(record->widget);
}

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget || !lpwndpl) return FALSE;
  QWidget* widget = record->widget;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  placement.ptMinPosition = POINT{-1, -1};
  placement.ptMaxPosition = POINT{-1, -1};
  if (record->isChild) {
    placement.showCmd = (record->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
    placement.rcNormalPosition = ToRECT(widget->geometry());
  } else {
    Qt::WindowStates state = widget->windowState();
    if (state & Qt::WindowMinimized) {
      placement.showCmd = SW_SHOWMINIMIZED;
      if (state & Qt::WindowMaximized) placement.flags |= WPF_RESTORETOMAXIMIZED;
    } else {
      placement.showCmd = (state & Qt::WindowMaximized) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    }
    // A minimized or maximized widget's geometry is not its normal place, so the remembered one is
    // used.
    QRect normal = (state & (Qt::WindowMinimized | Qt::WindowMaximized)) ? record->normalClient : widget->geometry();
    placement.rcNormalPosition = ToRECT(normal.marginsAdded(NominalFrame(*record)));
  }
  *lpwndpl = placement;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget || !lpwndpl || lpwndpl->length != sizeof(WINDOWPLACEMENT)) return FALSE;
  if (record->isChild) {
    const RECT& r = lpwndpl->rcNormalPosition;
    return MoveWindow(hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  QMargins frame = NominalFrame(*record);
  QRect outer = FitInWorkArea(lpwndpl->rcNormalPosition);
  QRect client = outer.marginsRemoved(frame);
  // A rectangle smaller than the frame would leave a negative size: 10 wide less 8 on each side is
  // -6, which becomes 0.
  client.setSize(client.size().expandedTo(QSize(0, 0)));
  ApplyTrackingLimits(*record);
  if (!(record = Find(hWnd)) || !record->widget) return FALSE;
  QWidget* widget = record->widget;
  // Back to normal first, so that the geometry set next, and remembered in normalClient, is the
  // normal one.
  if (widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) widget->setWindowState(Qt::WindowNoState);
  widget->setGeometry(client);
  record->normalClient = widget->geometry();
  switch (lpwndpl->showCmd) {
    case SW_HIDE:
      SetVisibleBit(*record, false);
      widget->hide();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      SetVisibleBit(*record, true);
      if (lpwndpl->flags & WPF_RESTORETOMAXIMIZED) {
        // Both flags at once, so that a later SW_RESTORE maximizes the window; GetWindowPlacement
        // reads the same pair back as WPF_RESTORETOMAXIMIZED.
        widget->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        widget->show();
      } else {
        widget->showMinimized();
      }
      break;
    case SW_SHOWMAXIMIZED:
      SetVisibleBit(*record, true);
      widget->showMaximized();
      break;
    default:
      SetVisibleBit(*record, true);
      widget->showNormal();
      break;
  }
  ReportSize(hWnd);
  return TRUE;
}

// Returns whether the window was disabled before, so a caller can put that state back.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  WindowRecord* record = Find(hWnd);
  if (!record) return FALSE;
  BOOL wasDisabled = (record->style & WS_DISABLED) ? TRUE : FALSE;
  record->style = bEnable ? (record->style & ~WS_DISABLED) : (record->style | WS_DISABLED);
  if (record->widget) record->widget->setEnabled(bEnable);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  // Answers from the window's own bit. Qt's isEnabled would also be false for an enabled child of
  // a disabled parent.
  return record && !(record->style & WS_DISABLED);
}

HWND SetFocus(HWND hWnd) {
  // Read before the focus moves. A null result can mean either that nothing had the focus or that
  // the call failed.
  HWND previous = GetFocus();
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget) return nullptr;
  record->widget->setFocus(Qt::OtherFocusReason);
  return previous;
}

HWND GetFocus() {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) {
    // No window of the application is active (no window manager, or another program has the
    // keyboard): the focus that the active dialog keeps for itself.
    QWidget* window =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    focused = window ? window->focusWidget() : nullptr;
  }
  return win32::HandleOf(focused);
}

HWND GetActiveWindow() {
  // The active window comes first here and the modal dialog is the fallback, the reverse of the
  // order in GetFocus.
  QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : QApplication::activeModalWidget();
  return win32::HandleOf(window);
}
