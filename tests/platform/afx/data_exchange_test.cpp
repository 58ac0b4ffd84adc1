// Data exchange: binding controls, text, and the unsigned count with its reading rules.
#include "afx_test_support.h"

#include <window_core.h>

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace afx_test;

namespace {

// Drives one dialog through UpdateData in both directions and checks what passes between its
// controls and its members. FormDialog fixes the order of the exchange, and the count tests use
// that order to see how far a refused read got. ReadWithCount opens the dialog, does one read from
// inside the modal loop and copies the results into an Outcome, because the windows are gone once
// DoModal returns. The last two tests look at writing to the edits and at binding the combo box,
// which counts its own bindings.
class BoundCombo : public CComboBox {
 public:
  int presubclassCalls = 0;
  void PreSubclassWindow() override { ++presubclassCalls; }
};

class FormDialog : public CDialog {
 public:
  FormDialog() : CDialog(kDialogId) {}
  CString m_name;
  UINT m_count = 0;
  CString m_after;
  BoundCombo m_combo;

 protected:
  // The tests depend on this order: the name comes before the count, the last edit and the combo
  // box after it. When the count is refused, m_name is already stored while m_after and m_combo
  // are untouched.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kEditName, m_name);
    DDX_Text(pDX, kEditCount, m_count);
    DDX_Text(pDX, kEditAfter, m_after);
    DDX_Control(pDX, kCombo, m_combo);
  }
};

// The cast gives null for a widget that is not a line edit, and callers use the result unchecked,
// so the id must belong to an edit of an open dialog.
QLineEdit* EditOf(const CWnd& dialog, int id) {
  return qobject_cast<QLineEdit*>(win32::WidgetOf(::GetDlgItem(dialog.m_hWnd, id)));
}

struct Outcome {
  BOOL result = -1;
  UINT count = 0;
  CString name;
  CString after;
  // Both handles are taken while the dialog is open and are only compared afterwards, when their
  // windows no longer exist.
  HWND focus = nullptr;
  HWND countEdit = nullptr;
  QString selected;
  bool comboBound = false;
  std::vector<win32::testing::ShownMessageBox> boxes;
};

// Reads the form once with the given count text, from inside the dialog's modal loop.
Outcome ReadWithCount(const wchar_t* countText) {
  UseTestResources();
  CaughtBoxes caught;
  FormDialog dialog;
  // No accepted text in these tests reads as 9 and the edit is given "after", so finding 9 or
  // "before" later means that the member was not written.
  dialog.m_count = 9;
  dialog.m_after = L"before";
  Outcome outcome;
  // The steps have to be set up before DoModal, which does not return until one of them ends the
  // dialog.
  InsideModalLoop steps(dialog, {[&] {
                                   ::SetWindowTextW(::GetDlgItem(dialog.m_hWnd, kEditName), L"Name");
                                   ::SetWindowTextW(::GetDlgItem(dialog.m_hWnd, kEditCount), countText);
                                   ::SetWindowTextW(::GetDlgItem(dialog.m_hWnd, kEditAfter), L"after");
                                   // The exchange at opening has already bound the combo box, so
                                   // without this the handle would be set however far the read
                                   // below gets.
                                   dialog.m_combo.UnsubclassWindow();  // bound again only if the exchange gets there
                                   outcome.result = dialog.UpdateData(TRUE);
                                   // Focus and selection are taken straight after the read, since
                                   // closing the dialog would lose them.
                                   outcome.focus = ::GetFocus();
                                   outcome.countEdit = ::GetDlgItem(dialog.m_hWnd, kEditCount);
                                   outcome.selected = EditOf(dialog, kEditCount)->selectedText();
                                   outcome.comboBound = dialog.m_combo.m_hWnd != nullptr;
                                 },
                                 [&] { dialog.EndDialog(IDOK); }});
  dialog.DoModal();
  // The members outlive the window, so they can be read here; the combo's handle could not, as it
  // is cleared with the window.
  outcome.count = dialog.m_count;
  outcome.name = dialog.m_name;
  outcome.after = dialog.m_after;
  outcome.boxes = caught.boxes;
  return outcome;
}

}  // namespace

