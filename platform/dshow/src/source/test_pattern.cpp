#include "source/test_pattern.h"

#include <libyuv.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "jpeg_headers.h"

namespace dshow::test_pattern {
namespace {

constexpr int kJpegQuality = 85;

int MarkerSide(int height) { return std::max(2, ((height - BandTop(height)) / 2) & ~1); }

Yuv UnadjustedColour(int x, int y, std::uint64_t sequence, int width, int height) {
  if (y >= BandTop(height)) return MarkerRect(sequence, width, height).Contains(x, y) ? kMarkerWhite : kBandBlack;
  for (int bar = 0; bar < kBarCount; ++bar)
    if (x < BarEdge(bar + 1, width)) return kBars[bar];
  return kBars[kBarCount - 1];
}

struct TurboJpegHandle {
  tjhandle handle;
  explicit TurboJpegHandle(tjhandle h) : handle(h) {}
  ~TurboJpegHandle() { if (handle) tjDestroy(handle); }
};

std::optional<Yuv> SampleMjpeg(const MediaFrame& frame, int x, int y) {
  TurboJpegHandle decoder(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* jpeg = const_cast<unsigned char*>(frame.bytes.data());
  const auto size = static_cast<unsigned long>(frame.bytes.size());
  if (!decoder.handle || tjDecompressHeader3(decoder.handle, jpeg, size, &width, &height, &subsampling, &colourspace) != 0)
    return std::nullopt;
  if (x >= width || y >= height || subsampling == TJSAMP_GRAY) return std::nullopt;
  std::vector<std::vector<unsigned char>> planes(3);
  unsigned char* pointers[3];
  int strides[3];
  for (int i = 0; i < 3; ++i) {
    strides[i] = tjPlaneWidth(i, width, subsampling);
    planes[i].resize(std::size_t(strides[i]) * tjPlaneHeight(i, height, subsampling));
    pointers[i] = planes[i].data();
  }
  if (tjDecompressToYUVPlanes(decoder.handle, jpeg, size, pointers, width, strides, height, 0) != 0) return std::nullopt;
  const int chromaX = x * strides[1] / width, chromaY = y * tjPlaneHeight(1, height, subsampling) / height;
  return Yuv{planes[0][std::size_t(y) * strides[0] + x], planes[1][std::size_t(chromaY) * strides[1] + chromaX],
             planes[2][std::size_t(chromaY) * strides[2] + chromaX]};
}

}  // namespace

std::size_t RemoveHuffmanTables(std::uint8_t* jpeg, std::size_t size) {
  std::vector<std::pair<std::size_t, std::size_t>> tables;
  jpeg::WalkHeaders(std::span<const std::uint8_t>(jpeg, size), [&](std::uint8_t marker, std::size_t start, std::size_t end) {
    if (marker == jpeg::kHuffmanTable) tables.emplace_back(start, end);
  });
  // From the last table back, so that the places of those before it stay as they were read.
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    const auto [start, end] = *table;
    std::memmove(jpeg + start, jpeg + end, size - end);
    size -= end - start;
  }
  return size;
}

int BarEdge(int bar, int width) { return bar >= kBarCount ? width : (bar * width / kBarCount) & ~1; }

int BandTop(int height) { return (height * 3 / 4) & ~1; }

Rect MarkerRect(std::uint64_t sequence, int width, int height) {
  const int side = MarkerSide(height);
  const int travel = std::max(1, width - side);
  const int left = int((sequence * kMarkerStep) % std::uint64_t(travel)) & ~1;
  const int top = (BandTop(height) + (height - BandTop(height) - side) / 2) & ~1;
  return {left, top, left + side, top + side};
}

std::uint8_t AdjustLuma(std::uint8_t y, int brightness, int contrast) {
  const int adjusted = (int(y) - 128) * contrast / kContrastUnity + 128 + brightness;
  return std::uint8_t(std::clamp(adjusted, 0, 255));
}

Yuv Darkened(Yuv colour) {
  constexpr int kBlack = 16, kDimming = 8;
  return {std::uint8_t(kBlack + std::max(0, colour.y - kBlack) / kDimming), 128, 128};
}

Yuv ExpectedColour(int x, int y, std::uint64_t sequence, int width, int height, int brightness, int contrast) {
  Yuv colour = UnadjustedColour(x, y, sequence, width, height);
  colour.y = AdjustLuma(colour.y, brightness, contrast);
  return colour;
}

std::optional<Yuv> SampleFrame(const MediaFrame& frame, int x, int y) {
  const FrameLayout& layout = frame.layout;
  if (x < 0 || y < 0 || x >= layout.width || y >= layout.height) return std::nullopt;
  if (layout.format == PixelFormat::MJPEG) return SampleMjpeg(frame, x, y);
  const std::size_t stride = std::size_t(layout.stride), lumaBytes = stride * layout.height;
  const std::size_t chromaRow = std::size_t(y / 2), chromaRows = std::size_t(layout.height + 1) / 2;
  const std::uint8_t* bytes = frame.bytes.data();
  auto fits = [&](std::size_t offset) { return offset < frame.bytes.size(); };
  switch (layout.format) {
    case PixelFormat::YUYV: {
      const std::size_t pair = std::size_t(y) * stride + std::size_t(x / 2) * 4;
      if (!fits(pair + 3)) return std::nullopt;
      return Yuv{bytes[pair + (x & 1) * 2], bytes[pair + 1], bytes[pair + 3]};
    }
    case PixelFormat::NV12: {
      const std::size_t uv = lumaBytes + chromaRow * stride + std::size_t(x / 2) * 2;
      if (!fits(uv + 1)) return std::nullopt;
      return Yuv{bytes[std::size_t(y) * stride + x], bytes[uv], bytes[uv + 1]};
    }
    case PixelFormat::YU12: {
      const std::size_t chromaStride = stride / 2;
      const std::size_t u = lumaBytes + chromaRow * chromaStride + std::size_t(x / 2);
      const std::size_t v = u + chromaStride * chromaRows;
      if (!fits(v)) return std::nullopt;
      return Yuv{bytes[std::size_t(y) * stride + x], bytes[u], bytes[v]};
    }
    case PixelFormat::MJPEG:
    case PixelFormat::RGB24: break;  // carries RGB, not the YUV this reads
  }
  return std::nullopt;
}

Painter::Painter(int width, int height) { SetSize(width, height); }

void Painter::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  y_.assign(std::size_t(width) * height, 0);
  u_.assign(std::size_t((width + 1) / 2) * ((height + 1) / 2), 0);
  v_.assign(u_.size(), 0);
  markerSequence_.reset();
  Redraw();
}

