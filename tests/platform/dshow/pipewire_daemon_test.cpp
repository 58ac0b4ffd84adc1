// The PipeWire camera against a real daemon (pipewire_daemon.sh starts it and publishes the
// cameras of kPublished, then kRemoved, whose process is LENTORA_PIPEWIRE_REMOVED_PID, then the
// nodes of our own test node program, kOwnNodes; LENTORA_PIPEWIRE_CAMERA names the first): the
// cameras are listed after the V4L2 cameras and before the test cameras in the order they
// appeared, the report describes them, each streams whole, changing frames of its node's size in
// its node's format, a node's removal ends the stream as an unplugged camera's does, a node's
// brightness and contrast are the camera's picture controls, a node that stops sending is a
// stalled camera, and damaged MJPEG frames never pass as whole ones.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include <system_text.h>

#include "devenum/camera_list.h"
#include "devenum/camera_report.h"
#include "doubles/scoped_variable.h"
#include "source/camera.h"
#include "render/whole_frame.h"
#include "source/pixel_formats.h"
#include "source/test_camera_device.h"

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
// As pipewire_daemon.sh publishes them with lentora_pipewire_test_node, in order, after kRemoved.
constexpr const char* kAdjustable = "PipeWire Adjustable Camera";  // --controls
constexpr const char* kStalling = "PipeWire Stalling Camera";      // --stall-after 6
constexpr const char* kVanishing = "PipeWire Vanishing Camera";    // --controls --vanish-after 6
constexpr const char* kDamaged = "PipeWire Damaged Camera";        // --format mjpeg --damaged
constexpr const char* kPadded = "PipeWire Padded Camera";          // --padding 96
constexpr const char* kFloat = "PipeWire Float Camera";            // --float-controls, as libcamera's
const char* const kOwnNodes[] = {kAdjustable, kStalling, kVanishing, kDamaged, kPadded, kFloat};
constexpr std::uint32_t kFramesBeforeTheFault = 6;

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
  // Waits for a frame that `wanted` holds true of; whether one came.
  bool WaitForFrame(const std::function<bool(const MediaFrame&)>& wanted) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      return std::any_of(frames_.begin(), frames_.end(), [&](const FramePtr& frame) { return wanted(*frame); });
    });
  }
  std::vector<FramePtr> Arrived() {
    std::lock_guard lock(mutex_);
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
  for (const char* name : kOwnNodes) published.push_back(win32::WideFromUtf8(name));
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

// Streams the camera of this description, ends the process of this id (the variable that names
// it) mid-stream, and expects the stream to end as an unplugged camera's.
void ExpectAnEndedProcessToUnplugTheCamera(const char* description, const char* process) {
  const std::optional<CameraEntry> camera = FindCamera(description);
  ASSERT_TRUE(camera);
  Camera streaming(DeviceFor(*camera), camera->path);
  ASSERT_EQ(S_OK, streaming.Open());
  ASSERT_EQ(S_OK, streaming.PrepareStream());
  Frames frames;
  ASSERT_EQ(S_OK, streaming.StartStream(frames.Sink(), frames.Ended()));
  ASSERT_FALSE(frames.WaitFor(2).empty());
  ASSERT_EQ(0, kill(std::atoi(process), SIGTERM));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, frames.WaitForEnd());
  EXPECT_EQ(E_CAMERA_UNPLUGGED, streaming.StreamFailure());
  streaming.StopStream();
  streaming.ReleaseStream();
}

TEST_F(PipeWireDaemonTest, ANodeRemovedMidStreamIsAnUnpluggedCamera) {
  const char* publisher = std::getenv("LENTORA_PIPEWIRE_REMOVED_PID");
  ASSERT_TRUE(publisher);
  ExpectAnEndedProcessToUnplugTheCamera(kRemoved, publisher);
}

// ---- the nodes of our own test node program ----------------------------------------------------------------

// The number the test node writes into each picture: in YUYV as 16 bits across the first 16
// pixels' luma, in MJPEG in a comment segment "frame N".
std::optional<std::uint32_t> FrameNumber(const MediaFrame& frame) {
  const std::span<const std::uint8_t> bytes = frame.bytes;
  if (frame.layout.format == PixelFormat::MJPEG) {
    const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    const std::size_t at = head.find("frame ");
    if (at == std::string::npos) return std::nullopt;
    return std::uint32_t(std::strtoul(head.c_str() + at + 6, nullptr, 10));
  }
  if (bytes.size() < 32) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t bit = 0; bit < 16; ++bit) number = number << 1 | (bytes[bit * 2] > 128 ? 1 : 0);
  return number;
}

