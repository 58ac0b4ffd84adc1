// What the two series benchmarks share: the files' names as the capture command makes them, and
// their baseline, a bare TurboJPEG encode of a frame's rows written straight to a file.
#pragma once

#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace bench {

constexpr int kBareJpegQuality = 90;              // the GDI+ layer's JPEG default
constexpr int kBareJpegSubsampling = TJSAMP_420;  // and its subsampling

// "<referral> - <n>.jpg" in the folder.
inline std::wstring SeriesFileName(const std::filesystem::path& folder, const char* referral, int n) {
  return (folder / (std::string(referral) + " - " + std::to_string(n) + ".jpg")).wstring();
}

// The least a program holding a frame could do: encode it from its rows into a buffer reused for
// every image, then write the file. The encoder and its buffer are made before any timing starts.
class BareJpegWriter {
 public:
  BareJpegWriter(int width, int height)
      : compressor_(tjInitCompress()),
        capacity_(tjBufSize(width, height, kBareJpegSubsampling)),
        jpeg_(tjAlloc(static_cast<int>(capacity_))) {}
  ~BareJpegWriter() {
    tjFree(jpeg_);
    tjDestroy(compressor_);
  }
  BareJpegWriter(const BareJpegWriter&) = delete;
  BareJpegWriter& operator=(const BareJpegWriter&) = delete;

  // Rows of 24-bit BGR pixels, stride bytes apart.
  void Write(const unsigned char* rows, int width, int stride, int height, bool bottomUp,
             const std::filesystem::path& name) {
    unsigned long size = capacity_;
    tjCompress2(compressor_, rows, width, stride, height, TJPF_BGR, &jpeg_, &size, kBareJpegSubsampling,
                kBareJpegQuality, TJFLAG_NOREALLOC | (bottomUp ? TJFLAG_BOTTOMUP : 0));
    if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
      std::fwrite(jpeg_, 1, size, file);
      std::fclose(file);
    }
  }

 private:
  tjhandle compressor_;
  unsigned long capacity_;
  unsigned char* jpeg_;
};

}  // namespace bench
