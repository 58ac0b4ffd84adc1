// The program on a camera that only PipeWire serves, in an X server (bench/run starts Xvfb with
// openbox, a private PipeWire daemon, and a 1920x1080, 30 fps YUY2 test node showing colour bars):
//  - its CPU use over 10 s of preview on the node, next to GStreamer's pipewiresrc showing the same
//    node scaled to a window of the preview's size (one after the other: the node is measured
//    with one consumer at a time);
//  - a capture series on the node: the time per picture from the first file written to the last,
//    next to pipewiresrc -> jpegenc -> multifilesink writing as many pictures of the same node;
//  - the time from the start to the first picture on the test camera without a PipeWire daemon,
//    next to the same with the daemon running: the program must not wait for a daemon that is
//    not there.
// Usage: pipewire_bench <lentora executable> <node description> <node serial> [seconds] [images]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_row.h"
#include "program_series.h"
#include "program_window.h"

namespace {

using namespace bench;

constexpr const char* kTestCameras = "Test Camera:size=1920x1080,fps=30";
constexpr const char* kCpuRow = "PipeWire camera: preview CPU 1080p30, 10 s";
constexpr const char* kSeriesRow = "PipeWire camera: capture series 1920x1080 (per picture)";
constexpr const char* kStartRow = "program: start to first picture, no PipeWire daemon";
constexpr const char* kCpuTarget = "<= 1.0";
constexpr const char* kSeriesTarget = "<= 1.1";
constexpr const char* kStartTarget = "<= 1.1";
constexpr int kStarts = 3;  // start times are the median of this many starts

// The camera's place in the program's list (from --list-cameras), or nothing when not listed.
std::optional<int> CameraIndex(const std::string& program, const std::string& name, const std::string& environment) {
  const std::string command = environment + " '" + program + "' --list-cameras 2>/dev/null";
  FILE* listing = popen(command.c_str(), "r");
  if (!listing) return std::nullopt;
  std::optional<int> index;
  char line[512];
  for (int n = 0; std::fgets(line, sizeof line, listing);) {
    if (std::string(line).rfind("Camera ", 0) != 0) continue;
    const std::string text(line);
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos && text.substr(colon + 2, name.size() + 1) == name + "\n" && !index) index = n;
    ++n;
  }
  pclose(listing);
  return index;
}

Shown StartProgram(XServer& screen, const std::string& program, const Scratch& scratch,
                   std::vector<std::string> environment, const std::string& log) {
  environment.push_back("XDG_CONFIG_HOME=" + scratch.config.string());
  environment.push_back("XDG_PICTURES_DIR=" + scratch.files.string());
  return ShowProgram(screen, program, environment, scratch.root / log);
}

// GStreamer showing the node scaled into a window of the given size; videoscale letterboxes the
// picture as the program does.
Shown StartPeer(XServer& screen, const Scratch& scratch, const std::string& serial, const Area& area) {
  const std::string scaled =
      "video/x-raw,width=" + std::to_string(area.width) + ",height=" + std::to_string(area.height);
  return ShowPeer(screen,
                  {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + serial, "!", "videoconvert", "!",
                   "videoscale", "!", scaled, "!", "ximagesink"},
                  scratch.root / "gst-preview.log", area, CameraPictureIn(0, 0, area));
}

// CPU used per second of wall time over the given seconds, or nothing when the process ended.
std::optional<double> CpuShare(pid_t pid, double seconds) {
  const auto before = CpuSeconds(pid);
  const double start = Now();
  SleepSeconds(seconds);
  const auto after = CpuSeconds(pid);
  if (!before || !after) return std::nullopt;
  return (*after - *before) / (Now() - start);
}

// Seconds between the modification times of two files.
std::optional<double> SecondsBetween(const fs::path& first, const fs::path& last) {
  struct stat a {
  }, b{};
  if (stat(first.c_str(), &a) != 0 || stat(last.c_str(), &b) != 0) return std::nullopt;
  return (b.st_mtim.tv_sec - a.st_mtim.tv_sec) + (b.st_mtim.tv_nsec - a.st_mtim.tv_nsec) / 1e9;
}

