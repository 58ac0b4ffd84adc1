// The main window's tests: a Qt application on the offscreen platform, an application object with
// the program's company key, and a home and settings folder of their own.
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

CWinApp theTestApp;

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  theTestApp.SetRegistryKey(L"kestrum");
  setenv("LENTORA_HIDE_V4L2", "1", 1);  // the window lists only what a test names, never the machine's cameras
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
