// The program as a user runs it, in an X server (bench/run starts Xvfb with openbox and sets
// DISPLAY), on the test camera at 1920x1080, 30 fps:
//  - the time from its start to the first camera picture on the screen, next to the same time
//    for GStreamer showing a test source;
//  - its CPU use over 10 s of preview (from /proc/<pid>/stat), next to gst-launch-1.0 showing a
//    1920x1080, 30 fps test source scaled to a window of the preview's size, both measured over
//    the same 10 s so that both meet the same load on the machine;
//  - its peak memory (VmHWM) over a series of 100 images, next to the idle program's.
// The program runs with LENTORA_TRACE_START=1, so its platform layers print when each phase of
// the start was reached; the median of each phase over the starts is printed next to the start row.
// A picture counts as shown when the bars of the test pattern are on the screen: eight samples
// across the upper part of the picture show at least six different colours (a blank, black or
// background-coloured area shows one).
// Usage: program_bench <lentora executable> [seconds] [images]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_row.h"
#include "program_series.h"
#include "program_window.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr int kFrameBytes = 1920 * 1080 * 3;  // one frame as the capture path holds it
constexpr const char* kTestCameras = "Test Camera:size=1920x1080,fps=30";
constexpr const char* kFirstFrameRow = "program: start to first picture";
constexpr const char* kCpuRow = "program: preview CPU 1080p30, 10 s";
constexpr const char* kMemoryRow = "program: peak memory, 100-image series";
constexpr const char* kCpuTarget = "<= 0.8";
constexpr const char* kFirstFrameTarget = "<= 1.0";
constexpr double kFirstFrameLimit = 1.0;  // the program's first picture against GStreamer's
constexpr const char* kMemoryTarget = "<= idle + 4 frames";

// CPU used per second of wall time by the program and by the peer (pid 0: none) over the same
// seconds, and by the X server that serves both, when known.
struct CpuUse {
  double program = 0, peer = -1, server = -1;  // -1: not measured
};

std::optional<CpuUse> MeasureSideBySide(pid_t program, pid_t peer, pid_t server, double seconds) {
  const auto before = CpuSeconds(program), peerBefore = peer ? CpuSeconds(peer) : std::nullopt;
  const auto serverBefore = server ? CpuSeconds(server) : std::nullopt;
  const double start = Now();
  SleepSeconds(seconds);
  const auto after = CpuSeconds(program), peerAfter = peer ? CpuSeconds(peer) : std::nullopt;
  const auto serverAfter = server ? CpuSeconds(server) : std::nullopt;
  const double wall = Now() - start;
  if (!before || !after) return std::nullopt;
  CpuUse use{(*after - *before) / wall};
  use.peer = peerBefore && peerAfter ? (*peerAfter - *peerBefore) / wall : -1;
  if (serverBefore && serverAfter) use.server = (*serverAfter - *serverBefore) / wall;
  return use;
}

// ---- the program -----------------------------------------------------------------------------------
// Whether the program holds a function of this name (the benchmark runs before every part of the
// program has landed).
bool ProgramHas(const std::string& program, const std::string& function) {
  const std::string command = "nm -C '" + program + "' 2>/dev/null | grep -q -F '" + function + "'";
  return std::system(command.c_str()) == 0;
}

// ---- the start's split --------------------------------------------------------------------------
// The phases the program's start trace prints, in their order; each line reads
//   lentora start <tab> phase <tab> seconds since the process started <tab> CLOCK_MONOTONIC seconds
constexpr const char* kTracePrefix = "lentora start\t";
constexpr const char* kLastPhase = "first frame painted";
const char* const kPhases[] = {"process entry", "application ready",     "device list done", "graph running",
                               "window shown",  "first frame delivered", kLastPhase};

// Seconds from the spawn to each phase, in the order of kPhases; negative for a phase not seen.
using Split = std::vector<double>;

Split ReadSplit(const fs::path& log, double spawned) {
  Split split(std::size(kPhases), -1);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kTracePrefix, 0) != 0) continue;
    std::istringstream fields(line.substr(std::strlen(kTracePrefix)));
    std::string phase, sinceStart, monotonic;
    if (!std::getline(fields, phase, '\t') || !std::getline(fields, sinceStart, '\t') ||
        !std::getline(fields, monotonic))
      continue;
    for (std::size_t i = 0; i < std::size(kPhases); ++i)
      if (phase == kPhases[i]) split[i] = std::stod(monotonic) - spawned;
  }
  return split;
}

