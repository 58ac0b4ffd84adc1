// A camera switch as the capture engine makes it: the running preview graph is stopped, its
// filters are removed and let go of with the graph, and a new graph is built and run on the other
// camera. The renderer holds the old camera's driver buffers as frames (the newest picture, the
// one kept for a capture, the one last drawn) past the end of the old stream; all of them must be
// back with the old camera by the time the new camera maps its own, or every switch would hold
// two cameras' buffers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devenum/camera_list.h"
#include "doubles/graph_fixture.h"
#include "doubles/graph_window.h"
#include "doubles/source_forwarding_device.h"
#include "source/camera.h"
#include "source/camera_source.h"
#include "source/test_camera_device.h"

namespace {

using graph_test::Query;

std::shared_ptr<dshow::TestCameraDevice> TestCamera(const std::string& text) {
  const std::vector<dshow::CameraEntry> cameras = dshow::ParseTestCameras(text);
  EXPECT_EQ(cameras.size(), 1u) << text;
  return std::make_shared<dshow::TestCameraDevice>(cameras.empty() ? dshow::TestCameraConfig{}
                                                                   : *cameras.front().testCamera);
}

// A camera that runs `beforeFirstMap` once, just before it maps its first buffer.
class FirstMapWatch final : public source_test::ForwardingDevice {
 public:
  FirstMapWatch(std::shared_ptr<dshow::VideoDevice> inner, std::function<void()> beforeFirstMap)
      : ForwardingDevice(std::move(inner)), beforeFirstMap_(std::move(beforeFirstMap)) {}

  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override {
    if (beforeFirstMap_) std::exchange(beforeFirstMap_, nullptr)();
    return ForwardingDevice::Mmap(address, length, protection, flags, fd, offset);
  }

 private:
  std::function<void()> beforeFirstMap_;
};

// One preview graph in a window, built, run and torn down in the engine's order.
class Preview {
 public:
  Preview(std::shared_ptr<dshow::VideoDevice> device, REFCLSID renderer, HWND window) {
    graph_ = graph_test::Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    builder_ = graph_test::Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    EXPECT_EQ(builder_->SetFiltergraph(graph_.get()), S_OK);
    auto camera = std::make_shared<dshow::Camera>(std::move(device), "/dev/lentora-test-camera");
    EXPECT_EQ(camera->Open(), S_OK);
    EXPECT_EQ(dshow::CreateCameraSource(camera, IID_IBaseFilter, reinterpret_cast<void**>(source_.put())), S_OK);
    EXPECT_EQ(graph_->AddFilter(source_.get(), L"Source Video"), S_OK);
    renderer_ = graph_test::Create<IBaseFilter>(renderer, IID_IBaseFilter);
    EXPECT_EQ(graph_->AddFilter(renderer_.get(), L"Video Renderer"), S_OK);
    if (renderer == CLSID_VideoRendererDefault) {
      EXPECT_EQ(Query<IVMRFilterConfig>(renderer_.get(), IID_IVMRFilterConfig)->SetRenderingMode(VMRMode_Windowless),
                S_OK);
      vmr7_ = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
    } else {
      EXPECT_EQ(Query<IVMRFilterConfig9>(renderer_.get(), IID_IVMRFilterConfig9)->SetRenderingMode(VMRMode_Windowless),
                S_OK);
      vmr9_ = Query<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9);
    }
    RECT video{0, 0, 160, 120};
    EXPECT_EQ(vmr7_ ? vmr7_->SetVideoClippingWindow(window) : vmr9_->SetVideoClippingWindow(window), S_OK);
    EXPECT_EQ(vmr7_ ? vmr7_->SetVideoPosition(nullptr, &video) : vmr9_->SetVideoPosition(nullptr, &video), S_OK);
    EXPECT_EQ(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source_.get(), nullptr, renderer_.get()),
              VFW_S_NOPREVIEWPIN);
  }

  HRESULT Run() { return control_->Run(); }
  HRESULT Stop() { return control_->Stop(); }

  // The renderer's current image, as the engine grabs it; E_UNEXPECTED while no picture has come.
  HRESULT Grab() {
    BYTE* image = nullptr;
    const HRESULT hr = vmr7_ ? vmr7_->GetCurrentImage(&image) : vmr9_->GetCurrentImage(&image);
    CoTaskMemFree(image);
    return hr;
  }

  // What the engine's teardown does: each filter out of the graph and let go of, then the rest.
  void Release() {
    for (com::Ref<IBaseFilter>* filter : {&source_, &renderer_}) {
      EXPECT_EQ(graph_->RemoveFilter(filter->get()), S_OK);
      filter->reset();
    }
    vmr7_.reset();
    vmr9_.reset();
    control_.reset();
    builder_.reset();
    graph_.reset();
  }

 private:
  com::Ref<IGraphBuilder> graph_;
  com::Ref<IMediaControl> control_;
  com::Ref<ICaptureGraphBuilder2> builder_;
  com::Ref<IBaseFilter> source_;
  com::Ref<IBaseFilter> renderer_;
  com::Ref<IVMRWindowlessControl> vmr7_;
  com::Ref<IVMRWindowlessControl9> vmr9_;
};

