// The camera source filter as the graph and the engine use it: states, its one capture pin,
// stream configuration, picture controls, and the codes its faults come back as.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "doubles/source_frame_collector.h"
#include "source/camera.h"
#include "source/camera_source.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;
using namespace std::chrono_literals;
using source_test::FrameCollector;

// A small picture and a fast rate keep the tests short: at 60 fps a wait for four frames takes
// about 67 ms. The tests repeat 176 and 144 as literals when they compute the pattern, so a change
// here has to be made there too.
TestCameraConfig SmallCamera() {
  TestCameraConfig config;
  config.width = 176;
  config.height = 144;
  config.fps = 60;
  return config;
}

// The format block goes first, because its pointer lives in the record that the second call frees.
void FreeMediaTypeRecord(AM_MEDIA_TYPE* type) {
  CoTaskMemFree(type->pbFormat);
  CoTaskMemFree(type);
}

// Make builds the chain from device to camera to filter to pin, Connect hangs a frame collector on
// that pin, and the test then drives the filter. TearDown takes it all apart and checks that
// nothing is left open, mapped or referenced. Make has to come before Connect and before any Query
// on the filter or pin. Both return void because ASSERT_ macros can only be used in void
// functions.
class CameraSourceTest : public ::testing::Test {
 protected:
  void Make(TestCameraConfig config, Camera::Options options = {}) {
    // The fixture keeps its own share of the device, so its open files and mappings can still be
    // counted after the filter is gone.
    device = std::make_shared<TestCameraDevice>(std::move(config));
    auto camera = std::make_shared<Camera>(device, "/dev/video-test", options);
    ASSERT_EQ(S_OK, camera->Open());
    // The camera is moved in, so the fixture keeps no reference of its own to it. With one left
    // here, the counts in TearDown would not show whether releasing the filter closes the device.
    ASSERT_EQ(S_OK, CreateCameraSource(std::move(camera), IID_IBaseFilter, reinterpret_cast<void**>(filter.put())));
    com::Ref<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.put()));
    ASSERT_EQ(S_OK, pins->Next(1, pin.put(), nullptr));
  }

  void Connect() {
    collector = com::Ref<FrameCollector>(FrameCollector::Create());
    // A null media type leaves the choice of format to the two pins.
    ASSERT_EQ(S_OK, pin->Connect(collector.get(), nullptr));
  }

  // Tests pass a failure code as `expected` to check that an interface is refused. EXPECT_ is used
  // because the function returns a value, so a caller that expects success goes on even when the
  // query fails.
  template <class I>
  com::Ref<I> Query(IUnknown* object, REFIID iid, HRESULT expected = S_OK) {
    com::Ref<I> result;
    EXPECT_EQ(expected, object->QueryInterface(iid, reinterpret_cast<void**>(result.put())));
    return result;
  }

  // Waits, bounded, until Run reports the stream has ended by itself.
  HRESULT RunUntilFailure() {
    HRESULT hr = S_OK;
    // Run is called again on the filter that is already running: S_OK means it still streams, and
    // the first other code ends the loop and is returned. After 1000 tries of 10 ms, about 10 s,
    // S_OK comes back, which fails the caller's comparison with a fault code.
    for (int i = 0; i < 1000 && (hr = filter->Run(0)) == S_OK; ++i) std::this_thread::sleep_for(10ms);
    return hr;
  }

  // Each member is checked first, because a test may have released some of them itself or failed
  // halfway through Make. The stall timeout test also calls this by hand between its cameras, so
  // it has to work more than once per test.
  void TearDown() override {
    // Stopping comes before disconnecting, since a running pin answers Disconnect with
    // VFW_E_NOT_STOPPED and would stay connected.
    if (filter) {
      EXPECT_EQ(S_OK, filter->Stop());
    }
    // Connected pins hold each other, as on the real platform: the graph breaks both ends.
    if (pin) pin->Disconnect();
    if (collector) collector->Disconnect();
    // The references have to be dropped before the counts below are read; after this the fixture
    // holds only the device.
    pin.reset();
    filter.reset();
    collector.reset();
    if (device) {
      EXPECT_EQ(0u, device->OpenFileCount());  // the last reference took the camera down
      EXPECT_EQ(0u, device->MappingCount());
    }
    EXPECT_EQ(liveAtStart, com::LiveObjectCount());
  }

  // Read while the fixture is constructed, before Make creates anything. Comparing with this start
  // value instead of zero lets objects that already lived before the test stay out of the result.
  const long liveAtStart = com::LiveObjectCount();
  std::shared_ptr<TestCameraDevice> device;
  com::Ref<IBaseFilter> filter;
  com::Ref<IPin> pin;
  com::Ref<FrameCollector> collector;
};

