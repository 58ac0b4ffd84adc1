// Which PipeWire nodes the device list takes, in which order, and what it takes from them; and
// that without a daemon there are none, at once.
#include <gtest/gtest.h>

#include <spa/utils/dict.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doubles/scoped_variable.h"
#include "pipewire/pipewire_nodes.h"

namespace dshow {
namespace {

// The dict borrows the array inside items, so the vector is taken by value and lives until
// CameraNodeFrom has returned. The id passed is a fixed 42, which lets a test tell the node's id
// from its serial.
std::optional<PipeWireNode> NodeOf(std::vector<spa_dict_item> items) {
  const spa_dict properties = SPA_DICT_INIT(items.data(), std::uint32_t(items.size()));
  return CameraNodeFrom(42, &properties);
}

// Serials arrive as text, so "107" has to come back as the number 107. With both a name and a
// description present, the description wins.
TEST(PipeWireNodes, AVideoSourceIsACameraNamedByItsDescription) {
  const std::optional<PipeWireNode> node = NodeOf({{"media.class", "Video/Source"},
                                                   {"object.serial", "107"},
                                                   {"node.name", "v4l2_input.pci-0000_00_14.0-usb-0_1_1.0"},
                                                   {"node.description", "Integrated Camera (V4L2)"},
                                                   {"device.api", "v4l2"},
                                                   {"api.v4l2.path", "/dev/video2"}});
  ASSERT_TRUE(node);
  EXPECT_EQ(42u, node->id);
  EXPECT_EQ(107u, node->serial);
  EXPECT_EQ("Integrated Camera (V4L2)", node->description);
  EXPECT_EQ("/dev/video2", node->devicePath);
}

// The path carries its API as a prefix: "v4l2:/dev/video4" has to lose "v4l2:" to become a device
// path that can be compared with the V4L2 list.
TEST(PipeWireNodes, TheObjectPathNamesTheDeviceWhenTheV4l2PathIsMissing) {
  const std::optional<PipeWireNode> node =
      NodeOf({{"media.class", "Video/Source"}, {"device.api", "v4l2"}, {"object.path", "v4l2:/dev/video4"}});
  ASSERT_TRUE(node);
  EXPECT_EQ("/dev/video4", node->devicePath);
}

TEST(PipeWireNodes, ANodeWithoutDescriptionIsNamedByItsName) {
  const std::optional<PipeWireNode> node = NodeOf({{"media.class", "Video/Source"}, {"node.name", "lentora-cam"}});
  ASSERT_TRUE(node);
  EXPECT_EQ("lentora-cam", node->description);
}

// The class has to match as a whole. "Video/Source/Virtual" begins with the accepted class and is
// still refused, as is a node that states no class.
TEST(PipeWireNodes, OnlyVideoSourcesAreCameras) {
  for (const char* mediaClass : {"Audio/Source", "Video/Sink", "Stream/Input/Video", "Video/Source/Virtual"})
    EXPECT_FALSE(NodeOf({{"media.class", mediaClass}})) << mediaClass;
  EXPECT_FALSE(NodeOf({{"node.name", "no class"}}));
}

// The id falls as the serial rises: serial 5 gets id 95 and serial 6 gets 94. The layer ids in the
// merge cases are worked out from this, so changing the formula means changing them too. Serials
// have to stay at or below 100, or the unsigned id wraps.
PipeWireNode Node(std::uint64_t serial, std::string name, std::string api = "", std::string devicePath = "") {
  PipeWireNode node;
  node.id = std::uint32_t(100 - serial);  // ids are reused, so say nothing of the order
  node.serial = serial;
  node.name = name;
  node.description = name;
  node.api = std::move(api);
  node.devicePath = std::move(devicePath);
  return node;
}

// Joining the names in list order lets one string comparison check both which nodes are kept and
// their order. An empty list gives an empty string.
std::string Names(const std::vector<PipeWireNode>& nodes) {
  std::string names;
  for (const PipeWireNode& node : nodes) names += (names.empty() ? "" : ",") + node.name;
  return names;
}

struct MergeCase {
  const char* name;
  std::vector<PipeWireNode> nodes;
  std::vector<std::string> v4l2Paths;
  const char* listed;
  // Defaults to empty, so a case that does not concern the layer can leave it out.
  std::vector<std::uint32_t> layerNodeIds = {};  // the nodes pw-v4l2 serves as V4L2 cameras
};

// In the first case serials 31, 7 and 12 give ids 69, 93 and 88, so sorting by id would yield
// "c,b,a" instead of "a,b,c". In the layer cases, {95} means the node with serial 5 and {94, 95}
// those with serials 6 and 5; 7 matches no id there.
const MergeCase kMergeCases[] = {
    {"by serial, not by id", {Node(31, "c"), Node(7, "a"), Node(12, "b")}, {}, "a,b,c"},
    {"a V4L2 node listed directly is left out",
     {Node(5, "usb", "v4l2", "/dev/video0"), Node(6, "ir", "v4l2", "/dev/video2")},
     {"/dev/video0"},
     "ir"},
    {"a V4L2 node whose device is not listed stays", {Node(5, "usb", "v4l2", "/dev/video0")}, {"/dev/video4"}, "usb"},
    {"libcamera and program nodes always stay",
     {Node(9, "gst"), Node(8, "mipi", "libcamera")},
     {"/dev/video0", "/dev/video1"},
     "mipi,gst"},
    {"nodes without serial keep a stable order by name", {Node(0, "z"), Node(0, "m")}, {}, "m,z"},
    {"a node pw-v4l2 already serves is left out",
     {Node(5, "gst"), Node(6, "mipi", "libcamera")},
     {"/dev/video0"},
     "mipi",
     {95}},
    {"every node pw-v4l2 serves is left out",
     {Node(5, "a"), Node(6, "b")},
     {"/dev/video0", "/dev/video1"},
     "",
     {94, 95}},
    {"an id pw-v4l2 names that no node has leaves the nodes", {Node(5, "a")}, {"/dev/video0"}, "a", {7}},
};

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, ListsTheNodesOnce) {
  EXPECT_EQ(GetParam().listed, Names(CamerasToList(GetParam().nodes, GetParam().v4l2Paths, GetParam().layerNodeIds)));
}

// GoogleTest does not accept spaces or punctuation in a parameter's name, so only letters and
// digits are kept. Two case names must still differ after that.
INSTANTIATE_TEST_SUITE_P(PipeWireNodes, MergeTest, testing::ValuesIn(kMergeCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// What pw-v4l2 answers to QUERYCAP names the node it serves; a kernel driver's answer names none.
struct LayerCase {
  const char* driver;
  const char* busInfo;
  std::optional<std::uint32_t> node;
};
// A node is named only when the driver matches, the prefix is there and the rest is a number that
// fits 32 bits. 4294967295 is the largest such number; 4294967296 must give nothing rather than
// wrap to 0. "12x" shows that trailing text spoils the number.
const LayerCase kLayerCases[] = {
    {"PipeWire", "platform:PipeWire-36", 36},
    {"PipeWire", "platform:PipeWire-4294967295", 4294967295u},
    {"uvcvideo", "usb-0000:00:14.0-1", std::nullopt},
    {"uvcvideo", "platform:PipeWire-36", std::nullopt},
    {"PipeWire", "PipeWire", std::nullopt},
    {"PipeWire", "platform:PipeWire-", std::nullopt},
    {"PipeWire", "platform:PipeWire-12x", std::nullopt},
    {"PipeWire", "platform:PipeWire-4294967296", std::nullopt},
    {"pipewire", "pipewire:36", std::nullopt},  // our own PipeWire camera, listed natively
};

TEST(PipeWireNodes, TheLayerNamesTheNodeItServes) {
  for (const LayerCase& c : kLayerCases)
    EXPECT_EQ(c.node, LayerNodeId(c.driver, c.busInfo)) << c.driver << " " << c.busInfo;
}

// A session without a daemon: no socket where PipeWire would have one.
TEST(PipeWireNodes, WithoutADaemonThereAreNone) {
  // An empty runtime directory has no socket to connect to. The other two variables are overridden
  // as well, since either could lead the client to a daemon that is running on the test machine.
  const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "lentora-no-pipewire";
  std::filesystem::create_directories(empty);
  ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
  ScopedVariable remote("PIPEWIRE_REMOTE", nullptr);
  ScopedVariable runtimeDir("PIPEWIRE_RUNTIME_DIR", nullptr);
  EXPECT_TRUE(FindPipeWireCameras().empty());
}

}  // namespace
}  // namespace dshow
