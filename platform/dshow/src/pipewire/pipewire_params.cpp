/*
 * Translates the SPA pods a node publishes into the V4L2 structures the camera asks for.
 * ReadEnumFormat turns one EnumFormat param into modes, one per known pixel format, and the
 * functions after it answer format, size and interval queries from a list of such modes.
 * ReadPropInfo and ReadProps do the same for picture controls, carrying float values as integer
 * hundredths. The parsing helpers only point into the pod, while the results are copies that do
 * not depend on it.
 */
#include "pipewire/pipewire_params.h"

#include <spa/param/format.h>
#include <spa/param/props.h>
#include <spa/param/video/raw.h>
#include <spa/pod/iter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "source/pixel_formats.h"

namespace dshow {
namespace {

// The values of one property: a plain value, or a choice's list (for an enum the default comes
// first, then the alternatives; for a range default, minimum, maximum; for steps also the step).
struct Values {
  // Points into the pod that was parsed, so a Values must not outlive it.
  const spa_pod* first = nullptr;
  std::uint32_t count = 0;
  std::uint32_t choice = SPA_CHOICE_None;
  std::uint32_t type = SPA_TYPE_None;

  // The index is not checked, so callers compare it with count first. Values lie first->size bytes
  // apart: with 8-byte rectangles, index 2 starts at byte 16. The copy is limited to the smaller
  // size, so a shorter value leaves the rest of T zero and a longer one cannot overrun it.
  template <class T>
  T At(std::uint32_t index) const {
    T value{};
    std::memcpy(&value, static_cast<const std::uint8_t*>(SPA_POD_BODY(first)) + std::size_t(index) * first->size,
                std::min<std::size_t>(sizeof value, first->size));
    return value;
  }
  // The alternatives of an enum (its default excluded, unless it is all there is).
  template <class T>
  std::vector<T> Listed() const {
    // A count of 3 holds the default and two alternatives, giving the last two; a plain value has
    // a count of 1 and gives itself.
    std::vector<T> listed;
    for (std::uint32_t i = count > 1 ? 1 : 0; i < count; ++i) listed.push_back(At<T>(i));
    return listed;
  }
};

// A plain pod comes back as its own single value with no choice, so callers treat both kinds
// alike.
Values ValuesOf(const spa_pod* pod) {
  Values values;
  values.first = spa_pod_get_values(pod, &values.count, &values.choice);
  values.type = values.first->type;
  return values;
}

// A param's properties gathered before any is interpreted, since they may come in any order. An
// unset optional means the param did not name that property.
struct ParsedParam {
  std::uint32_t mediaType = 0, mediaSubtype = 0;
  std::optional<Values> formats, size, rate;
  bool dmabuf = false;
};

ParsedParam Parse(const spa_pod* param) {
  ParsedParam parsed;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  const spa_pod_prop* prop;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    const Values values = ValuesOf(&prop->value);
    // A choice may be empty, and then even index 0 would read past its body.
    if (values.count == 0) continue;
    switch (prop->key) {
      case SPA_FORMAT_mediaType: parsed.mediaType = values.At<std::uint32_t>(0); break;
      case SPA_FORMAT_mediaSubtype: parsed.mediaSubtype = values.At<std::uint32_t>(0); break;
      case SPA_FORMAT_VIDEO_format: parsed.formats = values; break;
      case SPA_FORMAT_VIDEO_size: parsed.size = values; break;
      case SPA_FORMAT_VIDEO_framerate: parsed.rate = values; break;
      // Only the presence of a modifier counts, not its value: it marks a format offered as
      // DMA-BUF, which ReadEnumFormat drops.
      case SPA_FORMAT_VIDEO_modifier: parsed.dmabuf = true; break;
      default: break;
    }
  }
  return parsed;
}

v4l2_frmsize_discrete ToSize(const spa_rectangle& size) { return {size.width, size.height}; }

// A rate of n/d frames per second is an interval of d/n seconds; 0/x is no rate at all.
v4l2_fract ToInterval(const spa_fraction& rate) {
  // 30000/1001 frames per second becomes 1001/30000 of a second. Callers test the denominator for
  // 0 to spot a missing rate.
  if (rate.num == 0 || rate.denom == 0) return {0, 0};
  return {rate.denom, rate.num};
}

// Fills either sizeRange or sizes, never both; a value that is not a rectangle leaves both empty,
// and ReadEnumFormat then rejects the param.
void ReadSizes(const Values& size, PipeWireMode& mode) {
  if (size.type != SPA_TYPE_Rectangle) return;
  mode.defaultSize = ToSize(size.At<spa_rectangle>(0));
  if ((size.choice == SPA_CHOICE_Range || size.choice == SPA_CHOICE_Step) && size.count >= 3) {
    const spa_rectangle minimum = size.At<spa_rectangle>(1), maximum = size.At<spa_rectangle>(2);
    const spa_rectangle step =
        size.choice == SPA_CHOICE_Step && size.count >= 4 ? size.At<spa_rectangle>(3) : spa_rectangle{1, 1};
    // A step of 0 is raised to 1, which FrameSizesOf reports as continuous.
    mode.sizeRange = v4l2_frmsize_stepwise{minimum.width,  maximum.width,  std::max(1u, step.width),
                                           minimum.height, maximum.height, std::max(1u, step.height)};
    return;
  }
  for (const spa_rectangle& listed : size.Listed<spa_rectangle>()) mode.sizes.push_back(ToSize(listed));
}

// Rates turn into intervals, so the ends swap: a range of 5/1 to 30/1 gives 1/30 as the shortest
// and 1/5 as the longest. The default is kept apart from the list or range.
void ReadRates(const Values& rate, PipeWireMode& mode) {
  if (rate.type != SPA_TYPE_Fraction) return;
  mode.defaultInterval = ToInterval(rate.At<spa_fraction>(0));
  if (rate.choice == SPA_CHOICE_Range && rate.count >= 3) {
    // The fastest rate is the shortest interval.
    const v4l2_fract shortest = ToInterval(rate.At<spa_fraction>(2)), longest = ToInterval(rate.At<spa_fraction>(1));
    // Without a usable maximum rate there is no shortest interval, so the mode keeps only its
    // default.
    if (shortest.denominator == 0) return;
    // A range down to 0/1 frames per second has no longest interval: one second stands for it.
    mode.intervalRange = v4l2_frmival_stepwise{shortest, longest.denominator ? longest : v4l2_fract{1, 1}, {1, 1}};
    return;
  }
  for (const spa_fraction& listed : rate.Listed<spa_fraction>())
    if (const v4l2_fract interval = ToInterval(listed); interval.denominator) mode.intervals.push_back(interval);
}

// The node's picture properties and the controls they stand for.
struct ControlProperty {
  std::uint32_t spaId;
  std::uint32_t id;
};
// The table decides which properties become controls: ReadPropInfo and ReadProps both skip
// whatever it does not hold.
constexpr ControlProperty kControlProperties[] = {
    {SPA_PROP_brightness, V4L2_CID_BRIGHTNESS},
    {SPA_PROP_contrast, V4L2_CID_CONTRAST},
};

std::optional<std::uint32_t> ControlOf(std::uint32_t spaId) {
  for (const auto& entry : kControlProperties)
    if (entry.spaId == spaId) return entry.id;
  return std::nullopt;
}

bool SameSize(const v4l2_frmsize_discrete& a, const v4l2_frmsize_discrete& b) {
  return a.width == b.width && a.height == b.height;
}

// Steps count from the minimum: with minimum 160 and step 16, 176 fits and 170 does not. The test
// against the minimum comes first, so the unsigned subtraction cannot wrap.
bool InRange(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t step) {
  return value >= minimum && value <= maximum && (step <= 1 || (value - minimum) % step == 0);
}

}  // namespace

