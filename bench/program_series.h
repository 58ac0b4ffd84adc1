// What the benchmarks that run the program itself share beyond its window: its memory from /proc,
// a test pattern's bars seen on the screen, its stored form, and a series taken with "Capture
// Image" as a user takes it.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_window.h"

namespace bench {

namespace fs = std::filesystem;

// A "Vm..." line of /proc/<pid>/status, in bytes.
inline std::optional<double> StatusBytes(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
  }
  return std::nullopt;
}

// Whether the area shows a test pattern's bars: samples at the middle of eight equal columns, a
// third of the way down, in at least six clearly different colours.
inline bool ShowsBars(XServer& screen, Window window, int left, int top, int width, int height) {
  const std::vector<unsigned long> row = screen.Row(window, left, top + height / 3, width);
  if (row.size() != std::size_t(width)) return false;
  std::vector<unsigned long> distinct;
  for (int column = 0; column < 8; ++column) {
    const unsigned long c = row[(2 * column + 1) * width / 16];
    if (std::all_of(distinct.begin(), distinct.end(), [&](unsigned long d) { return Different(c, d); }))
      distinct.push_back(c);
  }
  return distinct.size() >= 6;
}

// Seconds from the start of the process to the first picture in the given area, or nothing.
inline std::optional<double> WaitForPicture(XServer& screen, Window window, const Child& child, int left, int top,
                                            int width, int height, double timeout) {
  const double end = Now() + timeout;
  while (Now() < end && child.Alive()) {
    if (ShowsBars(screen, window, left, top, width, height)) return Now() - child.started();
    SleepSeconds(0.001);
  }
  return std::nullopt;
}

// Pictures shown per second: how often a white marker that moves with every frame, seven eighths
// of the way down the picture, is seen at a new place (the test camera's runs through the black
// band under its bars, the PipeWire test node's light bar through its ramp).
inline double ShownFramesPerSecond(XServer& screen, Window window, int left, int top, int width, int height,
                                   double seconds) {
  const int y = top + height * 7 / 8;
  int changes = 0, lastPlace = -1;
  const double end = Now() + seconds;
  while (Now() < end) {
    const std::vector<unsigned long> row = screen.Row(window, left, y, width);
    const auto white = std::find_if(row.begin(), row.end(), [](unsigned long c) {
      return (c & 0xff) > 200 && ((c >> 8) & 0xff) > 200 && ((c >> 16) & 0xff) > 200;
    });
    const int place = white == row.end() ? -1 : int(white - row.begin());
    if (place != lastPlace && lastPlace != -1) ++changes;
    lastPlace = place;
    SleepSeconds(0.002);
  }
  return changes / seconds;
}

// A process showing a camera's picture: the program's main window or a peer's window.
struct Shown {
  std::unique_ptr<Child> child;
  Window window = 0;
  Area area;       // the area the picture is given
  Placed picture;  // where the camera's picture lands in it
  double firstPicture = 0;
  std::string why;  // set when no picture came
};

// Starts the program with these variables added to the environment and its output in log, and
// waits for its main window and the first picture in it.
inline Shown ShowProgram(XServer& screen, const std::string& program, const std::vector<std::string>& environment,
                         const fs::path& log) {
  Shown s;
  s.child = std::make_unique<Child>(std::vector<std::string>{program}, environment, log);
  const auto window = WaitForWindow(screen, s.child->pid(), "Camera", {}, 20);
  const auto size = window ? screen.SizeOf(*window) : std::nullopt;
  if (!size) {
    s.why = "the program showed no main window";
    return s;
  }
  s.window = *window;
  s.area = PictureArea(size->first, size->second);
  s.picture = CameraPictureIn(kPictureLeft, kPictureTop, s.area);
  const Placed& p = s.picture;
  const auto first = WaitForPicture(screen, s.window, *s.child, p.left, p.top, p.width, p.height, 10);
  if (!first) s.why = "no live picture in the main window";
  else s.firstPicture = *first;
  return s;
}

// Starts a peer's command (gst-launch-1.0 showing a picture into a window of the area's size)
// and waits for its window and the first picture where it places it.
inline Shown ShowPeer(XServer& screen, const std::vector<std::string>& command, const fs::path& log, const Area& area,
                      const Placed& picture) {
  Shown s;
  const std::vector<Window> before = screen.ClientWindows();
  s.child = std::make_unique<Child>(command, std::vector<std::string>{}, log);
  if (!s.child->pid()) {
    s.why = command[0] + " did not start";
    return s;
  }
  const auto window = WaitForWindow(screen, s.child->pid(), "", before, 20);
  if (!window) {
    s.why = command[0] + " showed no window";
    return s;
  }
  s.window = *window;
  s.area = area;
  s.picture = picture;
  const auto first =
      WaitForPicture(screen, s.window, *s.child, picture.left, picture.top, picture.width, picture.height, 10);
  if (!first) s.why = command[0] + " showed no picture";
  else s.firstPicture = *first;
  return s;
}

// The stored form the series runs with: the settings store's file, as the program reads it; camera
// is the chosen camera's place in the list.
inline void WriteSettings(const Scratch& s, int images, int camera = 0) {
  std::ofstream settings(s.settings);
  settings << "[General]\n"
           << "Camera%20Selection=" << camera << "\n"
           << "Image%20Count=" << images << "\n"
           << "Referral%20Number=bench\n"
           << "Picture%20Output%20Directory=" << (s.files.string() + "/") << "\n";
}

inline int CountPictures(const Scratch& s) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(s.files)) count += entry.path().extension() == ".jpg";
  return count;
}

// "Capture Image" by keyboard, as a user would: the brightness slider has the focus at start and
// the next tab stop is the button.
inline void PressCaptureImage(Window window) {
  const std::string id = std::to_string(window);
  RunTool("xdotool windowactivate --sync " + id);
  RunTool("xdotool key --window " + id + " --clearmodifiers Tab space");
}

struct SeriesResult {
  bool ran = false;
  int written = 0;
  double seconds = 0;
  double idleHwm = 0, peakHwm = 0;
  std::string why;
};

// Waits for the last file of the series, then for its size to settle (the save has returned).
inline SeriesResult RunSeries(const Child& program, Window window, const Scratch& s, int images) {
  SeriesResult r;
  r.idleHwm = StatusBytes(program.pid(), "VmHWM").value_or(0);
  const fs::path last = s.files / ("bench - " + std::to_string(images) + ".jpg");
  const double start = Now();
  PressCaptureImage(window);
  double lastProgress = Now();
  int seen = 0;
  while (program.Alive() && Now() - lastProgress < 10) {
    const int now = CountPictures(s);
    if (now != seen) seen = now, lastProgress = Now();
    if (now >= images && fs::exists(last)) {
      const auto size = fs::file_size(last);
      SleepSeconds(0.3);
      if (fs::file_size(last) == size && size > 0) break;
    }
    SleepSeconds(0.05);
  }
  r.seconds = Now() - start;
  r.written = CountPictures(s);
  r.peakHwm = StatusBytes(program.pid(), "VmHWM").value_or(0);
  r.ran = r.written == images;
  if (!r.ran) r.why = "Capture Image wrote " + std::to_string(r.written) + " of " + std::to_string(images) + " files";
  return r;
}

}  // namespace bench
