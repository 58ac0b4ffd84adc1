// A capture series from the test camera's desk scene (which compresses like a photograph)
// through the program's own path, against a bare libjpeg-turbo encoder writing the same frames and
// against GStreamer's still path (jpegenc to files) on the same frames.
//
// The capture path is what "Capture Image" does: one 6,220,800-byte frame buffer and one image
// holder for the series, then per image DSControl::GrabFrame (a WebCam in mode 1 previewing the
// test camera at 1920x1080, 30 fps, in a real window), CMemoryImage::LoadFromMemory,
// GetJpegEncoderClsid and GdipSaveImageToFile with the encoder's defaults. The bare path encodes
// the very frames that series grabbed with TurboJPEG at the layer's quality and subsampling and
// writes the files. Rounds alternate so that neither path gets a warmer machine. The figures are
// CPU time of the thread that runs both (the program also flushes each file to the disk, which
// costs it wall-clock time waiting but little CPU; the wall clock is printed beside). GStreamer's
// path gets the frames the last series grabbed as raw BGR rows in one file, parsed into frames,
// converted to 4:2:0 (jpegenc would otherwise encode the BGR rows at 4:4:4) and encoded at the same
// quality, one file per frame; its CPU time is that of its process, a run of one frame taken off a
// run of all of them so that its start-up is not counted. Afterwards one series runs with the copy
// counter on, to list the full-frame copies an image goes through.
// Usage: capture_series_bench [rounds]
#include <QApplication>

#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
constexpr const char* kCamera = "Bench Camera:size=1920x1080,fps=30,pattern=scene";
constexpr const char* kRowName = "capture series 30 x 1920x1080 scene (per image, CPU)";
constexpr const char* kPeerRowName = "capture series vs GStreamer jpegenc (per image, CPU)";
constexpr const char* kCopyRowName = "capture: full-frame copies device->JPEG";
constexpr double kTarget = 1.3, kPeerTarget = 0.6;

using bench::Clock;
using bench::MillisecondsSince;
using bench::ThreadCpuMs;  // every step of both paths runs on this thread
namespace fs = std::filesystem;

