// Inside the shell layer: the window handle the folder dialog's callback talks to. The callback
// sends BFFM_SETSELECTIONW and BFFM_SETSTATUSTEXTW with SendMessageW, so the handle must be a
// real window of the window core: a hidden static window whose procedure we replace, passing
// these two messages to the dialog and everything else to the static's own procedure.
#pragma once

#include "folder_browser.h"

#include <windows.h>

namespace shell {

class BrowseWindow {
 public:
  explicit BrowseWindow(FolderBrowser& browser);
  ~BrowseWindow();
  BrowseWindow(const BrowseWindow&) = delete;
  BrowseWindow& operator=(const BrowseWindow&) = delete;

  HWND Handle() const { return handle_; }  // null when the window core could not make one

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  FolderBrowser& browser_;
  HWND handle_ = nullptr;
  WNDPROC staticProcedure_ = nullptr;
};

}  // namespace shell
