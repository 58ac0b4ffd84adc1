// The standard controls: their messages, and what they tell their parent when the user acts.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>

using namespace window_test;

namespace {

// One WM_HSCROLL as the dialog received it. The low word of wParam is the notification code and
// the high word the position, which carries a value only for TB_THUMBTRACK and TB_THUMBPOSITION;
// for other codes, ask the trackbar with TBM_GETPOS. lParam is the handle of the control that sent
// it.
struct Scroll {
  WORD code;
  WORD position;
  HWND from;
};

// Keeps the order of arrival, which the tests rely on when they index the result. It is a
// snapshot: messages that come later are not in it.
std::vector<Scroll> ScrollsOf(HWND dialog) {
  std::vector<Scroll> scrolls;
  for (const Seen& seen : Recorder::Instance().Of(dialog)) {
    if (seen.message == WM_HSCROLL)
      scrolls.push_back({LOWORD(seen.wParam), HIWORD(seen.wParam), reinterpret_cast<HWND>(seen.lParam)});
  }
  return scrolls;
}

// sendEvent delivers before it returns, so whatever the key makes the control send is already
// recorded when the next line runs. It goes straight to the target, which needs no keyboard focus.
void Key(QWidget* target, QEvent::Type type, int key) {
  QKeyEvent event(type, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

TEST(ComboBox, ListMessagesWorkAndAddingSelectsNothing) {
  TestDialog dialog;
  HWND combo = dialog.Item(kCombo);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  // The answer is the zero-based index of the new item, so 0 and then 1.
  EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Front camera")), 0);
  EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Back camera")), 1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  // A QComboBox makes the first item added to an empty list current by itself, while a Win32 combo
  // box leaves the selection alone.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);

  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  WCHAR text[32] = {};
  // Both answers count characters without the terminator: "Back camera" is 4 + 1 + 6 = 11, so the
  // buffer needs at least 12.
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 1, 0), 11);
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 11);
  EXPECT_STREQ(text, L"Back camera");

  // An index that is not a position clears the selection.
  for (WPARAM invalid : {static_cast<WPARAM>(-1), static_cast<WPARAM>(2), static_cast<WPARAM>(99)}) {
    // Select a real item again in each round, or the second and third index would find the
    // selection already cleared and prove nothing. With two items the positions are 0 and 1, so 2
    // is the first one past the end.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, invalid, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  }
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(Recorder::Instance().Commands(dialog.handle).empty());  // none of this was the user
}

TEST(ComboBox, UserSelectionNotifiesSelChange) {
  TestDialog dialog;
  HWND combo = dialog.Item(kCombo);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"A"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"B"));
  auto* widget = static_cast<QComboBox*>(dialog.Widget(kCombo));
  // Qt emits activated for a choice by the user and not for a change made by code, so emitting it
  // stands for the pick. It does not move the current index, so only the notification can be
  // checked here.
  emit widget->activated(1);  // the user picked the second item in the list
  std::vector<Seen> commands = Recorder::Instance().Commands(dialog.handle);
  ASSERT_EQ(commands.size(), 1u);
  // WM_COMMAND from a control has its id in the low word of wParam, the notification code in the
  // high word and its handle in lParam.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kCombo, CBN_SELCHANGE));
  EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), combo);
}

TEST(Trackbar, RangeAndPositionMessages) {
  TestDialog dialog;
  HWND trackbar = dialog.Item(kTrackbar);
  // A trackbar nobody has configured runs from 0 to 100.
  EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0), 100);
  SendMessageW(trackbar, TBM_SETRANGEMIN, TRUE, 1);
  SendMessageW(trackbar, TBM_SETRANGEMAX, TRUE, 255);
  EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0), 1);
  EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0), 255);
  struct Case {
    LPARAM asked;
    LRESULT shown;
  };
  // With the range 1 to 255 a position outside it is moved to the nearer end: 0 and -5 become 1,
  // and 1000 becomes 255. The value asked for is signed, so -5 must not turn into a large number
  // and land on 255.
  for (Case c : {Case{128, 128}, Case{0, 1}, Case{-5, 1}, Case{1000, 255}}) {
    SendMessageW(trackbar, TBM_SETPOS, TRUE, c.asked);
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), c.shown) << c.asked;
  }
  EXPECT_TRUE(ScrollsOf(dialog.handle).empty());  // the program's own moves notify nothing
}