// The painted mark is printed while the picture is drawn; it may reach the log just after the
// picture reached the screen.
Split WaitForSplit(const fs::path& log, double spawned) {
  Split split = ReadSplit(log, spawned);
  for (const double end = Now() + 2; split.back() < 0 && Now() < end; split = ReadSplit(log, spawned))
    SleepSeconds(0.01);
  return split;
}

Split MedianSplit(const std::vector<Split>& splits) {
  Split median(std::size(kPhases), -1);
  for (std::size_t i = 0; i < median.size(); ++i) {
    std::vector<double> seen;
    for (const Split& s : splits)
      if (s.size() > i && s[i] >= 0) seen.push_back(s[i]);
    if (!seen.empty()) median[i] = bench::Median(seen);
  }
  return median;
}

// In the order the phases were reached (the first frame may be drawn before the window is shown,
// into the window's backing store), each with its step from the phase before.
void PrintSplit(const Split& split, int starts) {
  std::printf("  start split (median of %d starts, seconds from the spawn; the step from the phase before):\n", starts);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < split.size(); ++i) {
    if (split[i] < 0) std::printf("    %-22s -\n", kPhases[i]);
    else order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return split[a] < split[b]; });
  double before = 0;
  for (std::size_t i : order) {
    std::printf("    %-22s %.3f s  (+%.3f)\n", kPhases[i], split[i], split[i] - before);
    before = split[i];
  }
}

// One start of a program, up to its first picture; the process keeps running.
struct Started : Shown {
  Split split;                // the program's start trace, when it printed one
  std::vector<Split> splits;  // of every start StartRepeatedly made
};

constexpr int kStarts = 3;  // the first-picture time is the median of this many starts

// Starts the program kStarts times and keeps the last start running; the median time to the
// first picture goes to firstPicture.
template <class StartOnce>
Started StartRepeatedly(StartOnce startOnce) {
  std::vector<double> times;
  std::vector<Split> splits;
  Started last;
  for (int i = 0; i < kStarts; ++i) {
    if (last.child) last.child->Stop();
    last = startOnce();
    if (!last.why.empty()) return last;
    times.push_back(last.firstPicture);
    splits.push_back(last.split);
  }
  last.firstPicture = bench::Median(times);
  last.splits = std::move(splits);
  return last;
}

Started StartProgram(XServer& screen, const std::string& program, const Scratch& scratch) {
  Started s;
  static_cast<Shown&>(s) =
      ShowProgram(screen, program,
                  {std::string("LENTORA_TEST_CAMERAS=") + kTestCameras, "XDG_CONFIG_HOME=" + scratch.config.string(),
                   "XDG_PICTURES_DIR=" + scratch.files.string(), "LENTORA_TRACE_START=1"},
                  scratch.root / "lentora.log");
  if (s.why.empty()) s.split = WaitForSplit(scratch.root / "lentora.log", s.child->started());
  return s;
}

// GStreamer showing a 1920x1080, 30 fps test source scaled into a window of the given size.
Started StartPeer(XServer& screen, const Scratch& scratch, const Area& area) {
  const std::string scaled =
      "video/x-raw,width=" + std::to_string(area.width) + ",height=" + std::to_string(area.height);
  Started s;
  static_cast<Shown&>(s) = ShowPeer(
      screen,
      {"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!", "video/x-raw,width=1920,height=1080,framerate=30/1",
       "!", "videoconvert", "!", "videoscale", "!", scaled, "!", "ximagesink"},
      scratch.root / "gst-launch.log", area, {0, 0, area.width, area.height});
  return s;
}

// One program's start-up, as measured.
struct Measured {
  std::string why;  // set when it showed no picture
  double firstPicture = 0;
  Area area;
  Split split;  // the median of the starts' splits
};

