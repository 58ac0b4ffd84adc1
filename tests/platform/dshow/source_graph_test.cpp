// The camera source inside the layer's own filter graph, driven the way the capture engine drives
// it: found through the device enumerator, previewed through the capture graph builder (which
// puts a tee behind the capture output), its frame interval set through FindInterface, run and
// stopped through IMediaControl; and its faults as the engine sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "devenum/camera_list.h"
#include "doubles/source_sink_filter.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;
using namespace std::chrono_literals;
using source_test::SinkFilter;

// Build creates the graph, finds the camera through the enumerator and renders it into the sink;
// the tests then run the graph and read the frames from the sink's input. TearDown reverses this
// and compares the count of live objects with the one taken at construction.
class CameraInGraph : public ::testing::Test {
 protected:
  // Builds the preview graph of the first test camera described by `cameras`.
  void Build(const char* cameras) {
    // Has to be set before the cameras are enumerated below. TearDown removes it, so that the next
    // test does not inherit these cameras.
    setenv("LENTORA_TEST_CAMERAS", cameras, 1);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.put())));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.put())));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(builder.put())));
    // The builder works on this graph, so it must be given it before RenderStream or FindInterface
    // is called.
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph.get()));

    com::Ref<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(devEnum.put())));
    com::Ref<IEnumMoniker> monikers;
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0));
    // Whatever the enumerator lists before them (nothing while the machine's cameras are hidden).
    ASSERT_EQ(S_OK, monikers->Skip(ULONG(ListCameras().size() - ParseTestCameras(cameras).size())));
    com::Ref<IMoniker> moniker;
    ASSERT_EQ(S_OK, monikers->Next(1, moniker.put(), nullptr));
    ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(source.put())));

    sink = com::Ref<SinkFilter>(SinkFilter::Create());
    // Both filters must be in the graph before RenderStream can connect them.
    ASSERT_EQ(S_OK, graph->AddFilter(source.get(), L"Source Video"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink.get(), L"Renderer"));
    // A success code: the source has no preview pin, so the builder made the preview from the
    // capture pin.
    EXPECT_EQ(VFW_S_NOPREVIEWPIN,
              builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.get(), nullptr, sink.get()));
  }

  // What the engine's ApplyFrameInterval does.
  HRESULT ApplyFrameInterval(REFERENCE_TIME interval) {
    com::Ref<IAMStreamConfig> config;
    HRESULT hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), IID_IAMStreamConfig,
                                        reinterpret_cast<void**>(config.put()));
    // Anything but S_OK is passed on, so a missing interface and a camera fault both reach the
    // test as their own codes.
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* type = nullptr;
    if ((hr = config->GetFormat(&type)) != S_OK) return hr;
    // Another format type has no AvgTimePerFrame at this place, so it is left alone and the S_OK
    // from GetFormat is returned.
    if (type->formattype == FORMAT_VideoInfo) {
      reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = interval;
      hr = config->SetFormat(type);
    }
    // Freed whether or not SetFormat succeeded; `hr` keeps its result.
    DeleteMediaType(type);
    return hr;
  }

  REFERENCE_TIME CurrentInterval() {
    com::Ref<IAMStreamConfig> config;
    EXPECT_EQ(S_OK, source->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put())));
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(S_OK, config->GetFormat(&type));
    // -1 stands for no record and matches no interval a test expects.
    const REFERENCE_TIME interval = type ? reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame : -1;
    if (type) DeleteMediaType(type);
    return interval;
  }

  // The engine's Run: run, then wait until the graph reports running.
  HRESULT RunAndWait() {
    const HRESULT hr = control->Run();
    // Run may return S_FALSE while the change is still under way. That is no failure, so GetState
    // then waits up to 5000 ms for it to finish.
    if (FAILED(hr)) return hr;
    OAFilterState state = State_Stopped;
    const HRESULT waited = control->GetState(5000, &state);
    // A fault found while waiting is returned as its code, a graph that is running gives S_OK, and
    // another state gives S_FALSE.
    return FAILED(waited) ? waited : state == State_Running ? S_OK : S_FALSE;
  }

  void TearDown() override {
    if (control) {
      EXPECT_EQ(S_OK, control->Stop());
    }
    // Removing the filters breaks their connections, which would otherwise keep the pins referring
    // to each other. The checks cover a Build that stopped halfway.
    if (graph && source) graph->RemoveFilter(source.get());
    if (graph && sink) graph->RemoveFilter(sink.get());
    source.reset();
    sink.reset();
    builder.reset();
    control.reset();
    graph.reset();
    unsetenv("LENTORA_TEST_CAMERAS");
    EXPECT_EQ(liveAtStart, com::LiveObjectCount());
  }

  const long liveAtStart = com::LiveObjectCount();
  com::Ref<IGraphBuilder> graph;
  com::Ref<IMediaControl> control;
  com::Ref<ICaptureGraphBuilder2> builder;
  com::Ref<IBaseFilter> source;
  com::Ref<SinkFilter> sink;
};

