// For the platform layers and the generated resource code only: the program's compiled resources.
// The resource tool turns res/lentora.rc into a C++ file that defines one ResourceTable and
// registers it at start-up; FindResourceW, LoadStringW, LoadIconW and the dialog layer read it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace win32::res {

// One control of a dialog template, in dialog units as the script gives it.
struct DialogItem {
  int id;                         // -1 for IDC_STATIC
  std::wstring_view windowClass;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "msctls_trackbar32"
  std::wstring_view text;         // caption, or empty
  int iconId;                     // for an ICON item: the icon resource it names, else 0
  int x, y, cx, cy;
  DWORD style;  // complete style, WS_CHILD included
  DWORD exStyle;
};

struct DialogTemplate {
  int id;
  DWORD style;
  DWORD exStyle;
  int x, y, cx, cy;
  std::wstring_view caption;
  std::wstring_view fontFace;
  int pointSize;
  std::span<const DialogItem> items;  // template order = tab order
};

struct StringEntry {
  UINT id;
  std::wstring_view text;
};

// A resource kept as bytes: ICON (the image file as the script names it) and named types like "PNG".
struct DataResource {
  int id;
  std::wstring_view type;  // L"ICON", L"PNG", ...
  std::span<const std::uint8_t> bytes;
};

struct ResourceTable {
  std::span<const DialogTemplate> dialogs;
  std::span<const StringEntry> strings;
  std::span<const DataResource> data;
};

// Called once by the generated code from a static initialiser.
void RegisterResourceTable(const ResourceTable* table);
const ResourceTable* ProgramResources();  // null when none was registered
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace win32::res
