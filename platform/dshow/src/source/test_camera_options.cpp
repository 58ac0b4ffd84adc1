/*
 * Turns one line of text into a list of simulated camera configurations. ReadTestCameras cuts the
 * text at ';' into cameras, each camera at its first ':' into a name and options, and the options
 * at ','. ApplyOptions then makes two passes over the options, the second of which looks up each
 * key in kOptions and lets that entry's function parse the value. The small parsers above the
 * table share one convention: they report failure through an empty optional or false, and the
 * caller drops the option without an error message.
 */
#include "source/test_camera_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

#include "source/pixel_formats.h"
#include "source/test_camera_profiles.h"

namespace dshow {
namespace {

// The meaning texts of "size" and "fps" in kOptions spell these limits out in words, so a change
// here has to be made there too.
constexpr int kSmallestSide = 16, kLargestSide = 4096, kFastestFps = 120;

// Strips blanks and tabs only; text made of nothing else becomes an empty view. The result points
// into the caller's characters, which must outlive it.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A character to keep exists at this point, so the backward search cannot fail. For " ab " first
  // is 1 and the last is 2, which gives length 2.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Keeps empty parts and returns at least one part, even for empty text: "a;;b" at ';' gives "a",
// "" and "b". Callers rely on this to count parts and have to deal with empty ones themselves. The
// parts are views into `text`, not copies.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Accepts a whole decimal number within both limits, inclusive. from_chars skips no blanks and
// takes no leading '+', so "+30" and " 30" are refused.
std::optional<int> ParseNumber(std::string_view text, int minimum, int maximum) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The check on `end` refuses trailing characters: "30fps" parses as 30 but stops at the 'f'.
  // Empty text and numbers too large for int come back as an error code.
  if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// Maps each '+'-joined name through `table`; nullopt when any name is unknown.
template <class Value, std::size_t N>
std::optional<std::vector<Value>> ParseNames(std::string_view text, const std::pair<const char*, Value> (&table)[N]) {
  std::vector<Value> values;
  for (std::string_view name : Split(text, '+')) {
    // The match is exact and the parts are not trimmed, so in "brightness + contrast" both names
    // fail because of the blanks around the '+'. An empty name fails as well.
    const auto found =
        std::find_if(std::begin(table), std::end(table), [&](const auto& entry) { return name == entry.first; });
    if (found == std::end(table)) return std::nullopt;
    values.push_back(found->second);
  }
  return values;
}

// Each '+'-joined name through the pixel-format table; nullopt when any name is unknown.
std::optional<std::vector<std::uint32_t>> ParseFormats(std::string_view text) {
  std::vector<std::uint32_t> formats;
  for (std::string_view name : Split(text, '+')) {
    const auto info = FindPixelFormatByName(name);
    if (!info) return std::nullopt;
    formats.push_back(info->fourcc);
  }
  return formats;
}

// Shared by the options "controls", "step0" and "baddefault" through ParseControls, so a name
// added here becomes valid in all three.
const std::pair<const char*, std::uint32_t> kControlNames[] = {
    {"brightness", V4L2_CID_BRIGHTNESS},
    {"contrast", V4L2_CID_CONTRAST},
};

bool ParseControls(std::string_view value, std::vector<std::uint32_t>& controls) {
  // "no" counts only as the whole value: it empties the list and succeeds through the comma
  // operator. In "no+contrast" it is looked up as a control name and the value is refused.
  if (value == "no") return controls.clear(), true;
  auto parsed = ParseNames(value, kControlNames);
  if (parsed) controls = std::move(*parsed);
  return parsed.has_value();
}

bool ParseFlag(std::string_view value, bool& flag) {
  if (value != "1" && value != "0") return false;
  flag = value == "1";
  return true;
}

// Zero is accepted. The lower limit of 0 makes the cast to unsigned lossless, and 1 << 30 still
// fits in an int.
bool ParseCount(std::string_view value, unsigned& count) {
  auto number = ParseNumber(value, 0, 1 << 30);
  if (number) count = unsigned(*number);
  return number.has_value();
}

// Keeps "not given" apart from zero: "vanish=0" stores a 0, while without the option the optional
// stays as it was. On failure `count` is not touched.
bool ParseOptionalCount(std::string_view value, std::optional<unsigned>& count) {
  unsigned parsed = 0;
  if (!ParseCount(value, parsed)) return false;
  count = parsed;
  return true;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// TestCameraOption. Each one returns false for a bad value, and ApplyOption discards the changes
// in that case.
const TestCameraOption kOptions[] = {
    {"size", "picture size, even numbers from 16 to 4096",
     [](std::string_view value, TestCameraConfig& c) {
       const auto parts = Split(value, 'x');
       // Exactly one 'x' is required: "640" gives one part and "640x480x2" three, and both are
       // refused.
       if (parts.size() != 2) return false;
       const auto width = ParseNumber(parts[0], kSmallestSide, kLargestSide);
       const auto height = ParseNumber(parts[1], kSmallestSide, kLargestSide);
       // Both sides are checked before either is stored, so 640x481 changes neither width nor
       // height.
       if (!width || !height || *width % 2 || *height % 2) return false;
       c.width = *width;
       c.height = *height;
       return true;
     }},
    {"fps", "frames per second, 1 to 120",
     [](std::string_view value, TestCameraConfig& c) {
       const auto fps = ParseNumber(value, 1, kFastestFps);
       if (fps) c.fps = *fps;
       return fps.has_value();
     }},
    {"format", "formats offered, in this order, the first current",
     [](std::string_view value, TestCameraConfig& c) {
       // Replaces the whole list instead of adding to it. The order given is kept, and a name
       // given twice stays in twice.
       auto formats = ParseFormats(value);
       if (formats) c.formats = std::move(*formats);
       return formats.has_value();
     }},
    {"controls", "picture controls: no, brightness, contrast or brightness+contrast",
     [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.controls); }},
    {"pattern", "what it films: bars or scene",
     [](std::string_view value, TestCameraConfig& c) {
       if (value == "bars") c.pattern = test_pattern::Pattern::Bars;
       else if (value == "scene") c.pattern = test_pattern::Pattern::Scene;
       else return false;
       return true;
     }},
    {"busy", "another program holds the camera: EBUSY at S_FMT (1, format) or at REQBUFS (buffers)",
     [](std::string_view value, TestCameraConfig& c) {
       if (value == "1" || value == "format") c.busy = TestCameraConfig::Busy::AtSetFormat;
       else if (value == "buffers") c.busy = TestCameraConfig::Busy::AtRequestBuffers;
       else if (value == "0") c.busy = TestCameraConfig::Busy::No;
       else return false;
       return true;
     }},
    {"bandwidth", "ENOSPC at stream start: not enough USB bandwidth",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.noBandwidth); }},
    {"vanish", "unplugged after N frames (0: gone before it is opened)",
     [](std::string_view value, TestCameraConfig& c) { return ParseOptionalCount(value, c.vanishAfterFrames); }},
    {"stall", "sends nothing after N frames of each stream",
     [](std::string_view value, TestCameraConfig& c) { return ParseOptionalCount(value, c.stallAfterFrames); }},
    {"step0", "the controls C (as for controls) report step 0",
     [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.zeroStepControls); }},
    {"baddefault", "the controls C report a default above their maximum",
     [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.defaultOutsideRangeControls); }},
    {"parm00", "the frame interval reads 0/0",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.frameIntervalUnknown); }},
    {"parmignored", "setting the frame interval succeeds without changing it",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.frameIntervalFixed); }},
    {"errorframes", "every Nth frame is flagged as broken (V4L2_BUF_FLAG_ERROR)",
     [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.errorFrameEvery); }},
    {"shortframes", "every Nth frame is cut short",
     [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.shortFrameEvery); }},
    {"clamp", "a control value outside its range is clamped and kept, as the UVC driver does",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.clampControls); }},
    {"warmup", "the first N frames after each stream start are nearly black",
     [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.darkFramesAfterStreamOn); }},
    {"truncate", "every Nth MJPEG frame ends half way through its picture, with no error flag",
     [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.truncatedMjpegEvery); }},
    {"nohuffman", "MJPEG frames carry no Huffman tables",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.mjpegWithoutHuffmanTables); }},
    {"lowlight", "N frames a second whatever frame interval was set, while the interval reads as set",
     [](std::string_view value, TestCameraConfig& c) {
       // Unlike the frame counts, this starts at 1, so "lowlight=0" is refused and does not switch
       // the option off.
       const auto fps = ParseNumber(value, 1, kFastestFps);
       if (fps) c.lowLightFps = unsigned(*fps);
       return fps.has_value();
     }},
    {"profile", "the formats, sizes and rates of a real webcam: usb1080p, laptop720p or infrared",
     [](std::string_view value, TestCameraConfig& c) { return ApplyTestCameraProfile(value, c); }},
};
// Must equal the key in kOptions. ApplyOption skips the profile by this constant; if the two
// differed, the table entry would run in the second pass and overwrite sizes or rates set by
// options before it.
constexpr std::string_view kProfileKey = "profile";

