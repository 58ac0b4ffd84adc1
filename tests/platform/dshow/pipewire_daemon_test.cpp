// The PipeWire camera against a real daemon (pipewire_daemon.sh starts it and publishes the
// cameras of kPublished, then kRemoved, whose process is LENTORA_PIPEWIRE_REMOVED_PID;
// LENTORA_PIPEWIRE_CAMERA names the first): the cameras are listed after the V4L2 cameras and
// before the test cameras in the order they appeared, the report describes them, each streams
// whole, changing frames of its node's size in its node's format, and a node's removal ends the
// stream as an unplugged camera's does.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <system_text.h>

#include "devenum/camera_list.h"
#include "devenum/camera_report.h"
#include "doubles/scoped_variable.h"
#include "source/camera.h"
#include "source/pixel_formats.h"

namespace dshow {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // for a loaded machine, not a speed bound

const char* CameraName() { return std::getenv("LENTORA_PIPEWIRE_CAMERA"); }

struct PublishedCamera {
  const char* name;
  PixelFormat format;
  int width, height;
};
// As pipewire_daemon.sh publishes them, in order.
const PublishedCamera kPublished[] = {
    {"PipeWire Test Camera", PixelFormat::YUYV, 320, 240},
    {"PipeWire NV12 Camera", PixelFormat::NV12, 320, 240},
    {"PipeWire I420 Camera", PixelFormat::YU12, 320, 240},
    {"PipeWire MJPEG Camera", PixelFormat::MJPEG, 640, 480},
};
constexpr const char* kRemoved = "PipeWire Removed Camera";

std::optional<CameraEntry> FindCamera(const char* name) {
  for (CameraEntry& camera : ListCameras())
    if (camera.pipewire && camera.friendlyName == win32::WideFromUtf8(name)) return camera;
  return std::nullopt;
}

class PipeWireDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!CameraName()) GTEST_SKIP() << "run by pipewire_daemon.sh, which starts the daemon";
  }
};

// Collects copies of the frames a stream delivers (a frame held keeps its buffer from the
// camera, as a receiver's would), and why the stream ended.
class Frames {
 public:
  Camera::FrameSink Sink() {
    return [this](const FramePtr& frame) {
      auto copy = std::make_shared<MediaFrame>();
      copy->layout = frame->layout;
      copy->CopyBytes(frame->bytes);
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(copy));
      changed_.notify_all();
    };
  }
  Camera::EndSink Ended() {
    return [this](const CameraFailure& why) {
      std::lock_guard lock(mutex_);
      ended_ = why.code;
      changed_.notify_all();
    };
  }
  std::vector<FramePtr> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return frames_.size() >= count; });
    return frames_;
  }
  HRESULT WaitForEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return ended_.has_value(); });
    return ended_.value_or(S_OK);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FramePtr> frames_;
  std::optional<HRESULT> ended_;
};

TEST_F(PipeWireDaemonTest, ListedAfterTheV4l2CamerasAndBeforeTheTestCamerasInTheOrderTheyCame) {
  ScopedVariable testCameras("LENTORA_TEST_CAMERAS", "Test Camera");
  const std::vector<CameraEntry> cameras = ListCameras();
  const auto served = std::find_if(cameras.begin(), cameras.end(), [](const CameraEntry& c) { return c.pipewire; });
  const auto testCamera = std::find_if(served, cameras.end(), [](const CameraEntry& c) { return c.testCamera; });
  std::vector<std::wstring> listed;
  for (auto camera = served; camera != testCamera; ++camera) listed.push_back(camera->friendlyName);
  std::vector<std::wstring> published;
  for (const PublishedCamera& camera : kPublished) published.push_back(win32::WideFromUtf8(camera.name));
  published.push_back(win32::WideFromUtf8(kRemoved));
  EXPECT_EQ(published, listed);
  EXPECT_TRUE(std::all_of(cameras.begin(), served, [](const CameraEntry& c) { return !c.testCamera; }));
  ASSERT_NE(testCamera, cameras.end());
  EXPECT_EQ(cameras.end(), testCamera + 1);
}

TEST_F(PipeWireDaemonTest, TheReportDescribesTheNode) {
  const std::optional<CameraEntry> camera = FindCamera(CameraName());
  ASSERT_TRUE(camera);
  const std::string report = DescribeCamera(*DeviceFor(*camera), *camera, 1);
  EXPECT_NE(std::string::npos, report.find("(PipeWire node " + std::to_string(camera->pipewire->id))) << report;
  EXPECT_NE(std::string::npos, report.find("YUYV (YUYV 4:2:2): can be shown\n      320x240: 15 fps\n")) << report;
  EXPECT_NE(std::string::npos, report.find("Current: YUYV 320x240 at 15 fps")) << report;
}

