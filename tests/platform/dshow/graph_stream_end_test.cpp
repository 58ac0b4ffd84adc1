// A stream that ends by itself (the camera unplugged or stalled) reaches the renderers through
// the pins and the tee: from then until the graph runs again no renderer gives a current image
// (a series of pictures would otherwise be copies of the last one), a grab waiting for the next
// frame gives up, and the frozen picture carries a notice.
#include <gtest/gtest.h>

#include <dshow_test_hooks.h>

#include <QColor>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <thread>

#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"
#include "doubles/graph_window.h"
#include "graph/smart_tee.h"
#include "source/camera.h"
#include "source/camera_source.h"
#include "source/test_camera_device.h"

namespace {

using graph_test::FakeSource;
using graph_test::FakeSourceOptions;
using graph_test::Query;
using graph_test::TestWindow;

// Luma 235 with both chroma values at 128 is video white. The 64 x 32 size matters too: the window
// test below works out its letterbox from a 2:1 picture.
dshow::FramePtr White(std::uint64_t sequence) { return graph_test::SolidYuyv(64, 32, 235, 128, 128, sequence); }

// A template because the two windowless control interfaces are unrelated types that merely share
// the shape of GetCurrentImage. Only the HRESULT is handed back, since the tests ask whether there
// is a current image, not what it shows.
template <class Control>
HRESULT WindowlessImage(IUnknown* renderer, REFIID iid) {
  auto control = Query<Control>(renderer, iid);
  if (!control) return E_NOINTERFACE;
  BYTE* dib = nullptr;
  const HRESULT hr = control->GetCurrentImage(&dib);
  // CoTaskMemFree does nothing with null, so a failed call that left no image needs no branch of
  // its own.
  CoTaskMemFree(dib);
  return hr;
}

// A null buffer asks IBasicVideo for the size of the image alone, so nothing has to be allocated
// to learn whether the renderer has a picture to give.
HRESULT LegacyImage(IUnknown* renderer) {
  auto basic = Query<IBasicVideo>(renderer, IID_IBasicVideo);
  LONG size = 0;
  return basic ? basic->GetCurrentImage(&size, nullptr) : E_NOINTERFACE;
}

// Has to come before the renderer's pins are connected, because a VMR's mode can't be changed
// afterwards. It returns void because the ASSERT macros leave by a plain return, and they leave
// this helper only, not the test that called it.
template <class Config>
void MakeWindowless(IUnknown* renderer, REFIID iid) {
  auto config = Query<Config>(renderer, iid);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
}

// Each renderer with its current image, asked for as the engine asks in that renderer's mode.
struct RendererCase {
  const char* name;
  const CLSID* clsid;
  // Run between adding the renderer and connecting it; the legacy renderer has no mode to set, so
  // its entry does nothing.
  std::function<void(IUnknown*)> prepare;
  std::function<HRESULT(IUnknown*)> currentImage;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.name; }

const RendererCase kRenderers[] = {
    {"Vmr7", &CLSID_VideoRendererDefault,
     [](IUnknown* r) { MakeWindowless<IVMRFilterConfig>(r, IID_IVMRFilterConfig); },
     [](IUnknown* r) { return WindowlessImage<IVMRWindowlessControl>(r, IID_IVMRWindowlessControl); }},
    {"Vmr9", &CLSID_VideoMixingRenderer9,
     [](IUnknown* r) { MakeWindowless<IVMRFilterConfig9>(r, IID_IVMRFilterConfig9); },
     [](IUnknown* r) { return WindowlessImage<IVMRWindowlessControl9>(r, IID_IVMRWindowlessControl9); }},
    {"Legacy", &CLSID_VideoRenderer, [](IUnknown*) {}, LegacyImage},
};

class StreamEnd : public graph_test::GraphFixture, public testing::WithParamInterface<RendererCase> {
 protected:
  // The source's one output goes through the tee the builder puts behind it.
  FakeSource* Build(const FakeSourceOptions& options = {}) {
    FakeSource* source = AddSource(options);
    AddRenderer(*GetParam().clsid);
    GetParam().prepare(renderer_.get());
    // A success code with a meaning: the preview was made from a capture pin by way of a Smart
    // Tee. S_OK here would mean that the end no longer travels through the tee. EXPECT is used
    // since ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    return source;
  }

