// The program previewing an MJPEG camera at 1920x1080, 30 fps, as a user runs it in an X server
// (bench/run starts Xvfb with openbox and sets DISPLAY), next to GStreamer decoding the very
// same JPEG frames to a window of the picture's size, as many a second as the program shows:
//   multifilesrc (looped) -> jpegdec -> videoscale -> videoconvert -> ximagesink
// The frames are recorded from the test camera first and written to files, so both decode the
// same bytes. Both run side by side while their CPU is measured over the same seconds.
// The test camera encodes each frame itself on the program's camera thread, work a real MJPEG
// webcam does in its own hardware: that thread's CPU is measured apart and left out of the
// program's preview figure (both are printed).
// Usage: mjpeg_preview_bench <lentora executable> [seconds]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_row.h"
#include "devenum/camera_list.h"
#include "program_window.h"
#include "source/stream_benchmark.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

// The test camera both programs' pictures come from, as LENTORA_TEST_CAMERAS takes it: the desk
// scene, whose noise and texture give the decoder the work a real webcam's frames give it.
constexpr const char* kCameraOptions = "format=mjpeg,size=1920x1080,fps=30,pattern=scene";
constexpr int kCameraFps = 30;       // as the options say
constexpr int kRecordedFrames = 60;  // two seconds of pictures, looped by the peer
constexpr const char* kCameraThread = "camera";
constexpr const char* kRow = "program: MJPEG preview CPU 1080p30, 10 s";
constexpr const char* kTarget = "<= 0.5";
constexpr double kTargetRatio = 0.5;

std::string TestCameras() { return std::string("Test Camera:") + kCameraOptions; }

// The recorded frames go to the scratch folder's files; the program's settings choose the camera.
Scratch PrepareScratch() {
  Scratch s = MakeScratch("mjpeg", "frames");
  std::ofstream(s.settings) << "[General]\nCamera%20Selection=0\n";
  return s;
}

// Records the test camera's frames into frame-000.jpg, frame-001.jpg, ...; their mean size in
// bytes, or nothing when the camera gave none.
std::optional<double> RecordFrames(const Scratch& s) {
  const auto cameras = dshow::ParseTestCameras(TestCameras());
  if (cameras.empty() || !cameras.front().testCamera) return std::nullopt;
  const auto frames = dshow::RecordTestCameraFrames(*cameras.front().testCamera, kRecordedFrames);
  if (frames.empty()) return std::nullopt;
  double bytes = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03zu.jpg", i);
    std::ofstream(s.files / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames[i].data()), std::streamsize(frames[i].size()));
    bytes += double(frames[i].size());
  }
  return bytes / double(frames.size());
}

// A camera picture is on the screen when eight samples across its upper part are not all alike
// (an empty area is one colour: black, the border or the dialog's background).
bool ShowsPicture(XServer& screen, Window window, const Placed& p) {
  const std::vector<unsigned long> row = screen.Row(window, p.left, p.top + p.height / 3, p.width);
  if (row.size() != std::size_t(p.width)) return false;
  for (int column = 1; column < 8; ++column) {
    if (Different(row[(2 * column + 1) * p.width / 16], row[p.width / 16])) return true;
  }
  return false;
}

bool WaitForPicture(XServer& screen, Window window, const Child& child, const Placed& p, double timeout) {
  const double end = Now() + timeout;
  while (Now() < end && child.Alive()) {
    if (ShowsPicture(screen, window, p)) return true;
    SleepSeconds(0.005);
  }
  return false;
}

// Pictures shown per second: how often a row low in the picture changes (the test camera moves
// a marker there, or its noise changes, with every frame).
double ShownFramesPerSecond(XServer& screen, Window window, const Placed& p, double seconds) {
  const int y = p.top + p.height * 7 / 8;
  std::vector<unsigned long> last = screen.Row(window, p.left, y, p.width);
  int changes = 0;
  const double end = Now() + seconds;
  while (Now() < end) {
    SleepSeconds(0.002);
    std::vector<unsigned long> row = screen.Row(window, p.left, y, p.width);
    if (row != last) ++changes;
    last = std::move(row);
  }
  return changes / seconds;
}

struct Shown {
  std::unique_ptr<Child> child;
  Window window = 0;
  Placed picture{};
  std::string why;  // set when no picture came
};

Shown StartProgram(XServer& screen, const std::string& program, const Scratch& s) {
  Shown shown;
  shown.child = std::make_unique<Child>(
      std::vector<std::string>{program},
      std::vector<std::string>{"LENTORA_TEST_CAMERAS=" + TestCameras(), "XDG_CONFIG_HOME=" + s.config.string()},
      s.root / "lentora.log");
  const auto window = WaitForWindow(screen, shown.child->pid(), "Camera", {}, 20);
  const auto size = window ? screen.SizeOf(*window) : std::nullopt;
  if (!size) {
    shown.why = "the program showed no main window";
    return shown;
  }
  shown.window = *window;
  shown.picture = CameraPictureIn(kPictureLeft, kPictureTop, PictureArea(size->first, size->second));
  if (!WaitForPicture(screen, shown.window, *shown.child, shown.picture, 10)) shown.why = "no live picture";
  return shown;
}

