/*
 * Turns the registry's property dictionaries into camera records and settles which of them are
 * listed and in what order. FindPipeWireCameras opens a short-lived connection and passes each
 * node through CameraNodeFrom, which yields them in id order. CamerasToList then filters and sorts
 * such records without needing a daemon. LayerNodeId supplies the ids it can filter by.
 */
#include "pipewire/pipewire_nodes.h"

#include <pipewire/pipewire.h>
#include <spa/utils/dict.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "pipewire/pipewire_connection.h"

namespace dshow {
namespace {

std::string Property(const spa_dict* properties, const char* key) {
  const char* value = spa_dict_lookup(properties, key);
  return value ? value : "";
}

// Reads leading decimal digits; empty, non-numeric or overflowing text gives 0, so a node without
// a serial sorts first.
std::uint64_t Number(const std::string& text) {
  std::uint64_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// The V4L2 monitor names the node's device both ways, depending on its version.
std::string V4l2DevicePath(const spa_dict* properties) {
  if (std::string path = Property(properties, "api.v4l2.path"); !path.empty()) return path;
  constexpr std::string_view prefix = "v4l2:";
  const std::string objectPath = Property(properties, PW_KEY_OBJECT_PATH);
  // For example "v4l2:/dev/video0" gives "/dev/video0"; another prefix gives an empty path, which
  // CamerasToList never matches.
  return objectPath.starts_with(prefix) ? objectPath.substr(prefix.size()) : "";
}

}  // namespace

std::optional<PipeWireNode> CameraNodeFrom(std::uint32_t id, const spa_dict* properties) {
  if (!properties || Property(properties, PW_KEY_MEDIA_CLASS) != "Video/Source") return std::nullopt;
  PipeWireNode node;
  node.id = id;
  node.serial = Number(Property(properties, PW_KEY_OBJECT_SERIAL));
  node.name = Property(properties, PW_KEY_NODE_NAME);
  node.description = Property(properties, PW_KEY_NODE_DESCRIPTION);
  if (node.description.empty()) node.description = node.name;
  node.api = Property(properties, PW_KEY_DEVICE_API);
  if (node.api == "v4l2") node.devicePath = V4l2DevicePath(properties);
  return node;
}

std::vector<PipeWireNode> CamerasToList(std::vector<PipeWireNode> nodes, const std::vector<std::string>& v4l2Paths,
                                        const std::vector<std::uint32_t>& layerNodeIds) {
  std::erase_if(nodes, [&](const PipeWireNode& node) {
    const bool listedDirectly =
        !node.devicePath.empty() && std::find(v4l2Paths.begin(), v4l2Paths.end(), node.devicePath) != v4l2Paths.end();
    return listedDirectly || std::find(layerNodeIds.begin(), layerNodeIds.end(), node.id) != layerNodeIds.end();
  });
  // Serials compare as numbers, so 9 comes before 10; the name decides between equal serials, such
  // as two missing ones.
  std::stable_sort(nodes.begin(), nodes.end(), [](const PipeWireNode& a, const PipeWireNode& b) {
    if (a.serial != b.serial) return a.serial < b.serial;
    return a.name < b.name;
  });
  return nodes;
}

std::optional<std::uint32_t> LayerNodeId(std::string_view driver, std::string_view busInfo) {
  constexpr std::string_view prefix = "platform:PipeWire-";
  if (driver != "PipeWire" || !busInfo.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = busInfo.substr(prefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole rest must be a number that fits: "platform:PipeWire-57" gives 57, while "57a" stops
  // early and is refused.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return id;
}

std::vector<PipeWireNode> FindPipeWireCameras() {
  const std::unique_ptr<PipeWireConnection> connection = PipeWireConnection::Connect();
  if (!connection) return {};
  std::vector<PipeWireNode> nodes;
  // The visitor runs with the loop locked. The records hold their own strings, so they outlive the
  // connection.
  connection->VisitNodes([&](std::uint32_t id, const spa_dict* properties) {
    if (std::optional<PipeWireNode> node = CameraNodeFrom(id, properties)) nodes.push_back(std::move(*node));
  });
  return nodes;
}

}  // namespace dshow
