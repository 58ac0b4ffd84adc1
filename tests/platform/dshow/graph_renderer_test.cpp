// The three renderers behind the engine's modes: how each is configured, the current image each
// gives for every camera format (each frame handed out once), the wait for a first picture while
// paused, and streaming from a camera thread while the GUI thread reads pictures.
#include <gtest/gtest.h>

#include <dshow_test_hooks.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"

namespace {

using graph_test::DibPixel;
using graph_test::FakeSource;
using graph_test::FakeSourceOptions;
using graph_test::HeaderOf;
using graph_test::Query;
using graph_test::Rgb;
using graph_test::YuvPicture;

void ExpectPicture(const BYTE* dib, const YuvPicture& picture) {
  const BITMAPINFOHEADER h = HeaderOf(dib);
  ASSERT_EQ(h.biSize, 40u);
  ASSERT_EQ(h.biWidth, picture.width);
  ASSERT_EQ(h.biHeight, picture.height);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(h.biSizeImage, DWORD((picture.width * 3 + 3) & ~3) * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb actual = DibPixel(dib, x, row), expected = picture.Expected(x, row);
      EXPECT_NEAR(actual.r, expected.r, 3) << x << "," << row;
      EXPECT_NEAR(actual.g, expected.g, 3) << x << "," << row;
      EXPECT_NEAR(actual.b, expected.b, 3) << x << "," << row;
    }
  }
}

// The windowless controls of both renderers, behind one face.
struct WindowlessMode {
  const char* name;
  const CLSID* clsid;
  std::function<HRESULT(IUnknown*, DWORD)> setMode;
  std::function<HRESULT(IUnknown*, BYTE**)> getCurrentImage;
  std::function<bool(IUnknown*)> hasWindowlessControl;
};

template <class Config, class Control>
WindowlessMode MakeMode(const char* name, const CLSID* clsid, REFIID configIid, REFIID controlIid) {
  return {name, clsid,
          [configIid](IUnknown* r, DWORD mode) {
            auto config = Query<Config>(r, configIid);
            return config ? config->SetRenderingMode(mode) : E_NOINTERFACE;
          },
          [controlIid](IUnknown* r, BYTE** dib) {
            auto control = Query<Control>(r, controlIid);
            return control ? control->GetCurrentImage(dib) : E_NOINTERFACE;
          },
          [controlIid](IUnknown* r) { return static_cast<bool>(Query<Control>(r, controlIid)); }};
}

void PrintTo(const WindowlessMode& mode, std::ostream* os) { *os << mode.name; }

const WindowlessMode kModes[] = {
    MakeMode<IVMRFilterConfig, IVMRWindowlessControl>("Vmr7", &CLSID_VideoRendererDefault, IID_IVMRFilterConfig,
                                                      IID_IVMRWindowlessControl),
    MakeMode<IVMRFilterConfig9, IVMRWindowlessControl9>("Vmr9", &CLSID_VideoMixingRenderer9, IID_IVMRFilterConfig9,
                                                        IID_IVMRWindowlessControl9),
};

class WindowlessRenderer : public graph_test::GraphFixture, public testing::WithParamInterface<WindowlessMode> {
 protected:
  FakeSource* BuildWindowless(const FakeSourceOptions& options = {}) {
    FakeSource* source = AddSource(options);
    AddRenderer(*GetParam().clsid);
    EXPECT_EQ(GetParam().setMode(renderer_.get(), VMRMode_Windowless), S_OK);
    EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    return source;
  }

  HRESULT CurrentImage(BYTE** dib) { return GetParam().getCurrentImage(renderer_.get(), dib); }
};

TEST_P(WindowlessRenderer, OffersItsWindowlessControlOnlyOnceWindowless) {
  AddRenderer(*GetParam().clsid);
  EXPECT_FALSE(GetParam().hasWindowlessControl(renderer_.get()));
  EXPECT_EQ(GetParam().setMode(renderer_.get(), VMRMode_Windowless), S_OK);
  EXPECT_TRUE(GetParam().hasWindowlessControl(renderer_.get()));
  EXPECT_EQ(GetParam().setMode(renderer_.get(), 0x40), E_INVALIDARG);
}