TEST_F(CameraSourceTest, HasOneCaptureOutputAndNoPreview) {
  Make(SmallCamera());
  com::Ref<IEnumPins> pins;
  ASSERT_EQ(S_OK, filter->EnumPins(pins.put()));
  IPin* fetched[2] = {};
  ULONG count = 0;
  // Two pins are asked for and one exists, so the enumerator fills one slot, sets the count to 1
  // and answers S_FALSE, a success code for fewer than requested.
  EXPECT_EQ(S_FALSE, pins->Next(2, fetched, &count));
  ASSERT_EQ(1u, count);
  com::Ref<IPin> only(fetched[0]);
  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(S_OK, only->QueryDirection(&direction));
  EXPECT_EQ(PINDIR_OUTPUT, direction);
  EXPECT_TRUE(Query<IPinCategory>(only.get(), IID_IPinCategory)->PinCategory() == PIN_CATEGORY_CAPTURE);
  // The enumerator is at its end here, so without Reset the next call would find no pin.
  EXPECT_EQ(S_OK, pins->Reset());
  com::Ref<IPin> again;
  EXPECT_EQ(S_OK, pins->Next(1, again.put(), nullptr));
  // The pointers are compared, not just the properties: enumerating twice has to give the same pin
  // object, as callers identify a pin by its address.
  EXPECT_EQ(only.get(), again.get());
  CLSID clsid{};
  EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_LentoraCameraSource);
}

