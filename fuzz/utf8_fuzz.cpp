// The one pair of conversions between the program's wide text and the system's bytes: any bytes
// give text that converts back to valid UTF-8 and round-trips from there, valid UTF-8 comes back
// byte for byte, and any wide text gives UTF-8 that reads back as the same characters (those that
// are no character as U+FFFD).
#include <system_text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

bool IsCharacter(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::wstring text = win32::WideFromUtf8(bytes);
  for (wchar_t c : text) Require(IsCharacter(c));
  const std::string back = win32::Utf8FromWide(text);
  Require(IsValidUtf8(back));
  Require(win32::WideFromUtf8(back) == text);
  if (IsValidUtf8(bytes)) Require(back == bytes);

  // The same bytes read as wide characters, as a name from anywhere in the program may be.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  const std::wstring read = win32::WideFromUtf8(win32::Utf8FromWide(wide));
  Require(read.size() == wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) Require(read[i] == (IsCharacter(wide[i]) ? wide[i] : L'\uFFFD'));
  return 0;
}
