// Inside the window core: the widgets of our windows turn their Qt events into the platform's
// messages and hand them to the window procedure; what the procedure leaves to the default
// handling goes back to the widget's own Qt behaviour.
#pragma once

#include <windows.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWidget>

#include <functional>

namespace win32::core {

bool BridgeEvent(QWidget* widget, QEvent* event, const std::function<bool(QEvent*)>& qtHandling);
void BridgePaint(QWidget* widget, QPaintEvent* event, const std::function<void(QPaintEvent*)>& qtPainting);

template <class Base>
class Bridged : public Base {
 public:
  using Base::Base;

 protected:
  bool event(QEvent* e) override {
    return BridgeEvent(this, e, [this](QEvent* ev) { return Base::event(ev); });
  }
  void paintEvent(QPaintEvent* e) override {
    BridgePaint(this, e, [this](QPaintEvent* ev) { Base::paintEvent(ev); });
  }
};

// The mouse message a Qt mouse event stands for (0 when none), and its key-state flags.
UINT MouseMessage(const QMouseEvent& event);
WPARAM MouseKeyFlags(const QMouseEvent& event);

// True while the widget (or a widget inside it) is handling one of its own events, when deleting
// it at once would pull it from under its own feet.
bool IsInsideOwnEvent(const QWidget* widget);

}  // namespace win32::core
