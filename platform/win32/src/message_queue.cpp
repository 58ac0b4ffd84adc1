// The thread's message queue as a busy handler sees it. Qt has no queue of messages to look into:
// its events are turned into messages and handled as they come. So a peek lets Qt deliver what
// is waiting, and holds back the user's input meanwhile: each input event becomes a queued
// message instead of reaching its widget, and waits for the peeking code to take it. All other
// events (painting, timers, the cameras' repaints) are delivered during the peek, as the platform
// delivers sent messages while a thread peeks.
#include "bridge.h"
#include "window_record.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <deque>

namespace win32::core {
namespace {

thread_local std::deque<MSG> t_queue;

DWORD TickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The platform's virtual-key code of a Qt key; letters and digits have their upper-case ASCII
// code there, as in Qt.
WPARAM VirtualKey(int key) {
  static constexpr struct {
    int qtKey;
    WPARAM virtualKey;
  } kNamedKeys[] = {
      {Qt::Key_Backspace, 0x08},   {Qt::Key_Tab, 0x09},   {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
      {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, 0x20}, {Qt::Key_Left, 0x25},   {Qt::Key_Up, 0x26},
      {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},
  };
  for (const auto& named : kNamedKeys) {
    if (named.qtKey == key) return named.virtualKey;
  }
  const bool plain = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
  return plain ? static_cast<WPARAM>(key) : 0;
}

// The widget of one of the application's windows.
QWidget* WidgetOfWindow(const QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window) return widget;
  }
  return nullptr;
}

HWND HandleOfWidget(const QWidget* widget) {
  WindowRecord* record = widget ? FindByWidget(widget) : nullptr;
  return record ? record->handle : nullptr;
}

// The window an input event is meant for: the one under the mouse, the one with the keyboard
// focus, or the top-level window the window manager closes.
HWND TargetOf(QObject* receiver, QEvent* event) {
  QWidget* widget = qobject_cast<QWidget*>(receiver);
  if (!widget && receiver->isWindowType()) {
    widget = WidgetOfWindow(static_cast<QWindow*>(receiver));
    if (widget && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) return GetFocus();
    if (auto* mouse = dynamic_cast<QSinglePointEvent*>(event); widget && mouse) {
      if (QWidget* child = widget->childAt(mouse->position().toPoint())) widget = child;
    }
  }
  if (event->type() == QEvent::Close) {
    WindowRecord* topLevel = TopLevelOf(widget ? FindByWidget(widget) : nullptr);
    return topLevel ? topLevel->handle : nullptr;
  }
  return HandleOfWidget(widget);
}

LPARAM PointParameter(QPoint at) { return MAKELPARAM(at.x(), at.y()); }

// The message an input event stands for; WM_NULL for input that only follows from other input
// (a shortcut, a context menu), which is held back without a message of its own.
MSG MessageOf(QEvent* event) {
  MSG msg{};
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      msg.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
      msg.wParam = VirtualKey(static_cast<QKeyEvent*>(event)->key());
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const auto& mouse = *static_cast<QMouseEvent*>(event);
      msg.message = MouseMessage(mouse);
      msg.wParam = MouseKeyFlags(mouse);
      msg.lParam = PointParameter(mouse.position().toPoint());
      break;
    }
    case QEvent::Wheel: {
      const auto& wheel = *static_cast<QWheelEvent*>(event);
      msg.message = WM_MOUSEWHEEL;
      msg.wParam = MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(wheel.angleDelta().y())));
      msg.lParam = PointParameter(wheel.globalPosition().toPoint());
      break;
    }
    case QEvent::Close: msg.message = WM_CLOSE; break;
    default: break;
  }
  return msg;
}

bool IsHeldBack(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close: return true;
    default: return false;
  }
}

// While installed, input for the application's windows goes to the queue instead.
class InputHolder final : public QObject {
 public:
  InputHolder() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!receiver->isWidgetType() && !receiver->isWindowType()) return false;
    if (!IsHeldBack(event->type())) return false;
    if (event->type() == QEvent::Close) {
      event->ignore();  // the window stays until whoever takes the message decides
    } else if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // no shortcut may act on the key: the key itself is queued
      return true;
    }
    MSG msg = MessageOf(event);
    if (msg.message == WM_NULL) return true;
    msg.hwnd = TargetOf(receiver, event);
    msg.time = TickCount();
    const QPoint cursor = QCursor::pos();
    msg.pt = POINT{cursor.x(), cursor.y()};
    t_queue.push_back(msg);
    return true;
  }
};

bool Matches(const MSG& msg, HWND window, UINT first, UINT last) {
  if (window && msg.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

}  // namespace
}  // namespace win32::core

using namespace win32::core;

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  if (QCoreApplication::instance()) {
    InputHolder holder;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  const auto found =
      std::ranges::find_if(t_queue, [&](const MSG& msg) { return Matches(msg, hWnd, wMsgFilterMin, wMsgFilterMax); });
  if (found == t_queue.end()) return FALSE;
  *lpMsg = *found;
  if (wRemoveMsg & PM_REMOVE) t_queue.erase(found);
  return TRUE;
}
