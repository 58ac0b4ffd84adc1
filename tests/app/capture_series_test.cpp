// A long series of pictures on the real engine and the test camera: the window keeps painting and
// shows how far the series has come, Esc or closing the window stops it with the pictures taken so
// far intact, other input is not acted on, and every picture of the series is a frame of its own.
#include "series_test_support.h"

#include <dshow_test_hooks.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using namespace camera_test;

namespace {

namespace fs = std::filesystem;

constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;

// The main window, watched while a series runs: the hook runs on each pass of the window's
// thread through its events, which during a series happens only between two pictures.
class SeriesWindow : public CameraWindow {
 public:
  std::function<void(SeriesWindow&)> betweenEvents;
  int paints = 0;
  int cancels = 0;
  int oks = 0;

 protected:
  void OnOK() override {
    ++oks;
    CameraWindow::OnOK();
  }

  void OnCancel() override {
    ++cancels;
    CameraWindow::OnCancel();
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT) ++paints;
    return CameraWindow::WindowProc(message, wParam, lParam);
  }
};

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

std::wstring ProgressCaption(int n, int count) {
  return L"Capturing picture " + std::to_wstring(n) + L" of " + std::to_wstring(count);
}

// A complete JPEG file: it ends with the end-of-image marker and decodes at the camera's size.
void ExpectCompleteJpeg(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 4u) << file;
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << file;
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << file;
  QImageReader reader(QString::fromStdString(file.string()));
  const QImage image = reader.read();
  EXPECT_EQ(image.width(), kCameraWidth) << file;
  EXPECT_EQ(image.height(), kCameraHeight) << file;
}

// Input as the user gives it, to whichever control has the keyboard or is under the mouse.
QWidget* KeyboardTarget(SeriesWindow& w) {
  QWidget* focused = QApplication::focusWidget();
  return focused ? focused : win32::WidgetOf(w.m_hWnd);
}

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

void Click(QWidget* widget) {
  const QPointF centre = QRectF(widget->rect()).center();
  const QPointF global = widget->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

class CaptureSeriesInput : public CameraWindowTest {
 protected:
  void SetUp() override {
    CameraWindowTest::SetUp();
    UseCameras(kOneCamera);
    ASSERT_TRUE(root_.isValid());
    folder_ = fs::path(root_.path().toStdString()) / "pictures";
    fs::create_directories(folder_);
  }

  // The window with its camera's picture there; work runs in its loop, and the watcher on each
  // pass through the window's events from then on.
  void RunWindow(const std::function<void(SeriesWindow&)>& work, std::function<void(SeriesWindow&)> watcher = nullptr) {
    CaughtBoxes caught;
    SeriesWindow window;
    window.whileOpen = [&](CameraWindow&) {
      std::vector<BYTE> frame;
      ASSERT_TRUE(WaitFor([&] { return window.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
      QTimer everyPass;
      QObject::connect(&everyPass, &QTimer::timeout, [&] {
        if (watcher) watcher(window);
      });
      everyPass.start(0);
      work(window);
    };
    window.DoModal();
    EXPECT_TRUE(caught.boxes.empty());
  }

  void Capture(SeriesWindow& w, const std::wstring& referral, int count) {
    const std::string folder = folder_.string() + "/";
    const std::wstring shownFolder(folder.begin(), folder.end());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), shownFolder.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), referral.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), std::to_wstring(count).c_str());
    PressButton(w, IDC_CAPTURE_IMAGE);
  }

  fs::path folder_;

 private:
  QTemporaryDir root_;
};

// Esc while the series takes its pictures: the series ends with the pictures taken so far, each
// complete, and the window stays open (Esc is for the series, not for the window).
TEST_F(CaptureSeriesInput, EscStopsALongSeriesAndKeepsThePicturesTaken) {
  constexpr int kCount = 1000;
  int escapedAt = 0;
  int cancelsAfterSeries = -1;
  RunWindow(
      [&](SeriesWindow& w) {
        Capture(w, L"R", kCount);
        cancelsAfterSeries = w.cancels;
        PressKey(KeyboardTarget(w), Qt::Key_Escape);  // no series now: Esc is the window's again
        EXPECT_EQ(w.cancels, 1);
      },
      [&](SeriesWindow& w) {
        if (escapedAt == 0 && TextOf(w.m_hWnd) == ProgressCaption(5, kCount)) {
          escapedAt = 5;
          PressKey(KeyboardTarget(w), Qt::Key_Escape);
        }
      });

  ASSERT_EQ(escapedAt, 5) << "the series never showed its fifth picture";
  EXPECT_EQ(cancelsAfterSeries, 0);
  // Esc came once the caption announced the fifth picture, which was then taken, and no other.
  const std::vector<std::string> taken = SeriesFiles("R", escapedAt);
  ASSERT_EQ(FilesIn(folder_), taken);
  for (const std::string& file : taken) ExpectCompleteJpeg(folder_ / file);
}

