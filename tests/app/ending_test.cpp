// The ways the main window ends, and which of them store the form. The placement is stored on
// every path.
#include "app_test_support.h"

using namespace app_test;

// Each ending runs against a window filled in the same way, so what the store holds afterwards
// depends on the ending alone. The result code doesn't tell the two groups apart: Esc and the
// three closes all give IDCANCEL, yet only the closes store the form.
TEST(Ending, WhichWaysStoreTheForm) {
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> end;
    INT_PTR result;
    bool stored;
  };
  const Case cases[] = {
      {"the window manager's close", [](MainWindow& w) { w.Widget()->close(); }, IDCANCEL, true},
      {"Close in the system menu", [](MainWindow& w) { w.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL, true},
      {"the close hot zone", [](MainWindow& w) { ClickRelease(w.Widget(), QPoint(790, 5)); }, IDCANCEL, true},
      {"Enter in the referral edit", [](MainWindow& w) { Key(w.Widget(IDC_REFERRAL), Qt::Key_Return); }, IDOK, false},
      {"Esc", [](MainWindow& w) { Key(w.Widget(IDC_REFERRAL), Qt::Key_Escape); }, IDCANCEL, false},
  };
  for (const Case& c : cases) {
    // Needed for every case, not just once: the first three cases store both keys, and these would
    // still be there when Enter and Esc are checked for storing nothing.
    ClearSettings();
    MainWindow window;
    // Widening is a step of its own and comes first, because the hot zone case clicks at x = 790
    // and the window must already have its new width by then.
    INT_PTR result = RunMainWindow(window, {Do([&] { WidenForHotZones(window); }), Do([&] {
                                              Type(window.Widget(IDC_REFERRAL), "R-77");
                                              ::SetWindowTextW(window.Item(IDC_IMAGE_COUNT), L"3");
                                            }),
                                            Do([&] { c.end(window); })});
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(Stored("Referral Number"), c.stored) << c.name;
    EXPECT_EQ(Stored("Image Count"), c.stored) << c.name;
    if (c.stored) {
      EXPECT_EQ(StoredText("Referral Number"), "R-77") << c.name;
      EXPECT_EQ(StoredText("Image Count"), "3") << c.name;
    }
    EXPECT_TRUE(Stored("WindowPlacement")) << c.name;
  }
}

TEST(Ending, EnterWithLettersInTheCountSaysSoAndTheWindowStays) {
  ClearSettings();
  CaughtBoxes caught;
  MainWindow window;
  bool stillOpen = false;
  HWND focus = nullptr, countEdit = nullptr;
  QString selected;
  INT_PTR result =
      RunMainWindow(window, {Do([&] {
                               ::SetWindowTextW(window.Item(IDC_IMAGE_COUNT), L"abc");
                               // The key goes to the referral edit, so focus found on the count
                               // edit afterwards shows that the refused count moved it there.
                               Key(window.Widget(IDC_REFERRAL), Qt::Key_Return);
                             }),
                             Do([&] {
                               // Read in a later step than the key press, when the message has
                               // been answered. The refused Enter leaves the window open, so this
                               // step has to end the dialog itself or the run would not finish.
                               stillOpen = ::IsWindowVisible(window.m_hWnd);
                               focus = ::GetFocus();
                               countEdit = window.Item(IDC_IMAGE_COUNT);
                               selected = qobject_cast<QLineEdit*>(window.Widget(IDC_IMAGE_COUNT))->selectedText();
                               window.EndDialog(IDCANCEL);
                             })});
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].text, L"Enter a positive integer.");
  EXPECT_EQ(caught.boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(focus, countEdit);
  // The whole rejected text is selected, so the next typing replaces it.
  EXPECT_EQ(selected, "abc");
  EXPECT_FALSE(Stored("Image Count"));
}

TEST(Ending, TheCountIsReadAsTheFormattedInputReadsItAndASignIsRefused) {
  struct Case {
    const wchar_t* text;
    bool accepted;
    UINT value;
  };
  // Leading blanks are skipped and reading stops at the first character that is not a digit, so "
  // 12abc" gives 12. A text without leading digits is refused, and so is one with a sign, even
  // "+5".
  const Case cases[] = {{L" 12abc", true, 12}, {L"3", true, 3},   {L"", false, 0},
                        {L"abc", false, 0},    {L"-1", false, 0}, {L"+5", false, 0}};
  for (const Case& c : cases) {
    ClearSettings();
    CaughtBoxes caught;
    MainWindow window;
    BOOL read = -1;
    HWND focus = nullptr, countEdit = nullptr;
    CString folderAfter;
    RunMainWindow(window, {Do([&] {
                    ::SetWindowTextW(window.Item(IDC_IMAGE_COUNT), c.text);
                    ::SetWindowTextW(window.Item(IDC_OUTPUT_DIR), L"/elsewhere/");  // after the count
                    // Called directly rather than through Enter or a close, so that the return
                    // value and the members can be seen right after the exchange, while the window
                    // is still open.
                    read = window.UpdateData(TRUE);
                    focus = ::GetFocus();
                    countEdit = window.Item(IDC_IMAGE_COUNT);
                    folderAfter = window.m_strOutputDir;
                    window.EndDialog(IDCANCEL);
                  })});
    std::string name = QString::fromWCharArray(c.text).toStdString();
    EXPECT_EQ(read != FALSE, c.accepted) << name;
    EXPECT_EQ(window.m_nImageCount, c.accepted ? c.value : 1u) << name;  // a refused count keeps the stored 1
    EXPECT_EQ(caught.boxes.size(), c.accepted ? 0u : 1u) << name;
    if (!c.accepted) {
      EXPECT_EQ(focus, countEdit) << name;
      EXPECT_NE(folderAfter, L"/elsewhere/") << name;  // the exchange stopped at the count
    } else {
      EXPECT_EQ(folderAfter, L"/elsewhere/") << name;
    }
  }
}
