// One grab of a 1920x1080 frame: DSControl::GrabFrame on a WebCam in mode 1 previewing the test
// camera in a real window, against a bare copy of the frame's 1920 x 1080 x 3 bytes between two
// buffers that are already in memory, timed in turn in the same run. Then the full-frame copies
// on the way from the device buffer to the returned BMP image, counted while grabbing.
// Usage: grab_bench [grabs]   (QT_QPA_PLATFORM=offscreen unless a platform is set)
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_camera.h"
#include "bench_clock.h"
#include "bench_row.h"
#include "copy_counter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
constexpr int kFps = 30;
constexpr int kFramePeriodMs = 1000 / kFps;
constexpr const char* kRowName = "grab 1920x1080 (GrabFrame)";
constexpr const char* kCopyRowName = "grab: full-frame copies device->BMP";

using bench::Clock;
using bench::MillisecondsSince;
using bench::MinorFaults;

// The copy a program with the picture already in a buffer of the right format could not avoid.
double BareCopy(std::vector<unsigned char>& to, const std::vector<unsigned char>& from) {
  const auto start = Clock::now();
  std::memcpy(to.data(), from.data(), kFrameBytes);
  asm volatile("" : : "r"(to.data()) : "memory");  // the copy is used
  return MillisecondsSince(start);
}

struct Timings {
  std::vector<double> grabs, copies;
  long faults = 0;
  bool ok = true;
};

// Each grab takes a fresh frame: the window paints in between, as the program's would.
Timings TimeGrabs(bench::BenchCamera& camera, int grabs) {
  Timings timings;
  std::vector<BYTE> buffer(kFrameBytes);  // as the Capture Images command makes it
  std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes, 2);
  const long faultsBefore = MinorFaults();
  for (int i = 0; i < grabs; ++i) {
    bench::BenchCamera::Pump(kFramePeriodMs);
    const auto start = Clock::now();
    const DWORD length = camera.Grab(buffer);
    timings.grabs.push_back(MillisecondsSince(start));
    if (length == 0) timings.ok = false;
    timings.copies.push_back(BareCopy(to, from));
  }
  timings.faults = MinorFaults() - faultsBefore;
  return timings;
}

// Which copies a frame goes through, read from the counted calls: per frame the source delivers
// and per grab. Conversions are counted in pixels written into DIBs.
int ReportCopies(bench::BenchCamera& camera, int grabs) {
  std::vector<BYTE> buffer(kFrameBytes);
  bench::StartCountingCopies(std::size_t{kWidth} * kHeight);  // a whole frame in any of the formats
  for (int i = 0; i < grabs; ++i) {
    bench::BenchCamera::Pump(kFramePeriodMs);
    camera.Grab(buffer);
  }
  bench::StopCountingCopies();

  std::printf("Full-frame copies counted over %d grabs (copy routines of our code and DIB conversions):\n", grabs);
  int perGrabPath = 0;
  for (const bench::CopyTally& t : bench::CountedCopies()) {
    const bool streaming =
        t.caller.find("DeliverBuffer") != std::string::npos || t.caller.find("dshow::Camera") != std::string::npos;
    const bool growing = t.bytes == kFrameBytes && t.count == 1;
    std::printf("  %-45s %9zu bytes  x%-4ld %s\n", t.caller.c_str(), t.bytes, t.count,
                streaming ? "device buffer -> MediaFrame, every frame the camera delivers"
                : growing ? "the caller's 6,220,800-byte buffer growing to the BMP's size, once per series"
                          : "renderer's DIB -> caller's buffer, per grab");
    // Every delivered frame is copied once on its way; a grab returns one of those frames.
    perGrabPath += streaming ? 1 : static_cast<int>((t.count + grabs / 2) / grabs);
  }
  const double conversions = double(bench::ConvertedPixels()) / (double(kWidth) * kHeight) / grabs;
  std::printf("  %-45s %9.2f frames per grab\n", "colour conversion into the DIB", conversions);
  return perGrabPath + static_cast<int>(conversions + 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  const int grabs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  bench::BenchCamera camera({"Bench Camera:size=1920x1080,fps=30", L"Bench Camera", kFps});
  std::string why;
  if (!camera.Start(&why)) {
    bench::PrintUnavailableRow(kRowName, "-", why);
    return 0;
  }

  TimeGrabs(camera, 5);  // warm-up: first conversions, buffers reaching their sizes
  const Timings t = TimeGrabs(camera, grabs);
  if (!t.ok) {
    bench::PrintUnavailableRow(kRowName, "-", "a grab returned no image");
    return 0;
  }
  const double grabMs = bench::Median(t.grabs), copyMs = bench::Median(t.copies);
  std::printf("Grab of 1920x1080 from the test camera (YUYV, mode 1, 640x480 preview), median of %d:\n", grabs);
  std::printf("  GrabFrame %.3f ms (min %.3f), bare copy of %zu bytes %.3f ms, %.0f page faults per grab\n", grabMs,
              *std::min_element(t.grabs.begin(), t.grabs.end()), kFrameBytes, copyMs, double(t.faults) / grabs);
  bench::PrintRow(kRowName, bench::Format("%.2f ms", grabMs), bench::Format("%.2f ms memcpy", copyMs),
                  bench::Format("%.1f", grabMs / copyMs), "-", "-");

  const int copies = ReportCopies(camera, std::min(grabs, 30));
  bench::PrintRow(kCopyRowName, std::to_string(copies), "1 (bare copy)", bench::Format("%.0f", copies / 1.0), "-", "-");
  return 0;
}