// Seconds per picture from the first file written to the last.
std::optional<double> PerPicture(const fs::path& first, const fs::path& last, int pictures) {
  const auto seconds = SecondsBetween(first, last);
  if (!seconds || pictures < 2) return std::nullopt;
  return *seconds / (pictures - 1);
}

struct Figures {
  std::optional<double> ours, peer;
  std::string why;
};

// The program on the node: its preview's CPU, then a series of pictures.
void MeasureProgramOnNode(XServer& screen, const std::string& program, const Scratch& scratch, int camera,
                          double seconds, int images, Figures& cpu, Figures& series, Area& area) {
  WriteSettings(scratch, images, camera);
  Shown ours = StartProgram(screen, program, scratch, {}, "lentora-node.log");
  if (!ours.why.empty()) {
    cpu.why = series.why = ours.why;
    return;
  }
  area = ours.area;
  std::printf("Program on the PipeWire node: first picture after %.3f s, picture area %dx%d\n", ours.firstPicture,
              area.width, area.height);
  SleepSeconds(1.0);  // past the restore timer: the preview runs steadily
  cpu.ours = CpuShare(ours.child->pid(), seconds);
  const Placed& p = ours.picture;
  std::printf("  %.1f pictures shown per second\n",
              ShownFramesPerSecond(screen, ours.window, p.left, p.top, p.width, p.height, 2.0));
  const auto cpuBefore = CpuSeconds(ours.child->pid());
  const SeriesResult taken = RunSeries(*ours.child, ours.window, scratch, images);
  const auto cpuAfter = CpuSeconds(ours.child->pid());
  if (!taken.ran) series.why = taken.why;
  else
    series.ours = PerPicture(scratch.files / "bench - 1.jpg",
                             scratch.files / ("bench - " + std::to_string(images) + ".jpg"), images);
  if (taken.ran && cpuBefore && cpuAfter)
    std::printf("  series of %d pictures: %.1f ms of CPU per picture (preview included)\n", images,
                (*cpuAfter - *cpuBefore) * 1000 / images);
  RunTool("xdotool windowactivate --sync " + std::to_string(ours.window) + " key --clearmodifiers alt+F4");
  for (int i = 0; i < 100 && ours.child->Alive(); ++i) SleepSeconds(0.05);
}

// GStreamer on the node: its preview's CPU, then as many pictures through jpegenc.
void MeasurePeerOnNode(XServer& screen, const Scratch& scratch, const std::string& serial, const Area& area,
                       double seconds, int images, Figures& cpu, Figures& series) {
  {
    Shown peer = StartPeer(screen, scratch, serial, area);
    if (!peer.why.empty()) cpu.why = peer.why;
    else {
      SleepSeconds(1.0);
      cpu.peer = CpuShare(peer.child->pid(), seconds);
      std::printf("GStreamer on the node: %.1f pictures shown per second\n",
                  ShownFramesPerSecond(screen, peer.window, peer.picture.left, peer.picture.top, peer.picture.width,
                                       peer.picture.height, 2.0));
    }
  }
  const fs::path files = scratch.root / "gst-series";
  fs::create_directories(files);
  Child writer(
      {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + serial, "num-buffers=" + std::to_string(images), "!",
       "videoconvert", "!", "jpegenc", "!", "multifilesink", "location=" + (files / "%05d.jpg").string()},
      {}, scratch.root / "gst-series.log");
  for (const double end = Now() + 60; writer.Alive() && Now() < end;) SleepSeconds(0.05);
  char last[16];
  std::snprintf(last, sizeof last, "%05d.jpg", images - 1);
  series.peer = PerPicture(files / "00000.jpg", files / last, images);
  if (!series.peer && series.why.empty()) series.why = "GStreamer wrote no series (see gst-series.log)";
}