class PublishedCameraTest : public PipeWireDaemonTest, public testing::WithParamInterface<PublishedCamera> {};

TEST_P(PublishedCameraTest, StreamsWholeChangingFramesOfTheNodesSizeAndFormat) {
  const PublishedCamera& published = GetParam();
  const std::optional<CameraEntry> camera = FindCamera(published.name);
  ASSERT_TRUE(camera);
  Camera streaming(DeviceFor(*camera), camera->path);
  ASSERT_EQ(S_OK, streaming.Open());
  const FrameLayout layout = streaming.Layout();
  EXPECT_EQ(published.format, layout.format);
  EXPECT_EQ(published.width, layout.width);
  EXPECT_EQ(published.height, layout.height);
  ASSERT_EQ(S_OK, streaming.PrepareStream());
  Frames frames;
  ASSERT_EQ(S_OK, streaming.StartStream(frames.Sink(), frames.Ended()));
  const std::vector<FramePtr> arrived = frames.WaitFor(8);
  streaming.StopStream();
  streaming.ReleaseStream();
  ASSERT_GE(arrived.size(), 8u) << "stream ended: 0x" << std::hex << streaming.StreamFailure();
  const std::size_t whole = published.format == PixelFormat::MJPEG ? 1 : CompletePictureBytes(layout);
  for (const FramePtr& frame : arrived) {
    EXPECT_EQ(published.width, frame->layout.width);
    EXPECT_EQ(published.height, frame->layout.height);
    EXPECT_GE(frame->bytes.size(), whole);
  }
  if (published.format == PixelFormat::MJPEG) {
    const std::span<const std::uint8_t> bytes = arrived.back()->bytes;
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xD8, bytes[1]);  // a JPEG picture starts with its start-of-image marker
  }
  // The test picture scrolls: the stream carries new pictures, not one over and over.
  const auto same = [](const FramePtr& a, const FramePtr& b) { return std::ranges::equal(a->bytes, b->bytes); };
  EXPECT_FALSE(same(arrived.front(), arrived.back()));
}

INSTANTIATE_TEST_SUITE_P(PipeWireDaemonTest, PublishedCameraTest, testing::ValuesIn(kPublished), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

TEST_F(PipeWireDaemonTest, ANodeRemovedMidStreamIsAnUnpluggedCamera) {
  const char* publisher = std::getenv("LENTORA_PIPEWIRE_REMOVED_PID");
  ASSERT_TRUE(publisher);
  const std::optional<CameraEntry> camera = FindCamera(kRemoved);
  ASSERT_TRUE(camera);
  Camera streaming(DeviceFor(*camera), camera->path);
  ASSERT_EQ(S_OK, streaming.Open());
  ASSERT_EQ(S_OK, streaming.PrepareStream());
  Frames frames;
  ASSERT_EQ(S_OK, streaming.StartStream(frames.Sink(), frames.Ended()));
  ASSERT_FALSE(frames.WaitFor(2).empty());
  ASSERT_EQ(0, kill(std::atoi(publisher), SIGTERM));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, frames.WaitForEnd());
  EXPECT_EQ(E_CAMERA_UNPLUGGED, streaming.StreamFailure());
  streaming.StopStream();
  streaming.ReleaseStream();
}

// Run on its own, last: the daemon ending or restarting mid-stream is an unplugged camera, as on V4L2.
TEST_F(PipeWireDaemonTest, TheDaemonEndsMidStreamAsAnUnpluggedCamera) {
  const char* daemon = std::getenv("LENTORA_PIPEWIRE_DAEMON_PID");
  if (!daemon) GTEST_SKIP() << "run on its own by pipewire_daemon.sh, since it ends the daemon";
  const std::optional<CameraEntry> camera = FindCamera(CameraName());
  ASSERT_TRUE(camera);
  Camera streaming(DeviceFor(*camera), camera->path);
  ASSERT_EQ(S_OK, streaming.Open());
  ASSERT_EQ(S_OK, streaming.PrepareStream());
  Frames frames;
  ASSERT_EQ(S_OK, streaming.StartStream(frames.Sink(), frames.Ended()));
  ASSERT_FALSE(frames.WaitFor(2).empty());
  ASSERT_EQ(0, kill(std::atoi(daemon), SIGTERM));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, frames.WaitForEnd());
  streaming.StopStream();
  streaming.ReleaseStream();
}

}  // namespace
}  // namespace dshow