struct Results {
  Measured program, peer;
  double shownFps = 0;        // the program's: GStreamer's bars do not move
  std::optional<CpuUse> cpu;  // nothing when the program could not be measured
  double cpuSeconds = 0;
  SeriesResult series;
};

// The program's starts and the peer's are timed one after the other, each alone on the screen;
// then the program starts once more and both preview side by side while their CPU is measured;
// then the peer goes and the program takes its series.
Results Run(XServer& screen, const std::string& program, const Scratch& scratch, double seconds, int images,
            pid_t server) {
  Results r;
  WriteSettings(scratch, images);
  Started ours = StartRepeatedly([&] { return StartProgram(screen, program, scratch); });
  r.program = {ours.why, ours.firstPicture, ours.area, MedianSplit(ours.splits)};
  if (ours.why.empty()) {
    SleepSeconds(1.0);
    const Placed& p = ours.picture;
    r.shownFps = ShownFramesPerSecond(screen, ours.window, p.left, p.top, p.width, p.height, 2.0);
  }
  if (ours.child) ours.child->Stop();

  // The peer's window has the size of the program's picture area (or, when the program showed
  // none, of the area its window would give at 1.5 pixels per dialog unit).
  const Area area = ours.area.width ? ours.area : PictureArea(int(kDialogWidthDlu * 1.5), int(kDialogHeightDlu * 1.5));
  Started peer = StartRepeatedly([&] { return StartPeer(screen, scratch, area); });
  r.peer = {peer.why, peer.firstPicture, area, {}};  // GStreamer prints no split
  if (!r.program.why.empty()) return r;

  ours = StartProgram(screen, program, scratch);
  if (!ours.why.empty()) {
    r.program.why = ours.why;
    return r;
  }
  if (peer.why.empty()) MoveToRightEdge(screen, peer.window, area);
  SleepSeconds(1.0);  // past the restore timer: the preview runs steadily
  r.cpu = MeasureSideBySide(ours.child->pid(), peer.why.empty() ? peer.child->pid() : 0, server, seconds);
  r.cpuSeconds = seconds;
  if (peer.child) peer.child->Stop();
  if (!r.cpu) {
    r.program.why = "it ended while its CPU was measured";
    return r;
  }

  if (ProgramHas(program, "CLentoraDlg::OnCaptureImage"))
    r.series = RunSeries(*ours.child, ours.window, scratch, images);
  else
    r.series = {.idleHwm = StatusBytes(ours.child->pid(), "VmHWM").value_or(0),
                .why = "the Capture Images command is not in the program yet"};
  RunTool("xdotool windowactivate --sync " + std::to_string(ours.window) + " key --clearmodifiers alt+F4");
  return r;
}

// ---- the table -----------------------------------------------------------------------------------
std::string Mib(double bytes) { return bench::Format("%.1f MiB", bytes / (1024.0 * 1024.0)); }

constexpr double kPeerFps = 30;  // what the peer's source is told to deliver, and a live sink shows

bool PeerMeasured(const Results& r) { return r.peer.why.empty() && r.cpu && r.cpu->peer >= 0; }

void PrintPeer(const Results& r) {
  if (!r.peer.why.empty()) {
    std::printf("GStreamer peer: %s\n", r.peer.why.c_str());
    return;
  }
  std::printf(
      "gst-launch-1.0 videotestsrc 1920x1080@30 -> videoconvert -> videoscale %dx%d -> ximagesink: first "
      "picture after %.3f s (median of %d starts)",
      r.peer.area.width, r.peer.area.height, r.peer.firstPicture, kStarts);
  if (PeerMeasured(r))
    std::printf("; CPU %s of a core, %.2f ms per picture at 30 per second", Percent(r.cpu->peer).c_str(),
                r.cpu->peer * 1000 / kPeerFps);
  std::printf("\n");
}

