#include "pipewire/pipewire_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dshow {
namespace {

// Where one plane's rows lie: their count and the bytes a row holds at the natural stride.
struct PlaneShape {
  std::size_t rows;
  std::size_t rowBytes;
};

// The planes of the format as CompletePictureBytes counts them: 4:2:0 chroma has half the rows,
// interleaved (NV12) at the luma's stride, or in two planes (YU12) at half of it.
std::vector<PlaneShape> ShapesOf(const PixelFormatInfo& info, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t(NaturalStride(info, int(width))), chromaRows = (height + 1) / 2;
  if (info.planes == 2) return {{height, stride}, {chromaRows, stride}};
  if (info.planes == 3) return {{height, stride}, {chromaRows, stride / 2}, {chromaRows, stride / 2}};
  return {{height, stride}};
}

// A padded stride of a later plane in a single data: the chroma planes of YU12 are half as wide.
std::size_t StrideOfPlane(const PlaneShape& shape, const PlaneShape& first, std::size_t firstStride) {
  return shape.rowBytes == first.rowBytes ? firstStride : firstStride / 2;
}

// Copies `shape.rows` rows `stride` apart from `from` to packed rows at `to`; false when `from`
// is too short. The last row needs only its own bytes, not its padding.
bool CopyRows(const PlaneShape& shape, std::span<const std::uint8_t> from, std::size_t stride, std::uint8_t* to) {
  if (shape.rows == 0) return true;
  if (from.size() < (shape.rows - 1) * stride + shape.rowBytes) return false;
  if (stride == shape.rowBytes) {
    std::memcpy(to, from.data(), shape.rows * shape.rowBytes);
    return true;
  }
  for (std::size_t row = 0; row < shape.rows; ++row)
    std::memcpy(to + row * shape.rowBytes, from.data() + row * stride, shape.rowBytes);
  return true;
}

}  // namespace

std::optional<std::size_t> RepackPicture(const PixelFormatInfo& info, std::uint32_t width, std::uint32_t height,
                                         std::span<const PlaneBytes> planes, std::span<std::uint8_t> into) {
  const std::vector<PlaneShape> shapes = ShapesOf(info, width, height);
  const bool oneData = planes.size() == 1;
  if (info.compressed || (!oneData && planes.size() != shapes.size())) return std::nullopt;
  std::size_t total = 0;
  for (const PlaneShape& shape : shapes) total += shape.rows * shape.rowBytes;
  if (into.size() < total) return std::nullopt;

  const std::size_t firstStride = std::max<std::size_t>(planes[0].stride, shapes[0].rowBytes);
  std::size_t written = 0, readAt = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const PlaneShape& shape = shapes[i];
    std::span<const std::uint8_t> from;
    std::size_t stride;
    if (oneData) {
      stride = i == 0 ? firstStride : StrideOfPlane(shape, shapes[0], firstStride);
      if (readAt > planes[0].bytes.size()) return std::nullopt;
      from = planes[0].bytes.subspan(readAt);
      readAt += shape.rows * stride;
    } else {
      stride = std::max<std::size_t>(planes[i].stride, shape.rowBytes);
      from = planes[i].bytes;
    }
    if (!CopyRows(shape, from, stride, into.data() + written)) return std::nullopt;
    written += shape.rows * shape.rowBytes;
  }
  return written;
}

}  // namespace dshow
