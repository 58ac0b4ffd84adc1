/*
 * Draws the test camera's picture as I420 planes, packs them into the pixel format asked for, and
 * reads colours back out of delivered frames. Painter keeps its planes between frames: for the
 * bars a new sequence repaints the marker alone, while for the desk Scene rewrites all three
 * planes from a still, a noise table and a ball made beforehand. A change of size, pattern,
 * controls or darkness goes through Redraw, so the next Paint starts from a matching picture.
 * Painting and ExpectedColour share the same geometry and luma functions, which keeps the drawn
 * and the expected picture in step.
 */
#include "source/test_pattern.h"

#include <libyuv.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "jpeg_headers.h"

namespace dshow::test_pattern {
namespace {

constexpr int kJpegQuality = 85;

// Half the black band's height, rounded down to even: at height 480 the band has 120 rows and the
// side is 60; at 1080 it has 270 and the side is 134.
int MarkerSide(int height) { return std::max(2, ((height - BandTop(height)) / 2) & ~1); }

Yuv UnadjustedColour(int x, int y, std::uint64_t sequence, int width, int height) {
  if (y >= BandTop(height)) return MarkerRect(sequence, width, height).Contains(x, y) ? kMarkerWhite : kBandBlack;
  // The first right edge beyond x names the bar. The last edge equals the width, so the return
  // after the loop serves only an x outside the picture.
  for (int bar = 0; bar < kBarCount; ++bar)
    if (x < BarEdge(bar + 1, width)) return kBars[bar];
  return kBars[kBarCount - 1];
}

// Frees the decoder on every way out of SampleMjpeg, including its early returns.
struct TurboJpegHandle {
  tjhandle handle;
  explicit TurboJpegHandle(tjhandle h) : handle(h) {}
  ~TurboJpegHandle() {
    if (handle) tjDestroy(handle);
  }
};

std::optional<Yuv> SampleMjpeg(const MediaFrame& frame, int x, int y) {
  TurboJpegHandle decoder(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* jpeg = const_cast<unsigned char*>(frame.bytes.data());
  const auto size = static_cast<unsigned long>(frame.bytes.size());
  if (!decoder.handle ||
      tjDecompressHeader3(decoder.handle, jpeg, size, &width, &height, &subsampling, &colourspace) != 0)
    return std::nullopt;
  // SampleFrame checked x and y against the layout, but the planes below are sized from the JPEG's
  // own header, which may differ. A grey JPEG has no chroma planes to read.
  if (x >= width || y >= height || subsampling == TJSAMP_GRAY) return std::nullopt;
  std::vector<std::vector<unsigned char>> planes(3);
  unsigned char* pointers[3];
  int strides[3];
  for (int i = 0; i < 3; ++i) {
    strides[i] = tjPlaneWidth(i, width, subsampling);
    planes[i].resize(std::size_t(strides[i]) * tjPlaneHeight(i, height, subsampling));
    pointers[i] = planes[i].data();
  }
  if (tjDecompressToYUVPlanes(decoder.handle, jpeg, size, pointers, width, strides, height, 0) != 0)
    return std::nullopt;
  // Scaling by the plane's size serves every subsampling: at width 640, x = 101 reads chroma
  // column 50 when the plane is 320 wide and column 101 when it is 640 wide.
  const int chromaX = x * strides[1] / width, chromaY = y * tjPlaneHeight(1, height, subsampling) / height;
  return Yuv{planes[0][std::size_t(y) * strides[0] + x], planes[1][std::size_t(chromaY) * strides[1] + chromaX],
             planes[2][std::size_t(chromaY) * strides[2] + chromaX]};
}

// ---- the desk scene --------------------------------------------------------------------------------

// Integer hashing (multiply and xor-shift rounds) gives every pixel its texture on its own, with no
// random engine to carry along.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
// y is hashed before x is added, so that swapping the coordinates gives another sum and the
// texture does not mirror itself along the diagonal.
std::uint32_t Mix(int x, int y) { return Mix(std::uint32_t(x) * 0x9E3779B1U + Mix(std::uint32_t(y))); }

// Smooth noise in [0, 1): hashed values on the integer lattice, blended with a smoothstep.
float Smooth(float x, float y, std::uint32_t seed) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  // The smoothstep has zero slope at both ends, so neighbouring cells meet without a crease: a
  // fraction of 0.25 becomes 0.15625.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  // The seed shifts the lattice column: seeds 1 and 2 read the same lattice one column apart, not
  // two unrelated ones.
  auto at = [seed](int i, int j) { return float(Mix(i + int(seed), j) & 0xFFFF) / 65536.f; };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Smooth noise over a whole plane, 0 to 255, with lattice cells of cellX x cellY pixels. Worked
// out at a quarter of the size and scaled up, since it has no detail finer than that.
std::vector<std::uint8_t> SmoothPlane(int width, int height, float cellX, float cellY, std::uint32_t seed) {
  constexpr int kReduction = 4;
  const int smallWidth = std::max(2, width / kReduction), smallHeight = std::max(2, height / kReduction);
  std::vector<std::uint8_t> reduced(std::size_t(smallWidth) * smallHeight), plane(std::size_t(width) * height);
  // Lattice cells per reduced pixel, taken from the real ratio of the sizes because the minimum of
  // 2 can make it differ from 4. At width 1920 and cells of 200 pixels it is 4 / 200 = 0.02.
  const float stepX = float(width) / float(smallWidth) / cellX, stepY = float(height) / float(smallHeight) / cellY;
  for (int y = 0; y < smallHeight; ++y)
    for (int x = 0; x < smallWidth; ++x)
      reduced[std::size_t(y) * smallWidth + x] = std::uint8_t(Smooth(float(x) * stepX, float(y) * stepY, seed) * 255.f);
  libyuv::ScalePlane(reduced.data(), smallWidth, smallWidth, smallHeight, plane.data(), width, width, height,
                     libyuv::kFilterBilinear);
  return plane;
}

// Fixed grain of one pixel in [-amplitude, amplitude]: the surface texture a lens resolves.
int Grain(int x, int y, int amplitude) { return int(Mix(x, y) % unsigned(2 * amplitude + 1)) - amplitude; }

std::uint8_t ToByte(float value) { return std::uint8_t(std::clamp(int(std::lround(value)), 0, 255)); }

// Sensor noise: each frame adds to the luma a stretch of this table, a new stretch for every
// kNoiseChunk bytes, chosen by the frame's sequence. The table fits in the cache, and the adding
// is a saturating byte add (libyuv's ARGBAdd over the plane seen as 32-bit pixels), so a 1920x1080
// frame's noise costs well under a millisecond.
constexpr int kSensorNoise = 4;            // levels of luma either way
constexpr std::size_t kNoiseChunk = 4096;  // a multiple of 4, as ARGBAdd takes 4-byte pixels
constexpr std::size_t kNoiseSpan = 1 << 16;

// Where things are, in pixels of this size: the same photograph at any size.
struct DeskLayout {
  // The percentages place the paper at columns 153 to 806 and rows 561 to 1036 of a 1920x1080
  // picture. The minimums keep PaperLuma from dividing by zero in small pictures: at height 180
  // the glyph width of 1 is raised to 3 and the line height of 2 to 4.
  explicit DeskLayout(int width, int height)
      : scale(float(height) / 1080.f),
        deskTop(height * 2 / 5),
        paper{width * 8 / 100, height * 52 / 100, width * 42 / 100, height * 96 / 100},
        keyboard{width * 50 / 100, height * 56 / 100, width * 93 / 100, height * 82 / 100},
        glyphWidth(std::max(3, int(9 * scale))),
        lineHeight(std::max(4, int(14 * scale))),
        linePitch(std::max(6, int(24 * scale))),
        margin(std::max(2, int(40 * scale))) {}
  // Must stay declared before the glyph and line sizes, as members are initialised in the order of
  // declaration and those are worked out from it.
  float scale;
  int deskTop;
  Rect paper, keyboard;
  int glyphWidth, lineHeight, linePitch, margin;
  static constexpr int kKeyColumns = 15, kKeyRows = 5;
};

// A printed glyph: a 3x5 cell pattern from the hash, in a cell one column wider (the spacing).
bool InkAt(int column, int row, std::uint32_t glyph) { return column < 3 && ((glyph >> (row * 3 + column)) & 1); }

// The soft parts of the picture, each a smooth plane at full size.
struct SoftLight {
  // Each plane has its own seed so that their patterns do not coincide. The tint's cells are
  // counted in chroma samples, so 75 of them span 150 pixels.
  SoftLight(int width, int height, float scale)
      : wall(SmoothPlane(width, height, 200 * scale, 200 * scale, 1)),
        grainBend(SmoothPlane(width, height, 300 * scale, 40 * scale, 2)),
        woodTone(SmoothPlane(width, height, 90 * scale, 25 * scale, 3)),
        tint(SmoothPlane((width + 1) / 2, (height + 1) / 2, 75 * scale, 75 * scale, 4)) {}
  std::vector<std::uint8_t> wall, grainBend, woodTone, tint;  // tint at the chroma planes' size
};

// sin over one turn in 1024 steps: the wood's rings need one per pixel.
const std::array<float, 1024>& SineTable() {
  // Filled on the first call and kept; the language runs the initialiser once even if several
  // threads arrive together.
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::sin(float(i) * 6.2831853f / float(t.size()));
    return t;
  }();
  return table;
}

float WallLuma(int x, int y, std::uint8_t wall) { return 170.f + float(wall) * (12.f / 255.f) + float(Grain(x, y, 3)); }

float WoodLuma(int x, int y, float scale, std::uint8_t bend, std::uint8_t tone) {
  // Rings along the desk, bent by the smooth plane: phase in 1/1024 turns.
  const int phase = int(float(y) * (1024.f / (22.f * scale))) + int(bend) * 4;
  // The mask wraps the phase into the table, whose length must stay a power of two: phase 1030
  // reads entry 6. A ring is 22 * scale rows high, and the bend shifts it by up to 255 * 4 = 1020
  // steps, almost a whole ring.
  const float rings = SineTable()[std::size_t(phase) & 1023];
  return 104.f + 14.f * rings + float(tone) * (20.f / 255.f) + float(Grain(x, y, 5));
}

float PaperLuma(int x, int y, const DeskLayout& d) {
  const float sheet = 214.f + float(Grain(x, y, 2));
  const int left = d.paper.left + d.margin, top = d.paper.top + d.margin;
  if (x < left || x >= d.paper.right - d.margin || y < top || y >= d.paper.bottom - d.margin) return sheet;
  const int line = (y - top) / d.linePitch, rowInLine = (y - top) % d.linePitch;
  if (rowInLine >= d.lineHeight) return sheet;
  const int cell = (x - left) / d.glyphWidth;
  // Between 40 and 84 cells in steps of 4. The hash depends on the line alone, so all its pixels
  // agree on where it ends.
  const int lineLength = int(Mix(line, 7) % 12) * 4 + 40;  // cells; some lines end early
  const bool space = Mix(cell, line) % 6 == 0;
  if (cell >= lineLength || space) return sheet;
  // Maps the pixel to a grid of 4 columns by 5 rows, the fourth column being the blank one. With
  // glyphs 9 wide, pixel 5 falls in column 5 * 4 / 9 = 2 and pixel 7 in column 3, which InkAt
  // leaves empty.
  const int column = (x - left) % d.glyphWidth * 4 / d.glyphWidth, row = rowInLine * 5 / d.lineHeight;
  return InkAt(column, row, Mix(cell * 131 + line, 3)) ? 58.f + float(Grain(x, y, 6)) : sheet;
}

float KeyboardLuma(int x, int y, const DeskLayout& d) {
  const Rect& k = d.keyboard;
  const float body = 38.f + float(Grain(x, y, 2));
  const int pitchX = std::max(2, (k.right - k.left) / DeskLayout::kKeyColumns);
  const int pitchY = std::max(2, (k.bottom - k.top) / DeskLayout::kKeyRows);
  // At 1920x1080 the keyboard is 825x281 pixels, which gives keys a pitch of 55x56 and a gap of 5.
  // The one row left over begins a sixth row of keys, but lies within its gap and shows as body.
  const int inX = (x - k.left) % pitchX, inY = (y - k.top) % pitchY, gap = std::max(1, pitchX / 10);
  if (inX < gap || inY < gap) return body;
  // The two rows below the gap are brighter, as a lit upper edge of the key.
  float key = 64.f + (inY < gap + 2 ? 26.f : 0.f) + float(Grain(x, y, 3));
  const int labelX = (inX - gap) * 8 / pitchX, labelY = (inY - gap) * 10 / pitchY;  // a label in the top left
  if (labelX < 3 && labelY >= 2 && labelY < 7) {
    // Hashed from the key's column and row, not the pixel's, so that every pixel of a key reads
    // the same glyph.
    const std::uint32_t glyph = Mix((x - k.left) / pitchX, (y - k.top) / pitchY);
    if (InkAt(labelX, labelY - 2, glyph)) key = 150.f;
  }
  return key;
}

float SceneLuma(int x, int y, int width, int height, const DeskLayout& d, const SoftLight& soft) {
  const std::size_t at = std::size_t(y) * width + x;
  float luma;
  if (y < d.deskTop) luma = WallLuma(x, y, soft.wall[at]);
  else if (d.paper.Contains(x, y)) luma = PaperLuma(x, y, d);
  else if (d.keyboard.Contains(x, y)) luma = KeyboardLuma(x, y, d);
  else luma = WoodLuma(x, y, d.scale, soft.grainBend[at], soft.woodTone[at]);
  // Light from a window at the top left, falling off towards the far corner.
  const float dx = float(x) / float(width) - 0.2f, dy = float(y) / float(height) - 0.1f;
  // The factor is 1.08 at the brightest point, a fifth across and a tenth down, and falls with the
  // squared distance to about 0.43 in the bottom right corner.
  return luma * (1.08f - 0.45f * (dx * dx + dy * dy));
}

// Chroma of the chroma sample (x, y), which covers the pixels (2x, 2y) to (2x + 1, 2y + 1).
Yuv SceneChroma(int x, int y, const DeskLayout& d, std::uint8_t tint) {
  // From -0.5 to 0.5, so the wood's U varies from 102 to 110 and its V from 150 to 158. The luma
  // of 0 returned here is a filler; DrawStill takes only u and v.
  const float shift = float(tint) / 255.f - 0.5f;
  if (2 * y < d.deskTop) return {0, ToByte(124 + 4 * shift), ToByte(134 + 4 * shift)};
  if (d.paper.Contains(2 * x, 2 * y) || d.keyboard.Contains(2 * x, 2 * y)) return {0, 128, 128};
  return {0, ToByte(106 + 8 * shift), ToByte(154 + 8 * shift)};
}

}  // namespace

// The desk's picture at one size. Built once (a few tens of milliseconds at 1920x1080); a frame
// then costs the noise, two chroma plane copies and the ball.
class Scene {
 public:
  // Prepares what does not depend on the controls. SetLook has to follow before the first Compose,
  // since lookY_ is empty until then and no luma would be written.
  Scene(int width, int height)
      : width_(width), height_(height), chromaWidth_((width + 1) / 2), chromaHeight_((height + 1) / 2) {
    DrawStill();
    MakeNoise();
    MakeBall();
  }