double MeanLuma(const MediaFrame& frame) {
  double sum = 0;
  for (std::size_t i = 0; i < frame.bytes.size(); i += 2) sum += frame.bytes[i];
  return frame.bytes.empty() ? 0 : sum / double(frame.bytes.size() / 2);
}

// The numbers of the frames that arrived, in order of arrival.
std::vector<std::uint32_t> NumbersOf(const std::vector<FramePtr>& frames) {
  std::vector<std::uint32_t> numbers;
  for (const FramePtr& frame : frames) numbers.push_back(FrameNumber(*frame).value_or(UINT32_MAX));
  return numbers;
}

// A camera opened on one of the test node's nodes, streaming into `frames`.
struct OwnNodeStream {
  explicit OwnNodeStream(const char* name, Camera::Options options = {}) {
    const std::optional<CameraEntry> entry = FindCamera(name);
    if (!entry) return;
    camera = std::make_unique<Camera>(DeviceFor(*entry), entry->path, options);
  }
  HRESULT Start() {
    if (!camera) return E_FAIL;
    if (const HRESULT hr = camera->Open(); FAILED(hr)) return hr;
    if (const HRESULT hr = camera->PrepareStream(); FAILED(hr)) return hr;
    return camera->StartStream(frames->Sink(), frames->Ended());
  }
  HRESULT Restart() {
    frames = std::make_unique<Frames>();
    if (const HRESULT hr = camera->PrepareStream(); FAILED(hr)) return hr;
    return camera->StartStream(frames->Sink(), frames->Ended());
  }
  void End() {
    camera->StopStream();
    camera->ReleaseStream();
  }

  std::unique_ptr<Camera> camera;
  std::unique_ptr<Frames> frames = std::make_unique<Frames>();
};

// ---- picture controls from PropInfo and Props

