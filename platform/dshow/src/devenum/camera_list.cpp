#include "devenum/camera_list.h"

#include <system_text.h>

#include <dirent.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "source/pixel_formats.h"
#include "source/test_camera_device.h"
#include "source/test_camera_profiles.h"
#include "source/v4l2_node.h"

namespace dshow {
namespace {

constexpr const char* kTestCamerasVariable = "LENTORA_TEST_CAMERAS";
constexpr const char* kHideVideoNodesVariable = "LENTORA_HIDE_V4L2";
// PipeWire's V4L2 compatibility layer, preloaded by pw-v4l2. It serves its cameras as /dev/videoN
// to open and ioctl only: they are in no listing of /dev, so they are found by opening.
constexpr std::string_view kCompatibilityLayer = "libpw-v4l2";
// The layer serves at most this many nodes, from video0 up.
constexpr int kLayerNodeCount = 32;
constexpr int kSmallestSide = 16, kLargestSide = 4096, kFastestFps = 120;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<int> ParseNumber(std::string_view text, int minimum, int maximum) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// Maps each '+'-joined name through `table`; nullopt when any name is unknown.
template <class Value, std::size_t N>
std::optional<std::vector<Value>> ParseNames(std::string_view text, const std::pair<const char*, Value> (&table)[N]) {
  std::vector<Value> values;
  for (std::string_view name : Split(text, '+')) {
    const auto found = std::find_if(std::begin(table), std::end(table), [&](const auto& entry) { return name == entry.first; });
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

const std::pair<const char*, std::uint32_t> kControlNames[] = {
    {"brightness", V4L2_CID_BRIGHTNESS},
    {"contrast", V4L2_CID_CONTRAST},
};

bool ParseControls(std::string_view value, std::vector<std::uint32_t>& controls) {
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

bool ParseCount(std::string_view value, unsigned& count) {
  auto number = ParseNumber(value, 0, 1 << 30);
  if (number) count = unsigned(*number);
  return number.has_value();
}

bool ParseOptionalCount(std::string_view value, std::optional<unsigned>& count) {
  unsigned parsed = 0;
  if (!ParseCount(value, parsed)) return false;
  count = parsed;
  return true;
}

// One parser per option key.
struct OptionParser {
  const char* key;
  bool (*apply)(std::string_view value, TestCameraConfig& config);
};
const OptionParser kOptions[] = {
    {"size",
     [](std::string_view value, TestCameraConfig& c) {
       const auto parts = Split(value, 'x');
       if (parts.size() != 2) return false;
       const auto width = ParseNumber(parts[0], kSmallestSide, kLargestSide);
       const auto height = ParseNumber(parts[1], kSmallestSide, kLargestSide);
       if (!width || !height || *width % 2 || *height % 2) return false;
       c.width = *width;
       c.height = *height;
       return true;
     }},
    {"fps",
     [](std::string_view value, TestCameraConfig& c) {
       const auto fps = ParseNumber(value, 1, kFastestFps);
       if (fps) c.fps = *fps;
       return fps.has_value();
     }},
    {"format",
     [](std::string_view value, TestCameraConfig& c) {
       auto formats = ParseFormats(value);
       if (formats) c.formats = std::move(*formats);
       return formats.has_value();
     }},
    {"controls", [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.controls); }},
    {"pattern",
     [](std::string_view value, TestCameraConfig& c) {
       if (value == "bars") c.pattern = test_pattern::Pattern::Bars;
       else if (value == "scene") c.pattern = test_pattern::Pattern::Scene;
       else return false;
       return true;
     }},
    {"busy",
     [](std::string_view value, TestCameraConfig& c) {
       if (value == "1" || value == "format") c.busy = TestCameraConfig::Busy::AtSetFormat;
       else if (value == "buffers") c.busy = TestCameraConfig::Busy::AtRequestBuffers;
       else if (value == "0") c.busy = TestCameraConfig::Busy::No;
       else return false;
       return true;
     }},
    {"bandwidth", [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.noBandwidth); }},
    {"vanish", [](std::string_view value, TestCameraConfig& c) { return ParseOptionalCount(value, c.vanishAfterFrames); }},
    {"stall", [](std::string_view value, TestCameraConfig& c) { return ParseOptionalCount(value, c.stallAfterFrames); }},
    {"step0", [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.zeroStepControls); }},
    {"baddefault",
     [](std::string_view value, TestCameraConfig& c) { return ParseControls(value, c.defaultOutsideRangeControls); }},
    {"parm00", [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.frameIntervalUnknown); }},
    {"parmignored", [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.frameIntervalFixed); }},
    {"errorframes", [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.errorFrameEvery); }},
    {"shortframes", [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.shortFrameEvery); }},
    {"clamp", [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.clampControls); }},
    {"warmup", [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.darkFramesAfterStreamOn); }},
    {"truncate", [](std::string_view value, TestCameraConfig& c) { return ParseCount(value, c.truncatedMjpegEvery); }},
    {"nohuffman",
     [](std::string_view value, TestCameraConfig& c) { return ParseFlag(value, c.mjpegWithoutHuffmanTables); }},
    {"lowlight",
     [](std::string_view value, TestCameraConfig& c) {
       const auto fps = ParseNumber(value, 1, kFastestFps);
       if (fps) c.lowLightFps = unsigned(*fps);
       return fps.has_value();
     }},
};
constexpr std::string_view kProfileKey = "profile";

