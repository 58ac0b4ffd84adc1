// The renderers in real windows: a windowless renderer draws the newest picture letterboxed into
// its rectangle of the clipping window and asks for repaints from the camera's thread; the
// legacy renderer's own window is a child of its owner; nobody touches a window after the
// renderer is gone, or a renderer after its window is gone.
#include <gtest/gtest.h>

#include <QColor>

#include <atomic>

#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"
#include "doubles/graph_window.h"

namespace {

using graph_test::FakeSource;
using graph_test::Query;
using graph_test::TestWindow;

bool Near(QRgb pixel, int r, int g, int b, int tolerance = 8) {
  return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
         std::abs(qBlue(pixel) - b) <= tolerance;
}

// Frames of a 2:1 picture: white, or pure-ish red.
dshow::FramePtr White(std::uint64_t n = 0) { return graph_test::SolidYuyv(64, 32, 235, 128, 128, n); }
dshow::FramePtr Red(std::uint64_t n = 0) { return graph_test::SolidYuyv(64, 32, 81, 90, 240, n); }

class WindowlessInWindow : public graph_test::GraphFixture {
 protected:
  void SetUp() override {
    graph_test::EnsureApplication();
    GraphFixture::SetUp();
    window_ = std::make_unique<TestWindow>();
    ASSERT_TRUE(window_->hwnd());
    const SIZE client = window_->ClientSize();
    ASSERT_GE(client.cx, 200);
    ASSERT_GE(client.cy, 160);
  }

  void TearDown() override {
    control7_.reset();
    window_.reset();
    GraphFixture::TearDown();
  }

  FakeSource* Build() {
    FakeSource* source = AddSource();
    AddRenderer(CLSID_VideoRendererDefault);
    auto config = Query<IVMRFilterConfig>(renderer_.get(), IID_IVMRFilterConfig);
    EXPECT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
    EXPECT_EQ(config->SetNumberOfStreams(1), S_OK);
    control7_ = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
    EXPECT_EQ(control7_->SetVideoClippingWindow(window_->hwnd()), S_OK);
    EXPECT_EQ(control7_->SetBorderColor(RGB(0, 0, 255)), S_OK);
    RECT video{20, 20, 180, 140};  // 160x120: a 2:1 picture is letterboxed to 160x80 at y 40
    EXPECT_EQ(control7_->SetVideoPosition(nullptr, &video), S_OK);
    EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    return source;
  }

  void ReleaseRenderer() {
    control7_.reset();
    if (renderer_) graph_->RemoveFilter(renderer_.get());
    renderer_.reset();
  }

  std::unique_ptr<TestWindow> window_;
  com::Ref<IVMRWindowlessControl> control7_;
};

TEST_F(WindowlessInWindow, DrawsTheNewestPictureLetterboxedInItsRectangle) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(Red());
  source->Push(White());
  TestWindow::Settle();

  const QImage shown = window_->Grab();
  EXPECT_TRUE(Near(shown.pixel(100, 80), 255, 255, 255)) << std::hex << shown.pixel(100, 80);  // picture
  EXPECT_TRUE(Near(shown.pixel(21, 41), 255, 255, 255));
  EXPECT_TRUE(Near(shown.pixel(178, 118), 255, 255, 255));
  EXPECT_TRUE(Near(shown.pixel(100, 30), 0, 0, 255, 0));   // border above
  EXPECT_TRUE(Near(shown.pixel(100, 130), 0, 0, 255, 0));  // border below
  EXPECT_FALSE(Near(shown.pixel(10, 10), 0, 0, 255, 0));   // outside the rectangle: the window's own
  EXPECT_FALSE(Near(shown.pixel(10, 10), 255, 255, 255, 0));
}

TEST_F(WindowlessInWindow, ANewFrameAsksForARepaint) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  TestWindow::Settle();
  const int before = window_->Paints();
  source->Push(Red());
  TestWindow::Settle();
  EXPECT_GT(window_->Paints(), before);
  EXPECT_TRUE(Near(window_->Grab().pixel(100, 80), 255, 0, 0, 10));
}

TEST_F(WindowlessInWindow, RepaintVideoDrawsThroughTheWindowsDeviceContext) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White());
  HDC dc = GetDC(window_->hwnd());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(control7_->RepaintVideo(window_->hwnd(), dc), S_OK);
  ReleaseDC(window_->hwnd(), dc);
  TestWindow::Settle();
  EXPECT_TRUE(Near(window_->Grab().pixel(100, 80), 255, 255, 255));
  EXPECT_EQ(control7_->RepaintVideo(window_->hwnd(), nullptr), E_POINTER);
}

