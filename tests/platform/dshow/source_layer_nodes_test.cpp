// Cameras served through PipeWire's V4L2 compatibility layer: they answer open and ioctl but are
// in no listing of /dev, so the device list opens the node numbers itself when the layer is
// preloaded, and only then.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devenum/camera_list.h"

#include "doubles/scoped_variable.h"

namespace dshow {
namespace {

// Answers open only for the nodes it serves, each a capture node named by its card; every other
// path is not there (ENOENT), as for a node the layer passes on to an empty /dev.
class LayerNodes final : public VideoDevice {
 public:
  void Serve(const std::string& path, const std::string& card) { cards_[path] = card; }

  int Open(const char* path, int) override {
    ++opened[path];
    const auto found = cards_.find(path);
    if (found == cards_.end()) return errno = ENOENT, -1;
    files_[nextFd_] = found->second;
    return nextFd_++;
  }
  int Close(int fd) override { return files_.erase(fd) ? 0 : (errno = EBADF, -1); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    const auto file = files_.find(fd);
    if (file == files_.end()) return errno = EBADF, -1;
    if (request == VIDIOC_ENUM_FMT) return OfferYuyv(*static_cast<v4l2_fmtdesc*>(argument));
    if (request != VIDIOC_QUERYCAP) return errno = ENOTTY, -1;
    auto* caps = static_cast<v4l2_capability*>(argument);
    *caps = {};
    std::strncpy(reinterpret_cast<char*>(caps->card), file->second.c_str(), sizeof caps->card - 1);
    caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
  }
  void* Mmap(void*, std::size_t, int, int, int, off_t) override { return errno = ENODEV, MAP_FAILED; }
  int Munmap(void*, std::size_t) override { return errno = EINVAL, -1; }
  int Poll(pollfd*, nfds_t, int) override { return errno = EINVAL, -1; }

  bool AllClosed() const { return files_.empty(); }
  std::map<std::string, int> opened;

 private:
  // Every node streams YUYV, so that the list keeps each node that captures.
  static int OfferYuyv(v4l2_fmtdesc& description) {
    if (description.index != 0) return errno = EINVAL, -1;
    description.pixelformat = V4L2_PIX_FMT_YUYV;
    return 0;
  }

  std::map<std::string, std::string> cards_;
  std::map<int, std::string> files_;
  int nextFd_ = 3;
};

// What pw-v4l2 puts in LD_PRELOAD; the dynamic loader expands ${LIB} itself.
constexpr const char* kPwV4l2 = "/usr/${LIB}/pipewire-0.3/v4l2/libpw-v4l2.so";

struct LayerCase {
  const char* name;
  const char* preload;
  const char* hide;
  std::vector<std::wstring> listed;
};
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

// A node folder that lists video3 only. Behind it, the device serves video3 (a camera of the
// machine's own, in the listing), video0 and video7 (served only by the layer) and video40
// (beyond the numbers the layer serves).
class CompatibilityLayerNodes : public ::testing::TestWithParam<LayerCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "video3").put('x');
    for (const auto& [node, card] : {std::pair{"video0", "PipeWire Front"}, std::pair{"video3", "USB Camera"},
                                     std::pair{"video7", "PipeWire Back"}, std::pair{"video40", "Far Node"}})
      device_.Serve(Path(node), card);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& node) const { return (folder_ / node).string(); }

  const std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() / ("lentora-layer-" + std::to_string(getpid()));
  LayerNodes device_;
  ScopedVariable noTestCameras_{"LENTORA_TEST_CAMERAS", nullptr};
};

TEST_P(CompatibilityLayerNodes, AreFoundByOpeningOnlyWhenTheLayerIsPreloaded) {
  ScopedVariable preload("LD_PRELOAD", GetParam().preload);
  ScopedVariable hide("LENTORA_HIDE_V4L2", GetParam().hide);
  const std::vector<CameraEntry> cameras = ListCameras(device_, folder_.string());

  std::vector<std::wstring> listed;
  for (const CameraEntry& camera : cameras) listed.push_back(camera.friendlyName);
  EXPECT_EQ(GetParam().listed, listed);
  for (const CameraEntry& camera : cameras) {
    if (camera.friendlyName == L"PipeWire Front") {
      EXPECT_EQ(Path("video0"), camera.path);
    }
  }
  for (const auto& [path, count] : device_.opened) EXPECT_EQ(1, count) << path << " opened more than once";
  EXPECT_TRUE(device_.AllClosed());
  EXPECT_EQ(0, device_.opened.count(Path("video40"))) << "opened past the layer's last node";
}

INSTANTIATE_TEST_SUITE_P(
    Preloads, CompatibilityLayerNodes,
    ::testing::Values(
        LayerCase{"NoPreload", nullptr, nullptr, {L"USB Camera"}},
        LayerCase{"PwV4l2", kPwV4l2, nullptr, {L"PipeWire Front", L"USB Camera", L"PipeWire Back"}},
        LayerCase{"PwV4l2AfterAnotherLibrary",
                  "/opt/lib/libtrace.so /usr/lib/x86_64-linux-gnu/pipewire-0.3/v4l2/libpw-v4l2.so",
                  nullptr,
                  {L"PipeWire Front", L"USB Camera", L"PipeWire Back"}},
        LayerCase{"ColonSeparated",
                  "libtrace.so:libpw-v4l2.so",
                  nullptr,
                  {L"PipeWire Front", L"USB Camera", L"PipeWire Back"}},
        LayerCase{"OtherLibraryOnly", "/usr/lib/x86_64-linux-gnu/libv4l/v4l2convert.so", nullptr, {L"USB Camera"}},
        // The machine's own listed nodes stay hidden; the layer's cameras are the ones a test set up.
        LayerCase{"HiddenMachineNodes", kPwV4l2, "1", {L"PipeWire Front", L"PipeWire Back"}},
        LayerCase{"HiddenWithoutLayer", nullptr, "1", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dshow