  HRESULT CurrentImage() { return GetParam().currentImage(renderer_.get()); }
};

TEST_P(StreamEnd, NoCurrentImageFromTheEndUntilTheGraphRunsAgain) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  // Shows that a picture was there to take, so the failures that follow can only come from the end
  // of the stream.
  ASSERT_EQ(CurrentImage(), S_OK);

  source->EndStream(dshow::E_CAMERA_UNPLUGGED);
  // The reason given to EndStream has to come back unchanged as the result of the image call, not
  // as some general failure.
  EXPECT_EQ(CurrentImage(), dshow::E_CAMERA_UNPLUGGED);
  EXPECT_EQ(CurrentImage(), dshow::E_CAMERA_UNPLUGGED) << "the end holds for every later picture";
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(CurrentImage(), dshow::E_CAMERA_UNPLUGGED) << "a stop is no new start";

  ASSERT_EQ(control_->Run(), S_OK);
  // The frame carries the same number as the one before the end, so a number already seen in the
  // earlier run must not keep the new picture out.
  source->Push(White(1));
  EXPECT_EQ(CurrentImage(), S_OK) << "running again clears the end";
}

// An end that comes while the graph is stopped belongs to no stream of this run.
TEST_P(StreamEnd, AStoppedRendererTakesNoEnd) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  ASSERT_EQ(control_->Stop(), S_OK);
  source->EndStream(dshow::E_CAMERA_IO);
  EXPECT_EQ(CurrentImage(), S_OK);
}

// The name becomes the last part of the test's name, as in
// Renderers/StreamEnd.AStoppedRendererTakesNoEnd/Vmr9, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Renderers, StreamEnd, testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamEndInGraph : public graph_test::GraphFixture {};

// A grab waits for the camera's next frame when the last one was handed out already; the end of
// the stream ends that wait with its reason instead of handing the last frame out again.
TEST_F(StreamEndInGraph, AGrabWaitingForTheNextFrameFailsWhenTheStreamEnds) {
  // Frames ten seconds apart: without the end the grab would wait seconds and then succeed.
  FakeSource* source = AddSource({.frameInterval = 100'000'000});
  AddRenderer(CLSID_VideoMixingRenderer9);
  MakeWindowless<IVMRFilterConfig9>(renderer_.get(), IID_IVMRFilterConfig9);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  const auto grab = [&] {
    return WindowlessImage<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9);
  };
  // Takes frame 1, so that the next grab finds nothing new and has to wait.
  ASSERT_EQ(grab(), S_OK);

  // Lives outside the hook so that the test can join it. A default-constructed thread isn't
  // joinable, which is how the check below tells that the hook never ran.
  std::thread camera;
  // The end is sent from a second thread, and only once the hook has been called, so no sleep is
  // needed to get it in during the wait. The hook may run just once: assigning to a thread that is
  // still joinable calls std::terminate.
  dshow::testing::OnWaitForNextFrame(
      [&] { camera = std::thread([source] { source->EndStream(dshow::E_CAMERA_UNPLUGGED); }); });
  const HRESULT hr = grab();
  // The hook refers to locals of this test, so it is cleared before the ASSERT below can leave the
  // function.
  dshow::testing::OnWaitForNextFrame(nullptr);
  ASSERT_TRUE(camera.joinable()) << "the grab did not wait for the next frame";
  camera.join();
  EXPECT_EQ(hr, dshow::E_CAMERA_UNPLUGGED);
}

