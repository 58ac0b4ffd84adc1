// The camera formats the source accepts, in one table: the V4L2 code, the media subtype and
// bitmap fields the pins describe it with, and the smallest buffer that holds a whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <dshow.h>

#include "media_frame.h"

namespace dshow {

struct PixelFormatInfo {
  PixelFormat format;
  std::uint32_t fourcc;       // V4L2_PIX_FMT_*
  const GUID* subtype;        // MEDIASUBTYPE_*
  DWORD compression;          // biCompression
  WORD bitsPerPixel;          // biBitCount
  bool compressed;
};

// Nullopt for a format the source does not take (H.264, RGB, ...).
std::optional<PixelFormatInfo> FindPixelFormat(std::uint32_t fourcc);
const PixelFormatInfo& DescribePixelFormat(PixelFormat format);
std::optional<PixelFormatInfo> FindPixelFormatBySubtype(const GUID& subtype);

// Bytes per row of the first plane when the driver does not say (bytesperline 0).
int NaturalStride(PixelFormat format, int width);
// Smallest byte count that holds a complete picture; 0 for MJPEG, whose size varies.
std::size_t CompletePictureBytes(const FrameLayout& layout);

}  // namespace dshow