// A range decides alone when there is one; otherwise the size must equal a listed one.
bool PipeWireMode::Offers(std::uint32_t width, std::uint32_t height) const {
  if (sizeRange)
    return InRange(width, sizeRange->min_width, sizeRange->max_width, sizeRange->step_width) &&
           InRange(height, sizeRange->min_height, sizeRange->max_height, sizeRange->step_height);
  return std::any_of(sizes.begin(), sizes.end(), [&](const v4l2_frmsize_discrete& size) {
    return SameSize(size, {width, height});
  });
}

// One param may list several formats that share sizes and rates, so these are read once into
// `shape` and copied for each format. A null or non-object pod, other media, or a param without
// usable sizes gives no modes.
std::vector<PipeWireMode> ReadEnumFormat(const spa_pod* param) {
  if (!param || !spa_pod_is_object(param)) return {};
  const ParsedParam parsed = Parse(param);
  if (parsed.mediaType != SPA_MEDIA_TYPE_video || parsed.dmabuf || !parsed.size) return {};
  PipeWireMode shape;
  ReadSizes(*parsed.size, shape);
  if (parsed.rate) ReadRates(*parsed.rate, shape);
  if (shape.sizes.empty() && !shape.sizeRange) return {};

  std::vector<std::uint32_t> spaFormats{0};  // compressed video names no format
  if (parsed.formats && parsed.formats->type == SPA_TYPE_Id) spaFormats = parsed.formats->Listed<std::uint32_t>();
  std::vector<PipeWireMode> modes;
  for (std::uint32_t spaFormat : spaFormats) {
    const std::optional<PixelFormatInfo> info = FindPixelFormatBySpa(parsed.mediaSubtype, spaFormat);
    // A format the table does not know is skipped, and the others in the same param still count.
    if (!info) continue;
    PipeWireMode& mode = modes.emplace_back(shape);
    mode.fourcc = info->fourcc;
  }
  return modes;
}

