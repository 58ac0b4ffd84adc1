/*
 * Gives a folder browser an invisible native window, so that a callback can steer it by sending
 * messages to a handle. The constructor subclasses a STATIC window; the new procedure finds the
 * object through the window's user data, turns two messages into browser calls and passes the rest
 * to the STATIC procedure.
 */
#include "browse_window.h"

#include "item_lists.h"

#include <shlobj.h>

namespace shell {

BrowseWindow::BrowseWindow(FolderBrowser& browser) : browser_(browser) {
  handle_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!handle_) return;
  // Stored before the procedure is swapped, so that Procedure finds the object from its first
  // message on.
  SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  staticProcedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowseWindow::Procedure)));
}

BrowseWindow::~BrowseWindow() {
  if (!handle_) return;
  // The STATIC procedure goes back first, so the messages DestroyWindow sends no longer reach this
  // object.
  SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(staticProcedure_));
  DestroyWindow(handle_);
}

LRESULT CALLBACK BrowseWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<BrowseWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT BrowseWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BFFM_SETSELECTIONW: {
      std::optional<QString> folder;
      // A nonzero wParam with a null lParam leaves folder empty, and the answer is FALSE.
      if (wParam && lParam) {
        folder = QString::fromWCharArray(reinterpret_cast<LPCWSTR>(lParam));
      } else if (!wParam) {
        folder = PathOfItemList(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam));
      }
      return folder && browser_.SelectFolder(*folder) ? TRUE : FALSE;
    }
    case BFFM_SETSTATUSTEXTW:
      browser_.SetStatusText(lParam ? QString::fromWCharArray(reinterpret_cast<LPCWSTR>(lParam)) : QString());
      return 0;
    default: return CallWindowProcW(staticProcedure_, handle_, message, wParam, lParam);
  }
}

}  // namespace shell