std::pair<std::string_view, std::string_view> KeyAndValue(std::string_view option) {
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return {};
  return {Trim(option.substr(0, equals)), Trim(option.substr(equals + 1))};
}

void ApplyOption(std::string_view option, TestCameraConfig& config) {
  const auto [key, value] = KeyAndValue(option);
  for (const OptionParser& parser : kOptions) {
    if (key != parser.key) continue;
    TestCameraConfig changed = config;  // a value that does not parse leaves the camera as it was
    if (parser.apply(value, changed)) config = std::move(changed);
    return;
  }
}

// The profile first, wherever it is given, so that the other options change what it set.
void ApplyOptions(const std::vector<std::string_view>& options, TestCameraConfig& config) {
  for (std::string_view option : options)
    if (const auto [key, value] = KeyAndValue(option); key == kProfileKey) ApplyTestCameraProfile(value, config);
  for (std::string_view option : options) ApplyOption(option, config);
}

std::optional<int> NodeNumber(std::string_view name) {
  constexpr std::string_view prefix = "video";
  if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return std::nullopt;
  return ParseNumber(name.substr(prefix.size()), 0, 1 << 20);
}

// video2 before video10; every path ends in a node name.
void SortByNodeNumber(std::vector<std::string>& paths) {
  const auto number = [](const std::string& path) {
    return NodeNumber(std::string_view(path).substr(path.rfind('/') + 1)).value_or(-1);
  };
  std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
}

bool VideoNodesHidden() {
  const char* hide = std::getenv(kHideVideoNodesVariable);
  return hide && std::string_view(hide) == "1";
}

bool CompatibilityLayerLoaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::string_view(preload).find(kCompatibilityLayer) != std::string_view::npos;
}

// The node paths a compatibility layer may serve that the listing did not show, in number order.
std::vector<std::string> UnlistedLayerNodes(const std::string& directory, const std::vector<std::string>& listed) {
  std::vector<std::string> paths;
  for (int number = 0; number < kLayerNodeCount; ++number) {
    std::string path = directory + "/video" + std::to_string(number);
    if (std::find(listed.begin(), listed.end(), path) == listed.end()) paths.push_back(std::move(path));
  }
  return paths;
}

// Whether a test camera offers a format the renderers take.
bool OffersShowableFormat(const TestCameraConfig& camera) {
  return std::any_of(camera.formats.begin(), camera.formats.end(),
                     [](std::uint32_t fourcc) { return FindShowableFormat(fourcc).has_value(); });
}

}  // namespace

