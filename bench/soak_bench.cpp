// A day of use in minutes: what the process holds must not grow with the work it has done.
//
// First, a series: the main window on a 1920x1080 test camera takes one series of pictures with
// its own "Capture Image" command, pressed as the window's tests press it. Peak memory (VmHWM)
// after the whole series may exceed the peak after its first 100 pictures by one frame at most;
// open descriptors and threads are as before the series. Each picture is deleted as soon as the
// next one is under way (the folder is on /dev/shm when there is one), so the run never holds
// more than a picture or two on disk.
// Then, camera switches: the main window switches between two test cameras through its camera
// box's selection change, as the user does, and waits for each camera's picture. Live COM objects,
// open descriptors and threads come back to their count before; peak memory after all switches
// may exceed the peak after the first few (both cameras built once) by one frame at most. How
// much of the camera's buffers a switch's first frames have touched varies with the machine's
// load, so at each checkpoint the camera first writes each of its buffers; the resident size
// there shows growth, and the peak within each switch (the kernel's high-water mark started again
// at each) shows whether a switch ever holds more than one camera's worth.
//
// The two soaks run in a process each, so that the peak memory of one does not hide the other's.
// Usage: soak_bench [pictures] [switches]     (default 10000 and 1000; smaller for a quick run)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <LentoraDlg.h>
#include <caught_message_boxes.h>
#include <com_object.h>
#include <gdiplus.h>
#include <gdiplus_test_hooks.h>
#include <objbase.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_row.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultPictures = 10000;
constexpr int kDefaultSwitches = 1000;
constexpr int kEarlyPictures = 100;  // the series' own buffers and the encoder's have been made by then
constexpr long kFrameBytes = 1920L * 1080 * 3;
constexpr const char* kSeriesCamera = "Soak Camera:size=1920x1080,fps=30,pattern=scene";
// A 1080p webcam and a laptop's 720p camera.
constexpr const char* kSwitchCameras = "Soak Camera:size=1920x1080,fps=30;Second Soak Camera:size=1280x720,fps=30";

// ---- what the process holds -------------------------------------------------------------------------

struct Holdings {
  long peakKb = 0;      // VmHWM
  long residentKb = 0;  // VmRSS
  long descriptors = 0;
  long threads = 0;
  long comObjects = 0;
  long images = 0;  // GDI+ images
};

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

long EntriesIn(const char* folder) {
  long count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

// The switches start the kernel's high-water mark again at each switch, to see the peak within
// it; the process's peak over the whole run is kept here across those restarts.
long runPeakKb = 0;

long RunPeakKb() {
  runPeakKb = std::max(runPeakKb, StatusKb("VmHWM"));
  return runPeakKb;
}

// Starts the kernel's high-water mark again from the current resident size; false where the
// kernel cannot (before Linux 4.0).
bool RestartPeakMark() {
  RunPeakKb();
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5" << std::flush;
  return bool(clearRefs);
}

Holdings Measure() {
  Holdings h;
  h.peakKb = RunPeakKb();
  h.residentKb = StatusKb("VmRSS");
  h.descriptors = EntriesIn("/proc/self/fd") - 1;  // the listing's own descriptor
  h.threads = EntriesIn("/proc/self/task");
  h.comObjects = com::LiveObjectCount();
  h.images = gdiplus::testing::LiveImageCount();
  return h;
}

void PrintHoldings(const std::string& when, const Holdings& h) {
  std::printf(
      "  %-34s peak %8.1f MB  resident %8.1f MB  descriptors %4ld  threads %3ld  COM objects %4ld  images %ld\n",
      when.c_str(), h.peakKb / 1024.0, h.residentKb / 1024.0, h.descriptors, h.threads, h.comObjects, h.images);
  std::fflush(stdout);
}

std::string Mb(long kb) { return bench::Format("%.1f MB", kb / 1024.0); }
std::string Count(long n) { return std::to_string(n); }
std::string Ratio(double figure, double baseline) {
  return baseline > 0 ? bench::Format("%.3f", figure / baseline) : "-";
}

// A peak that grew by more than one frame over the run.
void PeakRow(const std::string& name, const Holdings& early, const Holdings& end, const char* earlyName) {
  const long allowanceKb = kFrameBytes / 1024;
  bench::PrintRow(name, Mb(end.peakKb), Mb(early.peakKb) + " (" + earlyName + ")", Ratio(end.peakKb, early.peakKb),
                  "<= baseline + " + Mb(allowanceKb) + " (one 1920x1080 frame)",
                  end.peakKb <= early.peakKb + allowanceKb ? "met" : "not met");
}

// The resident size with the same camera running, grown by more than one frame over the run.
void ResidentRow(const std::string& name, const Holdings& early, const Holdings& end, const char* earlyName) {
  const long allowanceKb = kFrameBytes / 1024;
  bench::PrintRow(name, Mb(end.residentKb), Mb(early.residentKb) + " (" + earlyName + ")",
                  Ratio(end.residentKb, early.residentKb),
                  "<= baseline + " + Mb(allowanceKb) + " (one 1920x1080 frame)",
                  end.residentKb <= early.residentKb + allowanceKb ? "met" : "not met");
}

// A count that must be back where it was.
void CountRow(const std::string& name, long before, long after) {
  bench::PrintRow(name, Count(after), Count(before) + " (before)", Ratio(after, before), "= baseline",
                  after == before ? "met" : "not met");
}

// "10,000" reads better than "10000" in a row's name.
std::string Grouped(int n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// ---- the main window, as its tests drive it ---------------------------------------------------------

class SoakWindow : public CLentoraDlg {
 public:
  explicit SoakWindow(std::function<void(SoakWindow&)> work) : work_(std::move(work)) {}

  WebCam& Engine() { return m_webCam; }

  void ChooseCamera(int position) {
    m_cbCamera.SetCurSel(position);
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAMERA, CBN_SELCHANGE), reinterpret_cast<LPARAM>(m_cbCamera.m_hWnd));
  }

  void PressButton(int id) {
    SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, id)));
  }

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CLentoraDlg::OnInitDialog();
    QTimer::singleShot(0, [this] {
      work_(*this);
      if (m_hWnd) EndDialog(IDCANCEL);
    });
    return result;
  }

 private:
  std::function<void(SoakWindow&)> work_;
};