TEST_P(WindowlessRenderer, TheModeCannotChangeOnceConnected) {
  BuildWindowless();
  EXPECT_EQ(GetParam().setMode(renderer_.get(), VMRMode_Windowed), VFW_E_WRONG_STATE);
}

struct FormatCase {
  const char* name;
  GUID subtype;
  std::function<dshow::FramePtr(const YuvPicture&)> make;
};

const FormatCase kFormats[] = {
    {"YUYV", MEDIASUBTYPE_YUY2, [](const YuvPicture& p) { return graph_test::ToYuyv(p, 12); }},
    {"NV12", MEDIASUBTYPE_NV12, [](const YuvPicture& p) { return graph_test::ToNv12(p, 8); }},
    {"YU12", MEDIASUBTYPE_IYUV, [](const YuvPicture& p) { return graph_test::ToYu12(p, 6); }},
};

TEST_P(WindowlessRenderer, CurrentImageOfEachFormatIsABottomUpBgrDib) {
  for (const FormatCase& format : kFormats) {
    SCOPED_TRACE(format.name);
    FakeSource* source = BuildWindowless({.subtype = format.subtype});
    ASSERT_EQ(control_->Run(), S_OK);
    const YuvPicture picture;
    source->Push(format.make(picture));
    BYTE* dib = nullptr;
    ASSERT_EQ(CurrentImage(&dib), S_OK);
    ExpectPicture(dib, picture);
    CoTaskMemFree(dib);
    // A fresh graph for the next format.
    TearDown();
    SetUp();
  }
}

TEST_P(WindowlessRenderer, CurrentImageOfAnMjpegCameraIsDecodedFullSize) {
  FakeSource* source = BuildWindowless({.subtype = MEDIASUBTYPE_MJPG});
  ASSERT_EQ(control_->Run(), S_OK);
  const Rgb quadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  source->Push(graph_test::ToMjpeg(32, 16, quadrants));
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(HeaderOf(dib).biWidth, 32);
  EXPECT_EQ(HeaderOf(dib).biHeight, 16);
  const Rgb topRight = DibPixel(dib, 24, 4), bottomLeft = DibPixel(dib, 8, 12);
  EXPECT_GT(topRight.g, 240);
  EXPECT_LT(topRight.r, 15);
  EXPECT_GT(bottomLeft.b, 240);
  EXPECT_LT(bottomLeft.g, 15);
  CoTaskMemFree(dib);
}

TEST_P(WindowlessRenderer, CurrentImageIsTheNewestFrame) {
  FakeSource* source = BuildWindowless();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128));   // black
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128));  // then white
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 255);
  CoTaskMemFree(dib);
}

// Pictures asked for one after the other are frames of their own: the frame handed out last is
// not handed out again while the camera's next one is on its way.
TEST_P(WindowlessRenderer, AGrabAfterTheLastFrameWasHandedOutWaitsForTheNextOne) {
  // Frames ten seconds apart: the camera's next frame comes long before the wait for it ends.
  FakeSource* source = BuildWindowless({.frameInterval = 100'000'000});
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128, 1));  // black
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 0);
  CoTaskMemFree(dib);

  // The camera delivers its next frame once the grab waits for it.
  std::thread camera;
  dshow::testing::OnWaitForNextFrame([&] {
    camera = std::thread([source] { source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128, 2)); });  // white
  });
  dib = nullptr;
  const HRESULT hr = CurrentImage(&dib);
  dshow::testing::OnWaitForNextFrame(nullptr);
  ASSERT_TRUE(camera.joinable()) << "the grab did not wait for the next frame";
  camera.join();
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 255) << "the frame handed out before was handed out again";
  CoTaskMemFree(dib);
}

// A grab while nothing has been handed out, or after the camera's next frame came, takes the
// newest frame at once.
TEST_P(WindowlessRenderer, ANewFrameIsHandedOutWithoutWaiting) {
  FakeSource* source = BuildWindowless({.frameInterval = 100'000'000});
  ASSERT_EQ(control_->Run(), S_OK);
  bool waited = false;
  dshow::testing::OnWaitForNextFrame([&] { waited = true; });
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128, sequence));
    BYTE* dib = nullptr;
    EXPECT_EQ(CurrentImage(&dib), S_OK);
    CoTaskMemFree(dib);
  }
  dshow::testing::OnWaitForNextFrame(nullptr);
  EXPECT_FALSE(waited);
}