// The caption counts the pictures while the series runs and is the window's own again after it;
// the window paints meanwhile.
TEST_F(CaptureSeriesInput, CaptionShowsProgressAndIsRestoredAndTheWindowPaints) {
  constexpr int kCount = 4;
  std::vector<std::wstring> shown;
  std::wstring before, after;
  int paintsDuringSeries = 0;
  RunWindow(
      [&](SeriesWindow& w) {
        before = TextOf(w.m_hWnd);
        const int paintsBefore = w.paints;
        Capture(w, L"R", kCount);
        paintsDuringSeries = w.paints - paintsBefore;
        after = TextOf(w.m_hWnd);
      },
      [&](SeriesWindow& w) {
        const std::wstring caption = TextOf(w.m_hWnd);
        if (caption != before && (shown.empty() || shown.back() != caption)) shown.push_back(caption);
      });

  std::vector<std::wstring> expected;
  for (int n = 1; n <= kCount; ++n) expected.push_back(ProgressCaption(n, kCount));
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  EXPECT_GT(paintsDuringSeries, 0);
  EXPECT_EQ(FilesIn(folder_), SeriesFiles("R", kCount));
}

// A click on another button, and keys other than Esc, during the series are not acted on; the
// series goes on to its end. The same click afterwards is.
TEST_F(CaptureSeriesInput, OtherInputDuringTheSeriesIsNotActedOn) {
  constexpr int kCount = 3;
  constexpr LONG kUserBrightness = 10;
  bool clicked = false;
  LONG duringSeries = 0, afterClickOutsideSeries = 0;
  std::wstring referralAfter;
  int oksAfter = -1;
  RunWindow(
      [&](SeriesWindow& w) {
        ASSERT_TRUE(WaitForRestore(w));
        SetCameraValue(w.Engine(), VideoProcAmp_Brightness, kUserBrightness);
        Capture(w, L"R", kCount);
        duringSeries = CameraValue(w.Engine(), VideoProcAmp_Brightness);
        referralAfter = TextOf(::GetDlgItem(w.m_hWnd, IDC_REFERRAL));
        oksAfter = w.oks;
        Click(win32::WidgetOf(::GetDlgItem(w.m_hWnd, IDC_RESET_ADJUSTMENT)));
        afterClickOutsideSeries = CameraValue(w.Engine(), VideoProcAmp_Brightness);
      },
      [&](SeriesWindow& w) {
        if (!clicked && TextOf(w.m_hWnd) == ProgressCaption(2, kCount)) {
          clicked = true;
          Click(win32::WidgetOf(::GetDlgItem(w.m_hWnd, IDC_RESET_ADJUSTMENT)));
          PressKey(win32::WidgetOf(::GetDlgItem(w.m_hWnd, IDC_REFERRAL)), Qt::Key_X);
          PressKey(KeyboardTarget(w), Qt::Key_Return);
        }
      });

  ASSERT_TRUE(clicked);
  EXPECT_EQ(duringSeries, kUserBrightness);
  EXPECT_EQ(afterClickOutsideSeries, kBrightnessDefault);
  EXPECT_EQ(referralAfter, L"R");
  EXPECT_EQ(oksAfter, 0);
  EXPECT_EQ(FilesIn(folder_), SeriesFiles("R", kCount));
}

