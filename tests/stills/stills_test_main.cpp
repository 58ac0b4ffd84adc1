// The still-image tests run with a Qt application on the offscreen platform and an application
// object, as the program does.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <QApplication>

CWinApp theTestApp;

int main(int argc, char** argv) {
  // Listing the tests at build time runs without the tests' environment: no display there either.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
