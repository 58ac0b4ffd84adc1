// What a screen reader says for each control of a dialog made from a template: a push button its
// own text, an edit, combo box or trackbar the text that labels it in the layout.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAbstractItemView>
#include <QComboBox>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace window_test;
using win32::res::DialogItem;
using win32::res::DialogTemplate;

// Names read as text in a failure's message.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

constexpr int kControl = 100;  // the control whose name a case checks
constexpr int kOther = 101;
// The text styles of RTEXT and CTEXT, which the program's own templates do not use.
constexpr DWORD kRightText = 0x02, kCentredText = 0x01;

DialogItem Text(std::wstring_view text, int x, int y, int cx, int cy, DWORD type = SS_LEFT) {
  return {-1, L"STATIC", text, 0, x, y, cx, cy, kChild | type, 0};
}
DialogItem Group(std::wstring_view caption, int x, int y, int cx, int cy, DWORD shown = WS_VISIBLE) {
  return {-1, L"BUTTON", caption, 0, x, y, cx, cy, static_cast<DWORD>(WS_CHILD | shown | BS_GROUPBOX), 0};
}
DialogItem Frame(int x, int y, int cx, int cy) {
  return {-1, L"STATIC", L"", 0, x, y, cx, cy, kChild | SS_BLACKFRAME, 0};
}
DialogItem Edit(int x, int y, int cx = 80, int id = kControl) {
  return {id, L"EDIT", L"", 0, x, y, cx, 14, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0};
}
DialogItem Slider(int x, int y) {
  return {kControl, L"msctls_trackbar32", L"", 0, x, y, 100, 15, kChild | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 0};
}
// The template's height of a drop-down list is the height of its open list.
DialogItem Combo(int x, int y, int listHeight) {
  return {kControl, L"COMBOBOX", L"", 0, x, y, 100, listHeight, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0};
}
DialogItem Button(std::wstring_view text, int x, int y) {
  return {kControl, L"BUTTON", text, 0, x, y, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0};
}

QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

struct NamingCase {
  const char* what;
  std::vector<DialogItem> items;
  QString expected;
};

const NamingCase kCases[] = {
    {"a text to the left on the same row", {Text(L"Name:", 7, 9, 40, 8), Edit(50, 7)}, "Name:"},
    {"a text to the left that comes after the control in the template",
     {Edit(50, 7), Text(L"Name:", 7, 9, 40, 8)},
     "Name:"},
    {"the nearer of two texts to the left",
     {Text(L"Far", 7, 9, 20, 8), Text(L"Near", 30, 9, 20, 8), Edit(55, 7)},
     "Near"},
    {"a right-aligned text to the left", {Edit(50, 7), Text(L"Count:", 7, 9, 40, 8, kRightText)}, "Count:"},
    {"a centred text to the left", {Edit(50, 7), Text(L"Count:", 7, 9, 40, 8, kCentredText)}, "Count:"},
    {"a text to the left goes before the group box around",
     {Group(L"Capture", 5, 5, 160, 40), Slider(53, 17), Text(L"Brightness", 10, 19, 40, 8)},
     "Brightness"},
    {"a text to the left on another row is passed over for the group box around",
     {Text(L"Above", 7, 15, 40, 8), Edit(50, 30), Group(L"Options", 5, 5, 150, 50)},
     "Options"},
    {"a text to the right is no label", {Edit(7, 7), Text(L"Right", 90, 9, 40, 8)}, ""},
    {"a text overlapping the control's left edge is no label", {Edit(30, 7), Text(L"Over", 7, 9, 40, 8)}, ""},
    {"a group box around the control", {Edit(12, 20), Group(L"Referral number", 5, 5, 150, 40)}, "Referral number"},
    {"the innermost of nested group boxes",
     {Group(L"Outer", 5, 5, 160, 80), Group(L"Inner", 10, 20, 150, 40), Slider(15, 35)},
     "Inner"},
    {"the innermost of nested group boxes listed inner first",
     {Slider(15, 35), Group(L"Inner", 10, 20, 150, 40), Group(L"Outer", 5, 5, 160, 80)},
     "Inner"},
    {"a group box that holds only part of the control is no label", {Edit(50, 20), Group(L"Part", 5, 5, 60, 30)}, ""},
    {"a hidden group box and one without a caption are no labels",
     {Edit(12, 20), Group(L"Hidden", 5, 5, 150, 40, 0), Group(L"", 7, 7, 140, 35)},
     ""},
    {"a drop-down list is held by its field, not by its open list",
     {Combo(13, 15, 60), Group(L"Camera Selection", 7, 5, 150, 28)},
     "Camera Selection"},
    {"a frame to the left is no label", {Frame(7, 7, 40, 14), Edit(50, 7)}, ""},
    {"the text just before in the template when the layout gives none",
     {Text(L"Above:", 7, 7, 40, 8), Edit(7, 18)},
     "Above:"},
    {"the group box just before in the template when the layout gives none",
     {Group(L"Beside", 100, 5, 60, 30), Edit(7, 18)},
     "Beside"},
    {"only the item just before in the template counts",
     {Text(L"First:", 7, 7, 40, 8), Edit(7, 18, 80, kOther), Edit(7, 36)},
     ""},
    {"no label at all", {Edit(7, 7)}, ""},
    {"mnemonic markers are left out and a doubled one is an ampersand",
     {Text(L"Save && &quit", 7, 9, 60, 8), Edit(70, 7)},
     "Save & quit"},
    {"a text that shows its ampersands keeps them",
     {Text(L"A&B", 7, 9, 40, 8, SS_LEFT | SS_NOPREFIX), Edit(50, 7)},
     "A&B"},
    {"a push button says its own text", {Text(L"Folder:", 7, 9, 40, 8), Button(L"&Change", 50, 7)}, "Change"},
};

