/*
 * Looks pixel formats up in one constant table, by V4L2 code, short name, media subtype or
 * PipeWire names, and works out row and picture sizes from the entry found. The searches share one
 * linear scan and hand back copies, whose name and subtype pointers still lead to static data. The
 * size functions take either a table entry or a PixelFormat, which DescribePixelFormat turns into
 * an entry first. FirstShowableFormat joins the table to a live driver by testing each format it
 * lists.
 */
#include "source/pixel_formats.h"

#include <linux/videodev2.h>
#include <spa/param/format.h>
#include <spa/param/video/raw.h>

namespace dshow {
namespace {

// The first character lands in the lowest byte: 'Y','U','Y','2' gives 0x32595559. The BYTE casts
// keep a negative char from spreading its sign over the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// Formats the renderers cannot take keep the media fields empty. V4L2's RGB24 is red first, the
// reverse of a bitmap's; the converter swaps the bytes.
const PixelFormatInfo kFormats[] = {
    {V4L2_PIX_FMT_YUYV, "yuyv", "YUYV 4:2:2", 1, 16, false, true, PixelFormat::YUYV, &MEDIASUBTYPE_YUY2,
     FourCC('Y', 'U', 'Y', '2'), 16, SPA_MEDIA_SUBTYPE_raw, SPA_VIDEO_FORMAT_YUY2},
    {V4L2_PIX_FMT_NV12, "nv12", "Y/UV 4:2:0", 2, 8, false, true, PixelFormat::NV12, &MEDIASUBTYPE_NV12,
     FourCC('N', 'V', '1', '2'), 12, SPA_MEDIA_SUBTYPE_raw, SPA_VIDEO_FORMAT_NV12},
    {V4L2_PIX_FMT_YUV420, "yu12", "Planar YUV 4:2:0", 3, 8, false, true, PixelFormat::YU12, &MEDIASUBTYPE_IYUV,
     FourCC('I', 'Y', 'U', 'V'), 12, SPA_MEDIA_SUBTYPE_raw, SPA_VIDEO_FORMAT_I420},
    {V4L2_PIX_FMT_MJPEG, "mjpeg", "Motion-JPEG", 0, 0, true, true, PixelFormat::MJPEG, &MEDIASUBTYPE_MJPG,
     FourCC('M', 'J', 'P', 'G'), 24, SPA_MEDIA_SUBTYPE_mjpg, 0},
    {V4L2_PIX_FMT_RGB24, "rgb3", "24-bit RGB 8-8-8", 1, 24, false, true, PixelFormat::RGB24, &MEDIASUBTYPE_RGB24,
     BI_RGB, 24, SPA_MEDIA_SUBTYPE_raw, SPA_VIDEO_FORMAT_RGB},
    // Infrared nodes of face-login cameras.
    {V4L2_PIX_FMT_GREY,
     "grey",
     "8-bit Greyscale",
     1,
     8,
     false,
     false,
     {},
     nullptr,
     0,
     0,
     SPA_MEDIA_SUBTYPE_raw,
     SPA_VIDEO_FORMAT_GRAY8},
    // Raw sensor nodes of laptop image processors.
    {V4L2_PIX_FMT_SGRBG8,
     "grbg",
     "8-bit Bayer GRGR/BGBG",
     1,
     8,
     false,
     false,
     {},
     nullptr,
     0,
     0,
     SPA_MEDIA_SUBTYPE_bayer,
     0},
    {V4L2_PIX_FMT_H264, "h264", "H.264", 0, 0, true, false, {}, nullptr, 0, 0, SPA_MEDIA_SUBTYPE_h264, 0},
};

// Table order decides when several entries match, since the scan stops at the first.
template <class Matches>
std::optional<PixelFormatInfo> FindIf(Matches matches) {
  for (const auto& info : kFormats)
    if (matches(info)) return info;
  return std::nullopt;
}

}  // namespace

std::optional<PixelFormatInfo> FindPixelFormat(std::uint32_t fourcc) {
  return FindIf([&](const PixelFormatInfo& info) { return info.fourcc == fourcc; });
}

std::optional<PixelFormatInfo> FindPixelFormatByName(std::string_view name) {
  return FindIf([&](const PixelFormatInfo& info) { return name == info.name; });
}

std::optional<PixelFormatInfo> FindShowableFormat(std::uint32_t fourcc) {
  return FindIf([&](const PixelFormatInfo& info) { return info.shown && info.fourcc == fourcc; });
}

std::optional<PixelFormatInfo> FindPixelFormatBySubtype(const GUID& subtype) {
  // The order of this test matters: entries that are not shown have a null subtype, and `shown`
  // keeps them from being dereferenced.
  return FindIf([&](const PixelFormatInfo& info) { return info.shown && *info.subtype == subtype; });
}

std::optional<PixelFormatInfo> FindPixelFormatBySpa(std::uint32_t spaSubtype, std::uint32_t spaFormat) {
  // Only raw video names its format; a Bayer node's order is not told apart here, so it is
  // not matched at all rather than matched wrongly.
  if (spaSubtype == SPA_MEDIA_SUBTYPE_bayer) return std::nullopt;
  // Compressed entries store 0 here, so whatever video format came along with MJPEG or H.264 must
  // not spoil the match.
  if (spaSubtype != SPA_MEDIA_SUBTYPE_raw) spaFormat = 0;
  return FindIf(
      [&](const PixelFormatInfo& info) { return info.spaSubtype == spaSubtype && info.spaFormat == spaFormat; });
}

const PixelFormatInfo& DescribePixelFormat(PixelFormat format) {
  // Entries that are not shown hold a value-initialised format that may equal a real one, hence
  // the `shown` test. A format without an entry falls back to YUYV, the first one.
  for (const auto& info : kFormats)
    if (info.shown && info.format == format) return info;
  return kFormats[0];
}

std::optional<PixelFormatInfo> FirstShowableFormat(const V4l2Node& node, int fd) {
  std::optional<PixelFormatInfo> shown;
  v4l2_fmtdesc first{};
  first.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The callback answers false once a format is found, so a later one cannot replace the driver's
  // first choice.
  node.Enumerate(fd, VIDIOC_ENUM_FMT, first, [&](const v4l2_fmtdesc& offered) {
    shown = FindShowableFormat(offered.pixelformat);
    return !shown;
  });
  return shown;
}

// Counts the first plane only: 640 pixels take 1280 bytes in YUYV but 640 in NV12.
int NaturalStride(const PixelFormatInfo& info, int width) { return info.rowBits * width / 8; }

int NaturalStride(PixelFormat format, int width) { return NaturalStride(DescribePixelFormat(format), width); }

// For 640x480 NV12 this is 307200 + 640 * 240 = 460800. Chroma rows round up, so 5 luma rows need
// 3. Three planes come to the same sum, as U and V rows are half a stride each.
std::size_t CompletePictureBytes(const PixelFormatInfo& info, int stride, int height) {
  if (info.compressed) return 0;
  const std::size_t rows = std::size_t(height);
  const std::size_t lumaBytes = std::size_t(stride) * rows;
  // Both 4:2:0 layouts carry half as many chroma bytes again as luma bytes.
  return info.planes > 1 ? lumaBytes + std::size_t(stride) * ((rows + 1) / 2) : lumaBytes;
}

std::size_t CompletePictureBytes(const FrameLayout& layout) {
  return CompletePictureBytes(DescribePixelFormat(layout.format), layout.stride, layout.height);
}

}  // namespace dshow