// The window manager's close during the series: the series stops as with Esc, then the window
// closes the way it always does, storing the form.
TEST_F(CaptureSeriesInput, ClosingTheWindowStopsTheSeriesThenClosesIt) {
  constexpr int kCount = 1000;
  int closedAt = 0;
  bool closedAfterSeries = false;
  RunWindow(
      [&](SeriesWindow& w) {
        Capture(w, L"Closing", kCount);
        closedAfterSeries = WaitFor([&] {
          return w.cancels == 1 && AfxGetApp()->GetProfileString(L"", L"Referral Number") == CString(L"Closing");
        });
      },
      [&](SeriesWindow& w) {
        if (closedAt == 0 && TextOf(w.m_hWnd) == ProgressCaption(3, kCount)) {
          closedAt = 3;
          win32::WidgetOf(w.m_hWnd)->close();
        }
      });

  ASSERT_EQ(closedAt, 3);
  EXPECT_TRUE(closedAfterSeries);
  EXPECT_EQ(FilesIn(folder_), SeriesFiles("Closing", closedAt));
}

// Input that arrives while the last picture of a series (or its only one) is taken is the series'
// input, as between two pictures: Esc has nothing left to stop and leaves the window open with the
// form as typed; a close closes the window, storing the form; a second press of "Capture Image"
// starts no second series over the pictures just taken.
TEST_F(CaptureSeriesInput, InputDuringTheLastPictureIsHandledAsBetweenPictures) {
  enum class Input { Esc, Close, CaptureAgain };
  struct Case {
    const char* name;
    Input input;
    int count;
  };
  const Case cases[] = {
      {"Esc, only picture", Input::Esc, 1},
      {"Esc, last of two", Input::Esc, 2},
      {"close, only picture", Input::Close, 1},
      {"close, last of two", Input::Close, 2},
      {"Capture Image again, only picture", Input::CaptureAgain, 1},
      {"Capture Image again, last of two", Input::CaptureAgain, 2},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    AfxGetApp()->WriteProfileString(L"", L"Referral Number", L"");
    int grabs = 0, grabsAfter = -1, cancelsAfter = -1;
    bool closed = false;
    std::wstring captionAfter;
    RunWindow([&](SeriesWindow& w) {
      // Posted as the window system delivers input: handled when the window's thread next reads it.
      const auto deliver = [&w](Input input) {
        QWidget* window = win32::WidgetOf(w.m_hWnd);
        if (input == Input::Esc) {
          QCoreApplication::postEvent(KeyboardTarget(w),
                                      new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        } else if (input == Input::Close) {
          QCoreApplication::postEvent(window, new QCloseEvent);
        } else {
          QWidget* button = win32::WidgetOf(::GetDlgItem(w.m_hWnd, IDC_CAPTURE_IMAGE));
          const QPointF centre = QRectF(button->rect()).center();
          const QPointF global = button->mapToGlobal(centre);
          QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                              Qt::LeftButton, Qt::NoModifier));
          QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
      };
      dshow::testing::OnCurrentImage([&] {
        if (++grabs == c.count) deliver(c.input);
      });
      Capture(w, L"Last", c.count);
      if (c.input == Input::Close) {
        closed = WaitFor([&] { return w.cancels == 1; });
      } else {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
      }
      dshow::testing::OnCurrentImage(nullptr);
      grabsAfter = grabs;
      cancelsAfter = w.cancels;
      if (w.m_hWnd) captionAfter = TextOf(w.m_hWnd);
    });

    EXPECT_EQ(grabsAfter, c.count) << c.name << ": no second series";
    EXPECT_EQ(FilesIn(folder_), SeriesFiles("Last", c.count)) << c.name;
    if (c.input == Input::Close) {
      EXPECT_TRUE(closed) << c.name;
      EXPECT_EQ(AfxGetApp()->GetProfileString(L"", L"Referral Number"), CString(L"Last")) << c.name;
    } else {
      EXPECT_EQ(cancelsAfter, 0) << c.name << ": the window stays open";
      EXPECT_EQ(captionAfter, L"Camera") << c.name;
    }
  }
}

// Pictures taken faster than the camera delivers frames are still each a frame of its own. The
// test camera's pattern moves with every frame, so frames differ in their pixels and their JPEG
// files in their coded pictures.
TEST_F(CaptureSeriesInput, EachPictureOfASeriesIsAFrameOfItsOwn) {
  constexpr int kCount = 10;
  UseCameras("Test Camera:size=320x240,fps=30");
  RunWindow([&](SeriesWindow& w) { Capture(w, L"R", kCount); });

  ASSERT_EQ(FilesIn(folder_), SeriesFiles("R", kCount));
  EXPECT_EQ(DistinctPictures(folder_, FilesIn(folder_)), static_cast<size_t>(kCount));
}

}  // namespace