struct SwitchCase {
  const char* name;
  const char* from;  // the camera switched away from
  const char* to;
  CLSID renderer;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class CameraSwitch : public testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override { liveBefore_ = com::LiveObjectCount(); }
  void TearDown() override {
    window_.reset();
    EXPECT_EQ(com::LiveObjectCount(), liveBefore_);
  }

  // Runs until the renderer has a picture, has drawn it and has handed it out for a capture, so
  // that it holds the camera's buffers in every place it keeps a frame.
  static void RunUntilShownAndGrabbed(Preview& preview, graph_test::TestWindow& window) {
    ASSERT_EQ(preview.Run(), S_OK);
    // The camera is live: the run does not wait for its first picture. Bounded only for a
    // camera that never sends one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HRESULT grabbed = preview.Grab();
    while (grabbed == E_UNEXPECTED && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      grabbed = preview.Grab();
    }
    ASSERT_EQ(grabbed, S_OK);
    ASSERT_FALSE(window.Grab().isNull());  // painted afresh: the renderer draws its newest frame
  }

  std::unique_ptr<graph_test::TestWindow> window_ = std::make_unique<graph_test::TestWindow>();
  long liveBefore_ = 0;
};

TEST_P(CameraSwitch, TheOldCamerasBuffersAreBackBeforeTheNewCameraMapsItsOwn) {
  const std::shared_ptr<dshow::TestCameraDevice> oldCamera = TestCamera(GetParam().from);
  Preview old(oldCamera, GetParam().renderer, window_->hwnd());
  ASSERT_NO_FATAL_FAILURE(RunUntilShownAndGrabbed(old, *window_));
  ASSERT_EQ(old.Stop(), S_OK);
  ASSERT_GT(oldCamera->MappingCount(), 0u)
      << "the stopped renderer holds none of the camera's buffers: nothing to check";
  old.Release();

  std::optional<std::size_t> oldBuffersMapped;
  auto newCamera =
      std::make_shared<FirstMapWatch>(TestCamera(GetParam().to), [&] { oldBuffersMapped = oldCamera->MappingCount(); });
  Preview fresh(newCamera, GetParam().renderer, window_->hwnd());
  ASSERT_EQ(fresh.Run(), S_OK);
  ASSERT_TRUE(oldBuffersMapped) << "the new camera mapped no buffer";
  EXPECT_EQ(*oldBuffersMapped, 0u) << "buffers of the old camera were still mapped";
  EXPECT_EQ(oldCamera->OpenFileCount(), 0u);
  ASSERT_EQ(fresh.Stop(), S_OK);
  fresh.Release();
}

const SwitchCase kSwitches[] = {
    {"RawToRawInTheDefaultRenderer", "Desk:size=640x360,fps=60", "Lid:size=320x240,fps=60", CLSID_VideoRendererDefault},
    {"RawToRawInVmr9", "Desk:size=640x360,fps=60", "Lid:size=320x240,fps=60", CLSID_VideoMixingRenderer9},
    {"MjpegToNv12", "Desk:size=640x360,fps=60,format=mjpeg", "Lid:size=320x240,fps=60,format=nv12",
     CLSID_VideoMixingRenderer9},
};

INSTANTIATE_TEST_SUITE_P(Cameras, CameraSwitch, testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