  // Works from the untouched still each time, so repeated changes do not pile up. The 256-entry
  // table makes the controls and the darkening one lookup per pixel, and DrawBall uses it too.
  void SetLook(int brightness, int contrast, bool dark) {
    for (int level = 0; level < 256; ++level) {
      Yuv colour{AdjustLuma(std::uint8_t(level), brightness, contrast), 128, 128};
      if (dark) colour = Darkened(colour);
      luma_[std::size_t(level)] = colour.y;
    }
    dark_ = dark;
    // Lowered by the noise's amplitude, so that the noise (0 to twice that) adds around the level.
    lookY_.resize(stillY_.size());
    // A level below 4 stops at 0, as a byte cannot go lower.
    for (std::size_t i = 0; i < stillY_.size(); ++i)
      lookY_[i] = std::uint8_t(std::max(0, luma_[stillY_[i]] - kSensorNoise));
  }

  // Overwrites all of the luma and chroma, so nothing of the previous frame has to be erased. The
  // ball comes last because it blends with what lies under it. The planes must be tightly packed,
  // with chroma sizes rounded up.
  void Compose(std::uint64_t sequence, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) const {
    AddSensorNoise(sequence, y);
    const std::size_t chromaBytes = stillU_.size();
    if (dark_) {
      std::memset(u, 128, chromaBytes);
      std::memset(v, 128, chromaBytes);
    } else {
      std::memcpy(u, stillU_.data(), chromaBytes);
      std::memcpy(v, stillV_.data(), chromaBytes);
    }
    DrawBall(sequence, y, u, v);
  }