// A camera that delivers nothing new does not get its last frame handed out again, nor hold up
// a grab for good: once its source's stall timeout has passed (twice over for a camera silent
// since the grab began, whose stall its source would have declared), the grab fails, as often as
// asked. The camera's next frame is handed out as soon as it comes.
TEST_P(WindowlessRenderer, WithoutANewFrameAGrabFailsInsteadOfHandingOutTheLastOneAgain) {
  FakeSource* source = BuildWindowless({.stallTimeout = std::chrono::milliseconds(20)});
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128, 7));  // white
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 255);
  CoTaskMemFree(dib);
  for (int grab = 0; grab < 3; ++grab) {
    dib = nullptr;
    EXPECT_EQ(CurrentImage(&dib), E_FAIL) << grab;
    EXPECT_EQ(dib, nullptr) << grab;
  }
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128, 8));  // black
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 0);
  CoTaskMemFree(dib);
}

// A frame is told from the one handed out last by its arrival, not by its sequence number: a
// camera started again numbers its frames from 0 again, and the frame kept from before the stop
// has been handed out all the same.
TEST_P(WindowlessRenderer, ACameraStartedAgainDoesNotGetItsLastFrameHandedOutAgain) {
  FakeSource* source = BuildWindowless({.stallTimeout = std::chrono::milliseconds(20)});
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128, 0));  // white, the first of its stream
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  CoTaskMemFree(dib);

  ASSERT_EQ(control_->Pause(), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  dib = nullptr;
  EXPECT_EQ(CurrentImage(&dib), E_FAIL) << "the frame from before the restart came back";
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128, 0));  // black, the first of the new stream
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  EXPECT_EQ(DibPixel(dib, 0, 0).r, 0);
  CoTaskMemFree(dib);
}

TEST_P(WindowlessRenderer, WithoutAPictureThereIsNoCurrentImage) {
  AddRenderer(*GetParam().clsid);
  ASSERT_EQ(GetParam().setMode(renderer_.get(), VMRMode_Windowless), S_OK);
  BYTE* dib = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(CurrentImage(&dib), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(dib, nullptr);
  TearDown();
  SetUp();

  FakeSource* source = BuildWindowless();
  EXPECT_EQ(CurrentImage(&dib), E_UNEXPECTED);              // connected, nothing arrived yet
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128));  // stopped: not taken
  EXPECT_EQ(CurrentImage(&dib), E_UNEXPECTED);
  EXPECT_EQ(GetParam().getCurrentImage(renderer_.get(), nullptr), E_POINTER);
}

TEST_P(WindowlessRenderer, TheLastPictureStaysAfterStop) {
  FakeSource* source = BuildWindowless();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128));
  ASSERT_EQ(control_->Stop(), S_OK);
  BYTE* dib = nullptr;
  ASSERT_EQ(CurrentImage(&dib), S_OK);
  CoTaskMemFree(dib);
}

TEST_P(WindowlessRenderer, AliveSourceLetsThePauseCompleteWithoutAPicture) {
  BuildWindowless({.live = true});
  EXPECT_EQ(control_->Pause(), S_OK);
  OAFilterState state;
  EXPECT_EQ(control_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
}

TEST_P(WindowlessRenderer, WithACuingSourceThePauseCompletesWithTheFirstPicture) {
  FakeSource* source = BuildWindowless({.live = false});
  EXPECT_EQ(control_->Pause(), S_FALSE);
  OAFilterState state;
  EXPECT_EQ(control_->GetState(10, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128));
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(control_->Pause(), S_OK);
}

TEST_P(WindowlessRenderer, NoClippingWindowIsRefused) {
  AddRenderer(*GetParam().clsid);
  ASSERT_EQ(GetParam().setMode(renderer_.get(), VMRMode_Windowless), S_OK);
  auto vmr7 = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
  auto vmr9 = Query<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9);
  const HRESULT hr = vmr7 ? vmr7->SetVideoClippingWindow(nullptr) : vmr9->SetVideoClippingWindow(nullptr);
  EXPECT_EQ(hr, E_INVALIDARG);
}