struct ControlCase {
  const char* name;
  const char* camera;
  std::uint32_t id;
  ControlRange range;  // the node's PropInfo; a floating-point one in hundredths
  LONG set;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
const ControlCase kControls[] = {
    {"Brightness", kAdjustable, V4L2_CID_BRIGHTNESS, {-64, 64, 1, 0}, 40},
    {"Contrast", kAdjustable, V4L2_CID_CONTRAST, {0, 100, 1, 32}, 70},
    {"FloatBrightness", kFloat, V4L2_CID_BRIGHTNESS, {-100, 100, 1, 0}, -35},
    {"FloatContrast", kFloat, V4L2_CID_CONTRAST, {0, 3200, 1, 100}, 250},
};

std::unique_ptr<Camera> OpenCamera(const char* description) {
  const std::optional<CameraEntry> entry = FindCamera(description);
  if (!entry) return nullptr;
  auto camera = std::make_unique<Camera>(DeviceFor(*entry), entry->path);
  return camera->Open() == S_OK ? std::move(camera) : nullptr;
}

// The node takes a value set and announces it in its Props a moment later: what a camera opened
// afterwards, on a connection of its own, reads of the control, once it reads the value wanted
// (or after three hundred tries).
std::optional<LONG> ValueSeenAfresh(const char* description, std::uint32_t id, LONG wanted) {
  std::optional<LONG> seen;
  for (int attempt = 0; attempt < 300 && seen != wanted; ++attempt) {
    const std::unique_ptr<Camera> reader = OpenCamera(description);
    LONG value = -1000;
    if (!reader || reader->GetControl(id, &value) != S_OK) return std::nullopt;
    seen = value;
  }
  return seen;
}

// Sets the control back to its default and waits until the node announces it, so that the next
// test finds the node as it started.
void RestoreDefault(Camera& camera, const char* description, std::uint32_t id, LONG defaultValue) {
  EXPECT_EQ(S_OK, camera.SetControl(id, defaultValue));
  EXPECT_EQ(defaultValue, ValueSeenAfresh(description, id, defaultValue));
}

class NodeControl : public PipeWireDaemonTest, public testing::WithParamInterface<ControlCase> {
 protected:
  static std::unique_ptr<Camera> OpenAdjustable() { return OpenCamera(GetParam().camera); }
};

TEST_P(NodeControl, TheRangeIsTheNodesPropInfo) {
  const std::unique_ptr<Camera> camera = OpenAdjustable();
  ASSERT_TRUE(camera);
  EXPECT_TRUE(camera->HasPictureControls());
  ControlRange range;
  ASSERT_EQ(S_OK, camera->GetControlRange(GetParam().id, &range));
  EXPECT_EQ(GetParam().range.minimum, range.minimum);
  EXPECT_EQ(GetParam().range.maximum, range.maximum);
  EXPECT_EQ(GetParam().range.step, range.step);
  EXPECT_EQ(GetParam().range.defaultValue, range.defaultValue);
  LONG value = -1000;
  ASSERT_EQ(S_OK, camera->GetControl(GetParam().id, &value));
  EXPECT_EQ(GetParam().range.defaultValue, value);
}

// The value set reaches the node, which announces it in its Props: a camera opened afterwards,
// on a connection of its own, reads it there.
TEST_P(NodeControl, ASetValueBecomesTheNodesProps) {
  const std::unique_ptr<Camera> setter = OpenAdjustable();
  ASSERT_TRUE(setter);
  ASSERT_EQ(S_OK, setter->SetControl(GetParam().id, GetParam().set));
  EXPECT_EQ(GetParam().set, ValueSeenAfresh(GetParam().camera, GetParam().id, GetParam().set));
  RestoreDefault(*setter, GetParam().camera, GetParam().id, GetParam().range.defaultValue);
}

INSTANTIATE_TEST_SUITE_P(PipeWireDaemonTest, NodeControl, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipeWireDaemonTest, BrightnessSetMidStreamBrightensThePicture) {
  OwnNodeStream stream(kAdjustable);
  ASSERT_EQ(S_OK, stream.Start());
  ASSERT_GE(stream.frames->WaitFor(2).size(), 2u);
  const double before = MeanLuma(*stream.frames->Arrived().back());
  ASSERT_EQ(S_OK, stream.camera->SetControl(V4L2_CID_BRIGHTNESS, 64));
  EXPECT_TRUE(stream.frames->WaitForFrame([&](const MediaFrame& frame) { return MeanLuma(frame) > before + 40; }))
      << "no brighter frame than " << before;
  RestoreDefault(*stream.camera, kAdjustable, V4L2_CID_BRIGHTNESS, 0);
  stream.End();
}

// A node without picture properties answers as a V4L2 camera without picture controls.
TEST_F(PipeWireDaemonTest, ANodeWithoutPropsHasNoPictureControlsAsAV4l2CameraWithout) {
  const std::optional<CameraEntry> entry = FindCamera(kStalling);  // a node of ours without them
  ASSERT_TRUE(entry);
  Camera served(DeviceFor(*entry), entry->path);
  ASSERT_EQ(S_OK, served.Open());
  TestCameraConfig config;
  config.controls = {};
  Camera v4l2(std::make_shared<TestCameraDevice>(config), "/dev/video-test");
  ASSERT_EQ(S_OK, v4l2.Open());
  EXPECT_EQ(v4l2.HasPictureControls(), served.HasPictureControls());
  for (std::uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST}) {
    ControlRange range, v4l2Range;
    LONG value = 0;
    EXPECT_EQ(v4l2.GetControlRange(id, &v4l2Range), served.GetControlRange(id, &range));
    EXPECT_EQ(v4l2.GetControl(id, &value), served.GetControl(id, &value));
    EXPECT_EQ(v4l2.SetControl(id, 1), served.SetControl(id, 1));
  }
}

// ---- a node that stops sending, and one that goes away mid-stream, as the V4L2 camera's faults

// The frames before the fault each arrive once, in order, and none after it: no stale pictures.
void ExpectFreshFramesBeforeTheFault(const std::vector<FramePtr>& frames) {
  const std::vector<std::uint32_t> numbers = NumbersOf(frames);
  ASSERT_FALSE(numbers.empty());
  EXPECT_LE(numbers.size(), kFramesBeforeTheFault) << testing::PrintToString(numbers);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << testing::PrintToString(numbers);
  EXPECT_EQ(numbers.end(), std::adjacent_find(numbers.begin(), numbers.end())) << testing::PrintToString(numbers);
}

TEST_F(PipeWireDaemonTest, ANodeThatStopsSendingIsAStalledCameraThatCanStartAgain) {
  OwnNodeStream stream(kStalling);
  ASSERT_EQ(S_OK, stream.Start());
  EXPECT_EQ(E_CAMERA_STALLED, stream.frames->WaitForEnd());
  EXPECT_EQ(E_CAMERA_STALLED, stream.camera->StreamFailure());
  ExpectFreshFramesBeforeTheFault(stream.frames->Arrived());
  stream.End();
  ASSERT_EQ(S_OK, stream.Restart());  // a new stream: the node sends again
  EXPECT_EQ(S_OK, stream.camera->StreamFailure());
  EXPECT_GE(stream.frames->WaitFor(2).size(), 2u);
  stream.End();
}

