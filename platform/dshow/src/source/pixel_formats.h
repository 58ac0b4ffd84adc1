// Every pixel format the media layer knows, in one table: the V4L2 code, the short name test
// cameras are configured with, what a driver calls it, how its planes and rows are laid out,
// for the formats the renderers take the media subtype and bitmap fields the pins describe it
// with, and what a PipeWire node calls it. The source, the test camera, the device list, the
// PipeWire camera and the converter all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <dshow.h>
#include <linux/videodev2.h>

#include "media_frame.h"
#include "source/v4l2_node.h"

namespace dshow {

struct PixelFormatInfo {
  std::uint32_t fourcc;     // V4L2_PIX_FMT_*
  const char* name;         // as test cameras are configured (format=...)
  const char* description;  // as a driver lists it
  int planes;               // 1 packed; 2 luma + interleaved chroma; 3 luma, U, V; 0 compressed
  int rowBits;              // bits per pixel in a row of the first plane; 0 compressed
  bool compressed;
  bool shown;  // whether the renderers take it
  // For the formats the renderers take:
  PixelFormat format;
  const GUID* subtype;  // MEDIASUBTYPE_*
  DWORD compression;    // biCompression
  WORD bitsPerPixel;    // biBitCount
  // As a PipeWire format names it: the media subtype (SPA_MEDIA_SUBTYPE_*) and, for raw video,
  // the video format (SPA_VIDEO_FORMAT_*, else 0).
  std::uint32_t spaSubtype;
  std::uint32_t spaFormat;
};

// Any format in the table, shown or not; nullopt for one it does not know.
std::optional<PixelFormatInfo> FindPixelFormat(std::uint32_t fourcc);
std::optional<PixelFormatInfo> FindPixelFormatByName(std::string_view name);
// Only the formats the renderers take.
std::optional<PixelFormatInfo> FindShowableFormat(std::uint32_t fourcc);
std::optional<PixelFormatInfo> FindPixelFormatBySubtype(const GUID& subtype);
// The format a PipeWire node's media subtype and video format name; nullopt for one not in the table.
std::optional<PixelFormatInfo> FindPixelFormatBySpa(std::uint32_t spaSubtype, std::uint32_t spaFormat);
const PixelFormatInfo& DescribePixelFormat(PixelFormat format);

// The first format the renderers take among those the driver behind `fd` lists; nullopt when it
// lists none.
std::optional<PixelFormatInfo> FirstShowableFormat(const V4l2Node& node, int fd);

// Bytes per row of the first plane when the driver does not say (bytesperline 0); 0 when compressed.
int NaturalStride(const PixelFormatInfo& info, int width);
int NaturalStride(PixelFormat format, int width);
// Smallest byte count that holds a complete picture with rows `stride` apart; 0 when compressed,
// since the size varies.
std::size_t CompletePictureBytes(const PixelFormatInfo& info, int stride, int height);
std::size_t CompletePictureBytes(const FrameLayout& layout);

}  // namespace dshow