struct Series {
  double totalMs = 0;  // the command's own work, frames set aside for the bare path excluded
  double cpuMs = 0;    // the same, in CPU time of the thread
  double grabMs = 0, loadMs = 0, saveMs = 0;
  double grabCpuMs = 0, loadCpuMs = 0, saveCpuMs = 0;  // where the CPU time goes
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
      const double grabCpuStart = ThreadCpuMs();
      const DWORD size = camera.Grab(buffer);
      s.grabMs += MillisecondsSince(grabStart);
      s.grabCpuMs += ThreadCpuMs() - grabCpuStart;
      if (size == 0) break;
      const std::wstring name = bench::SeriesFileName(folder, "capture", n);
      const auto loadStart = Clock::now();
      const double loadCpuStart = ThreadCpuMs();
      holder.LoadFromMemory(buffer.data(), size);
      s.loadMs += MillisecondsSince(loadStart);
      s.loadCpuMs += ThreadCpuMs() - loadCpuStart;
      const auto saveStart = Clock::now();
      const double saveCpuStart = ThreadCpuMs();
      CLSID encoder;
      if (CMemoryImage::GetJpegEncoderClsid(&encoder) >= 0 && holder.m_pImage &&
          Gdiplus::DllExports::GdipSaveImageToFile(holder.m_pImage->GetNativeImage(), name.c_str(), &encoder,
                                                   nullptr) == Gdiplus::Ok) {
        ++s.saved;
      }
      s.saveMs += MillisecondsSince(saveStart);
      s.saveCpuMs += ThreadCpuMs() - saveCpuStart;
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

// GStreamer's still path on the frames of the last series. Runs gst-launch-1.0 and gives the CPU
// time its process used (user and system, all its threads), or a negative number when it could
// not run.
double GStreamerCpuMs(const fs::path& raw, const fs::path& folder, const char* referral) {
  const std::string source = "location=" + raw.string();
  const std::string sink = "location=" + (folder / (std::string(referral) + "-%d.jpg")).string();
  const std::string parse[] = {"width=" + std::to_string(kWidth), "height=" + std::to_string(kHeight)};
  const std::string quality = "quality=" + std::to_string(bench::kBareJpegQuality);
  std::vector<const char*> argv = {"gst-launch-1.0",
                                   "-q",
                                   "filesrc",
                                   source.c_str(),
                                   "!",
                                   "rawvideoparse",
                                   parse[0].c_str(),
                                   parse[1].c_str(),
                                   "format=bgr",
                                   "framerate=30/1",
                                   "!",
                                   "videoconvert",
                                   "!",
                                   "video/x-raw,format=I420",
                                   "!",
                                   "jpegenc",
                                   quality.c_str(),
                                   "!",
                                   "multifilesink",
                                   sink.c_str(),
                                   nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The grabbed frames' rows, top row first, as raw BGR frames one after the other.
void WriteRawFrames(const FrameShelf& frames, std::size_t count, const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* frame = frames.Frame(i);
    DWORD pixelOffset;
    std::memcpy(&pixelOffset, frame + 10, sizeof pixelOffset);
    const std::size_t stride = (kWidth * 3 + 3) & ~3;
    for (int row = kHeight - 1; row >= 0; --row)  // a BMP's rows are stored bottom-up
      out.write(reinterpret_cast<const char*>(frame + pixelOffset + stride * row), kWidth * 3);
  }
}

// GStreamer's CPU time per image: a run of one frame (start-up, the pipeline, one image) taken off
// a run of all of them. The median of `rounds` such pairs; negative when GStreamer cannot run.
double GStreamerPerImageMs(const FrameShelf& frames, const fs::path& folder, int rounds) {
  const fs::path all = folder / "frames.bgr", one = folder / "frame.bgr";
  WriteRawFrames(frames, frames.Count(), all);
  WriteRawFrames(frames, 1, one);
  std::vector<double> perImage;
  for (int round = 0; round < rounds; ++round) {
    const double many = GStreamerCpuMs(all, folder, "gst"), single = GStreamerCpuMs(one, folder, "gst1");
    if (many < 0 || single < 0) return -1;
    perImage.push_back((many - single) / double(frames.Count() - 1));
    std::printf("  GStreamer round %d: %zu frames %.1f ms CPU, 1 frame %.1f ms CPU: %.2f ms/image\n", round + 1,
                frames.Count(), many, single, perImage.back());
  }
  return bench::Median(perImage);
}

const char* WhatTheCopyIs(const bench::CopyTally& t) {
  if (t.caller.find("StreamBuffers::Deliver") != std::string::npos)
    return "device buffer -> MediaFrame, every delivered frame";
  if (t.caller.find("GrabWindowlessFrame") != std::string::npos)
    return t.bytes == kBufferBytes
               ? "the 6,220,800-byte buffer growing to the BMP's size (old bytes moved)"
               : "renderer's DIB -> caller's frame buffer (GetCurrentImage hands out a block of its own)";
  if (t.caller.find("LoadFromCopy") != std::string::npos)
    return "frame buffer -> holder's global block (the image is read from a stream on that block)";
  return "";
}

// One series with the counter on: the copies of each kind, per image.
int ReportCopies(bench::BenchCamera& camera, const fs::path& folder) {
  const long long layerBefore = gdiplus::FullFrameCopyCount();
  bench::StartCountingCopies(std::size_t{kWidth} * kHeight);
  CaptureSeries(camera, folder, nullptr);
  bench::StopCountingCopies();
  const long long layerCopies = gdiplus::FullFrameCopyCount() - layerBefore;

  std::printf(
      "Full-frame copies over one series of %d images (copy routines of our code, DIB conversions, "
      "the GDI+ layer's own count):\n",
      kImages);
  int perImage = 0;
  for (const bench::CopyTally& t : bench::CountedCopies()) {
    std::printf("  %-40s %9zu bytes x%-3ld %s\n", t.caller.c_str(), t.bytes, t.count, WhatTheCopyIs(t));
    // The source copies every frame it delivers, grabbed or not: one of them per image.
    if (t.caller.find("StreamBuffers::Deliver") != std::string::npos) ++perImage;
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
    bench::BenchCamera camera({kCamera, L"Bench Camera", 30});
    std::string why;
    if (!camera.Start(&why)) {
      bench::PrintUnavailableRow(kRowName, bench::Format("<= %.1f", kTarget), why);
    } else {
      CaptureSeries(camera, folder, nullptr);  // warm-up: encoder, buffers, files
      std::printf(
          "Capture series from the test camera (1920x1080 YUYV desk scene, 30 fps, mode 1) against TurboJPEG + "
          "write of the same frames:\n");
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
        std::printf(
            "  round %d: capture %.2f ms/image (grab %.2f, LoadFromMemory %.2f, encoder lookup + save %.2f; "
            "%ld page faults; CPU %.2f = grab %.2f + load %.2f + save %.2f), bare %.2f ms/image (CPU %.2f)\n",
            round + 1, last.totalMs / kImages, last.grabMs / kImages, last.loadMs / kImages, last.saveMs / kImages,
            last.faults / kImages, last.cpuMs / kImages, last.grabCpuMs / kImages, last.loadCpuMs / kImages,
            last.saveCpuMs / kImages, b.wallMs, b.cpuMs);
      }
      if (last.saved != kImages) {
        bench::PrintUnavailableRow(kRowName, bench::Format("<= %.1f", kTarget),
                                   "only " + std::to_string(last.saved) + " images saved");
        status = 1;
      } else {
        const double captureMs = bench::Median(capture), bareMs = bench::Median(bare);
        const double captureCpuMs = bench::Median(captureCpu), bareCpuMs = bench::Median(bareCpu);
        const double ratio = captureCpuMs / bareCpuMs;
        std::printf(
            "  median of %d rounds of %d images at 1920x1080, quality %d, wall clock: capture path %.2f "
            "ms/image (each file flushed to the disk), bare TurboJPEG + write %.2f ms/image, ratio %.2f\n",
            rounds, kImages, bench::kBareJpegQuality, captureMs, bareMs, captureMs / bareMs);
        std::printf("  in CPU time of the thread: capture path %.2f ms/image, bare %.2f ms/image, ratio %.2f\n",
                    captureCpuMs, bareCpuMs, ratio);
        bench::PrintRow(kRowName, bench::Format("%.2f ms", captureCpuMs),
                        bench::Format("%.2f ms TurboJPEG+write", bareCpuMs), bench::Format("%.2f", ratio),
                        bench::Format("<= %.1f", kTarget), bench::VerdictAtMost(ratio, kTarget));
        const double peerMs = GStreamerPerImageMs(shelf, folder, 3);
        if (peerMs <= 0) {
          bench::PrintUnavailableRow(kPeerRowName, bench::Format("<= %.1f", kPeerTarget),
                                     "gst-launch-1.0 with rawvideoparse, videoconvert, jpegenc did not run");
        } else {
          const double peerRatio = captureCpuMs / peerMs;
          std::printf(
              "  GStreamer (rawvideoparse, videoconvert to I420, jpegenc quality=%d, multifilesink): %.2f ms "
              "CPU/image, capture path / GStreamer %.2f\n",
              bench::kBareJpegQuality, peerMs, peerRatio);
          bench::PrintRow(kPeerRowName, bench::Format("%.2f ms", captureCpuMs),
                          bench::Format("%.2f ms GStreamer", peerMs), bench::Format("%.2f", peerRatio),
                          bench::Format("<= %.1f", kPeerTarget), bench::VerdictAtMost(peerRatio, kPeerTarget));
        }
        const int copies = ReportCopies(camera, folder);
        bench::PrintRow(kCopyRowName, std::to_string(copies), "0 (bare encode reads the frame)", "-", "-", "-");
      }
    }
  }
  fs::remove_all(folder);
  Gdiplus::GdiplusShutdown(token);
  return status;
}
