#include "source/pixel_formats.h"

#include <linux/videodev2.h>

#include <array>

namespace dshow {
namespace {

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

const std::array<PixelFormatInfo, 4> kFormats = {{
    {PixelFormat::YUYV, V4L2_PIX_FMT_YUYV, &MEDIASUBTYPE_YUY2, FourCC('Y', 'U', 'Y', '2'), 16, false},
    {PixelFormat::NV12, V4L2_PIX_FMT_NV12, &MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), 12, false},
    {PixelFormat::YU12, V4L2_PIX_FMT_YUV420, &MEDIASUBTYPE_IYUV, FourCC('I', 'Y', 'U', 'V'), 12, false},
    {PixelFormat::MJPEG, V4L2_PIX_FMT_MJPEG, &MEDIASUBTYPE_MJPG, FourCC('M', 'J', 'P', 'G'), 24, true},
}};

}  // namespace

std::optional<PixelFormatInfo> FindPixelFormat(std::uint32_t fourcc) {
  for (const auto& info : kFormats)
    if (info.fourcc == fourcc) return info;
  return std::nullopt;
}

const PixelFormatInfo& DescribePixelFormat(PixelFormat format) {
  for (const auto& info : kFormats)
    if (info.format == format) return info;
  return kFormats.front();
}

std::optional<PixelFormatInfo> FindPixelFormatBySubtype(const GUID& subtype) {
  for (const auto& info : kFormats)
    if (*info.subtype == subtype) return info;
  return std::nullopt;
}

int NaturalStride(PixelFormat format, int width) {
  switch (format) {
    case PixelFormat::YUYV: return width * 2;
    case PixelFormat::NV12:
    case PixelFormat::YU12: return width;
    case PixelFormat::MJPEG: return 0;
  }
  return 0;
}

std::size_t CompletePictureBytes(const FrameLayout& layout) {
  const std::size_t rows = std::size_t(layout.height);
  const std::size_t stride = std::size_t(layout.stride);
  switch (layout.format) {
    case PixelFormat::YUYV: return stride * rows;
    // Both 4:2:0 layouts carry half as many chroma bytes again as luma bytes.
    case PixelFormat::NV12:
    case PixelFormat::YU12: return stride * rows + stride * ((rows + 1) / 2);
    case PixelFormat::MJPEG: return 0;
  }
  return 0;
}

}  // namespace dshow
