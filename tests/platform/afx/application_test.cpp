// The application object's services: names, message boxes, the wait cursor.
#include "afx_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

using namespace afx_test;

TEST(Application, NamesComeFromTheExecutable) {
  CWinApp* app = AfxGetApp();
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->m_pszExeName, L"afx_tests");
  EXPECT_STREQ(app->m_pszAppName, L"afx_tests");
  EXPECT_EQ(app->ExitInstance(), 0);
  EXPECT_NE(AfxGetResourceHandle(), nullptr);
}

TEST(Application, MessageBoxCarriesTheApplicationNameAsCaption) {
  CaughtBoxes caught;
  EXPECT_EQ(AfxMessageBox(L"Error while capturing images", MB_OK | MB_ICONERROR), IDOK);
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].caption, L"afx_tests");
  EXPECT_EQ(caught.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

TEST(Application, WaitCursorLastsAsLongAsTheOutermostObject) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    CWaitCursor outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { CWaitCursor inner; }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
