// The PipeWire camera where no daemon answers (the daemon ended after the list was made, or
// never ran): its node opens as an unplugged V4L2 node does, the camera says it is unplugged,
// and the device list leaves such a node out.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "devenum/camera_list.h"
#include "doubles/scoped_variable.h"
#include "pipewire/pipewire_camera_device.h"
#include "source/camera.h"

namespace dshow {
namespace {

class NoDaemon : public testing::Test {
 protected:
  NoDaemon() { std::filesystem::create_directories(runtime_); }
  ~NoDaemon() override { std::filesystem::remove_all(runtime_); }

  static PipeWireNode Node() {
    PipeWireNode node;
    node.id = 40;
    node.serial = 57;
    node.name = "lentora-gone";
    node.description = "Gone Camera";
    return node;
  }

  const std::filesystem::path runtime_ = std::filesystem::path(testing::TempDir()) / "lentora-no-daemon";
  ScopedVariable runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.c_str()};
  ScopedVariable remote_{"PIPEWIRE_REMOTE", nullptr};
  ScopedVariable runtimeDir_{"PIPEWIRE_RUNTIME_DIR", nullptr};
};

TEST_F(NoDaemon, TheNodeOpensAsAnUnpluggedOne) {
  PipeWireCameraDevice device(Node());
  errno = 0;
  EXPECT_EQ(-1, device.Open(PipeWirePath(Node()).c_str(), O_RDWR | O_NONBLOCK));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(NoDaemon, TheCameraIsUnplugged) {
  Camera camera(std::make_shared<PipeWireCameraDevice>(Node()), PipeWirePath(Node()));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, camera.Open());
}

TEST_F(NoDaemon, TheListLeavesTheNodeOut) { EXPECT_TRUE(ListPipeWireCameras({Node()}, {}).empty()); }

TEST(PipeWireCameraDevice, AnotherPathIsNoSuchNode) {
  PipeWireCameraDevice device(PipeWireNode{});
  errno = 0;
  EXPECT_EQ(-1, device.Open("/dev/video0", O_RDWR));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace dshow
