// The camera source over a node served by PipeWire's V4L2 compatibility layer (pw-v4l2, as
// PipeWire 0.3.65 has it), which answers some calls unlike a kernel driver: it has no frame
// interval list (ENUM_FRAMEINTERVALS: ENOTTY), keeps its own rate whatever S_PARM asks, refuses
// REQBUFS on a file that has not yet read or set the format (EINVAL), and has no picture
// controls. The camera must list, build and stream all the same, at the node's own rate.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devenum/camera_list.h"
#include "doubles/source_forwarding_device.h"
#include "doubles/source_frame_collector.h"
#include "source/camera.h"
#include "source/camera_source.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;
using source_test::FrameCollector;

constexpr int kWidth = 320, kHeight = 240, kNodeFps = 15;
constexpr REFERENCE_TIME kNodeInterval = 666667;    // 1/15 s in 100 ns units, rounded
constexpr REFERENCE_TIME kWindowInterval = 400000;  // the 25 frames per second the window asks for

// The layer's answers over a simulated camera; counts the calls it refused.
class PipeWireNode final : public source_test::ForwardingDevice {
 public:
  explicit PipeWireNode(std::shared_ptr<TestCameraDevice> camera)
      : ForwardingDevice(camera), camera_(std::move(camera)) {}

  int Ioctl(int fd, unsigned long request, void* argument) override {
    std::lock_guard lock(mutex_);
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) return Refuse(request, ENOTTY);
    if (request == VIDIOC_REQBUFS && !formatKnown_.count(fd)) return Refuse(request, EINVAL);
    if (request == VIDIOC_G_FMT || request == VIDIOC_S_FMT) formatKnown_.insert(fd);
    return ForwardingDevice::Ioctl(fd, request, argument);
  }
  int Close(int fd) override {
    std::lock_guard lock(mutex_);
    formatKnown_.erase(fd);
    return ForwardingDevice::Close(fd);
  }

  int Refused(unsigned long request) {
    std::lock_guard lock(mutex_);
    return refused_[request];
  }

 private:
  int Refuse(unsigned long request, int error) {
    ++refused_[request];
    return errno = error, -1;
  }

  const std::shared_ptr<TestCameraDevice> camera_;
  std::mutex mutex_;
  std::set<int> formatKnown_;
  std::map<unsigned long, int> refused_;
};

TestCameraConfig LayerCamera(std::uint32_t format) {
  TestCameraConfig config;
  config.card = "PipeWire Test Camera";
  config.width = kWidth;
  config.height = kHeight;
  config.fps = kNodeFps;
  config.formats = {format};
  config.controls.clear();           // the layer offers no picture controls
  config.frameIntervalFixed = true;  // and keeps its own rate
  return config;
}

void FreeMediaTypeRecord(AM_MEDIA_TYPE* type) {
  CoTaskMemFree(type->pbFormat);
  CoTaskMemFree(type);
}

struct LayerFormat {
  const char* name;
  std::uint32_t fourcc;
  GUID subtype;
  int tolerance;  // of the luma read back: MJPEG is lossy
};
void PrintTo(const LayerFormat& c, std::ostream* os) { *os << c.name; }

class PipeWireLayerCamera : public ::testing::TestWithParam<LayerFormat> {
 protected:
  void SetUp() override {
    camera = std::make_shared<TestCameraDevice>(LayerCamera(GetParam().fourcc));
    node = std::make_shared<PipeWireNode>(camera);
  }
  void TearDown() override {
    if (filter) {
      EXPECT_EQ(S_OK, filter->Stop());
    }
    if (pin) pin->Disconnect();
    if (collector) collector->Disconnect();
    streamConfig.reset();
    pin.reset();
    filter.reset();
    collector.reset();
    EXPECT_EQ(0u, camera->OpenFileCount());
    EXPECT_EQ(0u, camera->MappingCount());
    EXPECT_EQ(liveAtStart, com::LiveObjectCount());
  }

