// The dialog manager: templates to windows, the order of the first messages, focus, the keyboard
// interface of a dialog and the modal loop.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace window_test;

namespace {

// Sends both halves of a keystroke directly to the target, without needing focus. The events carry
// no text, so they suit keys that act but not keys that type.
void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QCoreApplication::sendEvent(target, &release);
}

// The window rectangle in the client coordinates of the parent. A RECT is four LONGs in a row, so
// left/top and right/bottom can each be converted as a POINT.
RECT RectInParent(HWND control) {
  RECT rect = WindowRect(control);
  ScreenToClient(GetParent(control), reinterpret_cast<POINT*>(&rect.left));
  ScreenToClient(GetParent(control), reinterpret_cast<POINT*>(&rect.right));
  return rect;
}

}  // namespace

TEST(DialogTemplate, ControlsLandWhereTheDialogUnitsPutThem) {
  TestDialog dialog;
  ASSERT_TRUE(IsWindow(dialog.handle));
  // The base units come from the dialog's font: the average width of the 52 letters and the height.
  QFontMetrics metrics(dialog.Widget()->font());
  // Dividing by 26 gives twice the average width of a letter; adding 1 and halving rounds it to
  // the nearest pixel. A total of 390 gives 15, then 16 / 2 = 8, for an average of 7.5.
  int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  int baseY = metrics.height();

  RECT client = ClientRect(dialog.handle);
  // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY. MulDiv rounds
  // to nearest where plain division would cut: with baseX 7, 170 units are 297.5 and become 298.
  EXPECT_EQ(client.right, MulDiv(170, baseX, 4));
  EXPECT_EQ(client.bottom, MulDiv(110, baseY, 8));

  RECT edit = RectInParent(dialog.Item(kEdit));
  EXPECT_EQ(edit.left, MulDiv(50, baseX, 4));
  EXPECT_EQ(edit.top, MulDiv(5, baseY, 8));
  EXPECT_EQ(edit.right - edit.left, MulDiv(80, baseX, 4));
  EXPECT_EQ(edit.bottom - edit.top, MulDiv(14, baseY, 8));

  // The edit's rectangle in dialog units, as corners: 50 + 80 = 130 and 5 + 14 = 19. The far
  // corner need not match the edit's to the pixel, as sizes and corners round separately: with
  // baseY 15, 19 units give 36, but 5 and 14 give 9 + 26 = 35.
  RECT units{50, 5, 130, 19};
  ASSERT_TRUE(MapDialogRect(dialog.handle, &units));
  EXPECT_EQ(units.left, edit.left);
  EXPECT_EQ(units.top, edit.top);
}

