// For tests only: watch and answer the boxes the program shows instead of blocking on them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace win32::testing {

struct ShownMessageBox {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};

// While a handler is set, MessageBoxW (and everything built on it, AfxMessageBox included) calls
// it instead of showing a box, and returns what it returns (IDOK when it returns 0).
using MessageBoxHandler = std::function<int(const ShownMessageBox&)>;
void SetMessageBoxHandler(MessageBoxHandler handler);  // an empty handler restores real boxes

}  // namespace win32::testing
