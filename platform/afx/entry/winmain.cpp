// The program's entry point: the command line, the Qt application, then the application object's
// start and end. --help, --version, --list-cameras and a refused command line are answered before
// any Qt object exists, so that they also work where there is no display; a refused referral
// number is also shown in a message box where there is one.
#include <QApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dshow_camera_listing.h>
#include <program_text.h>
#include <start_trace.h>
#include <system_text.h>
#include <windows.h>

#include "command_line.h"
#include "program_start.h"

namespace {

// The exit status of a command line the program does not take, as for other command-line tools.
constexpr int kUsageStatus = 2;

int Print(std::FILE* stream, const std::string& text, int status) {
  std::fputs(text.c_str(), stream);
  return std::fflush(stream) == 0 ? status : 1;
}

// The X11 window class ("lentora", "Lentora") and the desktop entry's name, by which a task bar
// groups the window with its menu entry.
void NameTheApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Lentora"));
  QGuiApplication::setDesktopFileName(QStringLiteral("lentora"));
}

// Fontconfig reads its configuration files and font caches the first time any text is laid out,
// which is the costliest step between the display connection and the window. That work needs no
// display, so it runs on a thread of its own while Qt connects to the display, and it has ended
// before the first widget exists. Fontconfig is there already (Qt's GUI library loads it): the
// function is looked up rather than linked, so nothing more is needed to build.
class FontConfigurationLoader {
 public:
  FontConfigurationLoader() {
    using LoadFunction = int (*)();
    if (auto load = reinterpret_cast<LoadFunction>(dlsym(RTLD_DEFAULT, "FcInit"))) thread_ = std::thread(load);
  }
  ~FontConfigurationLoader() { Wait(); }
  FontConfigurationLoader(const FontConfigurationLoader&) = delete;
  FontConfigurationLoader& operator=(const FontConfigurationLoader&) = delete;

  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// A screen the user looks at. Qt's offscreen and minimal platforms show nothing, so a box there
// would wait for an answer that can never come.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
    return false;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

// A practice's software that starts the program shows no terminal, so a refused referral number
// is also said in a box, in the user's language, before the program ends.
int RefuseReferral(const afx::StartRequest& request, int argc, char** argv) {
  Print(stderr, afx::UsageProblemText(request.problem), kUsageStatus);
  if (HasDisplay()) {
    QApplication application(argc, argv);
    win32::TranslateToolkitTexts();
    ::MessageBoxW(nullptr, request.referralMessage, L"Lentora", MB_OK | MB_ICONERROR);
  }
  return kUsageStatus;
}

ProgramOptions ProgramOptionsOf(const afx::StartRequest& request) {
  ProgramOptions options;
  if (request.referral) options.emplace_back(L"referral", win32::WideFromUtf8(*request.referral));
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  win32::trace::MarkStart(win32::trace::StartPhase::ProcessEntry);
  const afx::StartRequest request = afx::ReadCommandLine(argc, argv);
  switch (request.action) {
    case afx::StartAction::PrintHelp: return Print(stdout, afx::HelpText(), 0);
    case afx::StartAction::PrintVersion: return Print(stdout, afx::VersionText(), 0);
    case afx::StartAction::ListCameras: return dshow::PrintCameraList();
    case afx::StartAction::RefuseUsage: return Print(stderr, afx::UsageProblemText(request.problem), kUsageStatus);
    case afx::StartAction::RefuseReferral: NameTheApplication(); return RefuseReferral(request, argc, argv);
    case afx::StartAction::OpenWindow: break;
  }
  NameTheApplication();
  FontConfigurationLoader fonts;
  QApplication application(argc, argv);
  win32::trace::MarkStart(win32::trace::StartPhase::ApplicationReady);
  // Hiding or closing windows never ends the program: the application object decides.
  QApplication::setQuitOnLastWindowClosed(false);
  fonts.Wait();
  win32::TranslateToolkitTexts();
  return AfxWinMain(ProgramOptionsOf(request));
}
