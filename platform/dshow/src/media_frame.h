// Inside the media layer: what a camera source hands to the filters downstream of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dshow {

// The camera formats the source accepts; the renderer converts them when it draws or is asked
// for the current image.
enum class PixelFormat { YUYV, NV12, YU12, MJPEG, RGB24 };

struct FrameLayout {
  PixelFormat format = PixelFormat::YUYV;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row of the first plane; 0 for MJPEG
};

// One frame exactly as the device delivered it (bytesused bytes). Immutable once handed on;
// receivers keep it alive by holding the pointer. The bytes are either the frame's own copy or
// the device's buffer itself, lent to the frame until its last holder lets go.
struct MediaFrame {
  MediaFrame() = default;
  MediaFrame(const MediaFrame&) = delete;  // `bytes` may point into the frame's own copy
  MediaFrame& operator=(const MediaFrame&) = delete;

  // Makes `bytes` a copy of the given bytes, kept by the frame (reusing the room it had).
  void CopyBytes(std::span<const std::uint8_t> from) {
    own_.assign(from.begin(), from.end());
    bytes = own_;
  }

  FrameLayout layout;
  std::span<const std::uint8_t> bytes;
  std::uint64_t sequence = 0;

 private:
  std::vector<std::uint8_t> own_;
};
using FramePtr = std::shared_ptr<const MediaFrame>;

}  // namespace dshow
