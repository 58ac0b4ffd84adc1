// A raw picture from a PipeWire node whose rows are padded beyond the natural stride, or whose
// planes come in one data or one data each, arrives repacked as a V4L2 camera hands it: planes one
// after the other, rows at the natural stride, not a byte of padding in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "pipewire/pipewire_frame.h"

namespace dshow {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kPadding = 0xEE;

// A plane's rows and the bytes a packed row holds.
struct Shape {
  std::size_t rows, rowBytes;
};

// The planes of a picture at the natural stride, written independently of the code under test.
std::vector<Shape> ShapesOf(std::uint32_t fourcc, std::size_t width, std::size_t height) {
  const std::size_t chromaRows = (height + 1) / 2;
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return {{height, width * 2}};
    case V4L2_PIX_FMT_NV12: return {{height, width}, {chromaRows, width}};
    case V4L2_PIX_FMT_YUV420: return {{height, width}, {chromaRows, width / 2}, {chromaRows, width / 2}};
    default: return {{height, width * 3}};  // RGB24
  }
}

// Each plane's packed bytes, every byte telling its plane, row and column apart.
std::vector<Bytes> PackedPlanes(const std::vector<Shape>& shapes) {
  std::vector<Bytes> planes;
  for (std::size_t p = 0; p < shapes.size(); ++p) {
    Bytes& plane = planes.emplace_back();
    for (std::size_t row = 0; row < shapes[p].rows; ++row)
      for (std::size_t column = 0; column < shapes[p].rowBytes; ++column)
        plane.push_back(std::uint8_t(p * 80 + row * 7 + column));
  }
  return planes;
}

Bytes Padded(const Bytes& packed, const Shape& shape, std::size_t stride) {
  Bytes padded(shape.rows * stride, kPadding);
  for (std::size_t row = 0; row < shape.rows; ++row)
    std::copy_n(packed.begin() + std::ptrdiff_t(row * shape.rowBytes), shape.rowBytes,
                padded.begin() + std::ptrdiff_t(row * stride));
  return padded;
}

struct RepackCase {
  const char* name;
  std::uint32_t fourcc;
  std::uint32_t width, height;
  std::vector<std::size_t> strides;  // per plane; 0 says nothing (packed)
  bool oneData;                      // every plane in one data, one after the other
};
void PrintTo(const RepackCase& c, std::ostream* os) { *os << c.name; }

const RepackCase kCases[] = {
    {"YuyvPacked", V4L2_PIX_FMT_YUYV, 6, 4, {0}, true},
    {"YuyvNaturalStrideSaid", V4L2_PIX_FMT_YUYV, 6, 4, {12}, true},
    {"YuyvPadded", V4L2_PIX_FMT_YUYV, 6, 4, {16}, true},
    {"Rgb24Padded", V4L2_PIX_FMT_RGB24, 5, 3, {16}, true},
    {"Nv12PaddedInOneData", V4L2_PIX_FMT_NV12, 6, 4, {8, 8}, true},
    {"Nv12PaddedInTwoData", V4L2_PIX_FMT_NV12, 6, 4, {8, 16}, false},
    {"Nv12OddHeightPadded", V4L2_PIX_FMT_NV12, 6, 5, {8, 8}, true},
    {"Yu12PaddedInOneData", V4L2_PIX_FMT_YUV420, 8, 4, {16, 8, 8}, true},
    {"Yu12PaddedInThreeData", V4L2_PIX_FMT_YUV420, 8, 4, {16, 12, 0}, false},
    {"Yu12PackedInThreeData", V4L2_PIX_FMT_YUV420, 8, 4, {0, 0, 0}, false},
};

class RepackedPicture : public testing::TestWithParam<RepackCase> {};

TEST_P(RepackedPicture, IsThePictureAtTheNaturalStride) {
  const RepackCase& c = GetParam();
  const std::vector<Shape> shapes = ShapesOf(c.fourcc, c.width, c.height);
  const std::vector<Bytes> packed = PackedPlanes(shapes);
  std::vector<Bytes> sent;
  for (std::size_t p = 0; p < shapes.size(); ++p)
    sent.push_back(Padded(packed[p], shapes[p], c.strides[p] ? c.strides[p] : shapes[p].rowBytes));
  std::vector<PlaneBytes> planes;
  Bytes joined;
  if (c.oneData) {
    for (const Bytes& plane : sent) joined.insert(joined.end(), plane.begin(), plane.end());
    planes.push_back({joined, std::uint32_t(c.strides[0])});
  } else {
    for (std::size_t p = 0; p < sent.size(); ++p) planes.push_back({sent[p], std::uint32_t(c.strides[p])});
  }
  Bytes expected;
  for (const Bytes& plane : packed) expected.insert(expected.end(), plane.begin(), plane.end());

  Bytes into(expected.size() + 64, 0);
  const std::optional<std::size_t> written = RepackPicture(*FindPixelFormat(c.fourcc), c.width, c.height, planes, into);
  ASSERT_TRUE(written);
  ASSERT_EQ(expected.size(), *written);
  into.resize(*written);
  EXPECT_EQ(expected, into);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RepackedPicture, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture the data does not hold whole, or a buffer without room for it, is no picture.
TEST(RepackedPicture, NothingWhenThePictureDoesNotFit) {
  const PixelFormatInfo yuyv = *FindPixelFormat(V4L2_PIX_FMT_YUYV);
  const Bytes padded(16 * 3 + 12, 1);  // a 6x4 picture at stride 16, its last row short by nothing
  Bytes room(48);
  const PlaneBytes whole[] = {{padded, 16}};
  EXPECT_EQ(std::optional<std::size_t>(48), RepackPicture(yuyv, 6, 4, whole, room));
  const PlaneBytes cut[] = {{std::span(padded).first(padded.size() - 1), 16}};
  EXPECT_FALSE(RepackPicture(yuyv, 6, 4, cut, room));
  Bytes small(47);
  EXPECT_FALSE(RepackPicture(yuyv, 6, 4, whole, small));
  const Bytes plane(64, 1);
  const PlaneBytes twoOfThree[] = {{plane, 0}, {plane, 0}};
  Bytes yu12Room(64);
  EXPECT_FALSE(RepackPicture(*FindPixelFormat(V4L2_PIX_FMT_YUV420), 8, 4, twoOfThree, yu12Room));
}

}  // namespace
}  // namespace dshow
