// Small known pictures in each camera format, and the BT.601 colours they should turn into,
// computed here independently of the converter under test.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <dshow.h>

#include "media_frame.h"

namespace graph_test {

struct Rgb {
  int r, g, b;
};

// A picture given as luma per pixel and chroma per 2x2 block, which every format can carry.
struct YuvPicture {
  int width = 6;
  int height = 2;
  std::vector<std::uint8_t> y = {81,  100, 41,  60, 150, 235,  //
                                 120, 140, 200, 30, 16,  170};
  std::vector<std::uint8_t> u = {90, 240, 54};  // one per block, left to right
  std::vector<std::uint8_t> v = {240, 110, 34};

  std::uint8_t Y(int x, int row) const { return y[row * width + x]; }
  std::uint8_t U(int x, int row) const { return u[(row / 2) * (width / 2) + x / 2]; }
  std::uint8_t V(int x, int row) const { return v[(row / 2) * (width / 2) + x / 2]; }

  // Limited-range BT.601, what a camera's YUV means.
  Rgb Expected(int x, int row) const {
    const double c = 1.164 * (Y(x, row) - 16), d = U(x, row) - 128.0, e = V(x, row) - 128.0;
    const auto clamp = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0))); };
    return {clamp(c + 1.596 * e), clamp(c - 0.391 * d - 0.813 * e), clamp(c + 2.018 * d)};
  }
};

inline dshow::FramePtr MakeFrame(dshow::PixelFormat format, int width, int height, int stride,
                                 std::vector<std::uint8_t> bytes, std::uint64_t sequence = 0) {
  auto frame = std::make_shared<dshow::MediaFrame>();
  frame->layout = {format, width, height, stride};
  frame->CopyBytes(bytes);
  frame->sequence = sequence;
  return frame;
}

// Rows padded to stride bytes, as drivers often deliver them.
inline dshow::FramePtr ToYuyv(const YuvPicture& p, int stride) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * p.height, 0xEE);
  for (int row = 0; row < p.height; ++row) {
    for (int x = 0; x < p.width; x += 2) {
      std::uint8_t* group = &bytes[row * stride + x * 2];
      group[0] = p.Y(x, row);
      group[1] = p.U(x, row);
      group[2] = p.Y(x + 1, row);
      group[3] = p.V(x, row);
    }
  }
  return MakeFrame(dshow::PixelFormat::YUYV, p.width, p.height, stride, std::move(bytes));
}

inline dshow::FramePtr ToNv12(const YuvPicture& p, int stride) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * (p.height + p.height / 2), 0xEE);
  for (int row = 0; row < p.height; ++row) {
    for (int x = 0; x < p.width; ++x) bytes[row * stride + x] = p.Y(x, row);
  }
  std::uint8_t* uv = &bytes[static_cast<std::size_t>(stride) * p.height];
  for (int row = 0; row < p.height; row += 2) {
    for (int x = 0; x < p.width; x += 2) {
      uv[(row / 2) * stride + x] = p.U(x, row);
      uv[(row / 2) * stride + x + 1] = p.V(x, row);
    }
  }
  return MakeFrame(dshow::PixelFormat::NV12, p.width, p.height, stride, std::move(bytes));
}

inline dshow::FramePtr ToYu12(const YuvPicture& p, int stride) {
  const int chromaStride = stride / 2;
  const std::size_t luma = static_cast<std::size_t>(stride) * p.height;
  const std::size_t chroma = static_cast<std::size_t>(chromaStride) * (p.height / 2);
  std::vector<std::uint8_t> bytes(luma + 2 * chroma, 0xEE);
  for (int row = 0; row < p.height; ++row) {
    for (int x = 0; x < p.width; ++x) bytes[row * stride + x] = p.Y(x, row);
  }
  for (int row = 0; row < p.height; row += 2) {
    for (int x = 0; x < p.width; x += 2) {
      bytes[luma + (row / 2) * chromaStride + x / 2] = p.U(x, row);
      bytes[luma + chroma + (row / 2) * chromaStride + x / 2] = p.V(x, row);
    }
  }
  return MakeFrame(dshow::PixelFormat::YU12, p.width, p.height, stride, std::move(bytes));
}

// A JPEG of width x height whose four quadrants have the given colours (top left, top right,
// bottom left, bottom right), compressed at the best quality, without chroma subsampling unless
// told otherwise (a TJSAMP_ value).
inline dshow::FramePtr ToMjpeg(int width, int height, const Rgb (&quadrants)[4], int subsampling = TJSAMP_444) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const Rgb& c = quadrants[(row >= height / 2) * 2 + (x >= width / 2)];
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(row) * width + x) * 3];
      px[0] = static_cast<std::uint8_t>(c.r);
      px[1] = static_cast<std::uint8_t>(c.g);
      px[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  tjhandle compressor = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(compressor, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, subsampling, 100, 0);
  std::vector<std::uint8_t> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(compressor);
  return MakeFrame(dshow::PixelFormat::MJPEG, width, height, 0, std::move(bytes));
}

// A picture of one colour, as YUYV (for streaming and painting tests).
inline dshow::FramePtr SolidYuyv(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v,
                                 std::uint64_t sequence = 0) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 2 * height);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = y;
    bytes[i + 1] = u;
    bytes[i + 2] = y;
    bytes[i + 3] = v;
  }
  return MakeFrame(dshow::PixelFormat::YUYV, width, height, width * 2, std::move(bytes), sequence);
}

inline BITMAPINFOHEADER HeaderOf(const BYTE* dib) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  return header;
}

// Pixel (x, row) of a bottom-up 24-bit DIB, row 0 being the top of the picture.
inline Rgb DibPixel(const BYTE* dib, int x, int row) {
  const BITMAPINFOHEADER h = HeaderOf(dib);
  const int stride = (h.biWidth * 3 + 3) & ~3;
  const BYTE* px = dib + sizeof h + static_cast<std::ptrdiff_t>(h.biHeight - 1 - row) * stride + x * 3;
  return {px[2], px[1], px[0]};
}

}  // namespace graph_test