// Handles events until the condition holds or ten seconds have passed; gives the condition.
bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

bool ShowsPicture(SoakWindow& w, std::vector<BYTE>& frame) {
  return WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; });
}

// Runs the window with the work inside its loop; false when it could not, or showed a message.
bool RunWindow(const char* cameras, const std::function<bool(SoakWindow&)>& work) {
  setenv("LENTORA_TEST_CAMERAS", cameras, 1);
  win32::testing::CaughtBoxes caught;
  bool done = false;
  SoakWindow window([&](SoakWindow& w) { done = work(w); });
  window.DoModal();
  for (const auto& box : caught.boxes) std::printf("message box: %ls: %ls\n", box.caption.c_str(), box.text.c_str());
  return done && caught.boxes.empty();
}

// ---- the first soak: one long series ----------------------------------------------------------------

// A folder of its own on a memory file system when there is one, so that the series measures the
// program and not the disk.
fs::path MakeSeriesFolder() {
  const fs::path root = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (root / "lentora-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// The picture number the caption shows while a series runs ("Capturing picture n of N"), or 0.
unsigned long PictureInCaption(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  unsigned long n = 0, count = 0;
  return std::swscanf(text, L"Capturing picture %lu of %lu", &n, &count) == 2 ? n : 0;
}

int RunSeries(int pictures) {
  const fs::path folder = MakeSeriesFolder();
  if (folder.empty()) {
    bench::PrintUnavailableRow("soak: peak memory, pictures", "-", "no folder for the pictures");
    return 1;
  }
  std::printf(
      "series of %d pictures at 1920x1080 through \"Capture Image\", written to %s and deleted as "
      "the next one is taken\n",
      pictures, folder.c_str());
  const int early = std::min(kEarlyPictures, pictures / 2);
  const int middle = pictures / 2;
  Holdings start, afterEarly, atMiddle, end;
  long deleted = 0;
  int lastDeleted = 0;
  // Deletes the pictures before the given number; each must be there.
  auto deleteUpTo = [&](int last) {
    for (; lastDeleted < last; ++lastDeleted) {
      std::error_code error;
      const fs::path file = folder / ("soak - " + std::to_string(lastDeleted + 1) + ".jpg");
      if (fs::remove(file, error)) ++deleted;
    }
  };

  const bool ran = RunWindow(kSeriesCamera, [&](SoakWindow& w) {
    std::vector<BYTE> frame;
    if (!ShowsPicture(w, frame)) return false;
    frame = {};
    start = Measure();
    PrintHoldings("before the series", start);

    const std::wstring shownFolder = folder.wstring() + L"/";
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), shownFolder.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"soak");
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), std::to_wstring(pictures).c_str());
    // The series reads the window's events between two pictures; this runs on each such pass.
    QTimer everyPass;
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
      const int taken = int(PictureInCaption(w.m_hWnd)) - 1;
      if (taken <= lastDeleted) return;
      deleteUpTo(taken);
      if (taken == early) PrintHoldings("after " + Grouped(early) + " pictures", afterEarly = Measure());
      if (taken == middle) PrintHoldings("after " + Grouped(middle) + " pictures (middle)", atMiddle = Measure());
    });
    everyPass.start(0);
    w.PressButton(IDC_CAPTURE_IMAGE);
    everyPass.stop();
    deleteUpTo(pictures);
    end = Measure();
    PrintHoldings("after " + Grouped(pictures) + " pictures (end)", end);
    return true;
  });
  std::error_code error;
  fs::remove_all(folder, error);

  const std::string what = Grouped(pictures) + " pictures 1920x1080";
  if (!ran || deleted != pictures) {
    std::printf("the series wrote %ld of %d pictures\n", deleted, pictures);
    bench::PrintRow("soak: peak memory, " + what, "failed", "-", "-", "-", "the series did not complete");
    return 1;
  }
  PeakRow("soak: peak memory, " + what, afterEarly, end, ("after " + Grouped(early)).c_str());
  CountRow("soak: open descriptors, " + what, start.descriptors, end.descriptors);
  CountRow("soak: threads, " + what, start.threads, end.threads);
  return 0;
}

