// Cameras shaped like real webcams, end to end inside the media layer: each made from its
// LENTORA_TEST_CAMERAS text, behind the real camera source, previewed through the capture graph
// builder into a windowless renderer and run as the capture engine runs it. What the window and
// a series of captures depend on: the rate asked for holds once the format is claimed, a camera
// sending only broken buffers ends as stalled, a capture never takes a cut MJPEG frame, and the
// frozen picture says that the camera stopped.
#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devenum/camera_list.h"
#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"
#include "doubles/graph_window.h"
#include "render/frame_converter.h"
#include "source/camera.h"
#include "source/camera_source.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace {

namespace tp = dshow::test_pattern;
using graph_test::Query;
using graph_test::Rgb;

// A stalled camera is declared within this; short, so that a stall test ends soon.
constexpr std::chrono::milliseconds kStallTimeout{150};
// What the window asks of every camera: 25 frames a second.
constexpr REFERENCE_TIME kWindowInterval = 400000;

class WebcamGraph : public graph_test::GraphFixture {
 protected:
  void TearDown() override {
    if (control_) control_->Stop();
    camera_.reset();
    GraphFixture::TearDown();
    window_.reset();
  }

  // The camera `text` describes, as the device enumerator binds it (with a short stall timeout
  // unless told otherwise), previewed into a windowless renderer of class `renderer`.
  void Build(const std::string& text, REFCLSID renderer = CLSID_VideoMixingRenderer9,
             std::chrono::milliseconds stallTimeout = kStallTimeout) {
    const std::vector<dshow::CameraEntry> cameras = dshow::ParseTestCameras(text);
    ASSERT_EQ(cameras.size(), 1u) << text;
    ASSERT_TRUE(cameras.front().testCamera);
    config_ = *cameras.front().testCamera;
    auto camera =
        std::make_shared<dshow::Camera>(std::make_shared<dshow::TestCameraDevice>(config_), cameras.front().path,
                                        dshow::Camera::Options{.stallTimeout = stallTimeout});
    ASSERT_EQ(camera->Open(), S_OK);
    ASSERT_EQ(dshow::CreateCameraSource(camera, IID_IBaseFilter, reinterpret_cast<void**>(camera_.put())), S_OK);
    ASSERT_EQ(graph_->AddFilter(camera_.get(), L"Source Video"), S_OK);
    AddRenderer(renderer);
    if (renderer == CLSID_VideoRendererDefault) {
      auto config = Query<IVMRFilterConfig>(renderer_.get(), IID_IVMRFilterConfig);
      ASSERT_TRUE(config);
      ASSERT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
    } else {
      auto config = Query<IVMRFilterConfig9>(renderer_.get(), IID_IVMRFilterConfig9);
      ASSERT_TRUE(config);
      ASSERT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
    }
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera_.get(), nullptr, renderer_.get()),
              VFW_S_NOPREVIEWPIN);
  }

  com::Ref<IAMStreamConfig> StreamConfig() {
    com::Ref<IAMStreamConfig> config;
    EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera_.get(), IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(config.put())),
              S_OK);
    return config;
  }

  // As the engine asks for its rate once the preview is built: the offered format, its interval changed.
  HRESULT AskForInterval(REFERENCE_TIME interval) {
    auto config = StreamConfig();
    AM_MEDIA_TYPE* type = nullptr;
    if (!config || config->GetFormat(&type) != S_OK) return E_FAIL;
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = interval;
    const HRESULT hr = config->SetFormat(type);
    DeleteMediaType(type);
    return hr;
  }

  // The interval the camera reads back now (G_PARM, through the offered format).
  REFERENCE_TIME CameraInterval() {
    auto config = StreamConfig();
    AM_MEDIA_TYPE* type = nullptr;
    if (!config || config->GetFormat(&type) != S_OK) return -1;
    const REFERENCE_TIME interval = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
    DeleteMediaType(type);
    return interval;
  }

  // The renderer's current image, asked for as the engine asks a windowless renderer; the DIB
  // goes to `dib` when one is wanted.
  HRESULT CurrentImage(std::vector<BYTE>* dib = nullptr) {
    BYTE* image = nullptr;
    HRESULT hr = E_NOINTERFACE;
    if (auto vmr9 = Query<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9)) {
      hr = vmr9->GetCurrentImage(&image);
    } else if (auto vmr7 = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl)) {
      hr = vmr7->GetCurrentImage(&image);
    }
    if (image && dib) dib->assign(image, image + graph_test::HeaderOf(image).biSizeImage + sizeof(BITMAPINFOHEADER));
    CoTaskMemFree(image);
    return hr;
  }

  // Runs the graph and waits until the renderer has had a first picture (the camera is live:
  // the run does not wait for one). Gives the first answer that is not "no picture yet".
  HRESULT RunToFirstPicture() {
    if (const HRESULT hr = control_->Run(); FAILED(hr)) return hr;
    return PollUntil([](HRESULT hr) { return hr != E_UNEXPECTED; }, [this] { return CurrentImage(); });
  }

  // Waits until the graph reports that its stream ended by itself; gives the reason.
  HRESULT WaitForTheEnd() {
    OAFilterState state;
    return PollUntil([](HRESULT hr) { return FAILED(hr); }, [&] { return control_->GetState(0, &state); });
  }

  // Asks until the answer is `done`, bounded only for a stream that never gets there.
  template <class Done, class Ask>
  static HRESULT PollUntil(Done done, Ask ask) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HRESULT hr = ask();
    while (!done(hr) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hr = ask();
    }
    return hr;
  }

  dshow::TestCameraConfig config_;
  com::Ref<IBaseFilter> camera_;
  std::unique_ptr<graph_test::TestWindow> window_;
};