// Both outputs of the tee hand the end on.
TEST_F(StreamEndInGraph, TheTeeHandsTheEndToBothOfItsOutputs) {
  FakeSource* source = AddSource();
  dshow::SmartTeePins tee{};
  com::Ref<IBaseFilter> teeFilter(dshow::CreateSmartTee(&tee));
  ASSERT_EQ(graph_->AddFilter(teeFilter.get(), L"Smart Tee"), S_OK);
  com::Ref<IBaseFilter> renderers[] = {graph_test::Create<IBaseFilter>(CLSID_VideoMixingRenderer9, IID_IBaseFilter),
                                       graph_test::Create<IBaseFilter>(CLSID_VideoMixingRenderer9, IID_IBaseFilter)};
  IPin* outputs[] = {tee.capture, tee.preview};
  // Wired by hand, since each output needs a renderer of its own for the two answers to be told
  // apart. The input is connected first, as the outputs pass on what the input receives.
  ASSERT_EQ(source->CapturePin()->Connect(tee.input, nullptr), S_OK);
  for (int i = 0; i < 2; ++i) {
    MakeWindowless<IVMRFilterConfig9>(renderers[i].get(), IID_IVMRFilterConfig9);
    ASSERT_EQ(graph_->AddFilter(renderers[i].get(), i == 0 ? L"Capture Renderer" : L"Preview Renderer"), S_OK);
    // Index 0 joins the capture output and index 1 the preview output. The null media type leaves
    // the two pins to agree on one.
    ASSERT_EQ(outputs[i]->Connect(dshow::PinsOf(renderers[i].get()).front().get(), nullptr), S_OK);
  }
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  source->EndStream(dshow::E_CAMERA_IO);
  for (const auto& renderer : renderers) {
    EXPECT_EQ(WindowlessImage<IVMRWindowlessControl9>(renderer.get(), IID_IVMRWindowlessControl9), dshow::E_CAMERA_IO);
  }
}

// ---- the camera source's own end, unplugged at once and stalled after its timeout ------------------
struct CameraEndCase {
  const char* name;
  void (*configure)(dshow::TestCameraConfig&);
  HRESULT why;
};
void PrintTo(const CameraEndCase& c, std::ostream* os) { *os << c.name; }

// At the 60 frames a second set in Build, six frames are about a tenth of a second of pictures
// before the fault.
const CameraEndCase kCameraEnds[] = {
    {"Unplugged", [](dshow::TestCameraConfig& c) { c.vanishAfterFrames = 6; }, dshow::E_CAMERA_UNPLUGGED},
    {"Stalled", [](dshow::TestCameraConfig& c) { c.stallAfterFrames = 6; }, dshow::E_CAMERA_STALLED},
};

class CameraStreamEnd : public graph_test::GraphFixture, public testing::WithParamInterface<CameraEndCase> {
 protected:
  // The graph is stopped before this class lets go of its source, and the base class takes down
  // the rest last. The check covers a SetUp that failed before control_ was set.
  void TearDown() override {
    if (control_) control_->Stop();
    camera_.reset();
    GraphFixture::TearDown();
  }

  void Build() {
    dshow::TestCameraConfig config;
    config.width = 176;
    config.height = 144;
    config.fps = 60;
    GetParam().configure(config);
    dshow::Camera::Options options;
    // At 60 fps a frame is due about every 17 ms, so 150 ms is some nine missed frames: well
    // beyond ordinary jitter, yet quick to wait for.
    options.stallTimeout = std::chrono::milliseconds(150);
    auto camera =
        std::make_shared<dshow::Camera>(std::make_shared<dshow::TestCameraDevice>(config), "/dev/video-test", options);
    ASSERT_EQ(camera->Open(), S_OK);
    ASSERT_EQ(dshow::CreateCameraSource(camera, IID_IBaseFilter, reinterpret_cast<void**>(camera_.put())), S_OK);
    ASSERT_EQ(graph_->AddFilter(camera_.get(), L"Source Video"), S_OK);
    AddRenderer(CLSID_VideoMixingRenderer9);
    MakeWindowless<IVMRFilterConfig9>(renderer_.get(), IID_IVMRFilterConfig9);
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera_.get(), nullptr, renderer_.get()),
              VFW_S_NOPREVIEWPIN);
  }

  HRESULT CurrentImage() {
    return WindowlessImage<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9);
  }

  // Asks for the current image until the answer is `wanted`'s kind (bounded); gives the last answer.
  HRESULT WaitForImage(bool success) {
    QElapsedTimer clock;
    clock.start();
    HRESULT hr = CurrentImage();
    // With `success` false, S_OK keeps the loop going and E_CAMERA_STALLED ends it. After ten
    // seconds the last answer is returned whatever it is, so callers must still check it.
    while (SUCCEEDED(hr) != success && clock.elapsed() < 10000) {
      std::this_thread::yield();
      hr = CurrentImage();
    }
    return hr;
  }

  com::Ref<IBaseFilter> camera_;
};