std::pair<std::string_view, std::string_view> KeyAndValue(std::string_view option) {
  // Only the first '=' separates; later ones belong to the value. An option without any '=' yields
  // an empty key, which matches no entry in kOptions and so is ignored.
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return {};
  return {Trim(option.substr(0, equals)), Trim(option.substr(equals + 1))};
}

void ApplyOption(std::string_view option, TestCameraConfig& config) {
  const auto [key, value] = KeyAndValue(option);
  if (key == kProfileKey) return;  // applied first
  for (const TestCameraOption& parser : kOptions) {
    if (key != parser.key) continue;
    TestCameraConfig changed = config;  // a value that does not parse leaves the camera as it was
    if (parser.apply(value, changed)) config = std::move(changed);
    return;
  }
}

// The profile first, wherever it is given, so that the other options change what it set.
void ApplyOptions(const std::vector<std::string_view>& options, TestCameraConfig& config) {
  // An unknown profile name leaves the configuration alone. With two known profiles the later one
  // replaces the formats, sizes and rate of the earlier.
  for (std::string_view option : options)
    if (const auto [key, value] = KeyAndValue(option); key == kProfileKey) ApplyTestCameraProfile(value, config);
  // Runs left to right on the same configuration, so for a repeated key the last value that parses
  // wins: "fps=15,fps=500" ends at 15, because 500 is above the limit.
  for (std::string_view option : options) ApplyOption(option, config);
}

}  // namespace

// The span refers to a static table, so callers may keep it and the strings it leads to.
std::span<const TestCameraOption> TestCameraOptions() { return kOptions; }

std::vector<NamedTestCamera> ReadTestCameras(std::string_view text) {
  std::vector<NamedTestCamera> cameras;
  for (std::string_view entry : Split(text, ';')) {
    const std::size_t colon = entry.find(':');
    // Without a colon the position is npos and substr takes the whole entry as the name.
    const std::string_view name = Trim(entry.substr(0, colon));
    // Skips the empty entries that Split returns for empty text, a trailing ';' or ";;", and also
    // an entry such as ":fps=15" whose options have no name.
    if (name.empty()) continue;
    TestCameraConfig config;
    config.card = std::string(name);
    // The test is needed because npos + 1 wraps to 0, which would feed the name itself to the
    // option parser.
    if (colon != std::string_view::npos) ApplyOptions(Split(entry.substr(colon + 1), ','), config);
    cameras.push_back({std::string(name), std::move(config)});
  }
  return cameras;
}

}  // namespace dshow
