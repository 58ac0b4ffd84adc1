// Picture sizes and the rule both cameras choose them by: the offered size nearest to the one
// wanted, and in a stepwise range the step nearest to it.
#pragma once

#include <algorithm>
#include <cstdint>

#include <linux/videodev2.h>

namespace dshow {

struct FrameSize {
  std::uint32_t width, height;
};

inline std::uint64_t Distance(FrameSize a, FrameSize b) {
  const auto apart = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t(x > y ? x - y : y - x); };
  return apart(a.width, b.width) + apart(a.height, b.height);
}

// The value of a stepwise range nearest to `wanted`.
inline std::uint32_t NearestStep(std::uint32_t wanted, std::uint32_t minimum, std::uint32_t maximum,
                                 std::uint32_t step) {
  const std::uint32_t clamped = std::clamp(wanted, minimum, std::max(minimum, maximum));
  if (step <= 1) return clamped;
  const std::uint32_t below = minimum + (clamped - minimum) / step * step;
  const std::uint32_t above = below + step;
  return above <= maximum && above - clamped < clamped - below ? above : below;
}

inline FrameSize NearestInRange(const v4l2_frmsize_stepwise& range, FrameSize wanted) {
  return {NearestStep(wanted.width, range.min_width, range.max_width, range.step_width),
          NearestStep(wanted.height, range.min_height, range.max_height, range.step_height)};
}

}  // namespace dshow
