// What a PipeWire node offers, in the terms the camera asks in. Each EnumFormat param of the
// node becomes one mode per format of the format table it names, with the sizes and frame
// intervals (the inverse of the node's rates) it offers at that format, so that the PipeWire
// camera answers ENUM_FMT, ENUM_FRAMESIZES and ENUM_FRAMEINTERVALS as a V4L2 driver does. A param
// that names a DMA-BUF modifier is left out: only memory the client maps itself can be read.
// Each PropInfo param of an integer property that is a picture control becomes that control.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <linux/videodev2.h>

struct spa_pod;

namespace dshow {

struct PipeWireMode {
  std::uint32_t fourcc = 0;  // V4L2_PIX_FMT_*, from the format table
  // Either a list of sizes or one range; the first listed (or the range's default) is the node's own.
  std::vector<v4l2_frmsize_discrete> sizes;
  std::optional<v4l2_frmsize_stepwise> sizeRange;
  v4l2_frmsize_discrete defaultSize{};
  // Either a list of intervals or one range; none when the node's rate is variable (0/1).
  std::vector<v4l2_fract> intervals;
  std::optional<v4l2_frmival_stepwise> intervalRange;
  v4l2_fract defaultInterval{};  // 0/0 when the node does not say

  bool Offers(std::uint32_t width, std::uint32_t height) const;
};

// The modes of one EnumFormat param; none for a param of another media type, of formats the
// table does not know, or that only DMA-BUF carries.
std::vector<PipeWireMode> ReadEnumFormat(const spa_pod* param);

// The node's formats in the order first offered, each once.
std::vector<std::uint32_t> OfferedFourccs(const std::vector<PipeWireMode>& modes);
// ENUM_FRAMESIZES's answers for `fourcc`: every listed size once, or the one range.
std::vector<v4l2_frmsizeenum> FrameSizesOf(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc);
// ENUM_FRAMEINTERVALS's answers for `fourcc` at a size: the intervals of the first mode that
// offers that size, or its one range.
std::vector<v4l2_frmivalenum> FrameIntervalsOf(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc,
                                               std::uint32_t width, std::uint32_t height);
// The mode that offers `fourcc` at the size, if any.
const PipeWireMode* FindMode(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc, std::uint32_t width,
                             std::uint32_t height);

// A picture control from the node's PropInfo: its V4L2 id, the node's property id and range.
// The V4L2 SPA plugin's controls are integers and keep their range. libcamera's Brightness
// (-1 to 1) and Contrast (0 to 32, 1 unchanged) are floating-point; the camera's controls, and
// the window's sliders, take integers, so such a property is offered in hundredths: -100 to 100,
// 0 to 3200 with the default 100.
struct PipeWireControl {
  std::uint32_t id = 0;     // V4L2_CID_*
  std::uint32_t spaId = 0;  // SPA_PROP_*
  std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  bool floating = false;  // a Float property, its values in hundredths here
};
std::optional<PipeWireControl> ReadPropInfo(const spa_pod* param);
// A Float property's value in hundredths, and back.
std::int32_t HundredthsOf(float value);
float ValueOfHundredths(std::int32_t hundredths);
// The values a Props param sets (Float ones in hundredths), by property id.
std::vector<std::pair<std::uint32_t, std::int32_t>> ReadProps(const spa_pod* param);

}  // namespace dshow