// Keeps the order of first appearance and drops repeats, because several params may offer the same
// format.
std::vector<std::uint32_t> OfferedFourccs(const std::vector<PipeWireMode>& modes) {
  std::vector<std::uint32_t> fourccs;
  for (const PipeWireMode& mode : modes)
    if (std::find(fourccs.begin(), fourccs.end(), mode.fourcc) == fourccs.end()) fourccs.push_back(mode.fourcc);
  return fourccs;
}

// Merges the sizes of all modes with this format. The first range found replaces any discrete
// sizes gathered before it, and its index stays 0.
std::vector<v4l2_frmsizeenum> FrameSizesOf(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc) {
  std::vector<v4l2_frmsizeenum> answers;
  for (const PipeWireMode& mode : modes) {
    if (mode.fourcc != fourcc) continue;
    if (mode.sizeRange) {
      v4l2_frmsizeenum range{};
      range.pixel_format = fourcc;
      const bool continuous = mode.sizeRange->step_width == 1 && mode.sizeRange->step_height == 1;
      range.type = continuous ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
      range.stepwise = *mode.sizeRange;
      return {range};  // a range is the only entry
    }
    for (const v4l2_frmsize_discrete& size : mode.sizes) {
      // Only discrete entries ever get into `answers`, so reading that member of the union is
      // right here.
      const bool known = std::any_of(answers.begin(), answers.end(),
                                     [&](const v4l2_frmsizeenum& answer) { return SameSize(answer.discrete, size); });
      if (known) continue;
      v4l2_frmsizeenum answer{};
      // Numbered by what has been kept, so skipped duplicates leave no gaps in the indices.
      answer.index = std::uint32_t(answers.size());
      answer.pixel_format = fourcc;
      answer.type = V4L2_FRMSIZE_TYPE_DISCRETE;
      answer.discrete = size;
      answers.push_back(answer);
    }
  }
  return answers;
}

// The first match wins. The pointer leads into `modes` and holds only while that vector is
// unchanged.
const PipeWireMode* FindMode(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc, std::uint32_t width,
                             std::uint32_t height) {
  for (const PipeWireMode& mode : modes)
    if (mode.fourcc == fourcc && mode.Offers(width, height)) return &mode;
  return nullptr;
}