TEST(DialogTemplate, EveryControlHasItsClassIdStyleAndText) {
  TestDialog dialog;
  struct Expected {
    int id;
    const wchar_t* className;
    const wchar_t* text;
  };
  const Expected expected[] = {{kText, L"Static", L"&Name"},  {kEdit, L"Edit", L""},
                               {kGroup, L"Button", L"Group"}, {kTrackbar, L"msctls_trackbar32", L""},
                               {kCombo, L"ComboBox", L""},    {kButtonOk, L"Button", L"OK"}};
  for (const Expected& control : expected) {
    HWND item = dialog.Item(control.id);
    // Stops here on a missing control, since the calls below need a real window.
    ASSERT_TRUE(item) << control.id;
    WCHAR name[64] = {};
    GetClassNameW(item, name, 64);
    EXPECT_STREQ(name, control.className) << control.id;
    WCHAR text[64] = {};
    GetWindowTextW(item, text, 64);
    EXPECT_STREQ(text, control.text) << control.id;
    EXPECT_EQ(GetDlgCtrlID(item), control.id);
    EXPECT_EQ(GetParent(item), dialog.handle);
  }
  EXPECT_TRUE(IsWindowVisible(dialog.Item(kEdit)) == FALSE);  // the dialog itself is not shown yet
  // IsWindowVisible is false for every child of a hidden dialog, so the control's own style bit is
  // what tells this edit from the others.
  EXPECT_FALSE(GetWindowLongPtrW(dialog.Item(kHiddenEdit), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(GetDlgItem(dialog.handle, 4242), nullptr);
}

TEST(DialogTemplate, CreateAndSizeComeBeforeTheControlsAndInitDialogAfterThem) {
  HWND controlsAtInit = nullptr;
  // -1 means no WM_SIZE has come yet. The first one sets it to 0 or 1, by whether the edit
  // existed, and later ones leave it alone.
  int createdBeforeSize = -1;
  Recorder::Instance().Reset();
  Recorder::Instance().SetAnswer([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SIZE && createdBeforeSize < 0) createdBeforeSize = GetDlgItem(window, kEdit) != nullptr;
    if (message == WM_INITDIALOG) controlsAtInit = GetDlgItem(window, kButtonOk);
    return std::nullopt;
  });
  Application();
  // The callback receives the new window early enough for the recorder to see WM_CREATE, which is
  // why that can be expected as the first message.
  HWND handle = win32::CreateDialogFromTemplate(kDialog, nullptr, &Recorder::InstallOnCreate, nullptr);
  std::vector<UINT> messages = Recorder::Instance().MessagesOf(handle);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(messages[1], static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(createdBeforeSize, 0);
  EXPECT_NE(std::find(messages.begin(), messages.end(), static_cast<UINT>(WM_INITDIALOG)), messages.end());
  EXPECT_NE(controlsAtInit, nullptr);
  // No TestDialog owns this window, so the test destroys it itself.
  DestroyWindow(handle);
}

TEST(DialogTemplate, CreateAnsweringMinusOneMakesNoWindow) {
  Recorder::Instance().Reset();
  Recorder::Instance().SetAnswer([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_CREATE) return -1;
    return std::nullopt;
  });
  Application();
  // Filled in by the callback, while the window still exists. The function returns null when
  // creation is refused, so this copy is the only way to ask whether the window was really
  // destroyed.
  HWND made = nullptr;
  HWND handle = win32::CreateDialogFromTemplate(
      kDialog, nullptr,
      [](HWND window, void* out) {
        *static_cast<HWND*>(out) = window;
        Recorder::InstallOnCreate(window, nullptr);
      },
      &made);
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(made, nullptr);
  EXPECT_FALSE(IsWindow(made));
}

TEST(DialogTemplate, InitDialogAnsweringTrueFocusesTheFirstTabStop) {
  TestDialog dialog;
  ShowWindow(dialog.handle, SW_SHOWNORMAL);
  // Focus may come only once events are processed. The result of the wait is not checked, because
  // the comparison below fails anyway if no window got the focus.
  PumpUntil([&] { return GetFocus() != nullptr; });
  EXPECT_EQ(GetFocus(), dialog.Item(kEdit));
}

TEST(DialogTemplate, TemplateWithVisibleStyleShowsAfterInitialisation) {
  // A copy, so the style added here does not leak into the template the other tests use.
  win32::res::DialogTemplate visible = kDialog;
  visible.style |= WS_VISIBLE;
  // Starts as true, so the test also fails if WM_INITDIALOG never arrives.
  bool visibleDuringInit = true;
  TestDialog dialog(visible, [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_INITDIALOG) visibleDuringInit = IsWindowVisible(window);
    return std::nullopt;
  });
  EXPECT_FALSE(visibleDuringInit);
  EXPECT_TRUE(IsWindowVisible(dialog.handle));
  EXPECT_TRUE(IsWindowVisible(dialog.Item(kEdit)));
  // Showing the dialog reveals only the controls whose own style is visible.
  EXPECT_FALSE(IsWindowVisible(dialog.Item(kHiddenEdit)));
}

// Enter and Esc as the dialog manager reads them, whatever control has the keyboard.
TEST(DialogKeyboard, EnterAndEscapeBecomeCommands) {
  struct Case {
    const char* name;
    int focusId;
    int key;
    int expectedCommand;
  };
  const Case cases[] = {
      {"Enter in an edit means OK", kEdit, Qt::Key_Return, IDOK},
      {"keypad Enter too", kEdit, Qt::Key_Enter, IDOK},
      {"Enter on a push button presses it", kButtonPlain, Qt::Key_Return, kButtonPlain},
      {"Esc means Cancel", kEdit, Qt::Key_Escape, IDCANCEL},
      {"Esc on a trackbar too", kTrackbar, Qt::Key_Escape, IDCANCEL},
  };
  for (const Case& c : cases) {
    TestDialog dialog;
    // Goes to the control and not to the dialog, since the dialog has to take these keys before
    // the control acts on them.
    PressKey(dialog.Widget(c.focusId), c.key);
    std::vector<Seen> commands = Recorder::Instance().Commands(dialog.handle);
    // Exactly one: Enter on a button must not arrive both as the dialog's command and as the
    // button's own click.
    ASSERT_EQ(commands.size(), 1u) << c.name;
    EXPECT_EQ(LOWORD(commands[0].wParam), c.expectedCommand) << c.name;
    EXPECT_EQ(HIWORD(commands[0].wParam), BN_CLICKED) << c.name;
  }
}

TEST(DialogKeyboard, EnterGoesToTheDefaultPushButtonWhenThereIsOne) {
  std::vector<win32::res::DialogItem> items(std::begin(kItems), std::end(kItems));
  // The same dialog with one button marked as default. Enter in the edit then gives that button's
  // id, where the plain template gives IDOK.
  for (auto& item : items) {
    if (item.id == kButtonPlain) item.style |= BS_DEFPUSHBUTTON;
  }
  win32::res::DialogTemplate withDefault = kDialog;
  withDefault.items = items;
  TestDialog dialog(withDefault);
  PressKey(dialog.Widget(kEdit), Qt::Key_Return);
  std::vector<Seen> commands = Recorder::Instance().Commands(dialog.handle);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), kButtonPlain);
  EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), dialog.Item(kButtonPlain));
}