// GStreamer decoding the recorded frames, `fps` a second, into a window of the picture's size.
Shown StartPeer(XServer& screen, const Scratch& s, const Placed& size, int fps) {
  Shown shown;
  const std::vector<Window> before = screen.ClientWindows();
  const std::string scaled =
      "video/x-raw,width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height);
  shown.child = std::make_unique<Child>(
      std::vector<std::string>{"gst-launch-1.0", "-q", "multifilesrc",
                               "location=" + (s.files / "frame-%03d.jpg").string(), "loop=true",
                               "caps=image/jpeg,framerate=" + std::to_string(fps) + "/1", "!", "jpegdec", "!",
                               "videoscale", "!", scaled, "!", "videoconvert", "!", "ximagesink"},
      std::vector<std::string>{}, s.root / "gst-launch.log");
  const auto window = shown.child->pid() ? WaitForWindow(screen, shown.child->pid(), "", before, 20) : std::nullopt;
  if (!window) {
    shown.why = "gst-launch-1.0 showed no window";
    return shown;
  }
  shown.window = *window;
  shown.picture = {0, 0, size.width, size.height};
  if (!WaitForPicture(screen, shown.window, *shown.child, shown.picture, 10))
    shown.why = "gst-launch-1.0 showed no picture";
  return shown;
}

// CPU per second of wall time over the same seconds.
struct Cpu {
  double program = 0, camera = 0, peer = 0, server = -1;
  double Preview() const { return program - camera; }
};

std::optional<Cpu> MeasureSideBySide(pid_t program, pid_t peer, pid_t server, double seconds) {
  const auto programBefore = CpuSeconds(program), peerBefore = CpuSeconds(peer);
  const double cameraBefore = ThreadCpuSeconds(program, kCameraThread);
  const auto serverBefore = server ? CpuSeconds(server) : std::nullopt;
  const double start = Now();
  SleepSeconds(seconds);
  const auto programAfter = CpuSeconds(program), peerAfter = CpuSeconds(peer);
  const double cameraAfter = ThreadCpuSeconds(program, kCameraThread);
  const auto serverAfter = server ? CpuSeconds(server) : std::nullopt;
  const double wall = Now() - start;
  if (!programBefore || !programAfter || !peerBefore || !peerAfter) return std::nullopt;
  Cpu cpu{(*programAfter - *programBefore) / wall, (cameraAfter - cameraBefore) / wall,
          (*peerAfter - *peerBefore) / wall};
  if (serverBefore && serverAfter) cpu.server = (*serverAfter - *serverBefore) / wall;
  return cpu;
}

// Runs both side by side and prints the details and the row; the reason when it could not.
std::string Run(XServer& screen, const std::string& program, const Scratch& s, double seconds, pid_t server) {
  const auto meanBytes = RecordFrames(s);
  if (!meanBytes) return "the test camera gave no frames to record";
  std::printf("Test camera \"%s\": %d frames recorded, %.0f KiB each on average\n", kCameraOptions, kRecordedFrames,
              *meanBytes / 1024);
  Shown ours = StartProgram(screen, program, s);
  if (!ours.why.empty()) return ours.why;
  SleepSeconds(1.0);  // past the start: the preview runs steadily
  // The program asks the camera for its own frame rate (25 a second); the peer is given the rate
  // the program shows, so that both decode as many pictures a second.
  const double ourFps = ShownFramesPerSecond(screen, ours.window, ours.picture, 2.0);
  const int peerRate = ourFps >= 1 ? int(std::lround(ourFps)) : kCameraFps;
  Shown peer = StartPeer(screen, s, ours.picture, peerRate);
  if (!peer.why.empty()) return peer.why;
  MoveToRightEdge(screen, peer.window, {peer.picture.width, peer.picture.height});
  SleepSeconds(1.0);
  const double peerFps = ShownFramesPerSecond(screen, peer.window, peer.picture, 2.0);
  const auto cpu = MeasureSideBySide(ours.child->pid(), peer.child->pid(), server, seconds);
  if (!cpu) return "a program ended while its CPU was measured";
  std::printf(
      "Program: picture %dx%d; %.1f pictures shown per second; CPU %s of a core, of which its camera thread "
      "(the test camera's own JPEG encoding, a webcam's hardware work) %s: preview %s\n",
      ours.picture.width, ours.picture.height, ourFps, Percent(cpu->program).c_str(), Percent(cpu->camera).c_str(),
      Percent(cpu->Preview()).c_str());
  std::printf(
      "gst-launch-1.0 multifilesrc %d/s -> jpegdec -> videoscale %dx%d -> videoconvert -> ximagesink: %.1f "
      "pictures shown per second; CPU %s of a core\n",
      peerRate, peer.picture.width, peer.picture.height, peerFps, Percent(cpu->peer).c_str());
  std::printf("  CPU of both measured over the same %.0f s; the X server serving both used %s\n", seconds,
              cpu->server < 0 ? "?" : Percent(cpu->server).c_str());
  const double ratio = cpu->peer > 0 ? cpu->Preview() / cpu->peer : 0;
  PrintRow(kRow, Percent(cpu->Preview()) + " of a core", Percent(cpu->peer) + " gst-launch", Format("%.2f", ratio),
           kTarget, VerdictAtMost(ratio, kTargetRatio));
  RunTool("xdotool windowactivate --sync " + std::to_string(ours.window) + " key --clearmodifiers alt+F4");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <lentora executable> [seconds]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10;
  const char* serverPid = std::getenv("LENTORA_BENCH_XSERVER_PID");
  XServer screen;
  if (!screen.ok()) {
    PrintUnavailableRow(kRow, kTarget, "no X display");
    return 0;
  }
  const Scratch scratch = PrepareScratch();
  const std::string why = Run(screen, program, scratch, seconds, serverPid ? std::atoi(serverPid) : 0);
  if (why.empty()) {
    fs::remove_all(scratch.root);
    return 0;
  }
  PrintUnavailableRow(kRow, kTarget, why);
  std::printf("Logs: %s\n", scratch.root.c_str());
  return 0;
}