std::vector<CameraEntry> ParseTestCameras(std::string_view text) {
  std::vector<CameraEntry> cameras;
  for (std::string_view entry : Split(text, ';')) {
    const std::size_t colon = entry.find(':');
    const std::string_view name = Trim(entry.substr(0, colon));
    if (name.empty()) continue;
    TestCameraConfig config;
    config.card = std::string(name);
    if (colon != std::string_view::npos) ApplyOptions(Split(entry.substr(colon + 1), ','), config);
    cameras.push_back({win32::WideFromUtf8(name), "/dev/lentora-test-camera", std::move(config)});
  }
  return cameras;
}

std::vector<std::string> FindVideoNodes(const std::string& directory) {
  std::vector<std::string> paths;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(directory.c_str()), closedir);
  if (!folder) return {};
  while (const dirent* entry = readdir(folder.get()))
    if (NodeNumber(entry->d_name)) paths.push_back(directory + "/" + entry->d_name);
  SortByNodeNumber(paths);
  return paths;
}

std::vector<CameraEntry> ListCaptureNodes(VideoDevice& device, const std::vector<std::string>& paths,
                                          NodesListed nodes) {
  std::vector<CameraEntry> cameras;
  for (const std::string& path : paths) {
    const V4l2Node node(device, path);
    const int fd = node.Open();
    if (fd < 0) continue;  // gone, or not ours to open
    v4l2_capability caps{};
    const bool queried = node.Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    // Infrared (greyscale) and raw sensor (Bayer) nodes capture video too, and idle loopback
    // devices list no format at all: none of them can be shown.
    const bool usable = queried && CapturesVideo(caps) &&
                        (nodes == NodesListed::AllCapturing || FirstShowableFormat(node, fd));
    device.Close(fd);
    if (!usable) continue;
    const auto* card = reinterpret_cast<const char*>(caps.card);
    cameras.push_back({win32::WideFromUtf8(std::string_view(card, strnlen(card, sizeof caps.card))), path, std::nullopt});
  }
  return cameras;
}

std::shared_ptr<VideoDevice> DeviceFor(const CameraEntry& camera) {
  if (camera.testCamera) return std::make_shared<TestCameraDevice>(*camera.testCamera);
  return SystemVideoDevice();
}

std::vector<CameraEntry> ListCameras(NodesListed nodes) { return ListCameras(*SystemVideoDevice(), "/dev", nodes); }

std::vector<CameraEntry> ListCameras(VideoDevice& device, const std::string& nodeDirectory, NodesListed nodesListed) {
  const std::vector<std::string> listed = FindVideoNodes(nodeDirectory);
  std::vector<std::string> nodes;
  if (!VideoNodesHidden()) nodes = listed;
  // Nodes only a compatibility layer serves are no camera of the machine's own, so hiding those
  // does not hide them; opening them is what tells whether they are there.
  if (CompatibilityLayerLoaded()) {
    std::vector<std::string> unlisted = UnlistedLayerNodes(nodeDirectory, listed);
    nodes.insert(nodes.end(), std::make_move_iterator(unlisted.begin()), std::make_move_iterator(unlisted.end()));
    SortByNodeNumber(nodes);
  }
  std::vector<CameraEntry> cameras = ListCaptureNodes(device, nodes, nodesListed);
  if (const char* testCameras = std::getenv(kTestCamerasVariable)) {
    std::vector<CameraEntry> simulated = ParseTestCameras(testCameras);
    // A test camera stands for a real one, so one the window cannot show is left out the same way.
    if (nodesListed == NodesListed::Showable) std::erase_if(simulated, [](const CameraEntry& c) { return !OffersShowableFormat(*c.testCamera); });
    cameras.insert(cameras.end(), std::make_move_iterator(simulated.begin()), std::make_move_iterator(simulated.end()));
  }
  return cameras;
}

}  // namespace dshow
