#include "render/frame_converter.h"

#include <turbojpeg.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <algorithm>
#include <cstring>

#include "source/pixel_formats.h"

namespace dshow {
namespace {

constexpr int kMaxSide = 16384;
constexpr int kBandRows = 16;  // YUYV goes to the DIB through a small 32-bit band, never a full frame
constexpr auto kScaleFilter = libyuv::kFilterBox;

struct Planes {
  const std::uint8_t* y = nullptr;
  int yStride = 0;
  const std::uint8_t* u = nullptr;  // NV12: the interleaved UV plane
  int uStride = 0;
  const std::uint8_t* v = nullptr;
  int vStride = 0;
};

bool SaneSize(int width, int height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

// Whether rows of rowBytes, stride apart from offset, lie inside the frame's bytes.
bool Fits(const MediaFrame& frame, std::size_t offset, int stride, int rows, int rowBytes) {
  if (stride < rowBytes) return false;
  return offset + static_cast<std::size_t>(stride) * (rows - 1) + rowBytes <= frame.bytes.size();
}

// The single-plane layouts V4L2 delivers, by the format's plane count: chroma straight after
// luma, NV12's interleaved at the luma stride, YU12's U then V at half of it. Nothing for a frame
// too short for its layout.
std::optional<Planes> PlanesOf(const MediaFrame& frame) {
  const FrameLayout& l = frame.layout;
  const PixelFormatInfo& info = DescribePixelFormat(l.format);
  if (info.compressed || !SaneSize(l.width, l.height) || l.stride <= 0) return std::nullopt;
  const std::uint8_t* base = frame.bytes.data();
  const int chromaWidth = (l.width + 1) / 2;
  const int chromaRows = (l.height + 1) / 2;
  const std::size_t lumaBytes = static_cast<std::size_t>(l.stride) * l.height;
  // 4:2:2 packs pixels in pairs, so a row of odd width still ends in a whole pair.
  const int lumaRowBytes = NaturalStride(info, l.format == PixelFormat::YUYV ? chromaWidth * 2 : l.width);
  Planes p{base, l.stride};
  if (!Fits(frame, 0, l.stride, l.height, lumaRowBytes)) return std::nullopt;
  switch (info.planes) {
    case 1: return p;
    case 2:
      p.u = base + lumaBytes;
      p.uStride = l.stride;
      if (!Fits(frame, lumaBytes, l.stride, chromaRows, chromaWidth * 2)) return std::nullopt;
      return p;
    case 3: {
      const int chromaStride = (l.stride + 1) / 2;
      const std::size_t chromaBytes = static_cast<std::size_t>(chromaStride) * chromaRows;
      p.u = base + lumaBytes;
      p.v = base + lumaBytes + chromaBytes;
      p.uStride = p.vStride = chromaStride;
      if (!Fits(frame, lumaBytes, chromaStride, chromaRows, chromaWidth) ||
          !Fits(frame, lumaBytes + chromaBytes, chromaStride, chromaRows, chromaWidth)) {
        return std::nullopt;
      }
      return p;
    }
  }
  return std::nullopt;
}

DibGeometry GeometryFor(int width, int height) { return {width, height, (width * 3 + 3) & ~3}; }

void WriteHeader(const DibGeometry& g, BYTE* dib) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = g.width;
  header.biHeight = g.height;  // positive: rows run bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(g.stride) * g.height;
  std::memcpy(dib, &header, sizeof header);
}

// The padding at the end of each row is not left as whatever the allocator held.
void ClearRowPadding(const DibGeometry& g, BYTE* pixels) {
  const int used = g.width * 3;
  if (used == g.stride) return;
  for (int row = 0; row < g.height; ++row) std::memset(pixels + row * g.stride + used, 0, g.stride - used);
}

}  // namespace

// ---- MJPEG ---------------------------------------------------------------------------------------
std::pair<int, int> ReducedJpegSize(int fullWidth, int fullHeight, int width, int height) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  std::pair best{fullWidth, fullHeight};
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    // Only the halvings (1/1, 1/2, 1/4, 1/8), never an enlargement. The decoder's inverse DCTs for
    // these are vectorised or trivial; its other scalings (3/8, 5/8, 3/4, 7/8) run plain C code
    // and decode slower than the next halving above them, 5/8 and up even slower than full size.
    if (f.num != 1) continue;
    const int w = TJSCALED(fullWidth, f);
    const int h = TJSCALED(fullHeight, f);
    if (w >= width && h >= height && w < best.first) best = {w, h};
  }
  return best;
}