TEST(Trackbar, KeysNotifyEachMoveAfterThePositionChangedThenTheEndOfTracking) {
  TestDialog dialog;
  HWND trackbar = dialog.Item(kTrackbar);
  SendMessageW(trackbar, TBM_SETPOS, TRUE, 50);
  std::vector<LRESULT> positionsSeen;
  // Runs while the dialog is receiving the message, so it reads the position a program would see
  // from its own WM_HSCROLL handler. Returning nullopt gives no answer of its own.
  Recorder::Instance().SetAnswer([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_HSCROLL) positionsSeen.push_back(SendMessageW(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
    return std::nullopt;
  });
  QWidget* slider = dialog.Widget(kTrackbar);
  Key(slider, QEvent::KeyPress, Qt::Key_Right);
  Key(slider, QEvent::KeyRelease, Qt::Key_Right);
  Key(slider, QEvent::KeyPress, Qt::Key_Left);
  Key(slider, QEvent::KeyPress, Qt::Key_Left);
  Key(slider, QEvent::KeyRelease, Qt::Key_Left);

  std::vector<Scroll> scrolls = ScrollsOf(dialog.handle);
  ASSERT_EQ(scrolls.size(), 5u);
  // Right moves toward the maximum, which the trackbar calls "line down"; left is "line up". Each
  // press gives one code, and a release adds TB_ENDTRACK, so two presses of Left before one
  // release give two moves and one end.
  EXPECT_EQ(scrolls[0].code, TB_LINEDOWN);
  EXPECT_EQ(scrolls[1].code, TB_ENDTRACK);
  EXPECT_EQ(scrolls[2].code, TB_LINEUP);
  EXPECT_EQ(scrolls[3].code, TB_LINEUP);
  EXPECT_EQ(scrolls[4].code, TB_ENDTRACK);
  for (const Scroll& scroll : scrolls) EXPECT_EQ(scroll.from, trackbar);
  // From 50, Right gives 51 and its release still reads 51; Left twice gives 50 and 49, and the
  // last release reads 49. A notification sent before the move would show 50 first.
  EXPECT_EQ(positionsSeen, (std::vector<LRESULT>{51, 51, 50, 49, 49}));
}

TEST(Trackbar, DraggingTheThumbTracksThenGivesItsPositionAndEnds) {
  TestDialog dialog;
  ShowWindow(dialog.handle, SW_SHOWNORMAL);
  auto* slider = static_cast<QSlider*>(dialog.Widget(kTrackbar));
  // Puts the thumb at the left end, where the press at x = 4 has to hit it; a press on the groove
  // would be a different action.
  SendMessageW(dialog.Item(kTrackbar), TBM_SETPOS, TRUE, 0);
  // Start on the thumb at the left end and drag to the right.
  QPointF thumb(4, slider->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, thumb, slider->mapToGlobal(thumb), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(slider, &press);
  QPointF along(slider->width() / 2.0, thumb.y());
  // A move changes no button, so button is NoButton, while buttons still holds the left one;
  // without that it would not be a drag.
  QMouseEvent move(QEvent::MouseMove, along, slider->mapToGlobal(along), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(slider, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, along, slider->mapToGlobal(along), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(slider, &release);

  std::vector<Scroll> scrolls = ScrollsOf(dialog.handle);
  // The number of tracking messages may vary, so only the last three are compared. The check must
  // stop the test, because size() - 3 wraps around for a shorter list.
  ASSERT_GE(scrolls.size(), 3u);
  EXPECT_EQ(scrolls[scrolls.size() - 3].code, TB_THUMBTRACK);
  EXPECT_EQ(scrolls[scrolls.size() - 2].code, TB_THUMBPOSITION);
  EXPECT_EQ(scrolls.back().code, TB_ENDTRACK);
  int position = static_cast<int>(SendMessageW(dialog.Item(kTrackbar), TBM_GETPOS, 0, 0));
  EXPECT_GT(position, 0);
  EXPECT_EQ(scrolls[scrolls.size() - 2].position, position);
}

TEST(Edit, TextAndSelectionMessages) {
  TestDialog dialog;
  HWND edit = dialog.Item(kEdit);
  EXPECT_TRUE(SetWindowTextW(edit, L" 12abc"));
  EXPECT_EQ(GetWindowTextLengthW(edit), 6);
  WCHAR text[4] = {};
  EXPECT_EQ(GetWindowTextW(edit, text, 4), 3);  // cut to the buffer, terminator included
  EXPECT_STREQ(text, L" 12");

  auto* lineEdit = static_cast<QLineEdit*>(dialog.Widget(kEdit));
  // From 0 to -1 selects everything. It reads back as 0 and 6, since the end is the position after
  // the last selected character.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  EXPECT_EQ(lineEdit->selectedText(), " 12abc");
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 6u);
  // Positions 1 up to but not including 3: the space at 0 is left out and "12" remains.
  SendMessageW(edit, EM_SETSEL, 1, 3);
  EXPECT_EQ(lineEdit->selectedText(), "12");
  // A start of -1 removes the selection, whatever the end is.
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_FALSE(lineEdit->hasSelectedText());
}

// A single-line edit holds one line: a paste of several lines keeps what comes before the first
// break, inserted where the cursor was, and what the edit holds is what it shows.
TEST(Edit, PastingSeveralLinesKeepsTheFirstLine) {
  struct Case {
    const char* name;
    QString pasted;
    QString expected;  // pasted between "ab" and "cd"
  };
  const Case cases[] = {
      {"newline", "R-1\nsecond", "abR-1cd"},
      {"carriage return and newline", "R-1\r\nsecond\r\nthird", "abR-1cd"},
      {"unicode line separator", QString("R-1") + QChar(0x2028) + "second", "abR-1cd"},
      {"break first", "\nsecond", "abcd"},
      {"one line", "R-1", "abR-1cd"},
  };
  for (const Case& c : cases) {
    TestDialog dialog;
    HWND edit = dialog.Item(kEdit);
    auto* lineEdit = static_cast<QLineEdit*>(dialog.Widget(kEdit));
    SetWindowTextW(edit, L"abcd");
    // Between "b" and "c", so text that goes anywhere but the cursor shows up in the result.
    lineEdit->setCursorPosition(2);
    QGuiApplication::clipboard()->setText(c.pasted);
    lineEdit->paste();
    WCHAR text[64] = {};
    GetWindowTextW(edit, text, 64);
    EXPECT_EQ(QString::fromWCharArray(text), c.expected) << c.name;
    // Compared apart from the window text, so a break that is stored but drawn as something else
    // would be caught.
    EXPECT_EQ(lineEdit->displayText(), c.expected) << c.name;
  }
}

// The rule for a paste holds for text set by the program too: the part from the first break on is
// dropped, not joined to the first line.
TEST(Edit, TextSetWithABreakKeepsItsFirstLine) {
  TestDialog dialog;
  HWND edit = dialog.Item(kEdit);
  SetWindowTextW(edit, L"first\r\nsecond");
  WCHAR text[64] = {};
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"first");
}

TEST(Styles, DisablingAndHidingFollowTheStyle) {
  TestDialog dialog;
  HWND edit = dialog.Item(kEdit);
  EXPECT_FALSE(EnableWindow(edit, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_FALSE(dialog.Widget(kEdit)->isEnabled());
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & WS_DISABLED);
  // Enabled again before the style is read, so that the value written back does not carry
  // WS_DISABLED.
  EnableWindow(edit, TRUE);
  LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
  SetWindowLongPtrW(edit, GWL_STYLE, style & ~WS_VISIBLE);
  // The dialog was never shown, so isVisible() would be false in either case; isHidden() tells
  // that the edit itself was hidden.
  EXPECT_TRUE(dialog.Widget(kEdit)->isHidden());
}

TEST(Subclassing, TheNewProcedureSeesMessagesFirstAndTheOldOneDoesTheRest) {
  TestDialog dialog;
  HWND edit = dialog.Item(kEdit);
  // A WNDPROC is a plain function pointer, so the lambda below can capture nothing and reaches
  // these as statics. They outlive the test, hence the counter is reset at the start.
  static WNDPROC original;
  static int settextSeen;
  settextSeen = 0;
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
  WNDPROC mine = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_SETTEXT) ++settextSeen;
    if (message == WM_GETTEXTLENGTH) return 77;  // answered here: the edit never sees it
    // The old procedure has to be called through CallWindowProcW. Without this call the text would
    // never reach the line edit.
    return CallWindowProcW(original, window, message, wParam, lParam);
  };
  EXPECT_EQ(reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mine))),
            original);
  SetWindowTextW(edit, L"abc");
  EXPECT_EQ(settextSeen, 1);
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Widget(kEdit))->text(), "abc");
  // The text is three characters long, so 77 shows that the call goes through the replaced
  // procedure and does not read the widget directly.
  EXPECT_EQ(GetWindowTextLengthW(edit), 77);
}
