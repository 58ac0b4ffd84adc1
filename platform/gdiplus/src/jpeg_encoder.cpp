// JPEG through TurboJPEG, straight from the image's rows: a bottom-up BMP is handed over as it
// lies (TJFLAG_BOTTOMUP), so the encoder reads the caller's block without an intermediate frame.
#include "encoders.h"
#include "layer_state.h"
#include "native_image.h"

#include <turbojpeg.h>

#include <climits>
#include <vector>

namespace gdiplus {
namespace {

constexpr int kQuality = 90;
constexpr int kSubsampling = TJSAMP_420;

// One compressor and one output buffer per thread, kept between saves so a series of frames
// neither sets up the codec nor faults in a fresh output buffer for every image.
class JpegCompressor {
 public:
  JpegCompressor() : handle_(tjInitCompress()) {}
  ~JpegCompressor() {
    if (buffer_) tjFree(buffer_);
    if (handle_) tjDestroy(handle_);
  }
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  Gdiplus::Status Compress(const PixelRows& rows, int pixelFormat, std::span<const std::uint8_t>& jpeg) {
    if (!handle_) return Gdiplus::OutOfMemory;
    if (rows.RowBytes() > INT_MAX) return Gdiplus::ValueOverflow;
    const unsigned long needed = tjBufSize(rows.width, rows.height, kSubsampling);
    if (needed == static_cast<unsigned long>(-1)) return Gdiplus::ValueOverflow;
    if (!Reserve(needed)) return Gdiplus::OutOfMemory;

    unsigned long size = capacity_;
    const int flags = TJFLAG_NOREALLOC | (rows.BottomUp() ? TJFLAG_BOTTOMUP : 0);
    if (tjCompress2(handle_, rows.LowestAddress(), rows.width, static_cast<int>(rows.RowBytes()), rows.height,
                    pixelFormat, &buffer_, &size, kSubsampling, kQuality, flags) != 0)
      return Gdiplus::GenericError;
    jpeg = {buffer_, size};
    return Gdiplus::Ok;
  }

 private:
  bool Reserve(unsigned long bytes) {
    if (bytes <= capacity_) return true;
    if (buffer_) tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(std::min<unsigned long>(bytes, INT_MAX)));
    capacity_ = buffer_ && bytes <= INT_MAX ? bytes : 0;
    return capacity_ != 0;
  }

  tjhandle handle_;
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
};

JpegCompressor& ThreadCompressor() {
  thread_local JpegCompressor compressor;
  return compressor;
}

// The encoder has no palette input: an 8-bit image is expanded to BGR first (a counted copy).
std::vector<std::uint8_t> ExpandPalette(const Gdiplus::GpImage& image, PixelRows& expanded) {
  const PixelRows& rows = image.rows;
  const std::size_t rowBytes = static_cast<std::size_t>(rows.width) * 3;
  std::vector<std::uint8_t> bgr(rowBytes * static_cast<std::size_t>(rows.height));
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* in = rows.Row(y);
    std::uint8_t* out = bgr.data() + rowBytes * static_cast<std::size_t>(y);
    for (int x = 0; x < rows.width; ++x, out += 3) {
      const std::uint32_t entry = image.palette[in[x]];
      out[0] = static_cast<std::uint8_t>(entry);
      out[1] = static_cast<std::uint8_t>(entry >> 8);
      out[2] = static_cast<std::uint8_t>(entry >> 16);
    }
  }
  CountFullFrameCopy();
  expanded = PixelRows{bgr.data(), static_cast<std::ptrdiff_t>(rowBytes), rows.width, rows.height, PixelLayout::Bgr24};
  return bgr;
}

int TurboPixelFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Bgr24: return TJPF_BGR;
    case PixelLayout::Bgrx32: return TJPF_BGRX;
    default: return TJPF_BGRA;  // JPEG has no alpha: the colour channels are written as they are
  }
}

}  // namespace

Gdiplus::Status EncodeJpeg(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded) {
  if (image.rows.layout != PixelLayout::Indexed8)
    return ThreadCompressor().Compress(image.rows, TurboPixelFormat(image.rows.layout), encoded);
  PixelRows expanded;
  const std::vector<std::uint8_t> bgr = ExpandPalette(image, expanded);
  return ThreadCompressor().Compress(expanded, TJPF_BGR, encoded);
}

}  // namespace gdiplus
