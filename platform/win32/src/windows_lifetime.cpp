// Windows made and destroyed outside templates, their timers and their system menus.
#include "bridge.h"
#include "controls.h"
#include "window_record.h"

#include <program_text.h>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace win32::core {
namespace {

// Creates and destroys windows, and runs their timers and system menus. CreateWindowExW makes the
// record first and then sends WM_CREATE, whose answer can still undo it. DestroyWindow takes owned
// windows first, sends the destroy messages while the records exist, then drops the records and
// last the widget. A message handler may itself destroy a window, so handles are kept across a
// send and records looked up again. The variable below names the timer whose WM_TIMER is being
// handled on this thread.
thread_local QTimer* t_firingTimer = nullptr;

// A timer stops at once; its object goes later when it is the one firing right now.
void DisposeTimer(std::unique_ptr<QTimer> timer) {
  timer->stop();
  timer->disconnect();
  // Deleting a QTimer while it emits timeout would leave Qt working on a freed object. In the
  // other case the unique_ptr frees it on return.
  if (timer.get() == t_firingTimer) timer.release()->deleteLater();
}

// For a parent P with a child C the order is P WM_DESTROY, C WM_DESTROY, C WM_NCDESTROY, P
// WM_NCDESTROY. The child list is copied because a handler may change it.
void SendDestroyMessages(HWND handle) {
  SendMessageW(handle, WM_DESTROY, 0, 0);
  WindowRecord* record = Find(handle);
  if (!record) return;
  std::vector<HWND> children = record->children;
  for (HWND child : children) SendDestroyMessages(child);
  SendMessageW(handle, WM_NCDESTROY, 0, 0);
}

void DropRecords(HWND handle) {
  WindowRecord* record = Find(handle);
  if (!record) return;
  std::vector<HWND> children = record->children;
  for (HWND child : children) DropRecords(child);
  if (!(record = Find(handle))) return;
  for (auto& [id, timer] : record->timers) DisposeTimer(std::move(timer));
  record->timers.clear();
  // Ends the modal loop still running for this window, which would otherwise go on waiting after
  // its window is gone.
  if (record->modalLoop) record->modalLoop->exit(0);
  Remove(handle);
}

bool StandardItemEnabled(const WindowRecord& record, UINT_PTR command) {
  bool minimized = IsIconic(record.handle);
  bool maximized = IsZoomed(record.handle);
  switch (command) {
    case SC_RESTORE: return minimized || maximized;
    case SC_MOVE: return !maximized;
    case SC_SIZE: return (record.style & WS_THICKFRAME) && !minimized && !maximized;
    case SC_MINIMIZE: return (record.style & WS_MINIMIZEBOX) && !minimized;
    case SC_MAXIMIZE: return (record.style & WS_MAXIMIZEBOX) && !maximized;
    // Close and the items a program appends have no state rule here; only their own flags can gray
    // them.
    default: return true;
  }
}

std::unique_ptr<HMENU__> StandardSystemMenu() {
  auto menu = std::make_unique<HMENU__>();
  menu->items = {{MF_STRING, SC_RESTORE, ProgramText(N_(L"&Restore"))},
                 {MF_STRING, SC_MOVE, ProgramText(N_(L"&Move"))},
                 {MF_STRING, SC_SIZE, ProgramText(N_(L"&Size"))},
                 {MF_STRING, SC_MINIMIZE, ProgramText(N_(L"Mi&nimize"))},
                 {MF_SEPARATOR, 0, L""},
                 {MF_STRING, SC_CLOSE, ProgramText(N_(L"&Close\tAlt+F4"))}};
  return menu;
}

}  // namespace

void OpenSystemMenu(HWND handle, QPoint globalPos) {
  WindowRecord* record = Find(handle);
  HMENU items = GetSystemMenu(handle, FALSE);
  if (!record || !record->widget || !items) return;
  auto* menu = new QMenu(record->widget);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const HMENU__::Item& item : items->items) {
    if (item.flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(ToQString(item.text));
    action->setEnabled(StandardItemEnabled(*record, item.id) && !(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.id == SC_CLOSE) menu->setDefaultAction(action);
    // The choice arrives once the menu has closed, as WM_SYSCOMMAND.
    QObject::connect(action, &QAction::triggered, menu,
                     [handle, command = item.id] { PostMessageW(handle, WM_SYSCOMMAND, command, 0); });
  }
  // popup returns at once, so the actions hold the handle and not the record, which may be gone by
  // the time an item is chosen.
  menu->popup(globalPos);
}

}  // namespace win32::core