void PrintFirstPictureAndCpu(const Results& r) {
  const CpuUse& cpu = *r.cpu;
  std::printf(
      "Program on the test camera, picture area %dx%d at (15, 30): first picture after %.3f s (median of %d "
      "starts); %.1f pictures shown per second; CPU %s of a core, %.2f ms per picture shown\n",
      r.program.area.width, r.program.area.height, r.program.firstPicture, kStarts, r.shownFps,
      Percent(cpu.program).c_str(), r.shownFps > 0 ? cpu.program * 1000 / r.shownFps : 0.0);
  std::printf("  CPU of both measured over the same %.0f s, side by side; the X server serving both used %s\n",
              r.cpuSeconds, cpu.server < 0 ? "?" : Percent(cpu.server).c_str());
  const bool peerOk = PeerMeasured(r);
  if (peerOk && r.shownFps > 0 && std::abs(r.shownFps - kPeerFps) > 2) {
    std::printf("  the program shows %.0f pictures a second, the peer %.0f: per picture the ratio is %.2f\n",
                r.shownFps, kPeerFps, (cpu.program / r.shownFps) / (cpu.peer / kPeerFps));
  }
  const bool peerStarted = r.peer.why.empty();
  const double startRatio = peerStarted ? r.program.firstPicture / r.peer.firstPicture : 0;
  PrintSplit(r.program.split, kStarts);
  bench::PrintRow(kFirstFrameRow, bench::Format("%.3f s", r.program.firstPicture),
                  peerStarted ? bench::Format("%.3f s gst-launch", r.peer.firstPicture) : "-",
                  peerStarted ? bench::Format("%.2f", startRatio) : "-", kFirstFrameTarget,
                  peerStarted ? bench::VerdictAtMost(startRatio, kFirstFrameLimit) : "no peer");
  const double ratio = peerOk && cpu.peer > 0 ? cpu.program / cpu.peer : 0;
  bench::PrintRow(kCpuRow, Percent(cpu.program) + " of a core", peerOk ? Percent(cpu.peer) + " gst-launch" : "-",
                  peerOk ? bench::Format("%.2f", ratio) : "-", kCpuTarget,
                  peerOk ? bench::VerdictAtMost(ratio, 0.8) : "no peer");
}

void PrintSeries(const SeriesResult& s) {
  if (s.idleHwm > 0) std::printf("Idle program (previewing): VmHWM %s\n", Mib(s.idleHwm).c_str());
  if (!s.ran) {
    bench::PrintUnavailableRow(kMemoryRow, kMemoryTarget, s.why);
    return;
  }
  const double growth = s.peakHwm - s.idleHwm;
  std::printf("Series of %d images in %.1f s (%.1f images/s): VmHWM after the series %s (+%s; four frames are %s)\n",
              s.written, s.seconds, s.written / s.seconds, Mib(s.peakHwm).c_str(), Mib(growth).c_str(),
              Mib(4.0 * kFrameBytes).c_str());
  bench::PrintRow(kMemoryRow, Mib(s.peakHwm) + " (+" + Mib(growth) + ")", Mib(s.idleHwm) + " idle",
                  bench::Format("%.2f", s.peakHwm / s.idleHwm), kMemoryTarget,
                  growth <= 4.0 * kFrameBytes ? "met" : "not met");
}

void PrintProgramRows(const Results& r) {
  if (!r.program.why.empty()) {
    bench::PrintUnavailableRow(kFirstFrameRow, kFirstFrameTarget, r.program.why);
    bench::PrintUnavailableRow(kCpuRow, kCpuTarget, r.program.why);
    bench::PrintUnavailableRow(kMemoryRow, kMemoryTarget, r.program.why);
    return;
  }
  PrintFirstPictureAndCpu(r);
  PrintSeries(r.series);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <lentora executable> [seconds] [images]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10;
  const int images = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  const char* serverPid = std::getenv("LENTORA_BENCH_XSERVER_PID");
  const pid_t server = serverPid ? std::atoi(serverPid) : 0;

  XServer screen;
  if (!screen.ok()) {
    for (const char* row : {kFirstFrameRow, kCpuRow, kMemoryRow}) bench::PrintUnavailableRow(row, "-", "no X display");
    return 0;
  }
  const Scratch scratch = MakeScratch("program", "pictures");
  const Results results = Run(screen, program, scratch, seconds, images, server);
  PrintPeer(results);
  PrintProgramRows(results);
  if (!results.peer.why.empty() || !results.program.why.empty()) std::printf("Logs: %s\n", scratch.root.c_str());
  else fs::remove_all(scratch.root);
  return 0;
}