TEST_F(CameraSourceTest, PinKeepsTheFilterAlive) {
  Make(SmallCamera());
  com::Ref<IPin> kept = pin;
  // From here on the test holds only pin references. TearDown finds no filter and so skips Stop.
  filter.reset();
  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(S_OK, kept->QueryDirection(&direction));
  // Asking for the format needs more than the pin object itself, so it shows that what stands
  // behind the pin is still there.
  com::Ref<IAMStreamConfig> config = Query<IAMStreamConfig>(kept.get(), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(S_OK, config->GetFormat(&type));
  FreeMediaTypeRecord(type);
}

TEST_F(CameraSourceTest, LiveSourceCannotCueWhilePausedAndWalksEveryState) {
  Make(SmallCamera());
  // Starts as a value other than the expected one, so the check below passes only if GetState
  // really writes it.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(S_OK, filter->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
  // VFW_S_CANT_CUE is a success code: the filter does enter the paused state, but tells the graph
  // not to wait for a frame, because a live source delivers none until it runs.
  EXPECT_EQ(VFW_S_CANT_CUE, filter->Pause());
  EXPECT_EQ(VFW_S_CANT_CUE, filter->GetState(100, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(S_OK, filter->GetState(100, &state));
  EXPECT_EQ(State_Running, state);
  // Pausing out of running gives the same answer as pausing out of stopped.
  EXPECT_EQ(VFW_S_CANT_CUE, filter->Pause());
  EXPECT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(S_OK, filter->Stop());
  EXPECT_EQ(S_OK, filter->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
  EXPECT_EQ(S_OK, filter->Run(0));  // straight from stopped, through paused
  EXPECT_EQ(S_OK, filter->GetState(0, &state));
  EXPECT_EQ(State_Running, state);
}

TEST_F(CameraSourceTest, StreamsThePatternIntoTheConnectedPin) {
  Make(SmallCamera());
  Connect();
  EXPECT_TRUE(collector->offeredSubtype == MEDIASUBTYPE_YUY2);
  EXPECT_EQ(176, collector->offeredFormat.bmiHeader.biWidth);
  EXPECT_EQ(144, collector->offeredFormat.bmiHeader.biHeight);
  com::Ref<IPin> peer;
  EXPECT_EQ(S_OK, pin->ConnectedTo(peer.put()));
  EXPECT_EQ(static_cast<IPin*>(collector.get()), peer.get());

  ASSERT_EQ(S_OK, filter->Run(0));
  // The result may hold more than four frames, or fewer if the wait gives up, hence the size check
  // before the loop.
  const auto frames = collector->WaitForFrames(4);
  ASSERT_GE(frames.size(), 4u);
  for (const auto& frame : frames) {
    // The marker's place is computed from the sequence number the frame carries, not from the loop
    // position, so a skipped frame does not upset the comparison.
    const auto marker = tp::MarkerRect(frame->sequence, 176, 144);
    EXPECT_EQ(tp::ExpectedColour(marker.left, marker.top, frame->sequence, 176, 144),
              tp::SampleFrame(*frame, marker.left, marker.top));
    // A second, fixed point makes sure the rest of the picture is compared as well, not only the
    // spot where the marker is.
    EXPECT_EQ(tp::ExpectedColour(100, 20, frame->sequence, 176, 144), tp::SampleFrame(*frame, 100, 20));
  }
  EXPECT_EQ(S_OK, filter->Stop());
  const std::size_t afterStop = collector->FrameCount();
  // 50 ms is three frame intervals at 60 fps, long enough for a stream that was still running to
  // raise the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(afterStop, collector->FrameCount());  // nothing arrives once stopped
}

TEST_F(CameraSourceTest, ConnectionsChangeOnlyWhileStopped) {
  Make(SmallCamera());
  Connect();
  com::Ref<FrameCollector> other(FrameCollector::Create());
  // The second receiver is free, so the refusal can only come from the pin's existing connection.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pin->Connect(other.get(), nullptr));
  ASSERT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(VFW_E_NOT_STOPPED, pin->Disconnect());
  ASSERT_EQ(S_OK, filter->Stop());
  // S_OK here also shows that the refused call above left the connection in place.
  EXPECT_EQ(S_OK, pin->Disconnect());
  // Disconnecting a pin that has no peer is no error: it answers S_FALSE.
  EXPECT_EQ(S_FALSE, pin->Disconnect());
  com::Ref<IPin> peer;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(peer.put()));
  AM_MEDIA_TYPE type{};
  EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectionMediaType(&type));
  // The camera pin gave up only its own end; the collector still has its side of the connection
  // and is told separately, as a graph would do.
  EXPECT_EQ(S_OK, collector->Disconnect());
}

TEST_F(CameraSourceTest, RefusesTypesItDoesNotOfferAndPinsThatCannotTakeFrames) {
  Make(SmallCamera());
  com::Ref<FrameCollector> receiver(FrameCollector::Create());
  // Only major type and subtype are filled in and the rest stays zero, a partial type. The pin
  // matches what is given: NV12 is refused, YUY2 is accepted without a format block.
  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_NV12;
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->Connect(receiver.get(), &wanted));
  wanted.subtype = MEDIASUBTYPE_YUY2;
  // The same receiver is used again, so the refused attempt must have left it unconnected.
  EXPECT_EQ(S_OK, pin->Connect(receiver.get(), &wanted));
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(S_OK, pin->ConnectionMediaType(&type));
  EXPECT_TRUE(type.subtype == MEDIASUBTYPE_YUY2);
  // The record itself is on the stack, so only the format block that ConnectionMediaType allocated
  // is freed.
  CoTaskMemFree(type.pbFormat);
  EXPECT_EQ(S_OK, pin->Disconnect());
  EXPECT_EQ(S_OK, receiver->Disconnect());
  // Another output pin (our own, as it happens) offers no IFrameReceiver.
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, pin->Connect(pin.get(), nullptr));
  // ReceiveConnection is the input pin's half of the handshake; an output pin is never the one to
  // be called.
  EXPECT_EQ(E_UNEXPECTED, pin->ReceiveConnection(receiver.get(), &wanted));
}

