// The engine on the real media layer: the built-in test camera's preview in a real window,
// grabbed as a BMP file image, and every object of the graph gone after the teardown.
#include <DSControl.h>
#include <WebCam.h>
#include <com_object.h>
#include <resource_table.h>
#include <window_core.h>

#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The test camera's bars, as 8-bit BT.601 limited-range YUV (what it draws), and the same pattern
// geometry it uses: eight bars of equal width over the top three quarters.
struct Yuv {
  int y, u, v;
};
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

struct Rgb {
  int r, g, b;
};

Rgb ToRgb(const Yuv& c) {
  const double y = 1.164 * (c.y - 16);
  auto clamp = [](double v) { return std::clamp(static_cast<int>(v + 0.5), 0, 255); };
  return {clamp(y + 1.596 * (c.v - 128)), clamp(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128)),
          clamp(y + 2.018 * (c.u - 128))};
}

DWORD Dword(const std::vector<BYTE>& bytes, size_t at) {
  DWORD value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

class CameraGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LENTORA_TEST_CAMERAS", "Test Camera:size=640x480;RGB Camera:size=640x480,format=rgb3", 1);
    setenv("LENTORA_HIDE_V4L2", "1", 1);  // the machine's own cameras stay out of it
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "engine_camera_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives until the process ends, as the program's does
    }
  }

  void SetUp() override {
    CoInitialize(nullptr);
    live_at_start_ = com::LiveObjectCount();
    device_ = DeviceIndex(L"Test Camera");
    ASSERT_GE(device_, 0) << "the test camera is listed";

    static const win32::res::DialogTemplate kWindowTemplate{
        9001, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 400, 300, L"Preview", L"MS Shell Dlg", 8, {}};
    window_ = win32::CreateDialogFromTemplate(kWindowTemplate, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
  }

  void TearDown() override {
    if (window_) DestroyWindow(window_);
    CoUninitialize();
  }

  static int DeviceIndex(const std::wstring& name) {
    std::vector<std::wstring> names;
    GetDeviceNames(CLSID_VideoInputDeviceCategory, names);
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
  }

  // As the main window does before every build.
  void Configure(WebCam& cam, HWND window) {
    cam.m_nVideoDevice = device_;
    cam.m_nRendererMode = 1;
    cam.m_hVideoWnd = window;
    cam.m_rtAvgTimePerFrame = 400000;
    cam.m_rcVideo = RECT{0, 0, 320, 240};
  }

  // The first picture may still be on its way when the graph reports running.
  static DWORD GrabWhenShown(DSControl& cam, std::vector<BYTE>& buffer) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (const DWORD length = cam.GrabFrame(buffer)) return length;
      QApplication::processEvents();
      QThread::msleep(50);
    }
    return 0;
  }

  // Runs the configured camera and checks the grabbed file image: its size and the bars.
  void ExpectGrabbedBars() {
    WebCam cam;
    Configure(cam, window_);
    cam.Stop();
    cam.DestroyGraph();
    cam.BuildGraph();
    cam.Start();
    EXPECT_TRUE(cam.EnsureRunning());

    std::vector<BYTE> buffer(1920 * 1080 * 3);
    const DWORD length = GrabWhenShown(cam, buffer);
    ASSERT_GT(length, 54u);
    ASSERT_EQ(buffer.size(), length);
    EXPECT_EQ(buffer[0], 'B');
    EXPECT_EQ(buffer[1], 'M');
    EXPECT_EQ(Dword(buffer, 2), length);
    const DWORD offset = Dword(buffer, 10);

    BITMAPINFOHEADER header;
    std::memcpy(&header, buffer.data() + 14, sizeof header);
    EXPECT_EQ(header.biWidth, kWidth);
    EXPECT_EQ(std::abs(header.biHeight), kHeight);
    ASSERT_EQ(header.biBitCount, 24);
    const size_t stride = (kWidth * 3 + 3) & ~size_t{3};
    ASSERT_GE(length, offset + stride * kHeight);

    // The middle of each bar, halfway down the bars.
    const int y = kHeight * 3 / 8;
    const size_t row = header.biHeight > 0 ? kHeight - 1 - y : y;
    for (int bar = 0; bar < 8; ++bar) {
      SCOPED_TRACE(bar);
      const int x = (2 * bar + 1) * kWidth / 16;
      const BYTE* pixel = buffer.data() + offset + row * stride + x * 3;
      const Rgb expected = ToRgb(kBars[bar]);
      EXPECT_NEAR(pixel[2], expected.r, 12);
      EXPECT_NEAR(pixel[1], expected.g, 12);
      EXPECT_NEAR(pixel[0], expected.b, 12);
    }
  }

  long live_at_start_ = 0;
  int device_ = 0;
  HWND window_ = nullptr;
};

TEST_F(CameraGraphTest, TheGrabbedFileImageShowsTheTestCamerasBarsAtItsSize) { ExpectGrabbedBars(); }

// Red-first rows from the camera, blue-first in the file image.
TEST_F(CameraGraphTest, ACameraOfferingOnly24BitRgbIsShownAndGrabbedInItsColours) {
  device_ = DeviceIndex(L"RGB Camera");
  ASSERT_GE(device_, 0) << "the RGB camera is listed";
  ExpectGrabbedBars();
}

TEST_F(CameraGraphTest, NoObjectOfTheGraphOutlivesItsTeardown) {
  {
    WebCam cam;
    Configure(cam, window_);
    cam.BuildGraph();
    cam.Start();
    ProcAmpRange brightness{VideoProcAmp_Brightness};
    cam.GetProcAmpRange(brightness);
    cam.SetProcAmp({VideoProcAmp_Brightness, brightness.defaultValue, brightness.capsFlags});
    std::vector<BYTE> buffer;
    EXPECT_GT(GrabWhenShown(cam, buffer), 0u);

    cam.Stop();
    cam.DestroyGraph();
    EXPECT_EQ(com::LiveObjectCount(), live_at_start_) << "after DestroyGraph";

    cam.BuildGraph();  // the next camera switch, then the window's destruction
    cam.Start();
  }
  EXPECT_EQ(com::LiveObjectCount(), live_at_start_) << "after the destructor";
}

TEST_F(CameraGraphTest, WithoutAWindowTheDefaultRendererIsWindowedAndGivesNoGrab) {
  WebCam cam;
  Configure(cam, nullptr);
  cam.BuildGraph();
  cam.Start();
  EXPECT_EQ(cam.m_pWindowless7, nullptr);
  std::vector<BYTE> buffer(16, 7);
  EXPECT_EQ(cam.GrabFrame(buffer), 0u);
  EXPECT_EQ(buffer, std::vector<BYTE>(16, 7));
}

}  // namespace