 private:
  // The layout and the soft planes are needed only while drawing and are released on return; the
  // still planes are what stays.
  void DrawStill() {
    const DeskLayout desk(width_, height_);
    const SoftLight soft(width_, height_, desk.scale);
    stillY_.resize(std::size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        stillY_[std::size_t(y) * width_ + x] = ToByte(SceneLuma(x, y, width_, height_, desk, soft));
    stillU_.resize(std::size_t(chromaWidth_) * chromaHeight_);
    stillV_.resize(stillU_.size());
    for (int y = 0; y < chromaHeight_; ++y)
      for (int x = 0; x < chromaWidth_; ++x) {
        const std::size_t at = std::size_t(y) * chromaWidth_ + x;
        const Yuv colour = SceneChroma(x, y, desk, soft.tint[at]);
        stillU_[at] = colour.u;
        stillV_[at] = colour.v;
      }
  }

  void MakeNoise() {
    // One chunk longer than the span of starting offsets, so that a full chunk read from the last
    // offset, 65535, still ends inside the table.
    noise_.resize(kNoiseSpan + kNoiseChunk);
    for (std::size_t i = 0; i < noise_.size(); ++i) {
      // The two halves of the hash give draws from 0 to 4, so the sum runs from 0 to 8 around 4,
      // the amount SetLook took off. A sum of 4 is about five times as likely as 0 or 8.
      const std::uint32_t bits = Mix(std::uint32_t(i) + 0x51ED270BU);
      // Two uniform draws summed: most of the noise near the middle, as a sensor's is.
      noise_[i] = std::uint8_t((bits & 0xFFFF) % (kSensorNoise + 1) + (bits >> 16) % (kSensorNoise + 1));
    }
  }

  // The ball's coverage and shading: lit from the top left, with a soft edge.
  void MakeBall() {
    // Seven percent of the height, made even: 75 becomes 74 at height 1080, for a ball 148 pixels
    // across.
    radius_ = std::max(4, (height_ * 7 / 100) & ~1);
    const int side = 2 * radius_;
    ballAlpha_.resize(std::size_t(side) * side);
    ballShade_.resize(ballAlpha_.size());
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        // Measured from pixel centres, which keeps the disc symmetrical: with radius 4 the offsets
        // run from -3.5 to 3.5.
        const float dx = float(x - radius_) + 0.5f, dy = float(y - radius_) + 0.5f;
        const float distance = std::sqrt(dx * dx + dy * dy);
        const float hx = dx + 0.35f * radius_, hy = dy + 0.35f * radius_;
        const float highlight = std::max(0.f, 1.f - std::sqrt(hx * hx + hy * hy) / (1.3f * radius_));
        // Opaque until 1.5 pixels from the rim, then fading to 0 at the rim: 0.75 pixels inside
        // gives an alpha of 128.
        ballAlpha_[std::size_t(y) * side + x] = ToByte(std::clamp((radius_ - distance) / 1.5f, 0.f, 1.f) * 255);
        // Shades run from 60 up to at most 190 and are luma levels before the controls; DrawBall
        // passes them through luma_.
        ballShade_[std::size_t(y) * side + x] = ToByte(60 + 130 * highlight);
      }
  }

