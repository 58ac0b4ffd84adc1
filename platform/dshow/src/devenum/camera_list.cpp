#include "devenum/camera_list.h"

#include <system_text.h>

#include <dirent.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pipewire/pipewire_camera_device.h"
#include "source/pixel_formats.h"
#include "source/test_camera_device.h"
#include "source/test_camera_options.h"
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

std::optional<int> NodeNumber(std::string_view name) {
  constexpr std::string_view prefix = "video";
  if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number < 0 || number > (1 << 20))
    return std::nullopt;
  return number;
}

// video2 before video10; every path ends in a node name.
void SortByNodeNumber(std::vector<std::string>& paths) {
  const auto number = [](const std::string& path) {
    return NodeNumber(std::string_view(path).substr(path.rfind('/') + 1)).value_or(-1);
  };
  std::sort(paths.begin(), paths.end(),
            [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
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
  for (NamedTestCamera& camera : ReadTestCameras(text))
    cameras.push_back({win32::WideFromUtf8(camera.name), "/dev/lentora-test-camera", std::move(camera.config),
                       std::nullopt, std::nullopt});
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
    const bool usable =
        queried && CapturesVideo(caps) && (nodes == NodesListed::AllCapturing || FirstShowableFormat(node, fd));
    device.Close(fd);
    if (!usable) continue;
    const auto text = [](const auto& field) {
      const auto* chars = reinterpret_cast<const char*>(field);
      return std::string_view(chars, strnlen(chars, sizeof field));
    };
    cameras.push_back({win32::WideFromUtf8(text(caps.card)), path, std::nullopt, std::nullopt,
                       LayerNodeId(text(caps.driver), text(caps.bus_info))});
  }
  return cameras;
}

std::vector<CameraEntry> ListPipeWireCameras(std::vector<PipeWireNode> nodes, const std::vector<CameraEntry>& listed,
                                             NodesListed nodesListed) {
  std::vector<std::string> listedPaths;
  std::vector<std::uint32_t> layerNodeIds;
  for (const CameraEntry& camera : listed) {
    listedPaths.push_back(camera.path);
    if (camera.layerNode) layerNodeIds.push_back(*camera.layerNode);
  }
  std::vector<CameraEntry> cameras;
  for (PipeWireNode& node : CamerasToList(std::move(nodes), listedPaths, layerNodeIds)) {
    PipeWireCameraDevice device(node);
    for (CameraEntry& camera : ListCaptureNodes(device, {PipeWirePath(node)}, nodesListed)) {
      // The card name holds 31 bytes; the description may be longer.
      camera.friendlyName = win32::WideFromUtf8(node.description);
      camera.pipewire = node;
      cameras.push_back(std::move(camera));
    }
  }
  return cameras;
}

std::shared_ptr<VideoDevice> DeviceFor(const CameraEntry& camera) {
  if (camera.testCamera) return std::make_shared<TestCameraDevice>(*camera.testCamera);
  if (camera.pipewire) return std::make_shared<PipeWireCameraDevice>(*camera.pipewire);
  return SystemVideoDevice();
}

std::vector<CameraEntry> ListCameras(NodesListed nodes) {
  std::vector<PipeWireNode> served;
  if (!VideoNodesHidden()) served = FindPipeWireCameras();
  return ListCameras(*SystemVideoDevice(), "/dev", nodes, std::move(served));
}

std::vector<CameraEntry> ListCameras(VideoDevice& device, const std::string& nodeDirectory, NodesListed nodesListed,
                                     std::vector<PipeWireNode> served) {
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
  std::vector<CameraEntry> pipewire = ListPipeWireCameras(std::move(served), cameras, nodesListed);
  cameras.insert(cameras.end(), std::make_move_iterator(pipewire.begin()), std::make_move_iterator(pipewire.end()));
  if (const char* testCameras = std::getenv(kTestCamerasVariable)) {
    std::vector<CameraEntry> simulated = ParseTestCameras(testCameras);
    // A test camera stands for a real one, so one the window cannot show is left out the same way.
    if (nodesListed == NodesListed::Showable)
      std::erase_if(simulated, [](const CameraEntry& c) { return !OffersShowableFormat(*c.testCamera); });
    cameras.insert(cameras.end(), std::make_move_iterator(simulated.begin()), std::make_move_iterator(simulated.end()));
  }
  return cameras;
}

}  // namespace dshow
