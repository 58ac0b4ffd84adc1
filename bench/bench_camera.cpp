#include "bench_camera.h"

#include <DeviceEnum.h>
#include <resource_table.h>
#include <window_core.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

BenchCamera::BenchCamera(CameraSetup setup) : setup_(std::move(setup)) {
  setenv("LENTORA_TEST_CAMERAS", setup_.testCameras.c_str(), 1);
  CoInitialize(nullptr);
  // About the main window's size; the picture is drawn into its client area as the program does.
  static const win32::res::DialogTemplate kWindow{
      0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 0, 345, 439, L"Benchmark", L"MS Shell Dlg", 8, {}};
  window_ = win32::CreateDialogFromTemplate(kWindow, nullptr, nullptr, nullptr);
}

BenchCamera::~BenchCamera() {
  try {
    webCam_.Stop();
    webCam_.DestroyGraph();
  } catch (...) {
    // the process ends next; nothing is left to report to
  }
  if (window_) DestroyWindow(window_);
  CoUninitialize();
}

// A nested loop sleeps while nothing happens; processEvents with a time limit would return at
// once when no event is pending and spin the processor instead.
void BenchCamera::Pump(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool BenchCamera::Start(std::string* why) {
  if (!window_) {
    *why = "the window layer made no window";
    return false;
  }
  std::vector<std::wstring> names;
  GetDeviceNames(CLSID_VideoInputDeviceCategory, names);
  const auto found = std::find(names.begin(), names.end(), setup_.name);
  if (found == names.end()) {
    *why = "the test camera is not listed";
    return false;
  }
  webCam_.m_nVideoDevice = static_cast<int>(found - names.begin());
  webCam_.m_nRendererMode = 1;
  webCam_.m_hVideoWnd = window_;
  webCam_.m_rtAvgTimePerFrame = 10000000 / setup_.fps;
  webCam_.m_rcVideo = setup_.video;
  try {
    webCam_.BuildGraph();
    webCam_.Start();
    if (!webCam_.EnsureRunning()) {
      *why = "the graph does not run";
      return false;
    }
  } catch (HRESULT hr) {
    *why = "the engine failed: " + HexCode(hr);
    return false;
  } catch (const DSException& e) {
    *why = "the engine failed: " + HexCode(e.m_hr);
    return false;
  }
  // The first picture may still be on its way when the graph reports running.
  std::vector<BYTE> probe;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (Grab(probe)) return true;
    Pump(25);
  }
  *why = "no picture arrived within 5 s";
  return false;
}

}  // namespace bench