TEST_F(WindowlessInWindow, MovingTheRectangleMovesThePicture) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White());
  RECT moved{0, 0, 80, 40};
  ASSERT_EQ(control7_->SetVideoPosition(nullptr, &moved), S_OK);
  TestWindow::Settle();
  const QImage shown = window_->Grab();
  EXPECT_TRUE(Near(shown.pixel(40, 20), 255, 255, 255));
  EXPECT_FALSE(Near(shown.pixel(150, 120), 255, 255, 255, 0));  // the old place is the window's again
  RECT backwards{10, 10, 5, 5};
  EXPECT_EQ(control7_->SetVideoPosition(nullptr, &backwards), E_INVALIDARG);
}

TEST_F(WindowlessInWindow, BeforeTheFirstPictureTheRectangleShowsTheBorderColour) {
  Build();
  ASSERT_EQ(control_->Run(), S_OK);
  TestWindow::Settle();
  EXPECT_TRUE(Near(window_->Grab().pixel(100, 80), 0, 0, 255, 0));
}

TEST_F(WindowlessInWindow, AReleasedRendererNoLongerPaintsTheWindow) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White());
  ASSERT_EQ(control_->Stop(), S_OK);
  ReleaseRenderer();
  // With the renderer gone the window paints itself alone (a dangling painter would crash here
  // under the sanitizers).
  EXPECT_FALSE(Near(window_->Grab().pixel(100, 80), 255, 255, 255, 0));
}

TEST_F(WindowlessInWindow, TheWindowMayGoFirst) {
  FakeSource* source = Build();
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White());
  window_->Destroy();
  source->Push(White());  // asks for a repaint of a window that is gone
  TestWindow::Settle();
  ASSERT_EQ(control_->Stop(), S_OK);
  BYTE* dib = nullptr;
  EXPECT_EQ(control7_->GetCurrentImage(&dib), S_OK);  // the picture is still there to take
  CoTaskMemFree(dib);
  ReleaseRenderer();
}

TEST_F(WindowlessInWindow, ACameraThreadStreamsWhileTheWindowPaintsAndTheImageIsTaken) {
  FakeSource* source = Build();
  std::atomic<std::uint64_t> sequence{0};
  source->StreamWhileRunning([&sequence] {
    const auto n = sequence++;
    return n % 2 ? White(n) : Red(n);
  });
  ASSERT_EQ(control_->Run(), S_OK);
  // Paint, take pictures and move the rectangle until the camera has delivered a good number of
  // frames (bounded, in case it never does).
  for (int i = 0; sequence < 60 && i < 1000000; ++i) {
    TestWindow::Settle();
    BYTE* dib = nullptr;
    if (control7_->GetCurrentImage(&dib) == S_OK) CoTaskMemFree(dib);
    RECT video{20 + i % 20, 20, 180, 140};
    control7_->SetVideoPosition(nullptr, &video);
  }
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_GE(sequence.load(), 60u);
}

// ---- the legacy renderer's own window ---------------------------------------------------------------
class LegacyInWindow : public WindowlessInWindow {};

TEST_F(LegacyInWindow, ItsWindowBecomesAChildOfTheOwnerAndShowsThePictureStretched) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  auto window = Query<IVideoWindow>(graph_.get(), IID_IVideoWindow);  // the engine's way: through the graph
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(window_->hwnd())), S_OK);
  ASSERT_EQ(window->put_WindowStyle(WS_CHILD), S_OK);
  window->put_Left(10);
  window->put_Width(100);
  window->put_Top(30);
  window->put_Height(100);  // square: the 2:1 picture is stretched to fill it
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(White());
  TestWindow::Settle();

  const QImage shown = window_->Grab();
  EXPECT_TRUE(Near(shown.pixel(12, 32), 255, 255, 255));
  EXPECT_TRUE(Near(shown.pixel(105, 125), 255, 255, 255));
  EXPECT_FALSE(Near(shown.pixel(150, 150), 255, 255, 255, 0));
  EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(window_->hwnd()) + 12345), E_INVALIDARG);
}

TEST_F(LegacyInWindow, ReleasingTheGraphTakesItsWindowAway) {
  AddSource();
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  auto window = Query<IVideoWindow>(graph_.get(), IID_IVideoWindow);
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(window_->hwnd())), S_OK);
  window->put_Width(50);
  window->put_Height(50);
  window.reset();
  source_.reset();
  renderer_.reset();
  control_.reset();
  builder_.reset();
  graph_.reset();  // the renderer goes with the graph, and its child window with it
  TestWindow::Settle();
  EXPECT_FALSE(Near(window_->Grab().pixel(10, 10), 0, 0, 0, 0));
}

}  // namespace