  void AddSensorNoise(std::uint64_t sequence, std::uint8_t* y) const {
    const std::size_t total = lookY_.size(), whole = total & ~std::size_t(3);
    // Both halves of the sequence enter the hash. The same sequence gives the same noise, so a
    // frame can be drawn again identically.
    const std::uint32_t frame = Mix(std::uint32_t(sequence) ^ std::uint32_t(sequence >> 32));
    for (std::size_t start = 0, chunk = 0; start < whole; start += kNoiseChunk, ++chunk) {
      const std::size_t bytes = std::min(kNoiseChunk, whole - start);
      const std::uint8_t* noise = noise_.data() + Mix(frame + std::uint32_t(chunk)) % kNoiseSpan;
      // The chunk is passed as a single row, so the strides do not matter; 4096 bytes count as
      // 1024 pixels.
      libyuv::ARGBAdd(lookY_.data() + start, 0, noise, 0, y + start, 0, int(bytes / 4), 1);
    }
    // Adds the noise to the last one to three bytes, which do not fill a 32-bit pixel, with the
    // same saturation at 255.
    for (std::size_t i = whole; i < total; ++i) y[i] = std::uint8_t(std::min(255, lookY_[i] + noise_[i - whole]));
  }

  void DrawBall(std::uint64_t sequence, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) const {
    const int side = 2 * radius_;
    // A picture smaller than the ball goes without it; the offsets below would otherwise leave the
    // planes.
    if (side > width_ || side > height_) return;
    const int travel = std::max(1, width_ - side);
    // At 1920x1080 the ball has 1772 columns to travel: sequence 221 puts it at 1768, and 222
    // wraps to 1776 - 1772 = 4.
    const int left = int((sequence * kBallStep) % std::uint64_t(travel)) & ~1;
    const int top = std::min(height_ - side, (height_ * 2 / 5 + height_ / 50) & ~1);
    for (int row = 0; row < side; ++row) {
      std::uint8_t* out = y + std::size_t(top + row) * width_ + left;
      const std::uint8_t* alpha = &ballAlpha_[std::size_t(row) * side];
      const std::uint8_t* shade = &ballShade_[std::size_t(row) * side];
      for (int x = 0; x < side; ++x) out[x] = Blend(out[x], luma_[shade[x]], alpha[x]);
    }
    const Yuv red = dark_ ? Yuv{0, 128, 128} : Yuv{0, 96, 200};
    for (int row = 0; row < side / 2; ++row) {
      const std::size_t at = std::size_t(top / 2 + row) * chromaWidth_ + left / 2;
      for (int x = 0; x < side / 2; ++x) {
        // Each chroma sample takes the coverage of the top left pixel of its 2x2 block.
        const std::uint8_t alpha = ballAlpha_[std::size_t(2 * row) * side + 2 * x];
        u[at + x] = Blend(u[at + x], red.u, alpha);
        v[at + x] = Blend(v[at + x], red.v, alpha);
      }
    }
  }

