// Where the program's wide text meets the system's bytes: file names and the system's own
// messages. Every layer converts through this one pair, so a name typed in any script names the
// same file everywhere, and a wchar_t holds one whole character (UTF-32), emoji included.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32 {

// Bytes that are not UTF-8 become U+FFFD, one per byte that cannot start a character.
std::wstring WideFromUtf8(std::string_view text);

// A wchar_t that is no character (a surrogate, or beyond U+10FFFF) becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The GetLastError code for an errno; FormatMessageW gives the system's text for it.
DWORD ErrorFromErrno(int error);

}  // namespace win32