struct FrameConverter::JpegHeader {
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // Luma and chroma planes the decoder can hand over as they are (grey: luma only).
  bool HasYuvPlanes() const {
    return (colourspace == TJCS_YCbCr || colourspace == TJCS_GRAY) && subsampling >= 0 && subsampling < TJ_NUMSAMP;
  }
};

struct FrameConverter::JpegDecoder {
  struct Destroy {
    void operator()(void* handle) const { tjDestroy(handle); }
  };
  std::unique_ptr<void, Destroy> handle{tjInitDecompress()};

  std::optional<JpegHeader> Header(const MediaFrame& frame) {
    JpegHeader h;
    if (!handle || frame.bytes.empty() ||
        tjDecompressHeader3(handle.get(), frame.bytes.data(), frame.bytes.size(), &h.width, &h.height, &h.subsampling,
                            &h.colourspace) != 0 ||
        !SaneSize(h.width, h.height)) {
      return std::nullopt;
    }
    return h;
  }

  // A damaged stream that still decodes (a warning) is shown as it came, like any renderer does,
  // unless the caller stops on warnings.
  bool Decode(const MediaFrame& frame, BYTE* out, int width, int pitch, int height, int pixelFormat, int flags) {
    if (tjDecompress2(handle.get(), frame.bytes.data(), frame.bytes.size(), out, width, pitch, height, pixelFormat,
                      flags) == 0) {
      return true;
    }
    return !(flags & TJFLAG_STOPONWARNING) && tjGetErrorCode(handle.get()) == TJERR_WARNING;
  }

  // The picture's own planes (luma, then the two chroma planes unless grey), as the warnings rule
  // above for the screen.
  bool DecodePlanes(const MediaFrame& frame, std::uint8_t** planes, int width, int* strides, int height) {
    if (tjDecompressToYUVPlanes(handle.get(), frame.bytes.data(), frame.bytes.size(), planes, width, strides, height,
                                0) == 0) {
      return true;
    }
    return tjGetErrorCode(handle.get()) == TJERR_WARNING;
  }
};

FrameConverter::FrameConverter() : jpeg_(std::make_unique<JpegDecoder>()) {}
FrameConverter::~FrameConverter() = default;

// ---- full size, into a DIB -----------------------------------------------------------------------
std::optional<DibGeometry> FrameConverter::MeasureDib(const MediaFrame& frame) {
  if (frame.layout.format == PixelFormat::MJPEG) {
    const auto header = jpeg_->Header(frame);
    if (!header) return std::nullopt;
    return GeometryFor(header->width, header->height);
  }
  if (!PlanesOf(frame)) return std::nullopt;
  return GeometryFor(frame.layout.width, frame.layout.height);
}