  static std::uint8_t Blend(std::uint8_t under, std::uint8_t over, std::uint8_t alpha) {
    // Adding 127 rounds to the nearest level: 10 under 20 at alpha 200 is 4550 / 255 = 17.8 and
    // gives 18. Alpha 0 keeps the lower value exactly and 255 the upper.
    return std::uint8_t((under * (255 - alpha) + over * alpha + 127) / 255);
  }

  int width_, height_, chromaWidth_, chromaHeight_;
  std::vector<std::uint8_t> stillY_, stillU_, stillV_;  // the desk without noise, ball or controls
  std::vector<std::uint8_t> lookY_;                     // stillY_ with the controls, lowered for the noise
  std::array<std::uint8_t, 256> luma_{};                // the controls as a table
  bool dark_ = false;
  std::vector<std::uint8_t> noise_;
  int radius_ = 0;
  std::vector<std::uint8_t> ballAlpha_, ballShade_;
};

std::size_t RemoveHuffmanTables(std::uint8_t* jpeg, std::size_t size) {
  // The segments are gathered first, so that the bytes do not move while WalkHeaders is still
  // reading them.
  std::vector<std::pair<std::size_t, std::size_t>> tables;
  jpeg::WalkHeaders(std::span<const std::uint8_t>(jpeg, size),
                    [&](std::uint8_t marker, std::size_t start, std::size_t end) {
                      if (marker == jpeg::kHuffmanTable) tables.emplace_back(start, end);
                    });
  // From the last table back, so that the places of those before it stay as they were read.
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    const auto [start, end] = *table;
    // The ranges can overlap, hence memmove. With 1000 bytes and tables at [200, 400) and [500,
    // 600), the first move leaves 900 bytes and the second 700.
    std::memmove(jpeg + start, jpeg + end, size - end);
    size -= end - start;
  }
  return size;
}

