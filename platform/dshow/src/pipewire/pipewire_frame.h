// A raw picture as a PipeWire node hands it, into the layout a V4L2 camera gives: the planes one
// after the other, each row at the format's natural stride. A node may pad its rows beyond that
// (its chunk's stride, as libcamera and GPU-backed producers do) and may put its planes in one
// data or in one data each; the camera and the renderers read pictures at the natural stride, so
// such a picture is repacked row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "source/pixel_formats.h"

namespace dshow {

// One data of a node's buffer: its bytes (from the chunk's offset, the chunk's size) and the
// chunk's stride, which is 0 when the node does not say (rows packed).
struct PlaneBytes {
  std::span<const std::uint8_t> bytes;
  std::uint32_t stride = 0;
};

// Copies the picture of an uncompressed `info` at `width` x `height` from `planes` (one data
// holding every plane, or one data per plane) into `into`; the bytes written, or nullopt when
// the planes hold less than the whole picture or `into` has no room for it.
std::optional<std::size_t> RepackPicture(const PixelFormatInfo& info, std::uint32_t width, std::uint32_t height,
                                         std::span<const PlaneBytes> planes, std::span<std::uint8_t> into);

}  // namespace dshow
