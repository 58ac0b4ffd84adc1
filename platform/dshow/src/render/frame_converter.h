// Turns camera frames into pictures. For the screen: only what is drawn, scaled down while the
// pixels are still YUV or RGB (or decoded from MJPEG at a reduced size) and converted afterwards. For
// the current-image calls: one full-size conversion straight into a bottom-up 24-bit DIB.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "media_frame.h"

namespace dshow {

struct DibGeometry {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per 24-bit row, padded to a multiple of 4
  DWORD TotalBytes() const { return sizeof(BITMAPINFOHEADER) + static_cast<DWORD>(stride) * height; }
};

// 32-bit pixels, blue first (libyuv's ARGB, Qt's RGB32). Rows may hold a pixel more than width.
struct ScaledPicture {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  // The size it was scaled from: the frame's own, or the reduced size an MJPEG frame was decoded at.
  int sourceWidth = 0;
  int sourceHeight = 0;
};

// The size an MJPEG picture of fullWidth x fullHeight is decoded at to be shown at width x
// height: the smallest of the decoder's fast DCT scalings (full size, 1/2, 1/4, 1/8) that is still
// at least that big.
std::pair<int, int> ReducedJpegSize(int fullWidth, int fullHeight, int width, int height);

// Not thread-safe: one caller at a time (the GUI thread).
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // The DIB this frame makes; nothing for a frame that cannot be read (short, corrupt).
  std::optional<DibGeometry> MeasureDib(const MediaFrame& frame);
  // Writes header and pixels into dib (geometry.TotalBytes() bytes) from MeasureDib. False for
  // a frame that cannot be read, or an MJPEG frame that decodes only with a warning (damaged).
  bool WriteDib(const MediaFrame& frame, const DibGeometry& geometry, BYTE* dib);
  // A new DIB from the task allocator; the caller frees it with CoTaskMemFree.
  HRESULT NewDib(const MediaFrame& frame, BYTE** dib);

  // The frame scaled to width x height; valid until the next call. The same frame asked for at
  // the same size again is not converted again.
  std::optional<ScaledPicture> Scale(const FramePtr& frame, int width, int height);

 private:
  struct JpegHeader;
  struct JpegDecoder;

  bool ScaleYuyv(const MediaFrame& frame, int width, int height, ScaledPicture* out);
  bool ScaleNv12(const MediaFrame& frame, int width, int height, ScaledPicture* out);
  bool ScaleYu12(const MediaFrame& frame, int width, int height, ScaledPicture* out);
  bool ScaleMjpeg(const MediaFrame& frame, int width, int height, ScaledPicture* out);
  bool ScaleJpegPlanes(const MediaFrame& frame, const JpegHeader& header, int decodedWidth, int decodedHeight,
                       int width, int height);
  bool ScaleJpegPixels(const MediaFrame& frame, int decodedWidth, int decodedHeight, int width, int height);
  bool ScaleRgb24(const MediaFrame& frame, int width, int height, ScaledPicture* out);
  bool WriteYuyvRows(const MediaFrame& frame, const DibGeometry& geometry, BYTE* pixels);

  std::unique_ptr<JpegDecoder> jpeg_;
  std::vector<std::uint8_t> scratch_;  // scaled YUV, reduced MJPEG decode and its scaled planes, conversion bands
  std::vector<std::uint8_t> picture_;
  FramePtr cachedFrame_;
  ScaledPicture cached_;
};

}  // namespace dshow
