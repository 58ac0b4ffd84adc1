// Shared by the framework's tests: a dialog template registered as the program's resources, a way
// to act inside a modal loop, and a catcher of message boxes.
#pragma once

#include <afxwin.h>
#include <caught_message_boxes.h>
#include <resource_table.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <vector>

namespace afx_test {

enum : int {
  kDialogId = 500,
  kHiddenDialogId = 501,
  kEditName = 3001,
  kEditCount = 3002,
  kEditAfter = 3003,
  kCombo = 3004,
  kButton = 3005,
  kStringId = 77
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
inline const win32::res::DialogItem kItems[] = {
    {kEditName, L"EDIT", L"", 0, 10, 10, 100, 14, kChild | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kEditCount, L"EDIT", L"", 0, 10, 30, 40, 14, kChild | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kEditAfter, L"EDIT", L"", 0, 10, 50, 100, 14, kChild | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kCombo, L"COMBOBOX", L"", 0, 10, 70, 100, 50, kChild | CBS_DROPDOWNLIST, 0},
    {kButton, L"BUTTON", L"Press", 0, 120, 10, 50, 14, kChild | BS_PUSHBUTTON, 0},
};
inline const win32::res::DialogTemplate kDialogs[] = {
    {kDialogId, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT, 0, 0, 0, 180, 100, L"Form",
     L"MS Shell Dlg", 8, kItems},
    {kHiddenDialogId,
     DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT,
     0,
     0,
     0,
     120,
     60,
     L"Hidden",
     L"MS Shell Dlg",
     8,
     {}},
};
inline const win32::res::StringEntry kStrings[] = {{kStringId, L"&About Test..."}};
inline const win32::res::ResourceTable kResources{kDialogs, kStrings, {}};

inline void UseTestResources() { win32::res::RegisterResourceTable(&kResources); }

// Runs steps one after the other from inside the modal loop, each once the events of the step
// before have been handled; a dialog still open after all of them (and a grace period) is ended
// with -2 so that no test can hang.
class InsideModalLoop {
 public:
  InsideModalLoop(CDialog& dialog, std::vector<std::function<void()>> steps)
      : dialog_(dialog), steps_(std::move(steps)) {
    QTimer::singleShot(0, &context_, [this] { Next(); });
  }

 private:
  void Next() {
    if (!dialog_.m_hWnd) return;
    if (index_ < steps_.size()) {
      steps_[index_++]();
      QTimer::singleShot(20, &context_, [this] { Next(); });
    } else if (++grace_ < 100) {
      QTimer::singleShot(20, &context_, [this] { Next(); });
    } else {
      dialog_.EndDialog(-2);
    }
  }

  QObject context_;  // pending steps go with the object
  CDialog& dialog_;
  std::vector<std::function<void()>> steps_;
  size_t index_ = 0;
  int grace_ = 0;
};

using win32::testing::CaughtBoxes;

inline void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace afx_test
