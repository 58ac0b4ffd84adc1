// The program's entry point: the Qt application, then the application object's start and end.
// `--list-cameras` reports what the media layer sees of the cameras and ends before any window
// exists, so that it also runs where there is no display.
#include <QApplication>

#include <algorithm>
#include <string_view>

#include <dshow_camera_listing.h>

int AfxWinMain();

namespace {

bool Asked(int argc, char** argv, std::string_view option) {
  return std::any_of(argv + 1, argv + argc, [&](const char* argument) { return option == argument; });
}

}  // namespace

int main(int argc, char** argv) {
  if (Asked(argc, argv, "--list-cameras")) return dshow::PrintCameraList();
  QApplication application(argc, argv);
  // Hiding or closing windows never ends the program: the application object decides.
  QApplication::setQuitOnLastWindowClosed(false);
  return AfxWinMain();
}