bool FrameConverter::WriteDib(const MediaFrame& frame, const DibGeometry& g, BYTE* dib) {
  WriteHeader(g, dib);
  BYTE* pixels = dib + sizeof(BITMAPINFOHEADER);
  ClearRowPadding(g, pixels);
  // libyuv's RGB24 is blue first, as a DIB's; a negative height writes the rows bottom-up.
  switch (frame.layout.format) {
    case PixelFormat::YUYV: return WriteYuyvRows(frame, g, pixels);
    case PixelFormat::NV12: {
      const auto p = PlanesOf(frame);
      return p && libyuv::NV12ToRGB24(p->y, p->yStride, p->u, p->uStride, pixels, g.stride, g.width, -g.height) == 0;
    }
    case PixelFormat::YU12: {
      const auto p = PlanesOf(frame);
      return p && libyuv::I420ToRGB24(p->y, p->yStride, p->u, p->uStride, p->v, p->vStride, pixels, g.stride, g.width,
                                      -g.height) == 0;
    }
    case PixelFormat::MJPEG:
      // A picture that decodes only with a warning (cut short, corrupt data) is grey or garbled
      // where the damage is: no current image is made of it.
      return jpeg_->Decode(frame, pixels, g.width, g.stride, g.height, TJPF_BGR,
                           TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING);
    case PixelFormat::RGB24: {
      // The camera's red-first rows (libyuv's RAW), byte-swapped into the blue-first DIB.
      const auto p = PlanesOf(frame);
      return p && libyuv::RAWToRGB24(p->y, p->yStride, pixels, g.stride, g.width, -g.height) == 0;
    }
  }
  return false;
}

bool FrameConverter::WriteYuyvRows(const MediaFrame& frame, const DibGeometry& g, BYTE* pixels) {
  const auto p = PlanesOf(frame);
  if (!p) return false;
  const int bandStride = g.width * 4;
  scratch_.resize(static_cast<std::size_t>(bandStride) * kBandRows);
  for (int top = 0; top < g.height; top += kBandRows) {
    const int rows = std::min(kBandRows, g.height - top);
    BYTE* lastRowOfBand = pixels + static_cast<std::ptrdiff_t>(g.height - 1 - top) * g.stride;
    if (libyuv::YUY2ToARGB(p->y + static_cast<std::ptrdiff_t>(top) * p->yStride, p->yStride, scratch_.data(),
                           bandStride, g.width, rows) != 0 ||
        libyuv::ARGBToRGB24(scratch_.data(), bandStride, lastRowOfBand, -g.stride, g.width, rows) != 0) {
      return false;
    }
  }
  return true;
}

HRESULT FrameConverter::NewDib(const MediaFrame& frame, BYTE** dib) {
  if (!dib) return E_POINTER;
  *dib = nullptr;
  const auto geometry = MeasureDib(frame);
  if (!geometry) return E_FAIL;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(geometry->TotalBytes()));
  if (!block) return E_OUTOFMEMORY;
  if (!WriteDib(frame, *geometry, block)) {
    CoTaskMemFree(block);
    return E_FAIL;
  }
  *dib = block;
  return S_OK;
}

// ---- scaled, for the screen ----------------------------------------------------------------------
std::optional<ScaledPicture> FrameConverter::Scale(const FramePtr& frame, int width, int height) {
  if (!frame || !SaneSize(width, height)) return std::nullopt;
  if (frame == cachedFrame_ && cached_.width == width && cached_.height == height) return cached_;
  cachedFrame_.reset();
  ScaledPicture out;
  bool done = false;
  switch (frame->layout.format) {
    case PixelFormat::YUYV: done = ScaleYuyv(*frame, width, height, &out); break;
    case PixelFormat::NV12: done = ScaleNv12(*frame, width, height, &out); break;
    case PixelFormat::YU12: done = ScaleYu12(*frame, width, height, &out); break;
    case PixelFormat::MJPEG: done = ScaleMjpeg(*frame, width, height, &out); break;
    case PixelFormat::RGB24: done = ScaleRgb24(*frame, width, height, &out); break;
  }
  if (!done) return std::nullopt;
  if (!out.sourceWidth) {  // scaled from the frame as it came
    out.sourceWidth = frame->layout.width;
    out.sourceHeight = frame->layout.height;
  }
  cachedFrame_ = frame;
  cached_ = out;
  return out;
}