TEST_F(PipeWireDaemonTest, ANodeGoneMidStreamIsAnUnpluggedCameraAndStaysGone) {
  OwnNodeStream stream(kVanishing);
  ASSERT_EQ(S_OK, stream.Start());
  EXPECT_EQ(E_CAMERA_UNPLUGGED, stream.frames->WaitForEnd());
  EXPECT_EQ(E_CAMERA_UNPLUGGED, stream.camera->StreamFailure());
  ExpectFreshFramesBeforeTheFault(stream.frames->Arrived());
  stream.End();
  EXPECT_EQ(E_CAMERA_UNPLUGGED, stream.camera->PrepareStream());
  REFERENCE_TIME interval = 0;
  EXPECT_EQ(E_CAMERA_UNPLUGGED, stream.camera->GetFrameInterval(&interval));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, stream.camera->SetControl(V4L2_CID_BRIGHTNESS, 1));
  EXPECT_FALSE(FindCamera(kVanishing)) << "a node that went away is listed";
}

// ---- damaged MJPEG

// The node cuts frames 1, 4, 7, ... in half and flags the chunks of 2, 5, 8, ... as corrupted:
// a flagged frame never reaches the stream, a cut one is never taken as whole (so no capture
// takes it), and the clean ones are whole.
TEST_F(PipeWireDaemonTest, DamagedMjpegFramesNeverPassAsWholeOnes) {
  OwnNodeStream stream(kDamaged);
  ASSERT_EQ(S_OK, stream.Start());
  const std::vector<FramePtr> frames = stream.frames->WaitFor(8);
  stream.End();
  ASSERT_GE(frames.size(), 8u);
  std::size_t whole = 0, cut = 0;
  for (const FramePtr& frame : frames) {
    const std::optional<std::uint32_t> number = FrameNumber(*frame);
    ASSERT_TRUE(number) << "a frame without its number";
    EXPECT_NE(2u, *number % 3) << "frame " << *number << " was flagged as corrupted, yet passed on";
    EXPECT_EQ(*number % 3 == 0, IsWholeFrame(*frame)) << "frame " << *number;
    (*number % 3 == 0 ? whole : cut) += 1;
  }
  EXPECT_GT(whole, 0u);
  EXPECT_GT(cut, 0u);
}

// ---- rows padded beyond the natural stride

// The node's YUY2 rows are 96 zero bytes longer than the picture's, and no pixel of its picture is
// zero: a frame holding a zero byte has padding in it, and its rows would be drawn askew.
TEST_F(PipeWireDaemonTest, RowsPaddedByTheNodeArriveAtTheNaturalStride) {
  OwnNodeStream stream(kPadded);
  ASSERT_EQ(S_OK, stream.Start());
  const std::vector<FramePtr> frames = stream.frames->WaitFor(3);
  stream.End();
  ASSERT_GE(frames.size(), 3u);
  for (const FramePtr& frame : frames) {
    EXPECT_EQ(640, frame->layout.stride);
    const std::size_t whole = CompletePictureBytes(frame->layout);
    ASSERT_GE(frame->bytes.size(), whole);
    const auto picture = frame->bytes.first(whole);
    EXPECT_EQ(picture.end(), std::find(picture.begin(), picture.end(), 0))
        << "padding at byte " << (std::find(picture.begin(), picture.end(), 0) - picture.begin());
  }
  EXPECT_NE(NumbersOf(frames).front(), NumbersOf(frames).back());
}

// Run on its own, last: the daemon ending or restarting mid-stream is an unplugged camera, as on V4L2.
TEST_F(PipeWireDaemonTest, TheDaemonEndsMidStreamAsAnUnpluggedCamera) {
  const char* daemon = std::getenv("LENTORA_PIPEWIRE_DAEMON_PID");
  if (!daemon) GTEST_SKIP() << "run on its own by pipewire_daemon.sh, since it ends the daemon";
  // Our own node: GStreamer's pipewiresink (PipeWire 0.3.65) serves only the first consumer it
  // ever has, and the YUY2 node has had one.
  ExpectAnEndedProcessToUnplugTheCamera(kAdjustable, daemon);
}

}  // namespace
}  // namespace dshow