using namespace win32::core;

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID lpParam) {
  // Windows of the standard classes (the size grip, a helper window of a layer); dialogs come from
  // their templates.
  EnsureShutdownHook();
  WindowRecord* parent = Find(hWndParent);
  // A null parent is allowed, a dead one is not. A class given as an atom is refused too, as the
  // blueprint takes a name.
  if ((hWndParent && !parent) || !lpClassName || IS_INTRESOURCE(lpClassName)) return nullptr;
  ControlBlueprint blueprint{lpClassName,
                             lpWindowName ? lpWindowName : L"",
                             dwStyle,
                             dwExStyle,
                             static_cast<int>(reinterpret_cast<UINT_PTR>(hMenu)),
                             QRect(x, y, nWidth, nHeight),
                             0};
  WindowRecord* made = CreateControl(parent, blueprint);
  if (!made) return nullptr;
  // WM_CREATE may destroy the window and its record, so only the handle is used after the send.
  HWND handle = made->handle;
  CREATESTRUCTW create{
      lpParam,      nullptr,     hMenu,    hWndParent, nHeight, nWidth, y, x, static_cast<LONG>(dwStyle),
      lpWindowName, lpClassName, dwExStyle};
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return IsLive(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  if (!record) return FALSE;
  for (HWND owned : TopLevelsOwnedBy(hWnd)) DestroyWindow(owned);
  if (!(record = Find(hWnd))) return TRUE;
  if (!record->isChild && record->widget && record->widget->isVisible()) {
    record->style &= ~WS_VISIBLE;
    record->widget->hide();
  }
  SendDestroyMessages(hWnd);
  if (!(record = Find(hWnd))) return TRUE;
  // Copied out because the record is about to go; the QPointer turns null if the widget dies
  // first.
  QPointer<QWidget> widget = record->widget;
  if (record->isChild) {
    if (WindowRecord* parent = Find(record->parent)) std::erase(parent->children, hWnd);
  }
  // Records go before the widget, so events raised by its deletion no longer find a window.
  DropRecords(hWnd);
  if (widget) {
    if (IsInsideOwnEvent(widget)) widget->deleteLater();
    else delete widget.data();
  }
  return TRUE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  WindowRecord* record = Find(hWnd);
  if (!record) return 0;
  auto& timer = record->timers[nIDEvent];
  if (timer) DisposeTimer(std::move(timer));
  timer = std::make_unique<QTimer>();
  QTimer* raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, raw, [hWnd, nIDEvent, lpTimerFunc, raw] {
    // A handler may run a nested event loop in which another timer fires, so the outer timer is
    // put back afterwards.
    QTimer* outer = t_firingTimer;
    t_firingTimer = raw;
    SendMessageW(hWnd, WM_TIMER, nIDEvent, reinterpret_cast<LPARAM>(lpTimerFunc));
    t_firingTimer = outer;
  });
  raw->start(static_cast<int>(std::max<UINT>(uElapse, 10)));  // the platform's shortest interval
  return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  WindowRecord* record = Find(hWnd);
  if (!record) return FALSE;
  auto found = record->timers.find(uIDEvent);
  if (found == record->timers.end()) return FALSE;
  DisposeTimer(std::move(found->second));
  record->timers.erase(found);
  return TRUE;
}

// The menu is built on first use and owned by the record, so the returned handle lasts until a
// revert or the window's end. A revert drops appended items too; the next plain call builds the
// standard menu anew.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
  WindowRecord* record = Find(hWnd);
  if (!record || record->isChild || !(record->style & WS_SYSMENU)) return nullptr;
  if (bRevert) {
    record->systemMenu.reset();
    return nullptr;
  }
  if (!record->systemMenu) record->systemMenu = StandardSystemMenu();
  return record->systemMenu.get();
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  if (!hMenu) return FALSE;
  // New items go to the end, after Close in the standard menu. A separator or a null text is
  // stored as an empty string.
  hMenu->items.push_back({uFlags, uIDNewItem, (uFlags & MF_SEPARATOR) || !lpNewItem ? std::wstring() : lpNewItem});
  return TRUE;
}
