// Messages: sending, posting, window procedures and the default handling every window shares.
#include "bridge.h"
#include "controls.h"
#include "painting.h"
#include "window_record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QWindow>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace win32::core {
namespace {

// The Qt events being turned into messages right now, innermost last.
struct QtOrigin {
  HWND handle;
  UINT message;
  bool defaultReached;
};
thread_local std::vector<QtOrigin*> t_origins;

// Posting reaches the GUI thread through the application object; once it is gone (its post
// routines have run) nothing is posted any more.
std::mutex g_postMutex;
QCoreApplication* g_hookedApp = nullptr;

// Work handed over from other threads (a camera's streaming thread asking for a repaint) waits
// here under g_postMutex. The GUI thread is woken through an eventfd rather than a queued Qt
// call, so that everything the two threads share is ordered by a lock that the thread checker
// can see.
std::deque<std::function<void()>> g_pendingWork;
const int g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

void ForgetApplication() {
  std::lock_guard lock(g_postMutex);
  g_hookedApp = nullptr;
  g_pendingWork.clear();
}

void DrainPendingWork() {
  std::uint64_t wakeups = 0;
  [[maybe_unused]] ssize_t ignored = read(g_wakeFd, &wakeups, sizeof wakeups);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(g_postMutex);
      if (g_pendingWork.empty()) return;
      work = std::move(g_pendingWork.front());
      g_pendingWork.pop_front();
    }
    work();
  }
}

// GUI thread, with g_postMutex held.
void WatchWakeups(QCoreApplication* app) {
  auto* notifier = new QSocketNotifier(g_wakeFd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] { DrainPendingWork(); });
}

LRESULT CopyText(const std::wstring& text, WPARAM capacity, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out || capacity == 0) return 0;
  size_t count = std::min<size_t>(text.size(), capacity - 1);
  std::copy_n(text.begin(), count, out);
  out[count] = L'\0';
  return static_cast<LRESULT>(count);
}

HICON SwapIcon(WindowRecord& record, WPARAM which, HICON icon) {
  HICON& slot = which == ICON_BIG ? record.bigIcon : record.smallIcon;
  HICON previous = slot;
  slot = icon;
  if (record.widget && !record.isChild) record.widget->setWindowIcon(WindowIcon(record.bigIcon, record.smallIcon));
  return previous;
}

void RunSystemCommand(WindowRecord& record, UINT command) {
  HWND handle = record.handle;
  QWindow* window = record.widget ? record.widget->windowHandle() : nullptr;
  switch (command & 0xFFF0) {
    case SC_CLOSE: SendMessageW(handle, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(handle, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(handle, SW_MAXIMIZE); break;
    case SC_RESTORE: ShowWindow(handle, SW_RESTORE); break;
    case SC_MOVE:
      if (window) window->startSystemMove();
      break;
    case SC_SIZE:
      if (window) window->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      break;
    default: break;
  }
}

}  // namespace

bool DispatchFromQt(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  QtOrigin origin{handle, message, false};
  t_origins.push_back(&origin);
  SendMessageW(handle, message, wParam, lParam);
  t_origins.erase(std::find(t_origins.begin(), t_origins.end(), &origin));
  return origin.defaultReached;
}

void MarkDefaultReached(HWND handle, UINT message) {
  if (t_origins.empty()) return;
  QtOrigin* innermost = t_origins.back();
  if (innermost->handle == handle && innermost->message == message) innermost->defaultReached = true;
}

void EnsureShutdownHook() {
  std::lock_guard lock(g_postMutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app == g_hookedApp) return;
  g_hookedApp = app;
  WatchWakeups(app);
  qAddPostRoutine(&ForgetApplication);
}

bool RunOnGuiThread(std::function<void()> work) {
  std::lock_guard lock(g_postMutex);
  if (!g_hookedApp || g_wakeFd < 0) return false;
  const bool wasIdle = g_pendingWork.empty();
  g_pendingWork.push_back(std::move(work));
  if (wasIdle) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(g_wakeFd, &one, sizeof one);
  }
  return true;
}

}  // namespace win32::core

using namespace win32::core;

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->proc) return 0;
  return record->proc(hWnd, msg, wParam, lParam);
}

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hWnd)) return FALSE;
  return RunOnGuiThread([=] {
    if (IsLive(hWnd)) SendMessageW(hWnd, msg, wParam, lParam);
  });
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MarkDefaultReached(hWnd, msg);
  WindowRecord* record = Find(hWnd);
  if (!record) return 0;
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
      if (!record->background) return 0;
      FillClientArea(reinterpret_cast<HDC>(wParam), hWnd, *record->background);
      return 1;
    case WM_SETTEXT: SetWindowTextOf(*record, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L""); return TRUE;
    case WM_GETTEXT: return CopyText(WindowText(*record), wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(WindowText(*record).size());
    case WM_SETICON: return reinterpret_cast<LRESULT>(SwapIcon(*record, wParam, reinterpret_cast<HICON>(lParam)));
    case WM_SYSCOMMAND: RunSystemCommand(*record, static_cast<UINT>(wParam)); return 0;
    case WM_RBUTTONUP:
      // A right click on a window's own surface asks for its context menu, there in screen
      // coordinates.
      if (!record->isChild) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hWnd, &at);
        SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(at.x, at.y));
      }
      return 0;
    case WM_CONTEXTMENU:
      // The window manager's menu cannot be reached from here: the window's own system menu
      // stands in for it.
      if (!record->isChild && (record->style & WS_SYSMENU)) {
        OpenSystemMenu(hWnd, QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      }
      return 0;
    case WM_TIMER:
      if (lParam) {
        reinterpret_cast<TIMERPROC>(lParam)(hWnd, WM_TIMER, wParam,
                                            static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch()));
      }
      return 0;
    default: return 0;
  }
}
