// The names a script may use without defining them: the window, dialog and control style bits
// and the standard control ids, with the values the program's own windows.h gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rc {

std::optional<std::int64_t> BuiltinSymbol(std::string_view name);

// Style bits the statements imply; kept here so that they come from the same header.
struct ImpliedStyles {
  std::uint32_t child;             // WS_CHILD | WS_VISIBLE, on every control
  std::uint32_t dialogDefault;     // a dialog without a STYLE statement
  std::uint32_t setFont;           // added by a FONT statement
  std::uint32_t leftText;          // LTEXT
  std::uint32_t pushButton;        // PUSHBUTTON
  std::uint32_t defPushButton;     // DEFPUSHBUTTON
  std::uint32_t groupBox;          // GROUPBOX
  std::uint32_t editText;          // EDITTEXT
  std::uint32_t comboBoxUnstyled;  // COMBOBOX without a style of its own
  std::uint32_t icon;              // ICON control
};
const ImpliedStyles& Implied();

}  // namespace rc
