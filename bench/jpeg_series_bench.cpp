// A capture series through the program's own path against a bare libjpeg-turbo encoder.
//
// 30 frames of the test camera's desk scene at 1920x1080 as the frame grab hands them over (a BMP
// file image: 14-byte file header, BITMAPINFOHEADER, bottom-up 24-bit rows). The capture path is what "Capture Image"
// does per image: CMemoryImage::LoadFromMemory, GetJpegEncoderClsid, GdipSaveImageToFile with the default settings. The
// bare path encodes the same rows with TurboJPEG at the same quality and subsampling and writes the file. Prints the
// CPU time per image of both (and the wall clock), their ratio, and the full-frame copies the capture path makes per
// image.
#include "MemoryImage.h"

#include <linux/videodev2.h>

#include <gdiplus.h>
#include <gdiplus_layer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_jpeg.h"
#include "bench_row.h"
#include "source/test_pattern.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 30;
constexpr int kRounds = 5;
constexpr std::size_t kHeaderBytes = 54;
constexpr std::size_t kStride = kWidth * 3;  // 5760, already a multiple of 4

using bench::Clock;
using bench::MillisecondsSince;

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Frame `index` of the test camera's desk scene (sensor noise, fine texture, a moving ball: the
// encoder has as much work as with a photograph), as the frame grab hands it over.
std::vector<std::uint8_t> MakeFrame(dshow::test_pattern::Painter& scene, int index) {
  std::vector<std::uint8_t> bmp(kHeaderBytes + kStride * kHeight), rgb(kStride * kHeight);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put<std::uint32_t>(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  Put<std::uint32_t>(bmp, 10, kHeaderBytes);
  Put<std::uint32_t>(bmp, 14, 40);
  Put<std::int32_t>(bmp, 18, kWidth);
  Put<std::int32_t>(bmp, 22, kHeight);
  Put<std::uint16_t>(bmp, 26, 1);
  Put<std::uint16_t>(bmp, 28, 24);
  Put<std::uint32_t>(bmp, 34, static_cast<std::uint32_t>(kStride * kHeight));
  scene.Paint(static_cast<std::uint64_t>(index), V4L2_PIX_FMT_RGB24, static_cast<int>(kStride), rgb.data(), rgb.size());
  for (int y = 0; y < kHeight; ++y) {  // the camera's red-first rows, top first, into blue-first rows bottom-up
    const std::uint8_t* in = rgb.data() + kStride * y;
    std::uint8_t* out = bmp.data() + kHeaderBytes + kStride * (kHeight - 1 - y);
    for (int x = 0; x < kWidth; ++x) {
      out[3 * x + 0] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x + 0];
    }
  }
  return bmp;
}

struct PerImage {
  double wallMs, cpuMs;
};

// What "Capture Image" does for each image once the frame is in the buffer.
PerImage CapturePath(const std::vector<std::vector<std::uint8_t>>& frames, const std::filesystem::path& folder) {
  CMemoryImage holder;
  const auto start = Clock::now();
  const double cpuStart = bench::ThreadCpuMs();
  for (int n = 1; n <= kFrames; ++n) {
    const std::vector<std::uint8_t>& frame = frames[n - 1];
    holder.LoadFromMemory(frame.data(), static_cast<DWORD>(frame.size()));
    CLSID encoder;
    if (CMemoryImage::GetJpegEncoderClsid(&encoder) < 0 || holder.m_pImage == nullptr) continue;
    const std::wstring name = bench::SeriesFileName(folder, "capture", n);
    if (Gdiplus::DllExports::GdipSaveImageToFile(holder.m_pImage->GetNativeImage(), name.c_str(), &encoder, nullptr) !=
        Gdiplus::Ok)
      std::fprintf(stderr, "save %d failed\n", n);
  }
  return {MillisecondsSince(start) / kFrames, (bench::ThreadCpuMs() - cpuStart) / kFrames};
}

// The least any program could do with the same rows.
PerImage BarePath(const std::vector<std::vector<std::uint8_t>>& frames, const std::filesystem::path& folder) {
  bench::BareJpegWriter writer(kWidth, kHeight);
  const auto start = Clock::now();
  const double cpuStart = bench::ThreadCpuMs();
  for (int n = 1; n <= kFrames; ++n) {
    writer.Write(frames[n - 1].data() + kHeaderBytes, kWidth, static_cast<int>(kStride), kHeight, true,
                 bench::SeriesFileName(folder, "bare", n));
  }
  return {MillisecondsSince(start) / kFrames, (bench::ThreadCpuMs() - cpuStart) / kFrames};
}

}  // namespace

int main() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lentora-jpeg-series-bench";
  std::filesystem::create_directories(folder);
  std::vector<std::vector<std::uint8_t>> frames;
  dshow::test_pattern::Painter scene(kWidth, kHeight);
  scene.SetPattern(dshow::test_pattern::Pattern::Scene);
  for (int i = 0; i < kFrames; ++i) frames.push_back(MakeFrame(scene, i));

  // Alternate the two so that neither gets a warmer machine; the first round warms both up.
  // The figures are CPU time of the thread: the capture path flushes each file to the disk, which
  // costs it wall-clock time waiting but little CPU; the wall clock is printed beside.
  std::vector<double> capture, bare, captureWall, bareWall;
  long long layerCopies = 0;
  CapturePath(frames, folder);
  BarePath(frames, folder);
  for (int round = 0; round < kRounds; ++round) {
    const long long copiesBefore = gdiplus::FullFrameCopyCount();
    const PerImage ours = CapturePath(frames, folder);
    layerCopies = gdiplus::FullFrameCopyCount() - copiesBefore;
    const PerImage least = BarePath(frames, folder);
    capture.push_back(ours.cpuMs);
    captureWall.push_back(ours.wallMs);
    bare.push_back(least.cpuMs);
    bareWall.push_back(least.wallMs);
  }

  const double captureMs = bench::Median(capture), bareMs = bench::Median(bare);
  const double captureWallMs = bench::Median(captureWall), bareWallMs = bench::Median(bareWall);
  std::printf(
      "JPEG series: %d frames of the desk scene at %dx%d, 24-bit bottom-up BMP, quality %d, median of %d rounds\n",
      kFrames, kWidth, kHeight, bench::kBareJpegQuality, kRounds);
  std::printf(
      "  capture path (LoadFromMemory, GetJpegEncoderClsid, GdipSaveImageToFile): %.2f ms/image CPU "
      "(wall clock %.2f, each file flushed to the disk)\n",
      captureMs, captureWallMs);
  std::printf(
      "  bare TurboJPEG encode + file write:                                   %.2f ms/image CPU "
      "(wall clock %.2f)\n",
      bareMs, bareWallMs);
  std::printf("  ratio capture/bare: %.3f in CPU time, %.3f in wall clock (target <= 1.15)\n", captureMs / bareMs,
              captureWallMs / bareWallMs);
  std::printf("  full-frame copies per image on the capture path: %lld (1 into the holder's block, %lld in GDI+)\n",
              1 + layerCopies / kFrames, layerCopies / kFrames);

  std::filesystem::remove_all(folder);
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
