// The engine as the main window drives it, for the benchmarks: a WebCam in mode 1 previewing a
// test camera in a real window of the window layer, the graph running and a first picture shown.
// Needs a QApplication; the window is shown on whatever Qt platform the process runs on.
#pragma once

#include <WebCam.h>

#include <string>
#include <vector>

namespace bench {

struct CameraSetup {
  std::string testCameras;  // the LENTORA_TEST_CAMERAS value, e.g. "Bench Camera:size=1920x1080,fps=30"
  std::wstring name;        // the camera of that list to preview
  int fps = 30;
  RECT video{15, 30, 15 + 640, 30 + 480};  // the picture's place in the window
};

class BenchCamera {
 public:
  explicit BenchCamera(CameraSetup setup);
  ~BenchCamera();
  BenchCamera(const BenchCamera&) = delete;
  BenchCamera& operator=(const BenchCamera&) = delete;

  // Builds and runs the preview and waits for the renderer's first picture; false with the
  // reason when the camera cannot be found or the engine fails.
  bool Start(std::string* why);

  // DSControl::GrabFrame, as the Capture Images command calls it.
  DWORD Grab(std::vector<BYTE>& buffer) { return webCam_.GrabFrame(buffer); }

  // Lets the window paint what the renderer asked for, for about the given time.
  static void Pump(int milliseconds);

 private:
  CameraSetup setup_;
  HWND window_ = nullptr;
  WebCam webCam_;
};

}  // namespace bench
