// The picture the test camera draws, defined here so that tests anywhere in the tree can check
// what a camera delivered. Colours are YUV (BT.601, limited range), which is what the camera's
// formats carry; no colour conversion stands between this description and the captured bytes
// (MJPEG adds its compression error).
//
//   rows [0, BandTop)        eight vertical 75% colour bars of equal width, left to right white,
//                            yellow, cyan, green, magenta, red, blue, black: bar i covers the
//                            columns [BarEdge(i), BarEdge(i + 1)).
//   rows [BandTop, height)   black, with a white square marker. The marker moves with the frame
//                            sequence (the V4L2 buffer sequence, MediaFrame::sequence): its left
//                            edge is MarkerRect(sequence, ...).left, kMarkerStep columns further
//                            each frame, wrapping at the right.
//
// All edges are even, so no 4:2:0 or 4:2:2 chroma sample straddles two colours.
//
// The camera's picture controls act on luma only:
//   Y' = clamp((Y - 128) * contrast / kContrastUnity + 128 + brightness, 0, 255)
// so the default brightness 0 and contrast kContrastUnity leave the picture as described.
//
// A camera told to warm up draws its first frames after STREAMON dark, as webcams do while their
// exposure settles: every colour becomes Darkened(colour), nearly black and without colour.
//
// Pattern::Scene draws instead what a webcam pointed at a desk sees, for figures that depend on
// how a picture compresses (colour bars make JPEG files of a few tens of kilobytes, a photograph
// at 1920x1080 a few hundred): a wall lit from the top left, a wooden desk with a sheet of printed
// paper and a keyboard, fine surface texture everywhere, sensor noise that differs in every frame,
// and a red ball that moves kBallStep columns further each frame, wrapping at the right. Its pixels
// are not described here; the controls and the warm-up darkening act on it as on the bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media_frame.h"

namespace dshow::test_pattern {

struct Yuv {
  std::uint8_t y, u, v;
  friend bool operator==(const Yuv&, const Yuv&) = default;
};

inline constexpr int kBarCount = 8;
inline constexpr Yuv kBars[kBarCount] = {
    {180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
    {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128},
};
inline constexpr Yuv kBandBlack = {16, 128, 128};
inline constexpr Yuv kMarkerWhite = {235, 128, 128};
inline constexpr int kMarkerStep = 8;
inline constexpr int kBallStep = 8;

enum class Pattern { Bars, Scene };

// The camera's picture controls: ranges and defaults as the test camera reports them.
inline constexpr int kBrightnessMin = -64, kBrightnessMax = 64, kBrightnessDefault = 0;
inline constexpr int kContrastMin = 0, kContrastMax = 64, kContrastDefault = 32;
inline constexpr int kContrastUnity = 32;

struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

int BarEdge(int bar, int width);
int BandTop(int height);
Rect MarkerRect(std::uint64_t sequence, int width, int height);

std::uint8_t AdjustLuma(std::uint8_t y, int brightness, int contrast);
Yuv Darkened(Yuv colour);
// The colour the camera draws at (x, y) of frame `sequence`, with its controls applied.
Yuv ExpectedColour(int x, int y, std::uint64_t sequence, int width, int height, int brightness = kBrightnessDefault,
                   int contrast = kContrastDefault);

// Reads the colour at (x, y) of a delivered frame in any of the camera formats (MJPEG is decoded);
// nullopt when the frame cannot be read there.
std::optional<Yuv> SampleFrame(const MediaFrame& frame, int x, int y);

// Removes the Huffman table (DHT) segments before the scan in place, as many webcams leave them
// out of their MJPEG frames; gives the new size.
std::size_t RemoveHuffmanTables(std::uint8_t* jpeg, std::size_t size);

// Draws frames of the pattern in a camera format into a caller's buffer. Keeps the picture with
// the current controls applied, so a frame costs a marker move and one pass to pack the format.
class Scene;

class Painter {
 public:
  Painter(int width, int height);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void SetControls(int brightness, int contrast);
  void SetSize(int width, int height);
  void SetDark(bool dark);  // see Darkened
  void SetPattern(Pattern pattern);
  // Writes one frame in `fourcc` (a V4L2 pixel format the test camera offers) with rows of
  // `stride` bytes; gives the bytes used, or 0 when `capacity` is too small.
  std::size_t Paint(std::uint64_t sequence, std::uint32_t fourcc, int stride, std::uint8_t* out, std::size_t capacity);

 private:
  void Redraw();
  void ComposeScene(std::uint64_t sequence);
  void MoveMarker(std::uint64_t sequence);
  void FillRect(const Rect& rect, Yuv colour);

  int width_ = 0, height_ = 0;
  int brightness_ = kBrightnessDefault, contrast_ = kContrastDefault;
  bool dark_ = false;
  Pattern pattern_ = Pattern::Bars;
  std::vector<std::uint8_t> y_, u_, v_;  // I420 picture with the marker of markerSequence_
  // The desk's static picture, made on the first frame at a size (the costly part) and kept
  // while only the controls change.
  std::unique_ptr<Scene> scene_;
  std::optional<std::uint64_t> markerSequence_;
  void* compressor_ = nullptr;  // TurboJPEG handle, made on first MJPEG frame
};

}  // namespace dshow::test_pattern
