// CString::Format for a sentence of the program: the format is looked up in the user's language
// before its values are put in, so that "Capturing picture %u of %u" is translated whole.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <optional>
#include <string>

namespace afx {

// The format in the user's language with the values put in; nullopt when the catalog has no
// translation of it, or when it takes values that this cannot carry over (a '*' width), and the
// caller formats the English text as it stands. Wide string values that are phrases of the
// program are looked up too; any other value is put in as it is.
std::optional<std::wstring> FormatInUserLanguage(LPCWSTR format, va_list args);

// The framework's spelling of a format (%s and %c wide, %S and %C narrow) in the C library's.
std::wstring ToLibraryFormat(std::wstring_view format);

}  // namespace afx