// YUYV has no scaler of its own: each 4-byte Y0 U Y1 V group is scaled as one 32-bit pixel, which
// keeps the two luma phases and the chroma apart, then the small result is converted.
bool FrameConverter::ScaleYuyv(const MediaFrame& frame, int width, int height, ScaledPicture* out) {
  const auto p = PlanesOf(frame);
  const int sourceGroups = frame.layout.width / 2;
  if (!p || sourceGroups == 0) return false;
  const int groups = (width + 1) / 2;
  scratch_.resize(static_cast<std::size_t>(groups) * 4 * height);
  picture_.resize(static_cast<std::size_t>(groups) * 8 * height);
  if (libyuv::ARGBScale(p->y, p->yStride, sourceGroups, frame.layout.height, scratch_.data(), groups * 4, groups,
                        height, kScaleFilter) != 0 ||
      libyuv::YUY2ToARGB(scratch_.data(), groups * 4, picture_.data(), groups * 8, groups * 2, height) != 0) {
    return false;
  }
  *out = {picture_.data(), width, height, groups * 8};
  return true;
}

bool FrameConverter::ScaleNv12(const MediaFrame& frame, int width, int height, ScaledPicture* out) {
  const auto p = PlanesOf(frame);
  if (!p) return false;
  const int uvStride = (width + 1) / 2 * 2;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  scratch_.resize(lumaBytes + static_cast<std::size_t>(uvStride) * ((height + 1) / 2));
  picture_.resize(static_cast<std::size_t>(width) * 4 * height);
  std::uint8_t* y = scratch_.data();
  std::uint8_t* uv = y + lumaBytes;
  if (libyuv::NV12Scale(p->y, p->yStride, p->u, p->uStride, frame.layout.width, frame.layout.height, y, width, uv,
                        uvStride, width, height, kScaleFilter) != 0 ||
      libyuv::NV12ToARGB(y, width, uv, uvStride, picture_.data(), width * 4, width, height) != 0) {
    return false;
  }
  *out = {picture_.data(), width, height, width * 4};
  return true;
}

bool FrameConverter::ScaleYu12(const MediaFrame& frame, int width, int height, ScaledPicture* out) {
  const auto p = PlanesOf(frame);
  if (!p) return false;
  const int chromaWidth = (width + 1) / 2;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * ((height + 1) / 2);
  scratch_.resize(lumaBytes + 2 * chromaBytes);
  picture_.resize(static_cast<std::size_t>(width) * 4 * height);
  std::uint8_t* y = scratch_.data();
  std::uint8_t* u = y + lumaBytes;
  std::uint8_t* v = u + chromaBytes;
  if (libyuv::I420Scale(p->y, p->yStride, p->u, p->uStride, p->v, p->vStride, frame.layout.width, frame.layout.height,
                        y, width, u, chromaWidth, v, chromaWidth, width, height, kScaleFilter) != 0 ||
      libyuv::I420ToARGB(y, width, u, chromaWidth, v, chromaWidth, picture_.data(), width * 4, width, height) != 0) {
    return false;
  }
  *out = {picture_.data(), width, height, width * 4};
  return true;
}

// Scaled while still three bytes a pixel, then widened to 32 bits with red and blue swapped.
bool FrameConverter::ScaleRgb24(const MediaFrame& frame, int width, int height, ScaledPicture* out) {
  const auto p = PlanesOf(frame);
  if (!p) return false;
  scratch_.resize(static_cast<std::size_t>(width) * 3 * height);
  picture_.resize(static_cast<std::size_t>(width) * 4 * height);
  if (libyuv::RGBScale(p->y, p->yStride, frame.layout.width, frame.layout.height, scratch_.data(), width * 3, width,
                       height, kScaleFilter) != 0 ||
      libyuv::RAWToARGB(scratch_.data(), width * 3, picture_.data(), width * 4, width, height) != 0) {
    return false;
  }
  *out = {picture_.data(), width, height, width * 4};
  return true;
}

bool FrameConverter::ScaleMjpeg(const MediaFrame& frame, int width, int height, ScaledPicture* out) {
  const auto header = jpeg_->Header(frame);
  if (!header) return false;
  const auto [decodedWidth, decodedHeight] = ReducedJpegSize(header->width, header->height, width, height);
  const bool done = header->HasYuvPlanes() ? ScaleJpegPlanes(frame, *header, decodedWidth, decodedHeight, width, height)
                                           : ScaleJpegPixels(frame, decodedWidth, decodedHeight, width, height);
  if (!done) return false;
  *out = {picture_.data(), width, height, width * 4, decodedWidth, decodedHeight};
  return true;
}

