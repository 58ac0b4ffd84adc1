// A capture series from the test camera through the program's own path, against a bare
// libjpeg-turbo encoder writing the same frames.
//
// The capture path is what "Capture Image" does: one 6,220,800-byte frame buffer and one image
// holder for the series, then per image DSControl::GrabFrame (a WebCam in mode 1 previewing the
// test camera at 1920x1080, 30 fps, in a real window), CMemoryImage::LoadFromMemory,
// GetJpegEncoderClsid and GdipSaveImageToFile with the encoder's defaults. The bare path encodes
// the very frames that series grabbed with TurboJPEG at the layer's quality and subsampling and
// writes the files. Rounds alternate so that neither path gets a warmer machine. Afterwards one
// series runs with the copy counter on, to list the full-frame copies an image goes through.
// Usage: capture_series_bench [rounds]
#include <QApplication>

#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <gdiplus_layer.h>

#include "MemoryImage.h"
#include "bench_camera.h"
#include "bench_clock.h"
#include "bench_jpeg.h"
#include "bench_row.h"
#include "copy_counter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kImages = 30;
constexpr std::size_t kBufferBytes = 6220800;  // the command's frame buffer
constexpr const char* kRowName = "capture series 30 x 1920x1080 (per image)";
constexpr const char* kCopyRowName = "capture: full-frame copies device->JPEG";

using bench::Clock;
using bench::MillisecondsSince;
namespace fs = std::filesystem;

// CPU time of this thread: every step of both paths runs on it, and unlike the wall clock it
// does not count the time the machine gave to other processes.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Series {
  double totalMs = 0;  // the command's own work, frames set aside for the bare path excluded
  double cpuMs = 0;    // the same, in CPU time of the thread
  double grabMs = 0, loadMs = 0, saveMs = 0;
  long faults = 0;
  int saved = 0;
};

// What each grab of a series returned, for the bare path. One block made and touched before the
// rounds: allocating a frame's worth per image while the series runs would change what the
// program's own allocations find in the heap.
class FrameShelf {
 public:
  FrameShelf() : bytes_(kImages * kSlotBytes, 0) {}
  void Clear() { sizes_.clear(); }
  void Keep(const std::vector<BYTE>& buffer, DWORD size) {
    if (sizes_.size() == kImages || size > kSlotBytes) return;
    std::memcpy(bytes_.data() + sizes_.size() * kSlotBytes, buffer.data(), size);
    sizes_.push_back(size);
  }
  std::size_t Count() const { return sizes_.size(); }
  const BYTE* Frame(std::size_t i) const { return bytes_.data() + i * kSlotBytes; }

 private:
  static constexpr std::size_t kSlotBytes = kBufferBytes + 1024;  // a 24-bit 1920x1080 BMP and then some
  std::vector<BYTE> bytes_;
  std::vector<DWORD> sizes_;
};

// The Capture Images command's loop, step for step.
Series CaptureSeries(bench::BenchCamera& camera, const fs::path& folder, FrameShelf* shelf) {
  Series s;
  const long faultsBefore = bench::MinorFaults();
  auto start = Clock::now();
  double cpuStart = ThreadCpuMs();
  {
    std::vector<BYTE> buffer(kBufferBytes);
    CMemoryImage holder;
    for (int n = 1; n <= kImages; ++n) {
      const auto grabStart = Clock::now();
      const DWORD size = camera.Grab(buffer);
      s.grabMs += MillisecondsSince(grabStart);
      if (size == 0) break;
      const std::wstring name = bench::SeriesFileName(folder, "capture", n);
      const auto loadStart = Clock::now();
      holder.LoadFromMemory(buffer.data(), size);
      s.loadMs += MillisecondsSince(loadStart);
      const auto saveStart = Clock::now();
      CLSID encoder;
      if (CMemoryImage::GetJpegEncoderClsid(&encoder) >= 0 && holder.m_pImage &&
          Gdiplus::DllExports::GdipSaveImageToFile(holder.m_pImage->GetNativeImage(), name.c_str(), &encoder,
                                                   nullptr) == Gdiplus::Ok) {
        ++s.saved;
      }
      s.saveMs += MillisecondsSince(saveStart);
      if (shelf) {
        s.totalMs += MillisecondsSince(start);
        s.cpuMs += ThreadCpuMs() - cpuStart;
        shelf->Keep(buffer, size);
        start = Clock::now();
        cpuStart = ThreadCpuMs();
      }
    }
  }
  s.totalMs += MillisecondsSince(start);
  s.cpuMs += ThreadCpuMs() - cpuStart;
  s.faults = bench::MinorFaults() - faultsBefore;
  return s;
}

// The least a program holding those frames could do, per image.
struct BareRun {
  double wallMs = 0, cpuMs = 0;  // per image
};

BareRun BareSeries(const FrameShelf& frames, const fs::path& folder) {
  bench::BareJpegWriter writer(kWidth, kHeight);
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuMs();
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    const BYTE* frame = frames.Frame(i);
    BITMAPINFOHEADER header;
    std::memcpy(&header, frame + 14, sizeof header);
    DWORD pixelOffset;
    std::memcpy(&pixelOffset, frame + 10, sizeof pixelOffset);
    const int stride = (header.biWidth * 3 + 3) & ~3;
    writer.Write(frame + pixelOffset, header.biWidth, stride, std::abs(header.biHeight), header.biHeight > 0,
                 bench::SeriesFileName(folder, "bare", static_cast<int>(i) + 1));
  }
  const double images = double(std::max<std::size_t>(1, frames.Count()));
  return {MillisecondsSince(start) / images, (ThreadCpuMs() - cpuStart) / images};
}