// One camera and the format it should report. `configure` changes the settings before the camera
// is made. Intervals are in units of 100 ns: 30 fps is 10,000,000 / 30 = 333333, and 25 fps is
// 400000.
struct FormatCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  GUID subtype;
  WORD bitCount;
  REFERENCE_TIME interval, afterAskingFor25;
};
// GoogleTest finds this by argument type and prints the name in messages; otherwise it would dump
// the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter, because CameraSourceTest already derives from Test;
// TestWithParam would bring in Test a second time.
class CameraSourceFormats : public CameraSourceTest, public ::testing::WithParamInterface<FormatCase> {};

// What the engine does: GetFormat, change AvgTimePerFrame, SetFormat, free the record.
TEST_P(CameraSourceFormats, ReportTheFormatAndTakeTheFrameInterval) {
  TestCameraConfig config = SmallCamera();
  // Set to 30 instead of 60 so that the first interval, 333333, differs from the 400000 asked for
  // later.
  config.fps = 30;
  GetParam().configure(config);
  Make(config);
  // Reached through the filter, as the builder's FindInterface may ask it.
  com::Ref<IAMStreamConfig> streamConfig = Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(S_OK, streamConfig->GetFormat(&type));
  EXPECT_TRUE(type->majortype == MEDIATYPE_Video);
  EXPECT_TRUE(type->subtype == GetParam().subtype);
  // These two are ASSERTs because the cast below is valid only for a VIDEOINFOHEADER block of full
  // size.
  ASSERT_TRUE(type->formattype == FORMAT_VideoInfo);
  ASSERT_EQ(sizeof(VIDEOINFOHEADER), type->cbFormat);
  auto* video = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  EXPECT_EQ(176, video->bmiHeader.biWidth);
  EXPECT_EQ(144, video->bmiHeader.biHeight);
  EXPECT_EQ(GetParam().bitCount, video->bmiHeader.biBitCount);
  EXPECT_EQ(GetParam().interval, video->AvgTimePerFrame);

  video->AvgTimePerFrame = 400000;
  // S_OK is expected in each case, also where the camera keeps its rate or does not know it.
  EXPECT_EQ(S_OK, streamConfig->SetFormat(type));
  FreeMediaTypeRecord(type);

  // A fresh record shows what the camera settled on: 400000 where it follows the request, 333333
  // where it ignores it, and 0 where it reports no interval.
  ASSERT_EQ(S_OK, streamConfig->GetFormat(&type));
  EXPECT_EQ(GetParam().afterAskingFor25, reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame);
  FreeMediaTypeRecord(type);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraSourceFormats,
    ::testing::Values(FormatCase{"Yuyv", [](TestCameraConfig&) {}, MEDIASUBTYPE_YUY2, 16, 333333, 400000},
                      FormatCase{"Mjpeg", [](TestCameraConfig& c) { c.formats = {V4L2_PIX_FMT_MJPEG}; },
                                 MEDIASUBTYPE_MJPG, 24, 333333, 400000},
                      FormatCase{"Nv12", [](TestCameraConfig& c) { c.formats = {V4L2_PIX_FMT_NV12}; },
                                 MEDIASUBTYPE_NV12, 12, 333333, 400000},
                      FormatCase{"Yu12", [](TestCameraConfig& c) { c.formats = {V4L2_PIX_FMT_YUV420}; },
                                 MEDIASUBTYPE_IYUV, 12, 333333, 400000},
                      FormatCase{"IntervalIgnored", [](TestCameraConfig& c) { c.frameIntervalFixed = true; },
                                 MEDIASUBTYPE_YUY2, 16, 333333, 333333},
                      FormatCase{"IntervalUnknown", [](TestCameraConfig& c) { c.frameIntervalUnknown = true; },
                                 MEDIASUBTYPE_YUY2, 16, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSourceTest, SetFormatTakesOnlyTheCameraOwnFormat) {
  Make(SmallCamera());
  com::Ref<IAMStreamConfig> streamConfig = Query<IAMStreamConfig>(pin.get(), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(S_OK, streamConfig->GetFormat(&type));
  auto* video = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  video->bmiHeader.biWidth = 640;
  // One field is wrong at a time and is put back before the next step, so each refusal has a
  // single cause.
  EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, streamConfig->SetFormat(type));
  video->bmiHeader.biWidth = 176;
  type->subtype = MEDIASUBTYPE_MJPG;
  EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, streamConfig->SetFormat(type));
  // The record is the camera's own format again, so only the running state can be the reason for
  // the refusal below.
  type->subtype = MEDIASUBTYPE_YUY2;
  ASSERT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(VFW_E_NOT_STOPPED, streamConfig->SetFormat(type));
  FreeMediaTypeRecord(type);
  // The filter is still running, so E_POINTER shows that the null check comes before the state
  // check.
  EXPECT_EQ(E_POINTER, streamConfig->SetFormat(nullptr));
}

// `result` is what GetRange returns. The four range values are compared only when it succeeds; the
// refused cases fill them with zeros.
struct ProcAmpCase {
  const char* name;
  void (*configure)(TestCameraConfig&);
  LONG property;
  HRESULT result;
  LONG minimum, maximum, step, defaultValue;
};
void PrintTo(const ProcAmpCase& c, std::ostream* os) { *os << c.name; }

class CameraSourceProcAmp : public CameraSourceTest, public ::testing::WithParamInterface<ProcAmpCase> {};

TEST_P(CameraSourceProcAmp, GivesTheRangeOfEachProperty) {
  TestCameraConfig config = SmallCamera();
  GetParam().configure(config);
  Make(config);
  com::Ref<IAMVideoProcAmp> procAmp = Query<IAMVideoProcAmp>(filter.get(), IID_IAMVideoProcAmp);
  LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, flags = 0;
  ASSERT_EQ(GetParam().result,
            procAmp->GetRange(GetParam().property, &minimum, &maximum, &step, &defaultValue, &flags));
  // A refused property has no range to compare, and the expected code was already checked above.
  if (FAILED(GetParam().result)) return;
  EXPECT_EQ(GetParam().minimum, minimum);
  EXPECT_EQ(GetParam().maximum, maximum);
  EXPECT_EQ(GetParam().step, step);
  EXPECT_EQ(GetParam().defaultValue, defaultValue);
  EXPECT_EQ(VideoProcAmp_Flags_Manual, flags);
}

// Two cases show the driver's values being tidied up: a step of 0 is reported as 1, and a default
// outside the range of -64 to 64 comes back as 64, the nearest limit.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraSourceProcAmp,
    ::testing::Values(ProcAmpCase{"Brightness", [](TestCameraConfig&) {}, VideoProcAmp_Brightness, S_OK, -64, 64, 1, 0},
                      ProcAmpCase{"Contrast", [](TestCameraConfig&) {}, VideoProcAmp_Contrast, S_OK, 0, 64, 1, 32},
                      ProcAmpCase{"StepZero", [](TestCameraConfig& c) { c.zeroStepControls = {V4L2_CID_CONTRAST}; },
                                  VideoProcAmp_Contrast, S_OK, 0, 64, 1, 32},
                      ProcAmpCase{"DefaultOutsideRange",
                                  [](TestCameraConfig& c) { c.defaultOutsideRangeControls = {V4L2_CID_BRIGHTNESS}; },
                                  VideoProcAmp_Brightness, S_OK, -64, 64, 1, 64},
                      ProcAmpCase{"NoContrastControl", [](TestCameraConfig& c) { c.controls = {V4L2_CID_BRIGHTNESS}; },
                                  VideoProcAmp_Contrast, E_PROP_ID_UNSUPPORTED, 0, 0, 0, 0},
                      ProcAmpCase{"HueIsNotOffered", [](TestCameraConfig&) {}, 2, E_PROP_ID_UNSUPPORTED, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSourceTest, PictureControlsAreSetAndRefusedAsTheCameraSays) {
  Make(SmallCamera());
  com::Ref<IAMVideoProcAmp> procAmp = Query<IAMVideoProcAmp>(filter.get(), IID_IAMVideoProcAmp);
  EXPECT_EQ(S_OK, procAmp->Set(VideoProcAmp_Contrast, 40, VideoProcAmp_Flags_Manual));
  LONG value = 0, flags = 0;
  EXPECT_EQ(S_OK, procAmp->Get(VideoProcAmp_Contrast, &value, &flags));
  EXPECT_EQ(40, value);
  EXPECT_EQ(VideoProcAmp_Flags_Manual, flags);
  // Both flags, as a camera reporting both would get back: still a manual setting.
  EXPECT_EQ(S_OK, procAmp->Set(VideoProcAmp_Brightness, -3, VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto));
  // One past the maximum of 64. This call and the next, which asks for automatic control alone,
  // are refused, and the Get below finds the earlier -3 still in place.
  EXPECT_EQ(E_INVALIDARG, procAmp->Set(VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual));
  EXPECT_EQ(E_INVALIDARG, procAmp->Set(VideoProcAmp_Brightness, 1, VideoProcAmp_Flags_Auto));
  EXPECT_EQ(S_OK, procAmp->Get(VideoProcAmp_Brightness, &value, &flags));
  EXPECT_EQ(-3, value);
}

TEST_F(CameraSourceTest, CameraWithoutPictureControlsHasNoProcAmp) {
  TestCameraConfig config = SmallCamera();
  config.controls.clear();
  Make(config);
  // The interface is refused outright, so a caller learns from QueryInterface that there are no
  // controls. Stream configuration, asked for next, is not affected.
  Query<IAMVideoProcAmp>(filter.get(), IID_IAMVideoProcAmp, E_NOINTERFACE);
  Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig);
}

// `paused` and `run` are the codes expected from Pause and from a later Run out of the stopped
// state; `stateAfterRun` is where that Run leaves the filter.
struct StartFault {
  const char* name;
  void (*configure)(TestCameraConfig&);
  HRESULT paused, run;
  FILTER_STATE stateAfterRun;
};
void PrintTo(const StartFault& c, std::ostream* os) { *os << c.name; }

class CameraSourceStartFaults : public CameraSourceTest, public ::testing::WithParamInterface<StartFault> {};

TEST_P(CameraSourceStartFaults, ComeBackAsTheirCodeAndLeaveTheFilterWhereItWas) {
  TestCameraConfig config = SmallCamera();
  GetParam().configure(config);
  Make(config);
  Connect();
  EXPECT_EQ(GetParam().paused, filter->Pause());
  // Back to stopped, so that Run has to go through the paused state by itself.
  EXPECT_EQ(S_OK, filter->Stop());
  EXPECT_EQ(GetParam().run, filter->Run(0));
  // No case expects State_Running, so the comparison fails if GetState leaves the variable
  // untouched.
  FILTER_STATE state = State_Running;
  filter->GetState(0, &state);
  EXPECT_EQ(GetParam().stateAfterRun, state);
  EXPECT_EQ(S_OK, filter->Stop());
  // However far the start got before it failed, no buffer may remain mapped after Stop.
  EXPECT_EQ(0u, device->MappingCount());
}

// A busy camera already fails the step to paused, so Run leaves the filter stopped. Missing
// bandwidth shows up only when streaming starts: Pause succeeds, and the failed Run leaves the
// filter paused.
INSTANTIATE_TEST_SUITE_P(
    Faults, CameraSourceStartFaults,
    ::testing::Values(StartFault{"Busy", [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtSetFormat; },
                                 E_CAMERA_IN_USE, E_CAMERA_IN_USE, State_Stopped},
                      StartFault{"BusyAtBuffers",
                                 [](TestCameraConfig& c) { c.busy = TestCameraConfig::Busy::AtRequestBuffers; },
                                 E_CAMERA_IN_USE, E_CAMERA_IN_USE, State_Stopped},
                      StartFault{"Bandwidth", [](TestCameraConfig& c) { c.noBandwidth = true; }, VFW_S_CANT_CUE,
                                 E_CAMERA_BANDWIDTH, State_Paused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSourceTest, UnpluggedMidStreamEndsThePictureAndReportsItLater) {
  TestCameraConfig config = SmallCamera();
  config.vanishAfterFrames = 6;
  Make(config);
  Connect();
  ASSERT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(E_CAMERA_UNPLUGGED, RunUntilFailure());
  // The camera vanishes after six frames, and all six must arrive: the fault does not cost a frame
  // already captured.
  EXPECT_EQ(6u, collector->FrameCount());
  FILTER_STATE state = State_Stopped;
  // The call returns the fault and still fills in the state, so a caller has to look at both.
  EXPECT_EQ(E_CAMERA_UNPLUGGED, filter->GetState(0, &state));
  EXPECT_EQ(State_Running, state);  // still running as far as the graph is concerned, without a picture
  EXPECT_EQ(S_OK, filter->Stop());  // stopping always works
  EXPECT_EQ(E_CAMERA_UNPLUGGED, filter->Run(0));
  com::Ref<IAMStreamConfig> streamConfig = Query<IAMStreamConfig>(pin.get(), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(E_CAMERA_UNPLUGGED, streamConfig->GetFormat(&type));
  // The pointer stays null on failure, so there is no record to free.
  EXPECT_EQ(nullptr, type);
  com::Ref<IAMVideoProcAmp> procAmp = Query<IAMVideoProcAmp>(filter.get(), IID_IAMVideoProcAmp);
  EXPECT_EQ(E_CAMERA_UNPLUGGED, procAmp->Set(VideoProcAmp_Brightness, 1, VideoProcAmp_Flags_Manual));
}

TEST_F(CameraSourceTest, StalledCameraIsReportedInsteadOfFreezingThePicture) {
  TestCameraConfig config = SmallCamera();
  config.stallAfterFrames = 2;
  Camera::Options options;
  // Short to keep the test quick, yet about nine frame intervals at 60 fps, so an ordinary gap
  // between frames is not taken for a stall.
  options.stallTimeout = 150ms;
  Make(config, options);
  Connect();
  ASSERT_EQ(S_OK, filter->Run(0));
  EXPECT_EQ(E_CAMERA_STALLED, RunUntilFailure());
  EXPECT_EQ(2u, collector->FrameCount());
  EXPECT_EQ(S_OK, filter->Stop());
  EXPECT_EQ(S_OK, filter->Run(0));  // a stalled camera may come back
  // The first run gave only two frames, so getting four requires the restarted camera to deliver
  // again.
  EXPECT_GE(collector->WaitForFrames(4).size(), 4u);
}

// What the capture output says of its stall timeout is what the camera goes by: the option, or
// four frame intervals of a slow camera, which may not be taken for stalled between two frames.
TEST_F(CameraSourceTest, TheCaptureOutputSaysTheCamerasStallTimeout) {
  struct Case {
    int fps;
    std::chrono::milliseconds option, said;
  };
  // The larger value wins. At 60 fps four intervals are about 67 ms, so the 150 ms option stands;
  // at 1 fps they are 4000 ms and replace it. The last case expects the default to hold unchanged
  // at 30 fps.
  for (const Case c : {Case{60, 150ms, 150ms}, Case{1, 150ms, 4000ms}, Case{30, kStallTimeout, kStallTimeout}}) {
    TestCameraConfig config = SmallCamera();
    config.fps = c.fps;
    // Releases the previous pass's filter and pin before Make fills the same members again. On the
    // first pass there is nothing to release, and after the last the framework calls it as usual.
    TearDown();
    Make(config, Camera::Options{.stallTimeout = c.option});
    auto stall = Query<IStallTimeout>(pin.get(), IID_IStallTimeout);
    ASSERT_TRUE(stall);
    EXPECT_EQ(c.said, stall->StallTimeout()) << c.fps << " fps";
  }
}

TEST_F(CameraSourceTest, ReleasingARunningFilterStopsTheCamera) {
  Make(SmallCamera());
  Connect();
  ASSERT_EQ(S_OK, filter->Run(0));
  // Makes sure frames are really flowing before the filter is let go.
  collector->WaitForFrames(2);
  // The pin goes as well, since a held pin would keep the filter alive. Nobody calls Stop in this
  // test.
  pin.reset();
  filter.reset();  // TearDown checks the device was closed and unmapped
  EXPECT_EQ(S_OK, collector->Disconnect());
}

}  // namespace
}  // namespace dshow