REFERENCE_TIME IntervalOf(int fps) { return (10'000'000 + fps / 2) / fps; }

// ---- the rate asked for is the rate the running camera keeps -------------------------------------------
struct RateCase {
  const char* name;
  const char* camera;
  int fps;  // the rate offered at the camera's format and size nearest to 25
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class WebcamRate : public WebcamGraph, public testing::WithParamInterface<RateCase> {};

// The rate is asked for when the graph is built, the format is claimed when it runs, and a UVC
// camera goes back to its format's default rate on S_FMT.
TEST_P(WebcamRate, TheRateAskedForHoldsOnceTheGraphRuns) {
  Build(GetParam().camera);
  ASSERT_EQ(AskForInterval(kWindowInterval), S_OK);
  ASSERT_EQ(RunToFirstPicture(), S_OK);
  EXPECT_NEAR(CameraInterval(), IntervalOf(GetParam().fps), 1) << "the format's default is " << IntervalOf(config_.fps);
}

const RateCase kRates[] = {
    {"Usb1080pRaw", "Desk:profile=usb1080p", 24},
    {"Usb1080pMjpegFullHd", "Desk:profile=usb1080p,format=mjpeg,size=1920x1080", 24},
    {"Laptop720pWithItsOneRate", "Lid:profile=laptop720p", 10},
    {"PlainCameraAtAnyRate", "Plain:size=320x240,fps=60", 25},
};

INSTANTIATE_TEST_SUITE_P(Cameras, WebcamRate, testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a camera that sends only broken buffers has stalled ---------------------------------------------
struct BrokenCase {
  const char* name;
  const char* camera;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class WebcamBrokenBuffers : public WebcamGraph, public testing::WithParamInterface<BrokenCase> {};

// Buffers keep coming but none holds a picture: the stream ends as stalled, and from then on a
// capture gets that reason instead of a picture.
TEST_P(WebcamBrokenBuffers, EndTheStreamAsStalledAndNoCaptureFollows) {
  Build(GetParam().camera);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(WaitForTheEnd(), dshow::E_CAMERA_STALLED);
  for (int grab = 0; grab < 3; ++grab) EXPECT_EQ(CurrentImage(), dshow::E_CAMERA_STALLED) << grab;
}

const BrokenCase kBroken[] = {
    {"ErrorFlagged", "Starved:size=320x240,fps=60,errorframes=1"},
    {"Short", "Starved:size=320x240,fps=60,shortframes=1"},
    {"ErrorFlaggedMjpeg", "Starved:profile=usb1080p,format=mjpeg,errorframes=1"},
    {"EmptyMjpeg", "Starved:profile=usb1080p,format=mjpeg,shortframes=1"},
    {"ErrorFlaggedOnALaptop", "Lid:profile=laptop720p,size=320x240,errorframes=1"},
};

INSTANTIATE_TEST_SUITE_P(Cameras, WebcamBrokenBuffers, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a capture never takes a cut MJPEG frame -----------------------------------------------------------

// Whether `dib` is exactly the current image of a whole frame of the pattern, as the camera
// paints it: the frame is found by where its marker is (frames with the marker in one place are
// the same picture).
bool IsAWholeFrame(const std::vector<BYTE>& dib, int width, int height) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return false;
  const BITMAPINFOHEADER header = graph_test::HeaderOf(dib.data());
  if (header.biWidth != width || header.biHeight != height) return false;
  const tp::Rect anyMarker = tp::MarkerRect(0, width, height);
  const int row = (anyMarker.top + anyMarker.bottom) / 2;
  int markerLeft = 0;
  while (markerLeft < width && graph_test::DibPixel(dib.data(), markerLeft, row).g < 200) ++markerLeft;
  if (markerLeft == width) return false;  // no white marker in the band: not the pattern's bottom

  tp::Painter painter(width, height);
  dshow::FrameConverter converter;
  std::vector<std::uint8_t> jpeg(std::size_t(width) * height * 3 + 65536);
  std::vector<int> tried;
  for (std::uint64_t sequence = 0; sequence < std::uint64_t(width); ++sequence) {
    const int left = tp::MarkerRect(sequence, width, height).left;
    if (std::abs(left - markerLeft) > 2 || std::find(tried.begin(), tried.end(), left) != tried.end()) continue;
    tried.push_back(left);
    dshow::MediaFrame frame;
    frame.layout = {dshow::PixelFormat::MJPEG, width, height, 0};
    frame.CopyBytes({jpeg.data(), painter.Paint(sequence, V4L2_PIX_FMT_MJPEG, 0, jpeg.data(), jpeg.size())});
    BYTE* whole = nullptr;
    if (converter.NewDib(frame, &whole) != S_OK) return false;
    const bool same = std::memcmp(whole, dib.data(), dib.size()) == 0;
    CoTaskMemFree(whole);
    if (same) return true;
  }
  return false;
}

// An MJPEG frame is a JFIF picture, whose YCbCr is full range: the colours it decodes to.
Rgb JfifToRgb(tp::Yuv colour) {
  const double y = colour.y, cb = colour.u - 128.0, cr = colour.v - 128.0;
  const auto clamp = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
  return {clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb)};
}

void ExpectTheBars(const std::vector<BYTE>& dib, int width, int height) {
  const int row = tp::BandTop(height) / 2;
  for (int bar = 0; bar < tp::kBarCount; ++bar) {
    const int x = (tp::BarEdge(bar, width) + tp::BarEdge(bar + 1, width)) / 2;
    const Rgb seen = graph_test::DibPixel(dib.data(), x, row), expected = JfifToRgb(tp::kBars[bar]);
    EXPECT_NEAR(seen.r, expected.r, 12) << "bar " << bar;
    EXPECT_NEAR(seen.g, expected.g, 12) << "bar " << bar;
    EXPECT_NEAR(seen.b, expected.b, 12) << "bar " << bar;
  }
}

struct CutCase {
  const char* name;
  const char* camera;
  bool grabs;  // whether captures get pictures at all
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class WebcamCutFrames : public WebcamGraph, public testing::WithParamInterface<CutCase> {};

// Many captures one after the other, each waiting for a frame not taken before: every picture is
// a whole frame of the pattern, never one whose lower part a cut frame left grey.
TEST_P(WebcamCutFrames, NoCaptureTakesACutFrame) {
  Build(GetParam().camera);
  const HRESULT first = RunToFirstPicture();
  ASSERT_TRUE(SUCCEEDED(first) || !GetParam().grabs) << std::hex << first;
  for (int grab = 0; grab < 16; ++grab) {
    std::vector<BYTE> dib;
    const HRESULT hr = CurrentImage(&dib);
    if (!GetParam().grabs) {
      EXPECT_EQ(hr, E_FAIL) << "grab " << grab;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << "grab " << grab;
    EXPECT_TRUE(IsAWholeFrame(dib, config_.width, config_.height)) << "grab " << grab;
    if (grab == 0) ExpectTheBars(dib, config_.width, config_.height);
  }
  OAFilterState state;
  EXPECT_EQ(control_->GetState(0, &state), S_OK) << "cut frames are frames: the camera goes on";
}

const CutCase kCut[] = {
    {"EveryOtherFrameCut", "Cut:size=320x240,fps=60,format=mjpeg,truncate=2", true},
    {"EveryThirdFrameCutWithoutHuffmanTables", "Cut:size=320x240,fps=60,format=mjpeg,truncate=3,nohuffman=1", true},
    {"WithoutHuffmanTables", "Bare:size=320x240,fps=60,format=mjpeg,nohuffman=1", true},
    {"Usb1080pEveryOtherFrameCut", "Desk:profile=usb1080p,format=mjpeg,truncate=2", true},
    {"EveryFrameCut", "Cut:size=320x240,fps=60,format=mjpeg,truncate=1", false},
};

INSTANTIATE_TEST_SUITE_P(Cameras, WebcamCutFrames, testing::ValuesIn(kCut),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a series of captures: each picture a frame of its own ------------------------------------------
struct SeriesCase {
  const char* name;
  const char* camera;
};
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class WebcamSeries : public WebcamGraph, public testing::WithParamInterface<SeriesCase> {};

// Captures one after the other, as a series takes them, from cameras that deliver whole frames
// more slowly than the rate they report: each capture is a frame not taken before (the pattern
// moves with every frame), waited for when the camera has not sent it yet.
TEST_P(WebcamSeries, EveryPictureIsAFrameOfItsOwn) {
  constexpr int kPictures = 10;
  // Stalled only after a second without a whole frame: these cameras are slow, not stalled.
  Build(GetParam().camera, CLSID_VideoMixingRenderer9, std::chrono::seconds(1));
  ASSERT_EQ(AskForInterval(kWindowInterval), S_OK);
  ASSERT_EQ(RunToFirstPicture(), S_OK);
  std::set<std::vector<BYTE>> pictures;
  for (int grab = 0; grab < kPictures; ++grab) {
    std::vector<BYTE> dib;
    ASSERT_EQ(CurrentImage(&dib), S_OK) << "grab " << grab;
    EXPECT_TRUE(IsAWholeFrame(dib, config_.width, config_.height)) << "grab " << grab;
    pictures.insert(dib);
  }
  EXPECT_EQ(pictures.size(), std::size_t{kPictures}) << "a frame was handed out twice";
  EXPECT_EQ(CameraInterval(), kWindowInterval) << "the camera reports the rate it was asked for";
}

const SeriesCase kSeries[] = {
    {"DimRoom", "Dim:size=320x240,format=mjpeg,lowlight=5"},
    {"BrokenFrames", "Broken:size=320x240,format=mjpeg,errorframes=2,truncate=3,shortframes=5"},
};

INSTANTIATE_TEST_SUITE_P(Cameras, WebcamSeries, testing::ValuesIn(kSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera that stalls part way through a series: every capture until then is a frame of its
// own, and the first one after fails with the stall's reason, as do those after it.
TEST_F(WebcamGraph, AStallPartWayThroughASeriesEndsItWithTheStall) {
  constexpr unsigned kFrames = 12;
  Build("Frozen:size=320x240,fps=60,format=mjpeg,stall=" + std::to_string(kFrames));
  ASSERT_EQ(RunToFirstPicture(), S_OK);
  std::set<std::vector<BYTE>> pictures;
  HRESULT hr = S_OK;
  for (unsigned grab = 0; grab <= kFrames && SUCCEEDED(hr); ++grab) {
    std::vector<BYTE> dib;
    hr = CurrentImage(&dib);
    if (SUCCEEDED(hr)) {
      EXPECT_TRUE(pictures.insert(dib).second) << "grab " << grab << " is a copy of an earlier one";
    }
  }
  EXPECT_EQ(hr, dshow::E_CAMERA_STALLED);
  EXPECT_LT(pictures.size(), std::size_t{kFrames}) << "more pictures than the camera sent";
  EXPECT_EQ(CurrentImage(), dshow::E_CAMERA_STALLED);
}

// ---- the notice over the picture a stalled camera left -------------------------------------------------
using graph_test::CountIn;
using graph_test::IsDark;
using graph_test::IsLight;

// The 320 x 240 picture fills (20, 20)-(180, 140) at half size: the bars from the top to y 110,
// the white bar in x [20, 40), the coloured ones (none light) in x [40, 160).
TEST_F(WebcamGraph, AStalledCameraLeavesItsPictureWithANotice) {
  graph_test::EnsureApplication();
  window_ = std::make_unique<graph_test::TestWindow>();
  Build("Frozen:size=320x240,fps=60,stall=3", CLSID_VideoRendererDefault);
  auto control = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
  ASSERT_EQ(control->SetVideoClippingWindow(window_->hwnd()), S_OK);
  RECT video{20, 20, 180, 140};
  ASSERT_EQ(control->SetVideoPosition(nullptr, &video), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(WaitForTheEnd(), dshow::E_CAMERA_STALLED);  // after three frames
  graph_test::TestWindow::Settle();

  const QImage shown = window_->Grab();
  const QRect whiteBarTop(24, 24, 12, 10);
  EXPECT_EQ(CountIn(shown, whiteBarTop, IsLight), whiteBarTop.width() * whiteBarTop.height())
      << "the camera's last picture is gone";
  const QRect whiteBarMiddle(24, 76, 12, 8), colouredBarsMiddle(44, 72, 112, 16);
  EXPECT_GT(CountIn(shown, whiteBarMiddle, IsDark), 0) << "no band across the middle of the picture";
  EXPECT_GT(CountIn(shown, colouredBarsMiddle, IsLight), 0) << "no text on the band";
}

}  // namespace
