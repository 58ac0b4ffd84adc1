// The PipeWire camera against a real daemon (pipewire_daemon.sh starts it and publishes the
// camera named in LENTORA_PIPEWIRE_CAMERA, whose process is LENTORA_PIPEWIRE_CAMERA_PID): the
// camera is listed after the V4L2 cameras and before the test cameras, the report describes it,
// the camera streams whole frames of the node's size, and the node's removal ends the stream as
// an unplugged camera's does. The tests run in this order; the last one removes the node.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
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

namespace dshow {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // for a loaded machine, not a speed bound

const char* CameraName() { return std::getenv("LENTORA_PIPEWIRE_CAMERA"); }

class PipeWireDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!CameraName()) GTEST_SKIP() << "run by pipewire_daemon.sh, which starts the daemon";
  }

  std::optional<CameraEntry> FindCamera() {
    for (CameraEntry& camera : ListCameras())
      if (camera.pipewire && camera.friendlyName == win32::WideFromUtf8(CameraName())) return camera;
    return std::nullopt;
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

TEST_F(PipeWireDaemonTest, ListedAfterTheV4l2CamerasAndBeforeTheTestCameras) {
  ScopedVariable testCameras("LENTORA_TEST_CAMERAS", "Test Camera");
  const std::vector<CameraEntry> cameras = ListCameras();
  const auto served = std::find_if(cameras.begin(), cameras.end(), [](const CameraEntry& c) { return c.pipewire; });
  ASSERT_NE(served, cameras.end()) << "no PipeWire camera listed";
  EXPECT_EQ(win32::WideFromUtf8(CameraName()), served->friendlyName);
  EXPECT_EQ(0, std::count_if(cameras.begin(), cameras.end(), [](const CameraEntry& c) { return c.pipewire; }) - 1);
  EXPECT_TRUE(std::all_of(cameras.begin(), served, [](const CameraEntry& c) { return !c.testCamera; }));
  EXPECT_TRUE(std::all_of(served + 1, cameras.end(), [](const CameraEntry& c) { return c.testCamera.has_value(); }));
}

TEST_F(PipeWireDaemonTest, TheReportDescribesTheNode) {
  const std::optional<CameraEntry> camera = FindCamera();
  ASSERT_TRUE(camera);
  const std::string report = DescribeCamera(*DeviceFor(*camera), *camera, 1);
  EXPECT_NE(std::string::npos, report.find("(PipeWire node " + std::to_string(camera->pipewire->id))) << report;
  EXPECT_NE(std::string::npos, report.find("YUYV (YUYV 4:2:2): can be shown\n      320x240: 15 fps\n")) << report;
  EXPECT_NE(std::string::npos, report.find("Current: YUYV 320x240 at 15 fps")) << report;
}

TEST_F(PipeWireDaemonTest, StreamsWholeFramesOfTheNodesSize) {
  const std::optional<CameraEntry> camera = FindCamera();
  ASSERT_TRUE(camera);
  Camera streaming(DeviceFor(*camera), camera->path);
  ASSERT_EQ(S_OK, streaming.Open());
  const FrameLayout layout = streaming.Layout();
  EXPECT_EQ(PixelFormat::YUYV, layout.format);
  EXPECT_EQ(320, layout.width);
  EXPECT_EQ(240, layout.height);
  ASSERT_EQ(S_OK, streaming.PrepareStream());
  Frames frames;
  ASSERT_EQ(S_OK, streaming.StartStream(frames.Sink(), frames.Ended()));
  const std::vector<FramePtr> arrived = frames.WaitFor(8);
  streaming.StopStream();
  streaming.ReleaseStream();
  ASSERT_GE(arrived.size(), 8u) << "stream ended: 0x" << std::hex << streaming.StreamFailure();
  for (const FramePtr& frame : arrived) {
    EXPECT_EQ(320, frame->layout.width);
    EXPECT_EQ(240, frame->layout.height);
    EXPECT_GE(frame->bytes.size(), 320u * 240 * 2);
  }
  // The test picture scrolls: the stream carries new pictures, not one over and over.
  const auto same = [](const FramePtr& a, const FramePtr& b) { return std::ranges::equal(a->bytes, b->bytes); };
  EXPECT_FALSE(same(arrived.front(), arrived.back()));
}

TEST_F(PipeWireDaemonTest, ANodeRemovedMidStreamIsAnUnpluggedCamera) {
  const char* publisher = std::getenv("LENTORA_PIPEWIRE_CAMERA_PID");
  ASSERT_TRUE(publisher);
  const std::optional<CameraEntry> camera = FindCamera();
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

}  // namespace
}  // namespace dshow
