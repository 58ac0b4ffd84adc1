/*
 * Answers two questions for whoever reads a script: what number a predefined name stands for, and
 * which style bits each statement adds. Both answers are compile-time constants, nearly all taken
 * from windows.h, so a script and the code built on that header agree on every bit. Nothing here
 * changes at run time, so calls need no order.
 */
#include "symbols.h"

#include <windows.h>

#include <array>
#include <utility>

namespace rc {
namespace {

// Not in the program's windows.h because the program never names them; a script does.
constexpr std::int64_t kIdcStatic = -1;  // the id of every label nobody addresses
constexpr std::int64_t kEsLeft = 0x0000;
constexpr std::int64_t kCbsSimple = 0x0001;

// The name is turned into text before the macro it names is expanded: WS_CHILD gives the pair
// "WS_CHILD", 0x40000000.
#define LENTORA_SYMBOL(name) \
  std::pair<std::string_view, std::int64_t> { #name, (name) }

constexpr std::array kBuiltins = {
    LENTORA_SYMBOL(WS_OVERLAPPED),
    LENTORA_SYMBOL(WS_POPUP),
    LENTORA_SYMBOL(WS_CHILD),
    LENTORA_SYMBOL(WS_MINIMIZE),
    LENTORA_SYMBOL(WS_VISIBLE),
    LENTORA_SYMBOL(WS_DISABLED),
    LENTORA_SYMBOL(WS_CLIPSIBLINGS),
    LENTORA_SYMBOL(WS_CLIPCHILDREN),
    LENTORA_SYMBOL(WS_MAXIMIZE),
    LENTORA_SYMBOL(WS_CAPTION),
    LENTORA_SYMBOL(WS_BORDER),
    LENTORA_SYMBOL(WS_DLGFRAME),
    LENTORA_SYMBOL(WS_VSCROLL),
    LENTORA_SYMBOL(WS_HSCROLL),
    LENTORA_SYMBOL(WS_SYSMENU),
    LENTORA_SYMBOL(WS_THICKFRAME),
    LENTORA_SYMBOL(WS_GROUP),
    LENTORA_SYMBOL(WS_TABSTOP),
    LENTORA_SYMBOL(WS_MINIMIZEBOX),
    LENTORA_SYMBOL(WS_MAXIMIZEBOX),
    LENTORA_SYMBOL(WS_EX_APPWINDOW),
    LENTORA_SYMBOL(DS_MODALFRAME),
    LENTORA_SYMBOL(DS_SETFONT),
    LENTORA_SYMBOL(DS_FIXEDSYS),
    LENTORA_SYMBOL(DS_SHELLFONT),
    LENTORA_SYMBOL(SS_LEFT),
    LENTORA_SYMBOL(SS_ICON),
    LENTORA_SYMBOL(SS_BLACKFRAME),
    LENTORA_SYMBOL(SS_NOPREFIX),
    LENTORA_SYMBOL(SS_NOTIFY),
    LENTORA_SYMBOL(ES_AUTOHSCROLL),
    LENTORA_SYMBOL(ES_READONLY),
    LENTORA_SYMBOL(BS_PUSHBUTTON),
    LENTORA_SYMBOL(BS_DEFPUSHBUTTON),
    LENTORA_SYMBOL(BS_GROUPBOX),
    LENTORA_SYMBOL(CBS_DROPDOWNLIST),
    LENTORA_SYMBOL(TBS_HORZ),
    LENTORA_SYMBOL(TBS_BOTH),
    LENTORA_SYMBOL(TBS_NOTICKS),
    LENTORA_SYMBOL(IDOK),
    LENTORA_SYMBOL(IDCANCEL),
    std::pair<std::string_view, std::int64_t>{"IDC_STATIC", kIdcStatic},
    std::pair<std::string_view, std::int64_t>{"ES_LEFT", kEsLeft},
    std::pair<std::string_view, std::int64_t>{"CBS_SIMPLE", kCbsSimple},
};

#undef LENTORA_SYMBOL

}  // namespace

// Compares exactly, case included, entry by entry. An empty result means unknown; it can't be 0,
// because WS_OVERLAPPED and SS_LEFT are known names whose value is 0.
std::optional<std::int64_t> BuiltinSymbol(std::string_view name) {
  for (const auto& [symbol, value] : kBuiltins) {
    if (symbol == name) return value;
  }
  return std::nullopt;
}

// The structure is static, so the reference stays valid after the call. Edit text, for example,
// comes to 0x00800000 | 0x00010000 = 0x00810000, as ES_LEFT adds nothing.
const ImpliedStyles& Implied() {
  static constexpr ImpliedStyles kImplied{
      .child = WS_CHILD | WS_VISIBLE,
      .dialogDefault = WS_POPUP | WS_BORDER | WS_SYSMENU,
      .setFont = DS_SETFONT,
      .leftText = SS_LEFT | WS_GROUP,
      .pushButton = BS_PUSHBUTTON | WS_TABSTOP,
      .defPushButton = BS_DEFPUSHBUTTON | WS_TABSTOP,
      .groupBox = BS_GROUPBOX,
      .editText = kEsLeft | WS_BORDER | WS_TABSTOP,
      .comboBoxUnstyled = kCbsSimple | WS_TABSTOP,
      .icon = SS_ICON,
  };
  return kImplied;
}

}  // namespace rc