// Takes the rates of the first mode that offers this size, without merging later ones. The answer
// is empty when no mode fits or the mode has neither a range nor listed intervals.
std::vector<v4l2_frmivalenum> FrameIntervalsOf(const std::vector<PipeWireMode>& modes, std::uint32_t fourcc,
                                               std::uint32_t width, std::uint32_t height) {
  const PipeWireMode* mode = FindMode(modes, fourcc, width, height);
  if (!mode) return {};
  v4l2_frmivalenum answer{};
  answer.pixel_format = fourcc;
  answer.width = width;
  answer.height = height;
  if (mode->intervalRange) {
    answer.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
    answer.stepwise = *mode->intervalRange;
    return {answer};
  }
  std::vector<v4l2_frmivalenum> answers;
  for (const v4l2_fract& interval : mode->intervals) {
    answer.index = std::uint32_t(answers.size());
    answer.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    answer.discrete = interval;
    answers.push_back(answer);
  }
  return answers;
}

// Describes one control from a PropInfo param, or gives nullopt when the property is not in the
// table or is neither an integer nor a float.
std::optional<PipeWireControl> ReadPropInfo(const spa_pod* param) {
  if (!param || !spa_pod_is_object(param)) return std::nullopt;
  std::optional<std::uint32_t> spaId;
  std::optional<Values> type;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  const spa_pod_prop* prop;
  // The id and the type may come in either order, so both are collected before either is judged.
  SPA_POD_OBJECT_FOREACH(object, prop) {
    const Values values = ValuesOf(&prop->value);
    if (values.count == 0) continue;
    if (prop->key == SPA_PROP_INFO_id && values.type == SPA_TYPE_Id) spaId = values.At<std::uint32_t>(0);
    if (prop->key == SPA_PROP_INFO_type) type = values;
  }
  if (!spaId || !type || (type->type != SPA_TYPE_Int && type->type != SPA_TYPE_Float)) return std::nullopt;
  const std::optional<std::uint32_t> id = ControlOf(*spaId);
  if (!id) return std::nullopt;
  PipeWireControl control;
  control.id = *id;
  control.spaId = *spaId;
  control.floating = type->type == SPA_TYPE_Float;
  // Float limits go to hundredths: a default of 0.0 within -1.0 to 1.0 becomes 0 within -100 to
  // 100. Integers pass unchanged.
  const auto at = [&](std::uint32_t index) {
    return control.floating ? HundredthsOf(type->At<float>(index)) : type->At<std::int32_t>(index);
  };
  control.defaultValue = at(0);
  const bool ranged = (type->choice == SPA_CHOICE_Range || type->choice == SPA_CHOICE_Step) && type->count >= 3;
  // Without a range the minimum and maximum both equal the default, so the control has a single
  // value.
  control.minimum = ranged ? at(1) : control.defaultValue;
  control.maximum = ranged ? at(2) : control.defaultValue;
  // A float step below 0.005 rounds to 0, and the lower bound of 1 keeps it a usable step.
  if (type->choice == SPA_CHOICE_Step && type->count >= 4) control.step = std::max(1, at(3));
  return control;
}

// Rounds instead of cutting off, because 0.29f times 100 falls just short of 29. The clamp comes
// before the cast, since converting a double beyond the integer's range is undefined.
std::int32_t HundredthsOf(float value) {
  constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
  return std::int32_t(std::clamp(std::round(double(value) * 100), -kLimit, kLimit));
}

// The way back to the node's scale: 50 gives 0.5.
float ValueOfHundredths(std::int32_t hundredths) { return float(double(hundredths) / 100); }

// Pairs each known property's SPA id, not its V4L2 id, with its current value, floats in
// hundredths as in ReadPropInfo. Properties the param does not mention are absent from the result,
// not zero.
std::vector<std::pair<std::uint32_t, std::int32_t>> ReadProps(const spa_pod* param) {
  std::vector<std::pair<std::uint32_t, std::int32_t>> set;
  if (!param || !spa_pod_is_object(param)) return set;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  const spa_pod_prop* prop;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    const Values values = ValuesOf(&prop->value);
    if (values.count == 0 || !ControlOf(prop->key)) continue;
    // The value's own type picks the scale here; values of other types are left out.
    if (values.type == SPA_TYPE_Int) set.emplace_back(prop->key, values.At<std::int32_t>(0));
    if (values.type == SPA_TYPE_Float) set.emplace_back(prop->key, HundredthsOf(values.At<float>(0)));
  }
  return set;
}

}  // namespace dshow
