// Shared by the window-core tests: the Qt application (offscreen), a dialog template with one
// control of each class, and a recorder that sits in front of a window's procedure.
#pragma once

#include <resource_table.h>
#include <window_core.h>
#include <windows.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace window_test {

inline QApplication& Application() {
  static int argc = 1;
  static char name[] = "win32_tests";
  static char* argv[] = {name, nullptr};
  static auto* application = new QApplication(argc, argv);
  return *application;
}

// Lets queued work (posted messages, timers, repaints) run until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline void Pump(int milliseconds = 50) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline RECT ClientRect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

inline RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

enum : int {
  kButtonOk = 1,
  kButtonPlain = 2001,
  kEdit = 2002,
  kCombo = 2003,
  kTrackbar = 2004,
  kText = 2005,
  kGroup = 2006,
  kFrame = 2007,
  kHiddenEdit = 2008
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline const win32::res::DialogItem kItems[] = {
    {kText, L"Static", L"&Name", 0, 7, 7, 40, 8, kChild | SS_LEFT, 0},
    {kEdit, L"EDIT", L"", 0, 50, 5, 80, 14, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {kGroup, L"BUTTON", L"Group", 0, 5, 25, 150, 40, kChild | BS_GROUPBOX, 0},
    {kTrackbar, L"msctls_trackbar32", L"", 0, 10, 35, 100, 15, kChild | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 0},
    {kCombo, L"COMBOBOX", L"", 0, 10, 70, 100, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0},
    {kButtonPlain, L"BUTTON", L"Plain", 0, 10, 90, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {kButtonOk, L"BUTTON", L"OK", 0, 70, 90, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {kFrame, L"STATIC", L"", 0, 130, 70, 30, 14, kChild | SS_BLACKFRAME, 0},
    {kHiddenEdit, L"EDIT", L"", 0, 130, 90, 30, 14, WS_CHILD | WS_TABSTOP, 0},
};
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SHELLFONT;
inline const win32::res::DialogTemplate kDialog{300, kDialogStyle, 0, 0, 0, 170, 110, L"Test dialog", L"MS Shell Dlg",
                                                8,   kItems};

// One message as a window procedure saw it.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Records every message of the windows it is put in front of, and may answer some itself.
class Recorder {
 public:
  using Answer = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  static Recorder& Instance() {
    static Recorder recorder;
    return recorder;
  }

  void Reset() {
    seen_.clear();
    answer_ = nullptr;
  }
  void SetAnswer(Answer answer) { answer_ = std::move(answer); }

  void Install(HWND window) {
    original_[window] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }

  std::vector<Seen> Of(HWND window) const {
    auto found = seen_.find(window);
    return found != seen_.end() ? found->second : std::vector<Seen>{};
  }
  std::vector<UINT> MessagesOf(HWND window) const {
    std::vector<UINT> messages;
    for (const Seen& seen : Of(window)) messages.push_back(seen.message);
    return messages;
  }
  int Count(HWND window, UINT message) const {
    int count = 0;
    for (const Seen& seen : Of(window)) count += seen.message == message;
    return count;
  }
  std::vector<Seen> Commands(HWND window) const {
    std::vector<Seen> commands;
    for (const Seen& seen : Of(window))
      if (seen.message == WM_COMMAND) commands.push_back(seen);
    return commands;
  }

  // A creation hook for CreateDialogFromTemplate that puts the recorder in front at once.
  static void InstallOnCreate(HWND window, void*) { Instance().Install(window); }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder& self = Instance();
    self.seen_[window].push_back({message, wParam, lParam});
    WNDPROC original = self.original_[window];
    if (self.answer_) {
      if (std::optional<LRESULT> answer = self.answer_(window, message, wParam, lParam)) return *answer;
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
  }

  std::map<HWND, std::vector<Seen>> seen_;
  std::map<HWND, WNDPROC> original_;
  Answer answer_;
};

// A test dialog made from kDialog with the recorder in front of it; destroyed at the end.
class TestDialog {
 public:
  explicit TestDialog(const win32::res::DialogTemplate& dialogTemplate = kDialog, Recorder::Answer answer = nullptr) {
    Application();
    Recorder::Instance().Reset();
    Recorder::Instance().SetAnswer(std::move(answer));
    handle = win32::CreateDialogFromTemplate(dialogTemplate, nullptr, &Recorder::InstallOnCreate, nullptr);
  }
  ~TestDialog() {
    if (IsWindow(handle)) DestroyWindow(handle);
  }
  TestDialog(const TestDialog&) = delete;
  TestDialog& operator=(const TestDialog&) = delete;

  HWND Item(int id) const { return GetDlgItem(handle, id); }
  // Shown and on the (offscreen) screen, so that repaints really paint.
  void ShowExposed() const {
    ShowWindow(handle, SW_SHOWNORMAL);
    PumpUntil([this] { return Widget()->windowHandle() && Widget()->windowHandle()->isExposed(); });
    Pump();
  }
  QWidget* Widget(int id) const { return win32::WidgetOf(Item(id)); }
  QWidget* Widget() const { return win32::WidgetOf(handle); }

  HWND handle = nullptr;
};

}  // namespace window_test