// The last edge is the width itself, even if odd, so the bars reach the right border. At width
// 1000, bar 1 starts at 124, not 125.
int BarEdge(int bar, int width) { return bar >= kBarCount ? width : (bar * width / kBarCount) & ~1; }

int BandTop(int height) { return (height * 3 / 4) & ~1; }

// At 640x480 the side is 60 and the travel 580: sequence 72 gives left 576, and 73 wraps to 584 -
// 580 = 4. The top is 360 + (120 - 60) / 2 = 390, the middle of the band.
Rect MarkerRect(std::uint64_t sequence, int width, int height) {
  const int side = MarkerSide(height);
  const int travel = std::max(1, width - side);
  const int left = int((sequence * kMarkerStep) % std::uint64_t(travel)) & ~1;
  const int top = (BandTop(height) + (height - BandTop(height) - side) / 2) & ~1;
  return {left, top, left + side, top + side};
}

// The clamp comes after both controls, so an excess from contrast can be brought back by
// brightness. Luma 16 at contrast 16 and brightness 10 gives -56 + 128 + 10 = 82; contrast 0
// flattens everything to 128 + brightness.
std::uint8_t AdjustLuma(std::uint8_t y, int brightness, int contrast) {
  const int adjusted = (int(y) - 128) * contrast / kContrastUnity + 128 + brightness;
  return std::uint8_t(std::clamp(adjusted, 0, 255));
}