TEST_F(CameraInGraph, PreviewShowsTheCameraPictureThroughTheTee) {
  Build("Graph Camera:size=320x240,fps=60");
  // Set before the run, as the source refuses a new format while it is running.
  EXPECT_EQ(S_OK, ApplyFrameInterval(400000));
  EXPECT_EQ(400000, CurrentInterval());
  ASSERT_EQ(S_OK, RunAndWait());
  const auto frames = sink->input().WaitForFrames(3);
  ASSERT_GE(frames.size(), 3u);
  for (const auto& frame : frames) {
    EXPECT_EQ(320, frame->layout.width);
    const auto marker = tp::MarkerRect(frame->sequence, 320, 240);
    EXPECT_EQ(tp::ExpectedColour(marker.left, marker.top, frame->sequence, 320, 240),
              tp::SampleFrame(*frame, marker.left, marker.top));
  }
  EXPECT_TRUE(sink->input().offeredSubtype == MEDIASUBTYPE_YUY2);
  EXPECT_EQ(S_OK, control->Stop());
}

TEST_F(CameraInGraph, CameraThatKeepsItsRateStillAcceptsTheRequest) {
  Build("Fixed Camera:size=320x240,parmignored=1");
  EXPECT_EQ(S_OK, ApplyFrameInterval(400000));
  // The request was answered with S_OK, yet the camera stays at 333333, or 30 fps. Only reading
  // the interval back tells which rate is in force.
  EXPECT_EQ(333333, CurrentInterval());
}

TEST_F(CameraInGraph, BusyCameraFailsTheRunWithItsCode) {
  Build("Busy Camera:size=320x240,busy=1");
  // RunAndWait returns the code whether Run itself fails or the wait after it does.
  EXPECT_EQ(E_CAMERA_IN_USE, RunAndWait());
}

TEST_F(CameraInGraph, BandwidthShortageFailsTheRunWithItsCode) {
  Build("USB Camera:size=320x240,bandwidth=1");
  EXPECT_EQ(E_CAMERA_BANDWIDTH, RunAndWait());
}

TEST_F(CameraInGraph, UnpluggedCameraIsReportedByTheGraphState) {
  Build("Loose Camera:size=320x240,fps=60,vanish=4");
  ASSERT_EQ(S_OK, RunAndWait());
  HRESULT hr = S_OK;
  OAFilterState state = State_Stopped;
  // Polls without waiting inside GetState, for at most 500 times 10 ms, about 5 s. If the fault
  // never shows, `hr` is still S_OK and the next check fails.
  for (int i = 0; i < 500 && (hr = control->GetState(0, &state)) == S_OK; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(E_CAMERA_UNPLUGGED, hr);
  // All four frames captured before the camera vanished came through the tee to the sink.
  EXPECT_EQ(4u, sink->input().FrameCount());
  EXPECT_EQ(S_OK, control->Stop());
  EXPECT_EQ(E_CAMERA_UNPLUGGED, control->Run());  // from stopped, the camera is asked afresh
}

}  // namespace
}  // namespace dshow
