// The camera tests run as the program does: a Qt application, an application object with the
// program's company key, COM and GDI+ started; each test gets a settings store of its own.
#include "camera_test_support.h"

#include <gdiplus.h>
#include <objbase.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

CWinApp theTestApp;
QTemporaryDir* settingsRoot = nullptr;

}  // namespace

void camera_test::CameraWindowTest::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString folder = settingsRoot->filePath(QString("%1.%2").arg(test->test_suite_name(), test->name()));
  setenv("XDG_CONFIG_HOME", folder.toLocal8Bit().constData(), 1);
}

int main(int argc, char** argv) {
  // Listing the tests at build time runs without the tests' environment: no display there either.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root;
  settingsRoot = &root;
  theTestApp.SetRegistryKey(L"kestrum");
  setenv("LENTORA_HIDE_V4L2", "1", 1);  // camera positions count the test cameras only

  CoInitialize(nullptr);
  Gdiplus::GdiplusStartupInput startupInput;
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);

  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();

  CoUninitialize();
  Gdiplus::GdiplusShutdown(gdiplusToken);
  return result;
}