TEST_P(CameraStreamEnd, TheRendererGivesNoCurrentImageOnceTheCameraHasEnded) {
  Build();
  ASSERT_EQ(control_->Run(), S_OK);
  // A success has to be seen first; otherwise a failure given before the first frame could end the
  // second wait at once.
  ASSERT_EQ(WaitForImage(true), S_OK) << "the camera never showed a picture";
  EXPECT_EQ(WaitForImage(false), GetParam().why);
  EXPECT_EQ(CurrentImage(), GetParam().why) << "the last picture came back";
}

INSTANTIATE_TEST_SUITE_P(Ends, CameraStreamEnd, testing::ValuesIn(kCameraEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the notice over the frozen picture ----------------------------------------------------------------
bool IsWhite(QRgb pixel) { return qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235; }
using graph_test::CountIn;
using graph_test::IsDark;
using graph_test::IsLight;

class NoticeInWindow : public graph_test::GraphFixture {
 protected:
  // A white 2:1 picture in the rectangle (20, 20)-(180, 140) is letterboxed to 160 x 80 at y 40.
  static inline const QRect kPicture{20, 40, 160, 80};

  void SetUp() override {
    graph_test::EnsureApplication();
    GraphFixture::SetUp();
    window_ = std::make_unique<TestWindow>();
  }

  void TearDown() override {
    // The window goes while renderer_ still holds the renderer, so the renderer has to bear
    // outliving its clipping window.
    control_.reset();
    window_.reset();
    GraphFixture::TearDown();
  }

  FakeSource* Build() {
    FakeSource* source = AddSource();
    AddRenderer(CLSID_VideoRendererDefault);
    MakeWindowless<IVMRFilterConfig>(renderer_.get(), IID_IVMRFilterConfig);
    auto control = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
    EXPECT_EQ(control->SetVideoClippingWindow(window_->hwnd()), S_OK);
    // Blue can't pass for white, as IsWhite wants red and green above 235 too.
    EXPECT_EQ(control->SetBorderColor(RGB(0, 0, 255)), S_OK);
    // This is 160 x 120. A 2:1 picture 160 wide is 80 high, which leaves 40 rows, 20 above and 20
    // below, so it starts at y 20 + 20 = 40, as kPicture says.
    RECT video{20, 20, 180, 140};
    EXPECT_EQ(control->SetVideoPosition(nullptr, &video), S_OK);
    EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    return source;
  }

  std::unique_ptr<TestWindow> window_;
};

TEST_F(NoticeInWindow, TheEndPaintsANoticeOverTheFrozenPictureUntilTheGraphRunsAgain) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  TestWindow::Settle();
  QImage shown = window_->Grab();
  ASSERT_EQ(CountIn(shown, kPicture, IsWhite), kPicture.width() * kPicture.height()) << "a notice before the end";

  // No frame is pushed between this count and the next, so a higher count can't be put down to a
  // new picture.
  const int paintsBefore = window_->Paints();
  source->EndStream(dshow::E_CAMERA_UNPLUGGED);
  TestWindow::Settle();
  EXPECT_GT(window_->Paints(), paintsBefore) << "the end asked for no repaint";
  shown = window_->Grab();
  // QRect's centre is (40 + 119) / 2 = 79 in whole numbers, so this strip covers rows 71 to 87,
  // eight on either side of the centre row.
  const QRect middle(kPicture.left(), kPicture.center().y() - 8, kPicture.width(), 17);
  EXPECT_GT(CountIn(shown, middle, IsDark), 0) << "no band across the middle of the picture";
  EXPECT_GT(CountIn(shown, middle, IsLight), 0) << "no text on the band";
  // Rows 40 to 49 must stay wholly white: the notice may cover the middle, but not replace the
  // picture.
  const QRect top(kPicture.left(), kPicture.top(), kPicture.width(), 10);
  EXPECT_EQ(CountIn(shown, top, IsWhite), top.width() * top.height()) << "the frozen picture is gone";

  ASSERT_EQ(control_->Stop(), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White(1));
  TestWindow::Settle();
  shown = window_->Grab();
  EXPECT_EQ(CountIn(shown, kPicture, IsDark), 0) << "the notice stayed on a running camera";
}

}  // namespace
