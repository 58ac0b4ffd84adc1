// What the resource tool reads out of a resource script: the program's dialog templates, its
// string table and its byte resources (icons and named types such as "PNG"), with every style
// already computed the way the script's statements imply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace rc {

struct Control {
  int id = 0;
  std::wstring windowClass;  // canonical upper case for the system classes, else as written
  std::wstring text;
  int iconId = 0;  // an ICON control's icon resource, else 0
  int x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;  // complete: WS_CHILD, WS_VISIBLE and the statement's own bits
  std::uint32_t exStyle = 0;
  friend bool operator==(const Control&, const Control&) = default;
};

struct Dialog {
  int id = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::wstring caption;
  std::wstring fontFace;
  int pointSize = 0;
  std::vector<Control> controls;  // script order, which is the tab order
  friend bool operator==(const Dialog&, const Dialog&) = default;
};

struct StringEntry {
  unsigned id = 0;
  std::wstring text;
  friend bool operator==(const StringEntry&, const StringEntry&) = default;
};

// An ICON resource or a resource of a named type, held as the bytes of the file the script names.
struct DataResource {
  int id = 0;
  std::wstring type;  // L"ICON", or the type name as written (L"PNG")
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const DataResource&, const DataResource&) = default;
};

struct Script {
  std::vector<Dialog> dialogs;
  std::vector<StringEntry> strings;
  std::vector<DataResource> data;
  // Every file the script pulled in (itself, its includes, the data files), for the build's
  // dependency list.
  std::vector<std::filesystem::path> inputs;
};

// A script the tool cannot compile; what() reads "file:line: reason".
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rc
