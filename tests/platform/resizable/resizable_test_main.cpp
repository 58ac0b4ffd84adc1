// The resizing kit's tests run with a Qt application on the offscreen platform, an application
// object whose settings live in a folder of their own.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

CWinApp theTestApp;

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir settingsHome;
  setenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit().constData(), 1);
  theTestApp.SetRegistryKey(L"kestrum");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