// Keeps an eighth of the distance above black: 235 becomes 16 + 219 / 8 = 43, and anything below
// 16 becomes 16.
Yuv Darkened(Yuv colour) {
  constexpr int kBlack = 16, kDimming = 8;
  return {std::uint8_t(kBlack + std::max(0, colour.y - kBlack) / kDimming), 128, 128};
}

// Holds for the bars and an undarkened frame. For a dark one, Darkened goes on top of this result,
// the order in which FillRect applies them.
Yuv ExpectedColour(int x, int y, std::uint64_t sequence, int width, int height, int brightness, int contrast) {
  Yuv colour = UnadjustedColour(x, y, sequence, width, height);
  colour.y = AdjustLuma(colour.y, brightness, contrast);
  return colour;
}

std::optional<Yuv> SampleFrame(const MediaFrame& frame, int x, int y) {
  const FrameLayout& layout = frame.layout;
  if (x < 0 || y < 0 || x >= layout.width || y >= layout.height) return std::nullopt;
  // Taken before any offsets are worked out, because compressed bytes have no rows or stride.
  if (layout.format == PixelFormat::MJPEG) return SampleMjpeg(frame, x, y);
  const std::size_t stride = std::size_t(layout.stride), lumaBytes = stride * layout.height;
  const std::size_t chromaRow = std::size_t(y / 2), chromaRows = std::size_t(layout.height + 1) / 2;
  const std::uint8_t* bytes = frame.bytes.data();
  // Each case checks the highest offset it reads, which covers the lower ones as well.
  auto fits = [&](std::size_t offset) { return offset < frame.bytes.size(); };
  switch (layout.format) {
    case PixelFormat::YUYV: {
      // Two pixels share four bytes, Y0 U Y1 V: x = 5 belongs to the group at byte 8 of its row,
      // with Y at 10, U at 9 and V at 11.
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
      // The U plane follows the luma with rows of half the stride, and V follows U, so a V offset
      // that fits means the others do.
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

// The stored size starts at 0x0, so SetSize sees a change, allocates the planes and draws the
// bars.
Painter::Painter(int width, int height) { SetSize(width, height); }

void Painter::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // A Scene is built for one size; the next Paint of the desk makes a new one.
  scene_.reset();
  y_.assign(std::size_t(width) * height, 0);
  // Rounded up so that an odd last column or row has a chroma sample: width 641 needs 321.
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

// Has to be defined where Scene is complete, as unique_ptr deletes it here.
Painter::~Painter() {
  if (compressor_) tjDestroy(static_cast<tjhandle>(compressor_));
}

void Painter::SetControls(int brightness, int contrast) {
  if (brightness == brightness_ && contrast == contrast_) return;
  brightness_ = brightness;
  contrast_ = contrast;
  Redraw();
}

void Painter::SetPattern(Pattern pattern) {
  if (pattern == pattern_) return;
  pattern_ = pattern;
  scene_.reset();
  markerSequence_.reset();
  Redraw();
}

// For the desk only the look is renewed, since each Compose rewrites the planes; before the first
// frame there is no Scene and ComposeScene applies the settings. For the bars the whole picture is
// refilled, with the marker last because the band would cover it.
void Painter::Redraw() {
  if (pattern_ == Pattern::Scene) {
    if (scene_) scene_->SetLook(brightness_, contrast_, dark_);
    return;
  }
  for (int bar = 0; bar < kBarCount; ++bar)
    FillRect({BarEdge(bar, width_), 0, BarEdge(bar + 1, width_), BandTop(height_)}, kBars[bar]);
  FillRect({0, BandTop(height_), width_, height_}, kBandBlack);
  if (markerSequence_) FillRect(MarkerRect(*markerSequence_, width_, height_), kMarkerWhite);
}

void Painter::ComposeScene(std::uint64_t sequence) {
  if (!scene_) {
    scene_ = std::make_unique<Scene>(width_, height_);
    scene_->SetLook(brightness_, contrast_, dark_);
  }
  scene_->Compose(sequence, y_.data(), u_.data(), v_.data());
}

// Painting the old place black must come before painting the new one white: the marker moves 8
// columns and is usually wider, so the two overlap and the reverse order would cut into it.
void Painter::MoveMarker(std::uint64_t sequence) {
  if (markerSequence_ == sequence) return;
  if (markerSequence_) FillRect(MarkerRect(*markerSequence_, width_, height_), kBandBlack);
  markerSequence_ = sequence;
  FillRect(MarkerRect(sequence, width_, height_), kMarkerWhite);
}

void Painter::FillRect(const Rect& rect, Yuv colour) {
  // The callers pass plain colours; controls and darkening are applied here, on every fill.
  colour.y = AdjustLuma(colour.y, brightness_, contrast_);
  if (dark_) colour = Darkened(colour);
  const std::uint8_t luma = colour.y;
  for (int row = rect.top; row < rect.bottom; ++row)
    std::memset(&y_[std::size_t(row) * width_ + rect.left], luma, std::size_t(rect.right - rect.left));
  const int chromaWidth = (width_ + 1) / 2;
  // Chroma bounds round outwards, so a rectangle ending at an odd width or height still covers the
  // last sample: right = 641 ends at 321.
  for (int row = rect.top / 2; row < (rect.bottom + 1) / 2; ++row) {
    const std::size_t start = std::size_t(row) * chromaWidth + rect.left / 2;
    const std::size_t count = std::size_t((rect.right + 1) / 2 - rect.left / 2);
    std::memset(&u_[start], colour.u, count);
    std::memset(&v_[start], colour.v, count);
  }
}

// Brings the kept picture to this sequence first, then packs it. A result of 0 also stands for an
// unlisted format or a failed JPEG compression.
std::size_t Painter::Paint(std::uint64_t sequence, std::uint32_t fourcc, int stride, std::uint8_t* out,
                           std::size_t capacity) {
  if (pattern_ == Pattern::Scene) ComposeScene(sequence);
  else MoveMarker(sequence);
  const int chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
  const std::size_t lumaBytes = std::size_t(stride) * height_;
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      // The stride counts bytes, two per pixel here, so stride times height is the whole packed
      // frame and not just its luma.
      if (capacity < lumaBytes) return 0;
      libyuv::I420ToYUY2(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride, width_,
                         height_);
      return lumaBytes;
    case V4L2_PIX_FMT_NV12: {
      // The interleaved chroma rows are as long as the luma rows but half as many: 640x480 takes
      // 307200 + 153600 = 460800 bytes.
      const std::size_t bytes = lumaBytes + std::size_t(stride) * chromaHeight;
      if (capacity < bytes) return 0;
      libyuv::I420ToNV12(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride,
                         out + lumaBytes, stride, width_, height_);
      return bytes;
    }
    case V4L2_PIX_FMT_YUV420: {
      const std::size_t chromaPlane = std::size_t(stride / 2) * chromaHeight;
      if (capacity < lumaBytes + 2 * chromaPlane) return 0;
      libyuv::I420Copy(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride, out + lumaBytes,
                       stride / 2, out + lumaBytes + chromaPlane, stride / 2, width_, height_);
      return lumaBytes + 2 * chromaPlane;
    }
    case V4L2_PIX_FMT_GREY:
      if (capacity < lumaBytes) return 0;
      libyuv::CopyPlane(y_.data(), width_, out, stride, width_, height_);
      return lumaBytes;
    case V4L2_PIX_FMT_RGB24:
      if (capacity < lumaBytes) return 0;
      // libyuv names formats by word order: its RAW has the bytes R, G, B in memory, as V4L2's
      // RGB24 does, while its own RGB24 has them reversed.
      libyuv::I420ToRAW(y_.data(), width_, u_.data(), chromaWidth, v_.data(), chromaWidth, out, stride, width_,
                        height_);
      return lumaBytes;
    case V4L2_PIX_FMT_MJPEG: {
      if (!compressor_) compressor_ = tjInitCompress();
      // TJFLAG_NOREALLOC forbids TurboJPEG to replace the caller's buffer, so the worst-case size
      // must fit, even though the finished JPEG is usually far smaller.
      if (!compressor_ || capacity < tjBufSize(width_, height_, TJSAMP_420)) return 0;
      const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
      const int strides[3] = {width_, chromaWidth, chromaWidth};
      unsigned char* jpeg = out;
      // Goes in as the room available and comes back as the length of the JPEG.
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
