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

// The program names itself to the desktop as "Lentora" (its menu entry, its window class); its
// boxes carry that name, while its settings file keeps the executable's.
TEST(Application, MessageBoxCarriesTheNameTheDesktopShowsAndTheSettingsKeepTheExecutables) {
  const QString before = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("Lentora"));
  CaughtBoxes caught;
  EXPECT_EQ(AfxMessageBox(L"Error while capturing images", MB_OK | MB_ICONERROR), IDOK);
  CWinApp* app = AfxGetApp();
  app->SetRegistryKey(L"kestrum");
  const std::wstring profile = app->m_pszProfileName;
  QCoreApplication::setApplicationName(before);
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].caption, L"Lentora");
  EXPECT_EQ(profile, L"afx_tests");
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
