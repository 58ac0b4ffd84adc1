// Reads the subset of the resource-script language the program uses:
//   #include "file", #define NAME value
//   id DIALOGEX x, y, cx, cy  with STYLE, EXSTYLE, CAPTION and FONT, and the controls LTEXT,
//     PUSHBUTTON, DEFPUSHBUTTON, GROUPBOX, EDITTEXT, COMBOBOX, ICON and CONTROL
//   STRINGTABLE, id ICON "file", id TYPE "file" (a resource of a named type, e.g. PNG)
// Style expressions combine names and numbers with | and clear bits with NOT. Each control
// statement implies style bits of its own on top of WS_CHILD | WS_VISIBLE (EDITTEXT a border and
// a tab stop, LTEXT WS_GROUP, push buttons a tab stop, ...); NOT takes an implied bit away.
// COMBOBOX is the exception: its CBS_SIMPLE | WS_TABSTOP apply only when it names no style,
// because CBS_SIMPLE or-ed into CBS_DROPDOWN would turn it into CBS_DROPDOWNLIST.
// Anything outside the subset is an error naming the file and line, never silently skipped.
#pragma once

#include "script.h"

#include <filesystem>
#include <string_view>

namespace rc {

Script ParseScriptFile(const std::filesystem::path& rcFile);

// Data files and includes are looked up relative to baseDir.
Script ParseScriptText(std::string_view text, const std::filesystem::path& baseDir);

}  // namespace rc