// ---- the second soak: camera switches ---------------------------------------------------------------

// What one switch took: the resident size before it, and the highest from the camera box's change
// until the new camera's picture is there.
struct SwitchPeak {
  int number = 0;
  long residentBeforeKb = 0;
  long peakKb = 0;
};

// Grabs enough new pictures that the camera has written each of its buffers (they are filled in
// turn): the resident size then is the running camera's whole, not what the switch's few first
// frames happened to touch.
constexpr int kSettlingGrabs = 8;

bool Settle(SoakWindow& w, std::vector<BYTE>& frame) {
  for (int grab = 0; grab < kSettlingGrabs; ++grab)
    if (!ShowsPicture(w, frame)) return false;
  return true;
}

std::string Describe(const SwitchPeak& s) {
  return Mb(s.peakKb) + " (switch " + Grouped(s.number) + ", from " + Mb(s.residentBeforeKb) + ")";
}

// The highest peak within one switch against the resident size of the larger camera running
// alone: above it by more than a frame, some switch held more than one camera's worth.
void WithinSwitchRow(const std::string& name, const SwitchPeak& highest, const Holdings& settled) {
  const long allowanceKb = kFrameBytes / 1024;
  bench::PrintRow(name, Mb(highest.peakKb) + " (switch " + Grouped(highest.number) + ")",
                  Mb(settled.residentKb) + " (1920x1080 camera running)", Ratio(highest.peakKb, settled.residentKb),
                  "<= baseline + " + Mb(allowanceKb) + " (one 1920x1080 frame)",
                  highest.peakKb <= settled.residentKb + allowanceKb ? "met" : "not met");
}

