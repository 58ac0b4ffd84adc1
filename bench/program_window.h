// What the benchmarks that run the program itself in an X server share: starting and stopping
// processes, their CPU from /proc, finding their windows and reading pixels back, and where the
// main window puts the camera's picture. bench/run starts the X server (Xvfb with openbox).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// The main window's template (dialog units) and the hidden frame the picture is fitted into.
constexpr double kDialogWidthDlu = 345, kDialogHeightDlu = 439;
constexpr double kPreviewWidthDlu = 326, kPreviewHeightDlu = 227;
constexpr int kPictureLeft = 15, kPictureTop = 30;

inline double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

inline void SleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// ---- scratch folders ----------------------------------------------------------------------------
// A folder of the run's own under the temporary folder, named after the benchmark and the process:
// root holds the logs, config is the program's XDG_CONFIG_HOME (with the settings store's folder
// made, settings its file), files holds what the run records or captures.
struct Scratch {
  std::filesystem::path root, config, settings, files;
};

inline Scratch MakeScratch(const std::string& benchmark, const std::string& files) {
  Scratch s;
  s.root = std::filesystem::temp_directory_path() / ("lentora-" + benchmark + "-bench-" + std::to_string(getpid()));
  s.config = s.root / "config";
  s.settings = s.config / "kestrum" / "lentora.conf";
  s.files = s.root / files;
  std::filesystem::create_directories(s.settings.parent_path());
  std::filesystem::create_directories(s.files);
  return s;
}

// ---- processes -----------------------------------------------------------------------------------
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::filesystem::path& log) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);  // later entries do not override earlier
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = Now();
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  double started() const { return started_; }
  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Asks politely, then insists.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) SleepSeconds(0.05);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  double started_ = 0;
};

// User + system CPU seconds so far from a /proc stat file (a process's, or one of its threads').
inline std::optional<double> CpuSecondsIn(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');  // the command name may hold spaces
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(end + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  if (f.size() < 13) return std::nullopt;  // f[0] is field 3 (state); utime is 14, stime 15
  return (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
}

// User + system CPU seconds of a process so far, from /proc/<pid>/stat.
inline std::optional<double> CpuSeconds(pid_t pid) { return CpuSecondsIn("/proc/" + std::to_string(pid) + "/stat"); }

// CPU seconds so far of those threads of a process that carry this name (/proc/<pid>/task/*/comm).
inline double ThreadCpuSeconds(pid_t pid, const std::string& name) {
  double seconds = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    if (std::getline(comm, threadName) && threadName == name)
      seconds += CpuSecondsIn((task.path() / "stat").string()).value_or(0);
  }
  return seconds;
}

// ---- the X server --------------------------------------------------------------------------------
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }  // a window may go at any time

class XServer {
 public:
  XServer() : display_(XOpenDisplay(nullptr)) {
    if (display_) XSetErrorHandler(IgnoreXError);
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The managed top-level windows, as the window manager lists them.
  std::vector<Window> ClientWindows() {
    std::vector<Window> windows;
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), InternAtom("_NET_CLIENT_LIST"), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &rest, &data) == Success &&
        data) {
      const Window* list = reinterpret_cast<const Window*>(data);
      windows.assign(list, list + count);
      XFree(data);
    }
    return windows;
  }

  std::optional<pid_t> PidOf(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display_, window, InternAtom("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &rest, &data) == Success &&
        data && count == 1) {
      pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  std::string NameOf(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  }

  int Width() { return DisplayWidth(display_, DefaultScreen(display_)); }

  // Width and height of a viewable window; nothing while it is not on the screen.
  std::optional<std::pair<int, int>> SizeOf(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    return std::pair{attributes.width, attributes.height};
  }

  // The colours of width pixels of the window's row y, from x = left.
  std::vector<unsigned long> Row(Window window, int left, int y, int width) {
    std::vector<unsigned long> colours;
    XImage* row = XGetImage(display_, window, left, y, width, 1, AllPlanes, ZPixmap);
    if (!row) return colours;
    for (int x = 0; x < width; ++x) colours.push_back(XGetPixel(row, x, 0));
    XDestroyImage(row);
    return colours;
  }

 private:
  Atom InternAtom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};

// A window of this process (by _NET_WM_PID) with this title, or any window not listed before.
inline std::optional<Window> WaitForWindow(XServer& screen, pid_t pid, const std::string& title,
                                           const std::vector<Window>& before, double timeout) {
  const double end = Now() + timeout;
  while (Now() < end) {
    for (Window w : screen.ClientWindows()) {
      const bool ours = title.empty() ? std::find(before.begin(), before.end(), w) == before.end()
                                      : screen.PidOf(w) == pid && screen.NameOf(w) == title;
      if (ours && screen.SizeOf(w)) return w;
    }
    SleepSeconds(0.002);
  }
  return std::nullopt;
}

inline bool Different(unsigned long a, unsigned long b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 40) return true;
  }
  return false;
}

// Where the main window puts the picture: the largest 4:3 rectangle in the hidden preview frame,
// at (15, 30) of the client area. The frame's size follows from the window's size in pixels and
// its template's size in dialog units (the window opens at its template's size).
struct Area {
  int width = 0, height = 0;
};

inline Area PictureArea(int windowWidth, int windowHeight) {
  const double frameWidth = std::round(kPreviewWidthDlu * windowWidth / kDialogWidthDlu);
  const double frameHeight = std::round(kPreviewHeightDlu * windowHeight / kDialogHeightDlu);
  if (frameWidth / frameHeight > 4.0 / 3.0) return {int(frameHeight * 4.0 / 3.0), int(frameHeight)};
  return {int(frameWidth), int(frameWidth * 3.0 * 0.25)};
}

// Where a 16:9 camera picture lands in that 4:3 area: the renderer keeps its shape and centres
// it, with borders above and below.
struct Placed {
  int left, top, width, height;
};

inline Placed CameraPictureIn(int left, int top, const Area& area) {
  const int height = area.width * 1080 / 1920;
  if (height > area.height) {
    const int width = area.height * 1920 / 1080;
    return {left + (area.width - width) / 2, top, width, area.height};
  }
  return {left, top + (area.height - height) / 2, area.width, height};
}

inline void RunTool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// The peer's window goes to the right edge of the screen, clear of the program's picture.
inline void MoveToRightEdge(XServer& screen, Window window, const Area& area) {
  RunTool("xdotool windowmove " + std::to_string(window) + " " +
          std::to_string(std::max(0, screen.Width() - area.width - 10)) + " 0");
}

}  // namespace bench