const char* WhatTheCopyIs(const bench::CopyTally& t) {
  if (t.caller.find("DeliverBuffer") != std::string::npos) return "device buffer -> MediaFrame, every delivered frame";
  if (t.caller.find("GrabWindowlessFrame") != std::string::npos)
    return t.bytes == kBufferBytes ? "the 6,220,800-byte buffer growing to the BMP's size (old bytes moved)"
                                   : "renderer's DIB -> caller's frame buffer (GetCurrentImage hands out a block of its own)";
  if (t.caller.find("LoadFromMemory") != std::string::npos) return "frame buffer -> holder's global block (the image is read from a stream on that block)";
  return "";
}

// One series with the counter on: the copies of each kind, per image.
int ReportCopies(bench::BenchCamera& camera, const fs::path& folder) {
  const long long layerBefore = gdiplus::FullFrameCopyCount();
  bench::StartCountingCopies(std::size_t{kWidth} * kHeight);
  CaptureSeries(camera, folder, nullptr);
  bench::StopCountingCopies();
  const long long layerCopies = gdiplus::FullFrameCopyCount() - layerBefore;

  std::printf("Full-frame copies over one series of %d images (copy routines of our code, DIB conversions, "
              "the GDI+ layer's own count):\n", kImages);
  int perImage = 0;
  for (const bench::CopyTally& t : bench::CountedCopies()) {
    std::printf("  %-40s %9zu bytes x%-3ld %s\n", t.caller.c_str(), t.bytes, t.count, WhatTheCopyIs(t));
    // The source copies every frame it delivers, grabbed or not: one of them per image.
    if (t.caller.find("DeliverBuffer") != std::string::npos) ++perImage;
    else perImage += static_cast<int>((t.count + kImages / 2) / kImages);
  }
  const double conversions = double(bench::ConvertedPixels()) / (double(kWidth) * kHeight) / kImages;
  std::printf("  %-40s %9.2f frames per image\n", "colour conversion into the DIB", conversions);
  std::printf("  %-40s %9.2f per image (reading the block, encoding)\n", "inside the GDI+ layer",
              double(layerCopies) / kImages);
  return perImage + static_cast<int>(conversions + 0.5) + static_cast<int>((layerCopies + kImages / 2) / kImages);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);

  const fs::path folder = fs::temp_directory_path() / ("lentora-capture-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  int status = 0;
  {
    bench::BenchCamera camera({"Bench Camera:size=1920x1080,fps=30", L"Bench Camera", 30});
    std::string why;
    if (!camera.Start(&why)) {
      bench::PrintUnavailableRow(kRowName, "<= 1.15", why);
    } else {
      CaptureSeries(camera, folder, nullptr);  // warm-up: encoder, buffers, files
      std::printf("Capture series from the test camera (1920x1080 YUYV, 30 fps, mode 1) against TurboJPEG + write of "
                  "the same frames:\n");
      std::vector<double> capture, bare, captureCpu, bareCpu;
      Series last;
      FrameShelf shelf;
      for (int round = 0; round < rounds; ++round) {
        shelf.Clear();
        last = CaptureSeries(camera, folder, &shelf);
        if (last.saved != kImages) break;
        capture.push_back(last.totalMs / kImages);
        captureCpu.push_back(last.cpuMs / kImages);
        const BareRun b = BareSeries(shelf, folder);
        bare.push_back(b.wallMs);
        bareCpu.push_back(b.cpuMs);
        std::printf("  round %d: capture %.2f ms/image (grab %.2f, LoadFromMemory %.2f, encoder lookup + save %.2f; "
                    "%ld page faults), bare %.2f ms/image\n",
                    round + 1, last.totalMs / kImages, last.grabMs / kImages, last.loadMs / kImages,
                    last.saveMs / kImages, last.faults / kImages, b.wallMs);
      }
      if (last.saved != kImages) {
        bench::PrintUnavailableRow(kRowName, "<= 1.15", "only " + std::to_string(last.saved) + " images saved");
        status = 1;
      } else {
        const double captureMs = bench::Median(capture), bareMs = bench::Median(bare), ratio = captureMs / bareMs;
        std::printf("  median of %d rounds of %d images at 1920x1080, quality %d: capture path %.2f ms/image, bare "
                    "TurboJPEG + write %.2f ms/image\n", rounds, kImages, bench::kBareJpegQuality, captureMs, bareMs);
        const double captureCpuMs = bench::Median(captureCpu), bareCpuMs = bench::Median(bareCpu);
        std::printf("  in CPU time of the thread: capture path %.2f ms/image, bare %.2f ms/image, ratio %.2f\n",
                    captureCpuMs, bareCpuMs, captureCpuMs / bareCpuMs);
        bench::PrintRow(kRowName, bench::Format("%.2f ms", captureMs), bench::Format("%.2f ms TurboJPEG+write", bareMs),
                        bench::Format("%.2f", ratio), "<= 1.15", bench::VerdictAtMost(ratio, 1.15));
        const int copies = ReportCopies(camera, folder);
        bench::PrintRow(kCopyRowName, std::to_string(copies), "0 (bare encode reads the frame)", "-", "-", "-");
      }
    }
  }
  fs::remove_all(folder);
  Gdiplus::GdiplusShutdown(token);
  return status;
}