// The peak memory of a run of switches is either growth (the resident size with the same camera
// running climbs from checkpoint to checkpoint) or a high-water mark some switch reached once;
// both are printed. A switch that held two cameras' buffers at once would show as a peak within
// that switch above the resident size of the larger camera running alone.
int RunSwitches(int switches) {
  switches += switches % 2;  // an even count ends on the camera it started with
  const int warmUp = std::max(2, switches / 100) & ~1;
  const int middle = switches / 2 & ~1;
  std::printf(
      "%d camera switches between a 1920x1080 and a 1280x720 test camera through the camera box, "
      "each waiting for the camera's picture\n"
      "at the checkpoints the 1920x1080 camera runs until it has written each of its buffers; "
      "peak: the process's highest so far, within one switch: the highest from the camera box's "
      "change to the new camera's picture\n",
      switches);
  Holdings start, afterWarmUp, atMiddle, end;
  SwitchPeak highestInWarmUp, highest;
  bool peaksWithin = true;
  int done = 0;
  // At a checkpoint: the resident size the switch left, then the camera settled into `settled`;
  // false when the camera stopped showing pictures.
  auto checkpoint = [&](SoakWindow& w, std::vector<BYTE>& frame, const std::string& when, Holdings& settled) {
    const long leftKb = StatusKb("VmRSS");
    if (!Settle(w, frame)) {
      std::printf("%s: the camera shows no picture\n", when.c_str());
      return false;
    }
    settled = Measure();
    PrintHoldings(when, settled);
    std::printf("  %-34s resident as the switch left it %.1f MB; highest within one switch so far %s\n", "",
                leftKb / 1024.0, peaksWithin ? Describe(highest).c_str() : "not known");
    return true;
  };
  const bool ran = RunWindow(kSwitchCameras, [&](SoakWindow& w) {
    std::vector<BYTE> frame;
    if (!ShowsPicture(w, frame) || !Settle(w, frame)) return false;
    start = Measure();
    PrintHoldings("before the switches", start);
    for (; done < switches; ++done) {
      SwitchPeak now{done + 1, StatusKb("VmRSS"), 0};
      peaksWithin = peaksWithin && RestartPeakMark();
      w.ChooseCamera((done + 1) % 2);
      if (!ShowsPicture(w, frame)) {
        std::printf("switch %d: the camera shows no picture\n", done + 1);
        return false;
      }
      now.peakKb = StatusKb("VmHWM");
      if (now.peakKb > highest.peakKb) highest = now;
      if (done < warmUp && now.peakKb > highestInWarmUp.peakKb) highestInWarmUp = now;
      if (done + 1 == warmUp && !checkpoint(w, frame, "after " + Grouped(warmUp) + " switches", afterWarmUp))
        return false;
      if (done + 1 == middle && !checkpoint(w, frame, "after " + Grouped(middle) + " switches (middle)", atMiddle))
        return false;
    }
    return checkpoint(w, frame, "after " + Grouped(switches) + " switches (end)", end);
  });

  const std::string what = Grouped(switches) + " camera switches";
  if (!ran) {
    std::printf("stopped after %d of %d switches\n", done, switches);
    bench::PrintRow("soak: live COM objects, " + what, "failed", "-", "-", "-", "the switches did not complete");
    return 1;
  }
  if (peaksWithin)
    std::printf("highest within one switch: %s over all switches, %s over the first %d\n", Describe(highest).c_str(),
                Describe(highestInWarmUp).c_str(), warmUp);
  CountRow("soak: live COM objects, " + what, start.comObjects, end.comObjects);
  CountRow("soak: open descriptors, " + what, start.descriptors, end.descriptors);
  CountRow("soak: threads, " + what, start.threads, end.threads);
  PeakRow("soak: peak memory, " + what, afterWarmUp, end, ("after " + Grouped(warmUp)).c_str());
  ResidentRow("soak: resident memory (1920x1080 camera running), " + what, afterWarmUp, end,
              ("after " + Grouped(warmUp)).c_str());
  if (peaksWithin) {
    WithinSwitchRow("soak: peak within one switch, " + what, highest, afterWarmUp);
  } else {
    bench::PrintUnavailableRow("soak: peak within one switch, " + what, "-",
                               "the kernel cannot restart the high-water mark (/proc/self/clear_refs)");
  }
  return 0;
}

// ---- the process of one soak ------------------------------------------------------------------------

// The program's setting up as its main does: the application object, COM and GDI+; the settings
// go to a folder of this run.
int RunSoak(int argc, char** argv, const std::string& soak, int count) {
  char settings[] = "/tmp/lentora-soak-settings-XXXXXX";
  if (!mkdtemp(settings)) return 1;
  setenv("XDG_CONFIG_HOME", settings, 1);
  setenv("LENTORA_HIDE_V4L2", "1", 1);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  CWinApp app;
  app.SetRegistryKey(L"kestrum");
  CoInitialize(nullptr);
  Gdiplus::GdiplusStartupInput startupInput;
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);

  const int result = soak == "series" ? RunSeries(count) : RunSwitches(count);

  Gdiplus::GdiplusShutdown(gdiplusToken);
  CoUninitialize();
  std::error_code error;
  fs::remove_all(settings, error);
  return result;
}

// Runs this program again for one soak; gives that process's exit status.
int RunSoakInProcess(const char* soak, int count) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string soakArgument = soak, countArgument = std::to_string(count), flag = "--soak";
  char* arguments[] = {self.data(), flag.data(), soakArgument.data(), countArgument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) != 0) return 1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int PositiveOr(const char* text, int fallback) {
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--soak") == 0) return RunSoak(argc, argv, argv[2], std::atoi(argv[3]));
  const int pictures = PositiveOr(argc > 1 ? argv[1] : nullptr, kDefaultPictures);
  const int switches = PositiveOr(argc > 2 ? argv[2] : nullptr, kDefaultSwitches);
  std::fflush(stdout);
  const int series = RunSoakInProcess("series", pictures);
  const int switching = RunSoakInProcess("switches", switches);
  return series != 0 || switching != 0;
}
