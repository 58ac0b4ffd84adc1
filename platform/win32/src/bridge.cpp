// Qt events of our widgets turned into the platform's messages.
#include "bridge.h"

#include "dialogs.h"
#include "start_trace.h"
#include "window_record.h"

#include <QMouseEvent>

#include <algorithm>

namespace win32::core {
namespace {

// The widgets whose events this thread is handling, innermost last. A handler that causes another
// event nests a second entry, and one widget can stand here twice.
thread_local std::vector<const QWidget*> t_widgetsInEvent;

// Ties the entry to the scope of the event, so every return path takes it off again. A copy would
// pop an entry that belongs to an outer event, hence no copying.
struct InEvent {
  explicit InEvent(const QWidget* widget) { t_widgetsInEvent.push_back(widget); }
  ~InEvent() { t_widgetsInEvent.pop_back(); }
  InEvent(const InEvent&) = delete;
  InEvent& operator=(const InEvent&) = delete;
};

// Leaves the stored rectangle alone while the window is minimized, maximized or full screen, so it
// still holds the last normal one.
void RememberNormalPlace(WindowRecord& record) {
  if (record.isChild || !record.widget) return;
  if (!(record.widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    record.normalClient = record.widget->geometry();
  }
}

}  // namespace

UINT MouseMessage(const QMouseEvent& event) {
  bool left = event.button() == Qt::LeftButton;
  bool right = event.button() == Qt::RightButton;
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    // Qt delivers the second press of a double click as MouseButtonDblClick; it counts as another
    // button-down here, so the procedure sees down, up, down, up.
    case QEvent::MouseButtonDblClick: return left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : 0;
    case QEvent::MouseButtonRelease: return left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : 0;
    default: return 0;
  }
}

WPARAM MouseKeyFlags(const QMouseEvent& event) {
  WPARAM flags = 0;
  if (event.buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event.buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

bool IsInsideOwnEvent(const QWidget* widget) {
  // An ancestor of a busy widget counts as busy too, since deleting it would delete the busy child
  // with it.
  return std::ranges::any_of(t_widgetsInEvent,
                             [widget](const QWidget* busy) { return busy == widget || widget->isAncestorOf(busy); });
}

bool BridgeEvent(QWidget* widget, QEvent* event, const std::function<bool(QEvent*)>& qtHandling) {
  WindowRecord* record = Find(HandleOf(widget));
  if (!record || record->widget != widget) return qtHandling(event);
  // Kept apart from the record, because a window procedure may destroy the window; after a
  // dispatch only the handle is used to ask whether it still exists.
  HWND handle = record->handle;
  InEvent inEvent(widget);

  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      UINT message = MouseMessage(*mouse);
      if (!message) return qtHandling(event);
      QPoint at = mouse->position().toPoint();
      // Qt gets the event only if the dispatch returns true and the window outlived it. The
      // position is relative to the widget: x 10, y 20 travel as 0x0014000A.
      if (!DispatchFromQt(handle, message, MouseKeyFlags(*mouse), MAKELPARAM(at.x(), at.y())) || !IsLive(handle)) {
        event->accept();
        return true;
      }
      return qtHandling(event);
    }
    case QEvent::KeyPress:
      if (HandleDialogKey(*record, static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
      }
      return qtHandling(event);
    case QEvent::Show:
      // Marked here rather than in ShowWindow: a restored placement shows the window on its own.
      if (!record->isChild) win32::trace::MarkStart(win32::trace::StartPhase::WindowShown);
      return qtHandling(event);
    case QEvent::Close:
      // The window manager's close: the window decides through WM_CLOSE, never Qt.
      event->ignore();
      if (!record->isChild) DispatchFromQt(handle, WM_CLOSE, 0, 0);
      return true;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WindowStateChange: {
      // Qt goes first so that geometry and state are settled before they are recorded. The record
      // is looked up afresh afterwards, as the handling may have removed it; a mere move updates
      // the normal place but reports no size.
      bool handled = qtHandling(event);
      if (WindowRecord* still = Find(handle)) {
        RememberNormalPlace(*still);
        if (event->type() != QEvent::Move) ReportSize(handle);
      }
      return handled;
    }
    default: return qtHandling(event);
  }
}

}  // namespace win32::core
