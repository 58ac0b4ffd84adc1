// Modal dialogs: how they end, where they open, and the message maps that route their messages.
#include "afx_test_support.h"

#include <window_core.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

using namespace afx_test;

namespace {

// Runs modal dialogs and checks the result of DoModal, the position of the window and its owner.
// PlainDialog lets a test act at two moments: onInit runs during initialisation, before the modal
// loop, and the steps given to InsideModalLoop run once the loop is going. Positions, visibility
// and owners are read inside the loop, since the window no longer exists when DoModal returns.
class PlainDialog : public CDialog {
 public:
  explicit PlainDialog(UINT id = kDialogId) : CDialog(id) {}
  UINT m_count = 1;
  std::function<void(PlainDialog&)> onInit;
  CRect rectAfterInit;

  BOOL OnInitDialog() override {
    // The base goes first, so the hook finds the edits already filled by the first exchange. The
    // hook may move, show or end the dialog.
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
  }

 protected:
  // This exchange is what lets Enter fail: the OK handling reads the count first, and a refused
  // count keeps the dialog open.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEditCount, m_count); }
};

// Sends the key straight to the widget, so it does not matter which one has the focus. sendEvent
// returns after the event is handled and does not take it over, so a local event is enough.
void PressKey(HWND target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(win32::WidgetOf(target), &press);
}

// The right and bottom of a CRect lie one past the area, while QRect::right() is left + width - 1.
// For a left of 0 and a width of 800 this gives 800, where QRect::right() would give 799.
CRect WorkArea() {
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return CRect(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
}

}  // namespace

TEST(DialogEnds, EachWayGivesItsResult) {
  struct Case {
    const char* name;
    std::function<void(PlainDialog&)> act;
    // -2 is expected where the act leaves the dialog open; no act passes that value to EndDialog
    // itself.
    INT_PTR expected;
  };
  const Case cases[] = {
      {"EndDialog", [](PlainDialog& d) { d.EndDialog(5); }, 5},
      {"Esc", [](PlainDialog& d) { PressKey(::GetDlgItem(d.m_hWnd, kEditName), Qt::Key_Escape); }, IDCANCEL},
      {"WM_CLOSE", [](PlainDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
      {"Enter with a valid count", [](PlainDialog& d) { PressKey(::GetDlgItem(d.m_hWnd, kEditName), Qt::Key_Return); },
       IDOK},
      {"Enter with letters in the count stays open",
       [](PlainDialog& d) {
         ::SetWindowTextW(::GetDlgItem(d.m_hWnd, kEditCount), L"abc");
         // The letters are refused by the exchange, so Enter does not get as far as ending the
         // dialog with IDOK.
         PressKey(::GetDlgItem(d.m_hWnd, kEditName), Qt::Key_Return);
       },
       -2},
      {"a button without a handler does nothing",
       [](PlainDialog& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED)); }, -2},
  };
  UseTestResources();
  for (const Case& c : cases) {
    CaughtBoxes caught;
    PlainDialog dialog;
    InsideModalLoop steps(dialog, {[&] { c.act(dialog); }});
    EXPECT_EQ(dialog.DoModal(), c.expected) << c.name;
    EXPECT_EQ(dialog.m_hWnd, nullptr) << c.name;
  }
}

// There are no steps here: if the loop did start, nothing in this test would end it.
TEST(DialogEnds, EndingDuringInitialisationNeverRunsTheLoop) {
  UseTestResources();
  PlainDialog dialog;
  dialog.onInit = [](PlainDialog& d) { d.EndDialog(7); };
  EXPECT_EQ(dialog.DoModal(), 7);
}

// The test resources hold no dialog 9999, so no window is created and DoModal reports the failure
// as -1.
TEST(DialogEnds, MissingTemplateGivesMinusOne) {
  UseTestResources();
  PlainDialog dialog(9999);
  EXPECT_EQ(dialog.DoModal(), -1);
}

TEST(DialogPlace, HiddenAndUnmovedAfterInitialisationMeansCentred) {
  UseTestResources();
  PlainDialog dialog(kHiddenDialogId);
  CRect window;
  bool visible = false;
  InsideModalLoop steps(dialog, {[&] {
                          dialog.GetWindowRect(&window);
                          visible = dialog.IsWindowVisible();
                          dialog.EndDialog(IDOK);
                        }});
  dialog.DoModal();
  EXPECT_TRUE(visible);  // shown when its loop started
  CRect area = WorkArea();
  // Half the window's width is taken from the middle of the work area, but not past its left edge.
  // In an area from 0 to 1000, a window 300 wide starts at 500 - 150 = 350; one 1200 wide would
  // start at -100 and is held at 0.
  int expectedLeft = std::max<int>(area.left, (area.left + area.right) / 2 - window.Width() / 2);
  int expectedTop = std::max<int>(area.top, (area.top + area.bottom) / 2 - window.Height() / 2);
  EXPECT_EQ(window.left, expectedLeft);
  EXPECT_EQ(window.top, expectedTop);
}

// The first round only moves the hidden dialog, the second moves and shows it. Either way the
// centring must not override the chosen position. SWP_NOSIZE makes the zero width and height count
// for nothing.
TEST(DialogPlace, MovedOrShownDuringInitialisationKeepsItsPlace) {
  UseTestResources();
  for (bool showInstead : {false, true}) {
    PlainDialog dialog(kHiddenDialogId);
    dialog.onInit = [showInstead](PlainDialog& d) {
      if (showInstead) {
        d.SetWindowPos(nullptr, 3, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        d.ShowWindow(SW_SHOWNORMAL);
      } else {
        d.SetWindowPos(nullptr, 11, 12, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
    };
    CRect window;
    InsideModalLoop steps(dialog, {[&] {
                            dialog.GetWindowRect(&window);
                            dialog.EndDialog(IDOK);
                          }});
    dialog.DoModal();
    EXPECT_EQ(window.left, showInstead ? 3 : 11);
    EXPECT_EQ(window.top, showInstead ? 4 : 12);
  }
}

TEST(DialogPlace, DialogOfADialogIsOwnedByItAndModalOverIt) {
  UseTestResources();
  PlainDialog outer;
  CWinApp* app = AfxGetApp();
  CWnd* previousMain = app->m_pMainWnd;
  // The inner dialog is given no parent, so it takes its owner from the application's main window,
  // which has to be the outer dialog for this test.
  app->m_pMainWnd = &outer;
  HWND innerOwner = nullptr;
  HWND outerHandle = nullptr;
  bool innerModal = false;
  INT_PTR innerResult = 0;
  InsideModalLoop steps(outer, {[&] {
                          outerHandle = outer.m_hWnd;
                          // The inner dialog lives and ends within one step of the outer one. Its
                          // DoModal runs a nested loop, and the outer dialog is ended only after
                          // that has returned.
                          PlainDialog inner(kHiddenDialogId);
                          InsideModalLoop innerSteps(inner, {[&] {
                                                       innerOwner = ::GetParent(inner.m_hWnd);
                                                       innerModal = win32::WidgetOf(inner.m_hWnd)->isModal();
                                                       inner.EndDialog(IDOK);
                                                     }});
                          innerResult = inner.DoModal();
                          outer.EndDialog(IDOK);
                        }});
  outer.DoModal();
  // The outer dialog is a local object, so the application must not keep pointing to it after the
  // test.
  app->m_pMainWnd = previousMain;
  EXPECT_EQ(innerResult, IDOK);
  EXPECT_NE(innerOwner, nullptr);
  EXPECT_EQ(innerOwner, outerHandle);
  EXPECT_TRUE(innerModal);
}