// The median time to the first picture on the test camera over kStarts starts.
std::optional<double> MedianStart(XServer& screen, const std::string& program, const Scratch& scratch,
                                  const std::vector<std::string>& environment, const std::string& listEnvironment) {
  const auto camera = CameraIndex(program, "Test Camera", listEnvironment);
  if (!camera) return std::nullopt;
  WriteSettings(scratch, 1, *camera);
  std::vector<double> times;
  for (int i = 0; i < kStarts; ++i) {
    Shown s = StartProgram(screen, program, scratch, environment, "lentora-start.log");
    if (!s.why.empty()) return std::nullopt;
    times.push_back(s.firstPicture);
  }
  return bench::Median(times);
}

void PrintRatioRow(const char* name, const std::string& figure, const std::string& baseline, const Figures& f,
                   double limit, const char* target) {
  if (!f.ours || !f.peer || *f.peer <= 0) {
    bench::PrintUnavailableRow(name, target, f.why.empty() ? "not measured" : f.why);
    return;
  }
  const double ratio = *f.ours / *f.peer;
  bench::PrintRow(name, figure, baseline, bench::Format("%.2f", ratio), target, bench::VerdictAtMost(ratio, limit));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <lentora executable> <node description> <node serial> [seconds] [images]\n",
                 argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string(), description = argv[2], serial = argv[3];
  const double seconds = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 10;
  const int images = argc > 5 ? std::max(2, std::atoi(argv[5])) : 30;

  XServer screen;
  if (!screen.ok()) {
    for (const char* row : {kCpuRow, kSeriesRow, kStartRow}) bench::PrintUnavailableRow(row, "-", "no X display");
    return 0;
  }
  const Scratch scratch = MakeScratch("pipewire", "pictures");
  Figures cpu, series, start;
  Area area = PictureArea(int(kDialogWidthDlu * 1.5), int(kDialogHeightDlu * 1.5));
  if (const auto camera = CameraIndex(program, description, "")) {
    MeasureProgramOnNode(screen, program, scratch, *camera, seconds, images, cpu, series, area);
  } else {
    cpu.why = series.why = "the program does not list " + description;
  }
  MeasurePeerOnNode(screen, scratch, serial, area, seconds, images, cpu, series);

  // Without a daemon: a runtime folder with no PipeWire socket in it.
  const fs::path noDaemon = scratch.root / "no-daemon";
  fs::create_directories(noDaemon);
  const std::string camerasVariable = std::string("LENTORA_TEST_CAMERAS=") + kTestCameras;
  start.ours = MedianStart(screen, program, scratch, {camerasVariable, "XDG_RUNTIME_DIR=" + noDaemon.string()},
                           "env '" + camerasVariable + "' XDG_RUNTIME_DIR='" + noDaemon.string() + "'");
  start.peer = MedianStart(screen, program, scratch, {camerasVariable}, "env '" + camerasVariable + "'");
  if (!start.ours || !start.peer) start.why = "the program showed no picture on the test camera";

  if (cpu.ours && cpu.peer)
    std::printf(
        "Preview of the node over %.0f s each, one after the other: program %s, gst-launch-1.0 "
        "pipewiresrc -> videoconvert -> videoscale %dx%d -> ximagesink %s\n",
        seconds, Percent(*cpu.ours).c_str(), area.width, area.height, Percent(*cpu.peer).c_str());
  PrintRatioRow(kCpuRow, cpu.ours ? Percent(*cpu.ours) + " of a core" : "-",
                cpu.peer ? Percent(*cpu.peer) + " pipewiresrc" : "-", cpu, 1.0, kCpuTarget);
  PrintRatioRow(kSeriesRow, series.ours ? bench::Format("%.1f ms", *series.ours * 1000) : "-",
                series.peer ? bench::Format("%.1f ms pipewiresrc+jpegenc", *series.peer * 1000) : "-", series, 1.1,
                kSeriesTarget);
  PrintRatioRow(kStartRow, start.ours ? bench::Format("%.3f s", *start.ours) : "-",
                start.peer ? bench::Format("%.3f s with a daemon", *start.peer) : "-", start, 1.1, kStartTarget);
  if (cpu.why.empty() && series.why.empty() && start.why.empty()) fs::remove_all(scratch.root);
  else std::printf("Logs: %s\n", scratch.root.c_str());
  return 0;
}