TEST(DialogKeyboard, OtherKeysStayWithTheControl) {
  TestDialog dialog;
  auto* edit = static_cast<QLineEdit*>(dialog.Widget(kEdit));
  // The "a" at the end is needed, because a line edit inserts the text of the event and not its
  // key code.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(edit, &press);
  EXPECT_EQ(edit->text(), "a");
  EXPECT_TRUE(Recorder::Instance().Commands(dialog.handle).empty());
}

TEST(DialogClose, WindowManagerCloseBecomesCancelThroughWmClose) {
  TestDialog dialog;
  dialog.Widget()->close();  // what the window manager's close button asks for
  EXPECT_EQ(Recorder::Instance().Count(dialog.handle, WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(dialog.handle));  // a dialog never closes on its own
  // Closing is recorded at once, but the cancel command may come later through the event loop, so
  // it is waited for. The assertion also guards the [0] below.
  ASSERT_TRUE(PumpUntil([&] { return !Recorder::Instance().Commands(dialog.handle).empty(); }));
  EXPECT_EQ(LOWORD(Recorder::Instance().Commands(dialog.handle)[0].wParam), IDCANCEL);
}

TEST(DialogClose, ButtonClickNotifiesTheParent) {
  TestDialog dialog;
  static_cast<QPushButton*>(dialog.Widget(kButtonOk))->click();
  std::vector<Seen> commands = Recorder::Instance().Commands(dialog.handle);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kButtonOk, BN_CLICKED));
  EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), dialog.Item(kButtonOk));
}

TEST(DialogMouse, StaticsAndGroupBoxesLetClicksThroughToTheDialog) {
  TestDialog dialog;
  ShowWindow(dialog.handle, SW_SHOWNORMAL);
  // geometry() is in the coordinates of the parent, which is what childAt expects. childAt passes
  // over widgets that are transparent to the mouse, so null means the click reaches the dialog.
  auto centreOf = [&](int id) { return dialog.Widget(id)->geometry().center(); };
  EXPECT_EQ(dialog.Widget()->childAt(centreOf(kText)), nullptr);
  EXPECT_EQ(dialog.Widget()->childAt(centreOf(kFrame)), nullptr);
  // A point on the bottom edge of the box, as the middle of a group may be covered by the controls
  // it surrounds.
  QPoint onGroupFrame = dialog.Widget(kGroup)->geometry().bottomLeft() + QPoint(20, -1);
  EXPECT_EQ(dialog.Widget()->childAt(onGroupFrame), nullptr);
  EXPECT_EQ(dialog.Widget()->childAt(centreOf(kButtonOk)), dialog.Widget(kButtonOk));
}

TEST(DialogMouse, ButtonReleaseOnTheSurfaceArrivesInClientCoordinates) {
  TestDialog dialog;
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(37, 11), QPointF(37, 11), Qt::LeftButton, Qt::NoButton,
                      Qt::ShiftModifier);
  QCoreApplication::sendEvent(dialog.Widget(), &release);
  std::vector<Seen> seen = Recorder::Instance().Of(dialog.handle);
  auto up = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WM_LBUTTONUP; });
  ASSERT_NE(up, seen.end());
  EXPECT_EQ(GET_X_LPARAM(up->lParam), 37);
  EXPECT_EQ(GET_Y_LPARAM(up->lParam), 11);
  // Only the key: the button that was just released is no longer among the pressed ones, so
  // MK_LBUTTON is not set.
  EXPECT_EQ(up->wParam, static_cast<WPARAM>(MK_SHIFT));
}

TEST(ModalLoop, RunsUntilTheDialogSaysItIsDoneAndReturnsWhenTheWindowGoes) {
  TestDialog dialog;
  bool modal = true;
  // The timer fires inside the loop. The flag is cleared before the loop is told to end, so the
  // condition is already false when it is next asked.
  QTimer::singleShot(10, [&] {
    modal = false;
    win32::EndModalLoop(dialog.handle);
  });
  win32::RunModalLoop(dialog.handle, [&] { return modal; });
  EXPECT_FALSE(modal);

  TestDialog second;
  QTimer::singleShot(10, [&] { DestroyWindow(second.handle); });
  // The condition never turns false here, so only the loss of the window can end the loop. If that
  // went unnoticed, the test would hang.
  win32::RunModalLoop(second.handle, [] { return true; });  // ends because the window is gone
  EXPECT_FALSE(IsWindow(second.handle));
}