// Leading blanks and tabs are skipped and reading stops at the first character that is no digit,
// so " 12abc" gives 12. Leading zeros do not switch to octal: "0012" is 12, not 10.
TEST(CountReading, NumbersAreReadAsTheFormattedInputReadsThem) {
  struct Case {
    const wchar_t* text;
    UINT value;
  };
  // With 62 blanks the 5 is the 63rd character, the last one that is still read.
  const std::wstring sixtyTwoBlanks(62, L' ');
  const std::wstring blanksThenFive = sixtyTwoBlanks + L"5";
  const Case cases[] = {{L" 12abc", 12},
                        {L"7", 7},
                        {L"0", 0},
                        {L"\t 42 ", 42},
                        {L"4294967295", 4294967295u},
                        {L"0012", 12},
                        {blanksThenFive.c_str(), 5}};
  for (const Case& c : cases) {
    Outcome outcome = ReadWithCount(c.text);
    EXPECT_TRUE(outcome.result) << "[" << QString::fromWCharArray(c.text).toStdString() << "]";
    EXPECT_EQ(outcome.count, c.value);
    EXPECT_EQ(outcome.after, L"after");
    EXPECT_TRUE(outcome.comboBound);
    EXPECT_TRUE(outcome.boxes.empty());
  }
}

// Signs are refused even before a valid digit, as in "+5". 4294967296 is one more than the largest
// unsigned 32-bit value, which the test above accepts.
TEST(CountReading, TextWithoutANumberIsRefusedAndTheExchangeStopsThere) {
  const std::wstring sixtyThreeBlanks(63, L' ');
  const std::wstring tooFarIn = sixtyThreeBlanks + L"5";  // only the first 63 characters are read
  const wchar_t* refused[] = {L"", L"abc", L"-1", L"+5", L" -3", L"4294967296", L"99999999999", tooFarIn.c_str()};
  for (const wchar_t* text : refused) {
    std::string shown = "[" + QString::fromWCharArray(text).toStdString() + "]";
    Outcome outcome = ReadWithCount(text);
    EXPECT_FALSE(outcome.result) << shown;
    // An assertion that stops the test, because the lines below index the first box.
    ASSERT_EQ(outcome.boxes.size(), 1u) << shown;
    EXPECT_EQ(outcome.boxes[0].text, L"Enter a positive integer.");
    EXPECT_EQ(outcome.boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(outcome.boxes[0].caption, std::wstring(AfxGetApp()->m_pszAppName));
    EXPECT_EQ(outcome.count, 9u) << shown;         // keeps its value
    EXPECT_EQ(outcome.name, L"Name") << shown;     // exchanged before the count
    EXPECT_EQ(outcome.after, L"before") << shown;  // not exchanged after it
    EXPECT_FALSE(outcome.comboBound) << shown;
    // Rules out that the comparison below passes because both handles are null.
    EXPECT_NE(outcome.focus, nullptr);
    EXPECT_EQ(outcome.focus, outcome.countEdit) << shown;
    EXPECT_EQ(outcome.selected, QString::fromWCharArray(text)) << shown;  // the whole text, selected
  }
}

// Setting the text of a QLineEdit drops its selection, so a selection that survives the second
// write shows that the unchanged name was not set again.
TEST(DataExchange, WritingShowsTheMembersAndLeavesUnchangedEditsAlone) {
  UseTestResources();
  FormDialog dialog;
  dialog.m_name = L"Referral 4711";
  dialog.m_count = 3;
  bool selectionKept = false;
  QString countShown;
  InsideModalLoop steps(dialog, {[&] {
                                   // No step has called UpdateData yet: the 3 was put there by the
                                   // exchange that CDialog does at initialisation.
                                   countShown = EditOf(dialog, kEditCount)->text();
                                   EditOf(dialog, kEditName)->selectAll();
                                   // Changes the count alone, so the write that follows meets one
                                   // changed and one unchanged edit.
                                   dialog.m_count = 4294967295u;
                                   dialog.UpdateData(FALSE);
                                   selectionKept = EditOf(dialog, kEditName)->hasSelectedText();
                                 },
                                 [&] { dialog.EndDialog(IDOK); }});
  dialog.DoModal();
  EXPECT_EQ(countShown, "3");
  EXPECT_TRUE(selectionKept);
}

// The combo box goes through three exchanges, one at opening and two in the step, yet
// PreSubclassWindow may run only for the first.
TEST(DataExchange, ControlsAreBoundOnceByTheFirstExchange) {
  UseTestResources();
  FormDialog dialog;
  HWND comboAtInit = nullptr;
  int presubclassCalls = 0;
  InsideModalLoop steps(dialog, {[&] {
                                   comboAtInit = dialog.m_combo.m_hWnd;
                                   dialog.UpdateData(FALSE);
                                   dialog.UpdateData(TRUE);
                                   presubclassCalls = dialog.m_combo.presubclassCalls;
                                 },
                                 [&] { dialog.EndDialog(IDOK); }});
  dialog.DoModal();
  EXPECT_NE(comboAtInit, nullptr);
  EXPECT_EQ(presubclassCalls, 1);
  EXPECT_EQ(dialog.m_combo.m_hWnd, nullptr);  // let go when the window went
  // The old handle serves only as a key here: the map from handles to objects must have dropped
  // its entry too.
  EXPECT_EQ(CWnd::FromHandlePermanent(comboAtInit), nullptr);
}
