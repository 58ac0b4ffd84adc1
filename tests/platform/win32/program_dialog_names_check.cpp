// The program's own dialogs, from the resource table compiled into it: what a screen reader says
// for each control of the main window, and that no control that takes the keyboard goes unnamed.
#include "resource.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include <vector>

using namespace window_test;

namespace {

// A dialog of the program's resources, created as the program creates it; destroyed at the end.
class ProgramDialog {
 public:
  explicit ProgramDialog(int templateId) {
    Application();
    const win32::res::DialogTemplate* dialogTemplate = win32::res::FindDialogTemplate(templateId);
    if (dialogTemplate) handle = win32::CreateDialogFromTemplate(*dialogTemplate, nullptr, nullptr, nullptr);
  }
  ~ProgramDialog() {
    if (IsWindow(handle)) DestroyWindow(handle);
  }
  ProgramDialog(const ProgramDialog&) = delete;
  ProgramDialog& operator=(const ProgramDialog&) = delete;

  QAccessibleInterface* Accessible(int id) const {
    QWidget* widget = win32::WidgetOf(GetDlgItem(handle, id));
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  }

  HWND handle = nullptr;
};

struct Expected {
  int id;
  QAccessible::Role role;
  QString name;
};

const Expected kMainWindowNames[] = {
    {IDC_SLIDER_BRIGHTNESS, QAccessible::Slider, "Brightness"},
    {IDC_SLIDER_CONTRAST, QAccessible::Slider, "Contrast"},
    {IDC_IMAGE_COUNT, QAccessible::EditableText, "Image count:"},
    {IDC_REFERRAL, QAccessible::EditableText, "Referral number"},
    {IDC_OUTPUT_DIR, QAccessible::EditableText, "Picture Output Directory"},
    {IDC_CAMERA, QAccessible::ComboBox, "Camera Selection"},
    {IDC_CAPTURE_IMAGE, QAccessible::Button, "Capture Image"},
    {IDC_RESET_ADJUSTMENT, QAccessible::Button, "Reset Image Adjustment"},
    {IDC_CHANGE_FOLDER, QAccessible::Button, "Change"},
};

TEST(ProgramDialogNames, EachControlOfTheMainWindowIsNamedByItsLabel) {
  ProgramDialog window(IDD_LENTORA_DIALOG);
  ASSERT_NE(window.handle, nullptr);
  for (const Expected& expected : kMainWindowNames) {
    QAccessibleInterface* accessible = window.Accessible(expected.id);
    ASSERT_NE(accessible, nullptr) << expected.id;
    EXPECT_EQ(accessible->role(), expected.role) << expected.name.toStdString();
    EXPECT_EQ(accessible->text(QAccessible::Name), expected.name) << expected.id;
  }
}

// The controls below an accessible object, at every depth (a combo box's list, its entries).
void CollectFocusable(QAccessibleInterface* parent, std::vector<QAccessibleInterface*>& focusable) {
  for (int i = 0; i < parent->childCount(); ++i) {
    QAccessibleInterface* child = parent->child(i);
    if (!child) continue;
    if (child->state().focusable) focusable.push_back(child);
    CollectFocusable(child, focusable);
  }
}

// Every control a user can reach with the keyboard has a name, in the main window and the About
// box alike; the main window reads as the window "Camera".
TEST(ProgramDialogNames, NoFocusableControlIsWithoutAName) {
  for (int templateId : {IDD_LENTORA_DIALOG, IDD_ABOUTBOX}) {
    ProgramDialog dialog(templateId);
    ASSERT_NE(dialog.handle, nullptr) << templateId;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(win32::WidgetOf(dialog.handle));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_FALSE(window->text(QAccessible::Name).isEmpty());
    if (templateId == IDD_LENTORA_DIALOG) {
      EXPECT_EQ(window->text(QAccessible::Name), "Camera");
    }
    std::vector<QAccessibleInterface*> focusable;
    CollectFocusable(window, focusable);
    EXPECT_GT(focusable.size(), 0u) << templateId;
    for (QAccessibleInterface* control : focusable) {
      EXPECT_FALSE(control->text(QAccessible::Name).isEmpty())
          << "template " << templateId << ": an unnamed " << control->object()->metaObject()->className();
    }
  }
}

}  // namespace
