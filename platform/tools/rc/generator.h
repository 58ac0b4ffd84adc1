// Writes a parsed script as C++: constant tables in the shape of win32::res::ResourceTable, and a
// static initialiser that registers them, so the program finds its resources at start-up.
#pragma once

#include "script.h"

#include <string>

namespace rc {

std::string GenerateTableSource(const Script& script, const std::string& scriptName);

// A wide string literal (L"...") that reads back as exactly text.
std::string WideLiteral(const std::wstring& text);

}  // namespace rc
