// A failure that a handler lets escape ends that action only: the user sees a message that says
// what went wrong, and the window stays and handles its next message.
#include "afx_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace afx_test;

namespace {

// Makes the handlers of a dialog throw and checks that the failure is shown in a box while the
// dialog goes on working. The parameterised test puts the way to throw into g_throw, reaches it
// once through a plain message and once through a button command, then sends a message that must
// still be answered. A second dialog throws from OnInitDialog and must open all the same.
constexpr UINT kThrowMessage = WM_USER + 20;
constexpr UINT kAddMessage = WM_USER + 21;

// A failure type of a layer of the program's own, carrying its reason like the standard ones.
class LayerFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Has no base class, so no handler for std::exception can catch it; only a catch-all can.
struct NotAnException {};

// Has to be set before the dialog gets a message that throws, since calling an empty std::function
// raises std::bad_function_call instead of the case's own failure.
std::function<void()> g_throw;

class ThrowingDialog : public CDialog {
 public:
  ThrowingDialog() : CDialog(kDialogId) {}

 protected:
  afx_msg LRESULT OnThrow(WPARAM, LPARAM) {
    g_throw();
    return 1;
  }
  // Throws nothing, so its sum shows that messages still reach their handlers after the failures:
  // 3 and 4 give 7.
  afx_msg LRESULT OnAdd(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam + lParam); }
  afx_msg void OnPress() { g_throw(); }
  DECLARE_MESSAGE_MAP()
};

// The two throwing handlers are reached by different routes, one by message number and one by
// control id and notification code, so both routes are tested.
BEGIN_MESSAGE_MAP(ThrowingDialog, CDialog)
ON_MESSAGE(kThrowMessage, &ThrowingDialog::OnThrow)
ON_MESSAGE(kAddMessage, &ThrowingDialog::OnAdd)
ON_BN_CLICKED(kButton, &ThrowingDialog::OnPress)
END_MESSAGE_MAP()

struct EscapeCase {
  // Also becomes the last part of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  std::function<void()> raise;
  std::wstring shownText;  // what the message must contain
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the case.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapedFailure : public ::testing::TestWithParam<EscapeCase> {};

// The order matters: the sum is asked for last, after both failures, and only then does the step
// end the dialog. An exception that got out of SendMessage would skip the rest of the step.
TEST_P(EscapedFailure, IsShownAndTheWindowHandlesItsNextMessages) {
  UseTestResources();
  g_throw = GetParam().raise;
  ThrowingDialog dialog;
  CaughtBoxes caught;
  bool stillWindowAfterMessage = false;
  bool stillWindowAfterCommand = false;
  LRESULT answer = 0;
  InsideModalLoop steps(dialog, {[&] {
                          dialog.SendMessage(kThrowMessage);
                          stillWindowAfterMessage = ::IsWindow(dialog.m_hWnd);
                          dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED));
                          stillWindowAfterCommand = ::IsWindow(dialog.m_hWnd);
                          answer = dialog.SendMessage(kAddMessage, 3, 4);
                          dialog.EndDialog(IDOK);
                        }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stillWindowAfterMessage);
  EXPECT_TRUE(stillWindowAfterCommand);
  EXPECT_EQ(answer, 7);
  ASSERT_EQ(caught.boxes.size(), 2u);  // one for the message, one for the command
  for (const auto& box : caught.boxes) {
    // Looks for the reason anywhere in the text, so the message may say more around it.
    EXPECT_NE(box.text.find(GetParam().shownText), std::wstring::npos) << std::string(box.text.begin(), box.text.end());
    // Only the icon bits are compared, which leaves the choice of buttons open.
    EXPECT_EQ(box.type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  }
}

// The cases differ in what can be caught: standard exceptions, a type derived from one, a bare
// number and a type without a base. The number must appear in hexadecimal, and the umlaut must
// survive the change from a narrow reason to wide text.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, EscapedFailure,
    ::testing::Values(EscapeCase{"standard", [] { throw std::runtime_error("disk gone away"); }, L"disk gone away"},
                      EscapeCase{"out_of_memory", [] { throw std::bad_alloc(); }, L"not enough memory"},
                      EscapeCase{"layer", [] { throw LayerFailure("Gerät belegt"); }, L"Gerät belegt"},
                      EscapeCase{"bare_code", [] { throw HRESULT(0x80004005); }, L"0x80004005"},
                      EscapeCase{"anything_else", [] { throw NotAnException{}; }, L"unexpected error"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// A dialog whose initialisation fails still opens and can be used.
class FailingInitDialog : public CDialog {
 public:
  FailingInitDialog() : CDialog(kDialogId) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The base has finished by now, so the controls are filled; what is lost is the return value,
    // and the framework has to carry on without one.
    throw std::runtime_error("no camera list");
  }
};

TEST(EscapedFailureAtStart, TheDialogStillRuns) {
  UseTestResources();
  FailingInitDialog dialog;
  CaughtBoxes caught;
  bool open = false;
  InsideModalLoop steps(dialog, {[&] {
                          // Checked inside the loop, because a window that exists but stayed
                          // hidden would be of no use to the user.
                          open = ::IsWindow(dialog.m_hWnd) && ::IsWindowVisible(dialog.m_hWnd);
                          dialog.EndDialog(IDOK);
                        }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(open);
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_NE(caught.boxes[0].text.find(L"no camera list"), std::wstring::npos);
}

}  // namespace
