// Inside the media layer: what a camera source hands to the filters downstream of it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dshow {

// The camera formats the source accepts; the renderer converts them when it draws or is asked
// for the current image.
enum class PixelFormat { YUYV, NV12, YU12, MJPEG };

struct FrameLayout {
  PixelFormat format = PixelFormat::YUYV;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row of the first plane; 0 for MJPEG
};

// One frame exactly as the device delivered it (bytesused bytes). Immutable once handed on;
// receivers keep it alive by holding the pointer.
struct MediaFrame {
  FrameLayout layout;
  std::vector<std::uint8_t> bytes;
  std::uint64_t sequence = 0;
};
using FramePtr = std::shared_ptr<const MediaFrame>;

}  // namespace dshow
