// The framework's tests run with a Qt application on the offscreen platform, an application
// object, and a settings folder of their own.
#include "afx_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

CWinApp theTestApp;

int main(int argc, char** argv) {
  // Listing the tests at build time runs without the tests' environment: no display there either.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir settingsHome;
  setenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit().constData(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
