// Pictures for the image tests: BMP file images built byte by byte, PNG data from Qt, streams
// that are not over global memory, and a fixture that starts GDI+.
#pragma once

#include <gdiplus.h>
#include <com_object.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace test_images {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A smooth pattern (JPEG keeps it closely) that still tells top from bottom and left from right.
inline Rgb PatternAt(int x, int y, int width, int height) {
  return {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 64 + (x + y) % 3};
}

// An 8-bit image needs its colours in a palette: a grey ramp whose index is the colour.
inline Rgb GreyAt(int x, int y, int width, int height) {
  const int level = (x + 2 * y) * 255 / std::max(1, width - 1 + 2 * (height - 1));
  return {level, level, level};
}

struct BmpOptions {
  int width = 5;
  int height = 3;
  int bitCount = 24;
  bool topDown = false;
};

// "24bit_5x3_bottomup": names the test cases and prints the parameter.
inline std::string NameOf(const BmpOptions& o) {
  return std::to_string(o.bitCount) + "bit_" + std::to_string(o.width) + "x" + std::to_string(o.height) +
         (o.topDown ? "_topdown" : "_bottomup");
}
inline void PrintTo(const BmpOptions& o, std::ostream* os) { *os << NameOf(o); }

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

inline Rgb ExpectedAt(const BmpOptions& options, int x, int y) {
  return options.bitCount == 8 ? GreyAt(x, y, options.width, options.height)
                               : PatternAt(x, y, options.width, options.height);
}

// A BMP file image as the frame grab lays it out: 14-byte file header, BITMAPINFOHEADER, a full
// 256-entry palette for 8 bits, rows padded to 4 bytes.
inline std::vector<std::uint8_t> MakeBmp(const BmpOptions& options) {
  const int bytesPerPixel = options.bitCount / 8;
  const std::size_t stride = (static_cast<std::size_t>(options.width) * bytesPerPixel + 3) / 4 * 4;
  const std::size_t offset = options.bitCount == 8 ? 1078 : 54;
  const std::size_t imageSize = stride * options.height;
  std::vector<std::uint8_t> bytes(offset + imageSize, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put<std::uint32_t>(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
  Put<std::uint32_t>(bytes, 10, static_cast<std::uint32_t>(offset));
  Put<std::uint32_t>(bytes, 14, 40);
  Put<std::int32_t>(bytes, 18, options.width);
  Put<std::int32_t>(bytes, 22, options.topDown ? -options.height : options.height);
  Put<std::uint16_t>(bytes, 26, 1);
  Put<std::uint16_t>(bytes, 28, static_cast<std::uint16_t>(options.bitCount));
  Put<std::uint32_t>(bytes, 34, static_cast<std::uint32_t>(imageSize));
  if (options.bitCount == 8)
    for (int i = 0; i < 256; ++i) Put<std::uint32_t>(bytes, 54 + 4 * i, static_cast<std::uint32_t>(i * 0x010101));
  for (int y = 0; y < options.height; ++y) {
    const int storedRow = options.topDown ? y : options.height - 1 - y;
    std::uint8_t* row = bytes.data() + offset + stride * storedRow;
    for (int x = 0; x < options.width; ++x) {
      const Rgb c = ExpectedAt(options, x, y);
      std::uint8_t* pixel = row + x * bytesPerPixel;
      if (options.bitCount == 8) {
        pixel[0] = static_cast<std::uint8_t>(c.r);
      } else {
        pixel[0] = static_cast<std::uint8_t>(c.b);
        pixel[1] = static_cast<std::uint8_t>(c.g);
        pixel[2] = static_cast<std::uint8_t>(c.r);
        if (bytesPerPixel == 4) pixel[3] = 0;  // unused in BI_RGB, and not alpha
      }
    }
  }
  return bytes;
}

inline std::vector<std::uint8_t> ToBytes(const QByteArray& data) {
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

inline std::vector<std::uint8_t> EncodeWithQt(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return ToBytes(data);
}

// A stream over bytes of its own, as any stream that is not over global memory.
class VectorStream final : public com::Object<IStream> {
 public:
  explicit VectorStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const std::size_t count = std::min<std::size_t>(cb, bytes_.size() - std::min(position_, bytes_.size()));
    if (count) std::memcpy(pv, bytes_.data() + position_, count);
    position_ += count;
    if (pcbRead) *pcbRead = static_cast<ULONG>(count);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                          : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                                                      : static_cast<LONGLONG>(bytes_.size());
    position_ = static_cast<std::size_t>(base + move.QuadPart);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }
  // Some streams cannot tell their size; the reader must not depend on it.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!tellsSize_) return E_NOTIMPL;
    *stat = STATSTG{};
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

  bool tellsSize_ = true;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

inline com::Ref<IStream> StreamOver(std::vector<std::uint8_t> bytes) {
  return com::Ref<IStream>(com::MakeObject<VectorStream>(std::move(bytes)));
}

class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input_, nullptr), Gdiplus::Ok); }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

 private:
  Gdiplus::GdiplusStartupInput input_;
  ULONG_PTR token_ = 0;
};

}  // namespace test_images