void PrintTo(const NamingCase& naming, std::ostream* out) { *out << naming.what; }

class AccessibleNames : public ::testing::TestWithParam<NamingCase> {};

TEST_P(AccessibleNames, FollowTheLabelInTheLayout) {
  const NamingCase& naming = GetParam();
  DialogTemplate dialogTemplate = kDialog;
  dialogTemplate.items = naming.items;
  TestDialog dialog(dialogTemplate);
  ASSERT_NE(dialog.Widget(kControl), nullptr);
  EXPECT_EQ(AccessibleName(dialog.Widget(kControl)), naming.expected) << naming.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessibleNames, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// A label's new text, or a button's, is what the control is then called.
TEST(AccessibleNamesFollow, ANewTextOfTheLabelOrTheButton) {
  constexpr int kLabel = 102;
  DialogItem label = Text(L"Old:", 7, 9, 40, 8);
  label.id = kLabel;
  DialogItem button = Button(L"Start", 7, 30);
  button.id = kOther;
  const DialogItem items[] = {label, Edit(50, 7), button};
  DialogTemplate dialogTemplate = kDialog;
  dialogTemplate.items = items;
  TestDialog dialog(dialogTemplate);
  ASSERT_EQ(AccessibleName(dialog.Widget(kControl)), "Old:");
  SetWindowTextW(dialog.Item(kLabel), L"&New:");
  SetWindowTextW(dialog.Item(kOther), L"&Stop");
  EXPECT_EQ(AccessibleName(dialog.Widget(kControl)), "New:");
  EXPECT_EQ(AccessibleName(dialog.Widget(kOther)), "Stop");
}

// A combo box is called by its label whatever entry it shows; the list it opens takes the keyboard
// too, and reads as the box's list. Being named so keeps the rest of what it tells a screen reader.
TEST(AccessibleNamesFollow, AComboBoxAndItsListAreNamedByTheLabel) {
  const DialogItem items[] = {Text(L"Camera:", 7, 9, 40, 8), Combo(50, 7, 60)};
  DialogTemplate dialogTemplate = kDialog;
  dialogTemplate.items = items;
  TestDialog dialog(dialogTemplate);
  auto* combo = qobject_cast<QComboBox*>(dialog.Widget(kControl));
  ASSERT_NE(combo, nullptr);
  SendMessageW(dialog.Item(kControl), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Front camera"));
  SendMessageW(dialog.Item(kControl), CB_SETCURSEL, 0, 0);
  EXPECT_EQ(AccessibleName(combo), "Camera:");
  EXPECT_EQ(AccessibleName(combo->view()), "Camera:");

  // It still shows its entry as its value, holds its list and opens it on request.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(combo);
  EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
  EXPECT_EQ(accessible->text(QAccessible::Value), "Front camera");
  ASSERT_EQ(accessible->childCount(), 1);
  EXPECT_EQ(accessible->child(0)->object(), combo->view());
  EXPECT_EQ(accessible->indexOfChild(accessible->child(0)), 0);
  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  dialog.ShowExposed();
  actions->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_TRUE(PumpUntil([combo] { return combo->view()->isVisible(); }));
  actions->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_TRUE(PumpUntil([combo] { return !combo->view()->isVisible(); }));
}

// A dialog reads as a window with its caption, and as a dialog when another window owns it.
TEST(AccessibleNamesFollow, ADialogIsAWindowWithItsCaption) {
  TestDialog owner;
  HWND owned = win32::CreateDialogFromTemplate(kDialog, owner.handle, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  for (auto [handle, role] : {std::pair{owner.handle, QAccessible::Window}, std::pair{owned, QAccessible::Dialog}}) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(win32::WidgetOf(handle));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), role);
    EXPECT_EQ(window->text(QAccessible::Name), "Test dialog");
  }
  DestroyWindow(owned);
}

}  // namespace