// A camera thread streams while the GUI thread takes pictures, stops and restarts the graph.
TEST_P(WindowlessRenderer, StreamingWhileTheCurrentImageIsTakenIsSafe) {
  FakeSource* source = BuildWindowless();
  std::atomic<std::uint64_t> sequence{0};
  source->StreamWhileRunning([&sequence] {
    const auto n = sequence++;
    return graph_test::SolidYuyv(64, 32, static_cast<std::uint8_t>(16 + n % 200), 128, 128, n);
  });
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(control_->Run(), S_OK);
    int taken = 0;
    while (taken < 20) {
      BYTE* dib = nullptr;
      if (CurrentImage(&dib) == S_OK) {
        EXPECT_EQ(HeaderOf(dib).biWidth, 64);
        CoTaskMemFree(dib);
        ++taken;
      }
    }
    ASSERT_EQ(control_->Stop(), S_OK);
  }
  EXPECT_GT(sequence.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowlessRenderer, testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the legacy renderer's current image: the size first, then the copy -----------------------
class LegacyRenderer : public graph_test::GraphFixture {};

TEST_F(LegacyRenderer, GetCurrentImageAnswersTheSizeThenFillsTheBuffer) {
  FakeSource* source = AddSource({.subtype = MEDIASUBTYPE_NV12});
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  auto basic = Query<IBasicVideo>(renderer_.get(), IID_IBasicVideo);
  ASSERT_TRUE(basic);
  LONG size = 0;
  EXPECT_EQ(basic->GetCurrentImage(&size, nullptr), E_UNEXPECTED);  // nothing yet

  ASSERT_EQ(control_->Run(), S_OK);
  const YuvPicture picture;
  source->Push(graph_test::ToNv12(picture, 6));
  ASSERT_EQ(control_->Pause(), S_OK);  // the engine pauses before reading
  ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
  EXPECT_EQ(size, 40 + 20 * 2);

  std::vector<BYTE> buffer(14 + size, 0xCD);
  LONG tooSmall = size - 1;
  EXPECT_EQ(basic->GetCurrentImage(&tooSmall, reinterpret_cast<LONG*>(buffer.data() + 14)), E_OUTOFMEMORY);
  ASSERT_EQ(basic->GetCurrentImage(&size, reinterpret_cast<LONG*>(buffer.data() + 14)),
            S_OK);  // unaligned, as the engine passes it
  ExpectPicture(buffer.data() + 14, picture);
  EXPECT_EQ(buffer[0], 0xCD);  // nothing before the given place
  EXPECT_EQ(basic->GetCurrentImage(nullptr, nullptr), E_POINTER);
}

// Read while paused, as the engine reads it, the legacy renderer too hands out each frame once.
// A paused camera sends nothing, so with no frame since the last copy there is nothing to wait
// for: the copy fails at once.
TEST_F(LegacyRenderer, EachFrameIsCopiedOutOnce) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  auto basic = Query<IBasicVideo>(renderer_.get(), IID_IBasicVideo);
  ASSERT_TRUE(basic);
  const auto copy = [&](std::vector<BYTE>& dib) {
    LONG size = 0;
    if (const HRESULT hr = basic->GetCurrentImage(&size, nullptr); FAILED(hr)) return hr;
    dib.assign(static_cast<std::size_t>(size), 0);
    return basic->GetCurrentImage(&size, reinterpret_cast<LONG*>(dib.data()));
  };
  std::vector<BYTE> dib;
  for (const std::uint8_t luma : {235, 16}) {  // white, then black
    ASSERT_EQ(control_->Run(), S_OK);
    source->Push(graph_test::SolidYuyv(4, 2, luma, 128, 128, 1));
    ASSERT_EQ(control_->Pause(), S_OK);
    ASSERT_EQ(copy(dib), S_OK);
    EXPECT_EQ(DibPixel(dib.data(), 0, 0).r, luma == 235 ? 255 : 0);
    EXPECT_EQ(copy(dib), VFW_E_WRONG_STATE) << "the frame copied out before was copied out again";
  }
}

TEST_F(LegacyRenderer, NotConnectedMeansNoImage) {
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  auto basic = Query<IBasicVideo>(renderer_.get(), IID_IBasicVideo);
  LONG size = 0;
  EXPECT_EQ(basic->GetCurrentImage(&size, nullptr), VFW_E_NOT_CONNECTED);
}

}  // namespace
