// Which PipeWire nodes the device list takes, in which order, and what it takes from them; and
// that without a daemon there are none, at once.
#include <gtest/gtest.h>

#include <spa/utils/dict.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doubles/scoped_variable.h"
#include "pipewire/pipewire_nodes.h"

namespace dshow {
namespace {

std::optional<PipeWireNode> NodeOf(std::vector<spa_dict_item> items) {
  const spa_dict properties = SPA_DICT_INIT(items.data(), std::uint32_t(items.size()));
  return CameraNodeFrom(42, &properties);
}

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

TEST(PipeWireNodes, OnlyVideoSourcesAreCameras) {
  for (const char* mediaClass : {"Audio/Source", "Video/Sink", "Stream/Input/Video", "Video/Source/Virtual"})
    EXPECT_FALSE(NodeOf({{"media.class", mediaClass}})) << mediaClass;
  EXPECT_FALSE(NodeOf({{"node.name", "no class"}}));
}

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
};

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
};

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, ListsTheNodesOnce) {
  EXPECT_EQ(GetParam().listed, Names(CamerasToList(GetParam().nodes, GetParam().v4l2Paths)));
}

INSTANTIATE_TEST_SUITE_P(PipeWireNodes, MergeTest, testing::ValuesIn(kMergeCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// A session without a daemon: no socket where PipeWire would have one.
TEST(PipeWireNodes, WithoutADaemonThereAreNone) {
  const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "lentora-no-pipewire";
  std::filesystem::create_directories(empty);
  ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
  ScopedVariable remote("PIPEWIRE_REMOTE", nullptr);
  ScopedVariable runtimeDir("PIPEWIRE_RUNTIME_DIR", nullptr);
  EXPECT_TRUE(FindPipeWireCameras().empty());
}

}  // namespace
}  // namespace dshow
