// The PipeWire nodes that are cameras, and where they go in the device list: nodes of class
// Video/Source, after the V4L2 nodes, by their serial (the order they appeared in, which stays
// the same while they live). A node that is a V4L2 device the list already has directly (the
// same device path) is left out, so each camera is listed once and used directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct spa_dict;

namespace dshow {

struct PipeWireNode {
  std::uint32_t id = 0;      // the registry's id, which a later node may take again
  std::uint64_t serial = 0;  // object.serial, never taken again
  std::string name;          // node.name
  std::string description;   // node.description, what the user sees
  std::string api;           // device.api, such as "v4l2" or "libcamera"
  std::string devicePath;    // for a V4L2 node, its /dev path
};

// The camera a node's properties describe; nullopt for a node that is not a video source.
std::optional<PipeWireNode> CameraNodeFrom(std::uint32_t id, const spa_dict* properties);

// `nodes` in list order, without those V4L2 nodes that `v4l2Paths` already lists and those that
// PipeWire's V4L2 layer (pw-v4l2) already serves as V4L2 cameras, by node id (`layerNodeIds`).
std::vector<PipeWireNode> CamerasToList(std::vector<PipeWireNode> nodes, const std::vector<std::string>& v4l2Paths,
                                        const std::vector<std::uint32_t>& layerNodeIds = {});

// The id of the PipeWire node a V4L2 camera stands for, when PipeWire's V4L2 layer serves it: the
// layer names itself as the driver "PipeWire" and the node in the bus info, "platform:PipeWire-ID".
std::optional<std::uint32_t> LayerNodeId(std::string_view driver, std::string_view busInfo);

// The cameras the PipeWire daemon of this session serves now; none, at once, when no daemon
// runs, and none after a short bound when one does not answer.
std::vector<PipeWireNode> FindPipeWireCameras();

}  // namespace dshow
