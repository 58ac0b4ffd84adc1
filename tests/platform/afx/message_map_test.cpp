// Message maps: the most derived entry wins, bases are searched in turn, commands match their id
// and code, and Default() hands the message to the window's own procedure.
#include "afx_test_support.h"

#include <afxcmn.h>
#include <window_core.h>

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace afx_test;

namespace {

// Sends messages to dialogs and controls and checks which handler gets them. The dialog handlers
// write their names to g_calls, so one comparison shows which ran and in what order.
// DerivedDialog's map leads on to BaseDialog's and that to CDialog's, which is the path a message
// takes until an entry matches. Other tests cover a subclassed edit that passes its message on,
// temporary window objects, and the runtime classes behind IsKindOf.
std::vector<std::string> g_calls;

class BaseDialog : public CDialog {
 public:
  BaseDialog() : CDialog(kDialogId) {}

 protected:
  afx_msg void OnTimer(UINT_PTR nIDEvent) { g_calls.push_back("base timer " + std::to_string(nIDEvent)); }
  // Calls neither Default() nor the base class, so WM_CLOSE stops here and the dialog stays open.
  afx_msg void OnClose() { g_calls.push_back("base close"); }
  DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched when no entry here matches.
BEGIN_MESSAGE_MAP(BaseDialog, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

class DerivedDialog : public BaseDialog {
 protected:
  // Not an override, as the base function is not virtual: the map entry of this class is found
  // first. It does not call the base handler, so one timer message leaves one line in g_calls.
  afx_msg void OnTimer(UINT_PTR nIDEvent) { g_calls.push_back("derived timer " + std::to_string(nIDEvent)); }
  afx_msg void OnPress() { g_calls.push_back("press"); }
  afx_msg void OnNameChanged() { g_calls.push_back("name changed"); }
  afx_msg LRESULT OnUserMessage(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam + lParam); }
  DECLARE_MESSAGE_MAP()
};

// There is no entry for WM_CLOSE, so that message is found one step further on, in BaseDialog's
// map.
BEGIN_MESSAGE_MAP(DerivedDialog, BaseDialog)
ON_WM_TIMER()
ON_BN_CLICKED(kButton, &DerivedDialog::OnPress)
ON_EN_CHANGE(kEditName, &DerivedDialog::OnNameChanged)
ON_MESSAGE(WM_USER + 5, &DerivedDialog::OnUserMessage)
END_MESSAGE_MAP()

// An edit whose text passes through its own handler before reaching the control.
class ShoutingEdit : public CEdit {
 public:
  int seen = 0;

 protected:
  afx_msg LRESULT OnSetText(WPARAM, LPARAM) {
    ++seen;
    // Passes on the message being handled with its original parameters, which is why the handler
    // can leave its own unnamed. Without this call the new text would not reach the control.
    return Default();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ShoutingEdit, CEdit)
ON_MESSAGE(WM_SETTEXT, &ShoutingEdit::OnSetText)
END_MESSAGE_MAP()

class PictureLike : public CStatic {
  DECLARE_DYNAMIC(PictureLike)
};
// Records CStatic as the base, the link that IsKindOf follows upwards.
IMPLEMENT_DYNAMIC(PictureLike, CStatic)

}  // namespace

TEST(MessageMap, TheMostDerivedEntryWinsAndBasesAreSearchedInTurn) {
  UseTestResources();
  // The list is global, so entries left by another test would spoil the comparison.
  g_calls.clear();
  DerivedDialog dialog;
  LRESULT userAnswer = 0;
  InsideModalLoop steps(dialog, {[&] {
                          dialog.SendMessage(WM_TIMER, 1);
                          dialog.SendMessage(WM_CLOSE);  // only the base handles it, without Default
                          // The low half of the first parameter is the control id and the high
                          // half the notification code; an entry matches only if both fit.
                          dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED),
                                             reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, kButton)));
                          dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, EN_CHANGE));     // wrong code
                          dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kEditName, BN_CLICKED));  // wrong id
                          userAnswer = dialog.SendMessage(WM_USER + 5, 3, 4);
                          dialog.EndDialog(IDOK);
                        }});
  EXPECT_EQ(dialog.DoModal(), IDOK);  // the base's OnClose did not end it
  // The exact list also shows that the two mismatched commands ran no handler.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"derived timer 1", "base close", "press"}));
  EXPECT_EQ(userAnswer, 7);
}

TEST(MessageMap, SubclassedControlSeesItsMessagesFirstAndDefaultReachesTheControl) {
  UseTestResources();
  BaseDialog dialog;
  ShoutingEdit edit;
  QString shown;
  InsideModalLoop steps(dialog, {[&] {
                          // The edit exists only while the dialog is open, so it is bound inside
                          // the loop. The object itself is declared outside, so its counter can be
                          // read afterwards.
                          edit.SubclassDlgItem(kEditName, &dialog);
                          edit.SetWindowText(L"hello");
                          shown = qobject_cast<QLineEdit*>(win32::WidgetOf(edit.m_hWnd))->text();
                          dialog.EndDialog(IDOK);
                        }});
  dialog.DoModal();
  EXPECT_EQ(edit.seen, 1);
  EXPECT_EQ(shown, "hello");
  EXPECT_EQ(edit.m_hWnd, nullptr);
}

// Both lookups must give the same object for one window. The object is used only inside the step,
// as the framework may discard temporary ones later; after DoModal the pointers are merely
// compared.
TEST(MessageMap, TemporaryObjectsStandForWindowsWithoutOne) {
  UseTestResources();
  BaseDialog dialog;
  CWnd* first = nullptr;
  CWnd* second = nullptr;
  int id = 0;
  InsideModalLoop steps(dialog, {[&] {
                          first = dialog.GetDlgItem(kEditAfter);
                          second = CWnd::FromHandle(::GetDlgItem(dialog.m_hWnd, kEditAfter));
                          id = first->GetDlgCtrlID();
                          dialog.EndDialog(IDOK);
                        }});
  dialog.DoModal();
  EXPECT_EQ(first, second);
  EXPECT_EQ(id, kEditAfter);
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

// No window is created: the kind belongs to the C++ object. CSliderCtrl derives from CWnd beside
// CStatic, so it is a control but not a CStatic.
TEST(RuntimeClass, KindsFollowTheDeclaredBases) {
  PictureLike picture;
  EXPECT_TRUE(picture.IsKindOf(RUNTIME_CLASS(PictureLike)));
  EXPECT_TRUE(picture.IsKindOf(RUNTIME_CLASS(CStatic)));
  EXPECT_TRUE(picture.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(picture.IsKindOf(RUNTIME_CLASS(CComboBox)));
  EXPECT_STREQ(picture.GetRuntimeClass()->m_lpszClassName, "PictureLike");
  CSliderCtrl slider;
  EXPECT_FALSE(slider.IsKindOf(RUNTIME_CLASS(CStatic)));
}