// Decoded as the picture's own YUV planes, which spares the decoder its chroma upsampling and
// colour conversion at the decoded size; each plane is scaled straight to the shown picture's
// 4:2:0 planes (whatever the camera's subsampling) and converted once, at the shown size. JPEG's
// YCbCr is full range, hence the J conversions.
bool FrameConverter::ScaleJpegPlanes(const MediaFrame& frame, const JpegHeader& header, int decodedWidth,
                                     int decodedHeight, int width, int height) {
  const int planeCount = header.subsampling == TJSAMP_GRAY ? 1 : 3;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const int shownWidths[3] = {width, chromaWidth, chromaWidth};
  const int shownHeights[3] = {height, chromaHeight, chromaHeight};
  int decodedWidths[3] = {}, decodedHeights[3] = {};
  std::size_t decodedBytes = 0, shownBytes = 0;
  for (int i = 0; i < planeCount; ++i) {
    decodedWidths[i] = tjPlaneWidth(i, decodedWidth, header.subsampling);
    decodedHeights[i] = tjPlaneHeight(i, decodedHeight, header.subsampling);
    if (decodedWidths[i] <= 0 || decodedHeights[i] <= 0) return false;
    decodedBytes += static_cast<std::size_t>(decodedWidths[i]) * decodedHeights[i];
    shownBytes += static_cast<std::size_t>(shownWidths[i]) * shownHeights[i];
  }
  scratch_.resize(decodedBytes + shownBytes);
  std::uint8_t* decoded[3] = {};
  std::uint8_t* shown[3] = {};
  std::uint8_t* next = scratch_.data();
  const auto take = [&next](int planeWidth, int planeHeight) {
    std::uint8_t* plane = next;
    next += static_cast<std::size_t>(planeWidth) * planeHeight;
    return plane;
  };
  for (int i = 0; i < planeCount; ++i) decoded[i] = take(decodedWidths[i], decodedHeights[i]);
  for (int i = 0; i < planeCount; ++i) shown[i] = take(shownWidths[i], shownHeights[i]);
  if (!jpeg_->DecodePlanes(frame, decoded, decodedWidth, decodedWidths, decodedHeight)) return false;
  for (int i = 0; i < planeCount; ++i) {
    libyuv::ScalePlane(decoded[i], decodedWidths[i], decodedWidths[i], decodedHeights[i], shown[i], shownWidths[i],
                       shownWidths[i], shownHeights[i], kScaleFilter);
  }
  picture_.resize(static_cast<std::size_t>(width) * 4 * height);
  if (planeCount == 1) return libyuv::J400ToARGB(shown[0], width, picture_.data(), width * 4, width, height) == 0;
  return libyuv::J420ToARGB(shown[0], width, shown[1], chromaWidth, shown[2], chromaWidth, picture_.data(), width * 4,
                            width, height) == 0;
}

// Pictures in other colour spaces (RGB or CMYK JPEG) are decoded to 32 bits and scaled as such.
bool FrameConverter::ScaleJpegPixels(const MediaFrame& frame, int decodedWidth, int decodedHeight, int width,
                                     int height) {
  const bool exact = decodedWidth == width && decodedHeight == height;
  picture_.resize(static_cast<std::size_t>(width) * 4 * height);
  std::vector<std::uint8_t>& decoded = exact ? picture_ : scratch_;
  decoded.resize(static_cast<std::size_t>(decodedWidth) * 4 * decodedHeight);
  if (!jpeg_->Decode(frame, decoded.data(), decodedWidth, decodedWidth * 4, decodedHeight, TJPF_BGRX, 0)) {
    return false;
  }
  return exact || libyuv::ARGBScale(decoded.data(), decodedWidth * 4, decodedWidth, decodedHeight, picture_.data(),
                                    width * 4, width, height, kScaleFilter) == 0;
}

}  // namespace dshow
