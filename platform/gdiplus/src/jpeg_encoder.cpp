// JPEG through TurboJPEG, straight from the image's rows: a bottom-up BMP is handed over as it
// lies (TJFLAG_BOTTOMUP), so the encoder reads the caller's block without an intermediate frame.
// The file carries an Exif block dated at the save, after TurboJPEG's JFIF segment.
#include "encoders.h"
#include "exif_block.h"
#include "layer_state.h"
#include "native_image.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>
#include <vector>

namespace gdiplus {
namespace {

constexpr int kQuality = 90;
constexpr int kSubsampling = TJSAMP_420;

// The start of image and the JFIF segment that must follow it at once: the Exif segment goes
// after them.
std::size_t HeadLength(std::span<const std::uint8_t> jpeg) {
  constexpr std::uint8_t kMarker = 0xff, kApp0 = 0xe0;
  std::size_t head = 2;
  while (head + 4 <= jpeg.size() && jpeg[head] == kMarker && jpeg[head + 1] == kApp0) {
    const std::size_t length = static_cast<std::size_t>(jpeg[head + 2]) << 8 | jpeg[head + 3];
    if (head + 2 + length > jpeg.size()) break;
    head += 2 + length;
  }
  return head;
}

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

  // The encoder writes behind room left for the segment, which then goes in after the file's
  // head: only the head's few bytes move, never the picture.
  Gdiplus::Status Compress(const PixelRows& rows, int pixelFormat, std::span<const std::uint8_t> segment,
                           std::span<const std::uint8_t>& jpeg) {
    if (!handle_) return Gdiplus::OutOfMemory;
    if (rows.RowBytes() > INT_MAX) return Gdiplus::ValueOverflow;
    const unsigned long needed = tjBufSize(rows.width, rows.height, kSubsampling);
    if (needed == static_cast<unsigned long>(-1)) return Gdiplus::ValueOverflow;
    if (!Reserve(needed + segment.size())) return Gdiplus::OutOfMemory;

    unsigned char* output = buffer_ + segment.size();
    unsigned long size = needed;
    const int flags = TJFLAG_NOREALLOC | (rows.BottomUp() ? TJFLAG_BOTTOMUP : 0);
    if (tjCompress2(handle_, rows.LowestAddress(), rows.width, static_cast<int>(rows.RowBytes()), rows.height,
                    pixelFormat, &output, &size, kSubsampling, kQuality, flags) != 0)
      return Gdiplus::GenericError;
    const std::size_t head = HeadLength({output, size});
    std::memmove(buffer_, output, head);
    std::memcpy(buffer_ + head, segment.data(), segment.size());
    jpeg = {buffer_, size + segment.size()};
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
  const std::vector<std::uint8_t> exif = ExifSegment(SaveTime(), image.rows.width, image.rows.height);
  if (image.rows.layout != PixelLayout::Indexed8)
    return ThreadCompressor().Compress(image.rows, TurboPixelFormat(image.rows.layout), exif, encoded);
  PixelRows expanded;
  const std::vector<std::uint8_t> bgr = ExpandPalette(image, expanded);
  return ThreadCompressor().Compress(expanded, TJPF_BGR, exif, encoded);
}

}  // namespace gdiplus