  // What the engine does with a camera: the filter over the opened node, its capture pin
  // connected, the window's rate asked for through IAMStreamConfig.
  void BuildAsTheEngineDoes() {
    auto source = std::make_shared<Camera>(node, "/dev/video0");
    ASSERT_EQ(S_OK, source->Open());
    ASSERT_EQ(S_OK, CreateCameraSource(std::move(source), IID_IBaseFilter, reinterpret_cast<void**>(filter.put())));
    com::Ref<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.put()));
    ASSERT_EQ(S_OK, pins->Next(1, pin.put(), nullptr));
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(streamConfig.put())));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S_OK, streamConfig->GetFormat(&type));
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = kWindowInterval;
    EXPECT_EQ(S_OK, streamConfig->SetFormat(type));
    FreeMediaTypeRecord(type);
    collector = com::Ref<FrameCollector>(FrameCollector::Create());
    ASSERT_EQ(S_OK, pin->Connect(collector.get(), nullptr));
  }

  REFERENCE_TIME CurrentInterval() {
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(S_OK, streamConfig->GetFormat(&type));
    if (!type) return -1;
    const REFERENCE_TIME interval = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
    FreeMediaTypeRecord(type);
    return interval;
  }

  const long liveAtStart = com::LiveObjectCount();
  std::shared_ptr<TestCameraDevice> camera;
  std::shared_ptr<PipeWireNode> node;
  com::Ref<IBaseFilter> filter;
  com::Ref<IPin> pin;
  com::Ref<IAMStreamConfig> streamConfig;
  com::Ref<FrameCollector> collector;
};

TEST_P(PipeWireLayerCamera, IsListedUnderItsNodeName) {
  const std::vector<CameraEntry> cameras = ListCaptureNodes(*node, {"/dev/video0"});
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ(L"PipeWire Test Camera", cameras[0].friendlyName);
  EXPECT_EQ("/dev/video0", cameras[0].path);
  EXPECT_EQ(0u, camera->OpenFileCount());
}

TEST_P(PipeWireLayerCamera, StreamsAtTheNodeOwnRateWithoutPictureControls) {
  BuildAsTheEngineDoes();
  EXPECT_TRUE(collector->offeredSubtype == GetParam().subtype);
  EXPECT_EQ(kWidth, collector->offeredFormat.bmiHeader.biWidth);
  EXPECT_EQ(kHeight, collector->offeredFormat.bmiHeader.biHeight);
  EXPECT_EQ(kNodeInterval, CurrentInterval()) << "the rate the node keeps, not the one asked for";
  com::Ref<IAMVideoProcAmp> procAmp;
  EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(procAmp.put())));

  ASSERT_EQ(S_OK, filter->Run(0));
  const auto frames = collector->WaitForFrames(3);
  ASSERT_GE(frames.size(), 3u);
  for (const auto& frame : frames) {
    const auto marker = tp::MarkerRect(frame->sequence, kWidth, kHeight);
    const auto seen = tp::SampleFrame(*frame, marker.left + 2, marker.top + 2);
    ASSERT_TRUE(seen);
    EXPECT_NEAR(tp::ExpectedColour(marker.left + 2, marker.top + 2, frame->sequence, kWidth, kHeight).y, seen->y,
                GetParam().tolerance);
  }
  EXPECT_EQ(S_OK, filter->Stop());
  EXPECT_EQ(0, node->Refused(VIDIOC_REQBUFS)) << "buffers asked for before the format";
  // A second run on the same node, as after a camera switch back.
  ASSERT_EQ(S_OK, filter->Run(0));
  EXPECT_GE(collector->WaitForFrames(frames.size() + 2).size(), frames.size() + 2);
  EXPECT_EQ(0, node->Refused(VIDIOC_REQBUFS));
}

INSTANTIATE_TEST_SUITE_P(Formats, PipeWireLayerCamera,
                         ::testing::Values(LayerFormat{"Yuyv", V4L2_PIX_FMT_YUYV, MEDIASUBTYPE_YUY2, 0},
                                           LayerFormat{"Mjpeg", V4L2_PIX_FMT_MJPEG, MEDIASUBTYPE_MJPG, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dshow