void Painter::SetDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  Redraw();
}

Painter::~Painter() {
  if (compressor_) tjDestroy(static_cast<tjhandle>(compressor_));
}

void Painter::SetControls(int brightness, int contrast) {
  if (brightness == brightness_ && contrast == contrast_) return;
  brightness_ = brightness;
  contrast_ = contrast;
  Redraw();
}

void Painter::Redraw() {
  for (int bar = 0; bar < kBarCount; ++bar)
    FillRect({BarEdge(bar, width_), 0, BarEdge(bar + 1, width_), BandTop(height_)}, kBars[bar]);
  FillRect({0, BandTop(height_), width_, height_}, kBandBlack);
  if (markerSequence_) FillRect(MarkerRect(*markerSequence_, width_, height_), kMarkerWhite);
}

void Painter::MoveMarker(std::uint64_t sequence) {
  if (markerSequence_ == sequence) return;
  if (markerSequence_) FillRect(MarkerRect(*markerSequence_, width_, height_), kBandBlack);
  markerSequence_ = sequence;
  FillRect(MarkerRect(sequence, width_, height_), kMarkerWhite);
}

void Painter::FillRect(const Rect& rect, Yuv colour) {
  colour.y = AdjustLuma(colour.y, brightness_, contrast_);
  if (dark_) colour = Darkened(colour);
  const std::uint8_t luma = colour.y;
  for (int row = rect.top; row < rect.bottom; ++row)
    std::memset(&y_[std::size_t(row) * width_ + rect.left], luma, std::size_t(rect.right - rect.left));
  const int chromaWidth = (width_ + 1) / 2;
  for (int row = rect.top / 2; row < (rect.bottom + 1) / 2; ++row) {
    const std::size_t start = std::size_t(row) * chromaWidth + rect.left / 2;
    const std::size_t count = std::size_t((rect.right + 1) / 2 - rect.left / 2);
    std::memset(&u_[start], colour.u, count);
    std::memset(&v_[start], colour.v, count);
  }
}

std::size_t Painter::Paint(std::uint64_t sequence, std::uint32_t fourcc, int stride, std::uint8_t* out,
                           std::size_t capacity) {
  MoveMarker(sequence);
  const int chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
  const std::size_t lumaBytes = std::size_t(stride) * height_;
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      if (capacity < lumaBytes) return 0;
      libyuv::I420ToYUY2(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride, width_, height_);
      return lumaBytes;
    case V4L2_PIX_FMT_NV12: {
      const std::size_t bytes = lumaBytes + std::size_t(stride) * chromaHeight;
      if (capacity < bytes) return 0;
      libyuv::I420ToNV12(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride,
                         out + lumaBytes, stride, width_, height_);
      return bytes;
    }
    case V4L2_PIX_FMT_YUV420: {
      const std::size_t chromaPlane = std::size_t(stride / 2) * chromaHeight;
      if (capacity < lumaBytes + 2 * chromaPlane) return 0;
      libyuv::I420Copy(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride,
                       out + lumaBytes, stride / 2, out + lumaBytes + chromaPlane, stride / 2, width_, height_);
      return lumaBytes + 2 * chromaPlane;
    }
    case V4L2_PIX_FMT_GREY:
      if (capacity < lumaBytes) return 0;
      libyuv::CopyPlane(y_.data(), width_, out, stride, width_, height_);
      return lumaBytes;
    case V4L2_PIX_FMT_RGB24:
      if (capacity < lumaBytes) return 0;
      libyuv::I420ToRAW(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride, width_, height_);
      return lumaBytes;
    case V4L2_PIX_FMT_MJPEG: {
      if (!compressor_) compressor_ = tjInitCompress();
      if (!compressor_ || capacity < tjBufSize(width_, height_, TJSAMP_420)) return 0;
      const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
      const int strides[3] = {width_, chromaWidth, chromaWidth};
      unsigned char* jpeg = out;
      unsigned long size = static_cast<unsigned long>(capacity);
      if (tjCompressFromYUVPlanes(static_cast<tjhandle>(compressor_), planes, width_, strides, height_, TJSAMP_420,
                                  &jpeg, &size, kJpegQuality, TJFLAG_NOREALLOC) != 0)
        return 0;
      return size;
    }
  }
  return 0;
}

}  // namespace dshow::test_pattern
