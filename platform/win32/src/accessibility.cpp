// How the core's windows present themselves to screen readers where Qt's own presentation of the
// widget behind them differs from the platform's.
#include "accessibility.h"

#include "window_record.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace win32::core {
namespace {

// A combo box as the platform presents it: its name says what it is for (the name the dialog
// manager took from its label) and its value is the entry it shows. Qt's own combo box answers
// its name with the entry on this desktop and leaves the label to a relation with a QLabel
// buddy, which a dialog's labels do not have.
class LabelledComboBox : public QAccessibleWidget {
 public:
  explicit LabelledComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Combo()->currentText();
    if (kind == QAccessible::Name && Combo()->accessibleName().isEmpty()) return Combo()->currentText();
    return QAccessibleWidget::text(kind);
  }

  // Its one child is the list it opens.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == Combo()->view() ? 0 : -1;
  }

  // Opening and closing the list.
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (Combo()->view()->isVisible()) Combo()->hidePopup();
    else Combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// The window record whose own widget this object is, if any.
WindowRecord* RecordOf(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  WindowRecord* record = widget ? FindByWidget(widget) : nullptr;
  return record && record->widget == widget ? record : nullptr;
}

// A dialog's window is a plain widget, which Qt presents as a filler inside the application. The
// platform presents it as a window with its caption (a dialog when it has an owner), so that a
// screen reader finds it among the desktop's windows and announces it when it comes to the front.
QAccessibleInterface* CoreWindowAccessible(const QString&, QObject* object) {
  WindowRecord* record = RecordOf(object);
  if (!record) return nullptr;
  if (record->kind == WindowKind::Dialog && !record->isChild)
    return new QAccessibleWidget(record->widget, record->parent ? QAccessible::Dialog : QAccessible::Window);
  if (auto* combo = qobject_cast<QComboBox*>(record->widget.data())) return new LabelledComboBox(combo);
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  static const bool installed = (QAccessible::installFactory(&CoreWindowAccessible), true);
  (void)installed;
}

}  // namespace win32::core
