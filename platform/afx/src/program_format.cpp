/*
 * Formats a sentence in the user's language when its translation may order the values differently.
 * Both the English format and the translation are split into conversions. The English one decides
 * how the arguments are read, since it is the one the caller's arguments were written for; the
 * translation then picks from the values read by index. Each value is formatted singly through the
 * C library, after its conversion is respelled, and joined with the literal text around it. Any
 * mismatch gives nullopt and leaves the caller's argument list unread, so that it can still format
 * the English text.
 */
#include "program_format.h"

#include <invariant_text.h>
#include <program_text.h>

#include <cwchar>
#include <variant>
#include <vector>

namespace afx {
namespace {

// One conversion of a format: where it stands, its spelling without a position, and which
// value it takes (0-based), as the C library's positional "%2$s" or in order.
struct Conversion {
  // The range from begin up to, but not including, end covers the whole conversion, position
  // included, so the text between two conversions runs from one's end to the next's begin.
  size_t begin = 0;
  size_t end = 0;
  std::wstring spelling;
  int argument = 0;
  wchar_t type = 0;
  std::wstring length;  // h, hh, l, ll, L, z, j, t
};

using Value = std::variant<long long, unsigned long long, double, const wchar_t*, const char*, const void*, wint_t>;

bool ReadDigits(std::wstring_view text, size_t& at, int& number) {
  const size_t start = at;
  number = 0;
  while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') number = number * 10 + (text[at++] - L'0');
  return at > start;
}

// The conversions of a format, in the order they stand; nullopt for a format this cannot carry
// (a '*' width or precision, an unknown type).
std::optional<std::vector<Conversion>> Conversions(std::wstring_view format) {
  std::vector<Conversion> found;
  int next = 0;
  for (size_t at = 0; at < format.size(); ++at) {
    if (format[at] != L'%') continue;
    Conversion c;
    c.begin = at++;
    // "%%" takes no value and stays in the literal text, where AppendLiteral reduces it.
    if (at < format.size() && format[at] == L'%') continue;
    size_t afterDigits = at;
    int position = 0;
    // "%2$s" reads 2 and takes argument 1. In "%12u" no '$' follows the digits, so the index stays
    // put and they are read again below as the width.
    if (ReadDigits(format, afterDigits, position) && afterDigits < format.size() && format[afterDigits] == L'$') {
      c.argument = position - 1;
      at = afterDigits + 1;
    } else {
      c.argument = next++;
    }
    c.spelling = L"%";
    // wcschr also finds the terminating zero of its list, so a zero character in the format has to
    // be ruled out separately.
    while (at < format.size() && std::wcschr(L"-+ #0123456789.", format[at]) && format[at] != L'\0')
      c.spelling += format[at++];
    // A '*' would take an argument of its own, for which a Conversion has no place.
    if (at < format.size() && format[at] == L'*') return std::nullopt;
    while (at < format.size() && format[at] != L'\0' && std::wcschr(L"hlLqjzt", format[at])) c.length += format[at++];
    if (at >= format.size() || !std::wcschr(L"diouxXeEfFgGaAcCsSp", format[at]) || format[at] == L'\0')
      return std::nullopt;
    if (c.length == L"L") return std::nullopt;  // long double: no sentence of the program takes one
    c.type = format[at];
    c.spelling += c.length + c.type;
    c.end = at + 1;
    // "%0$s" would give argument -1.
    if (c.argument < 0) return std::nullopt;
    found.push_back(c);
  }
  return found;
}

Value ReadValue(const Conversion& c, va_list& args) {
  // The type asked of va_arg must be the one the caller passed after promotion, or this value and
  // those after it are misread. Integers are widened to 64 bits for the variant.
  const std::wstring& n = c.length;
  switch (c.type) {
    case L'd':
    case L'i':
      if (n == L"ll" || n == L"q" || n == L"j") return static_cast<long long>(va_arg(args, long long));
      if (n == L"l" || n == L"z" || n == L"t") return static_cast<long long>(va_arg(args, long));
      return static_cast<long long>(va_arg(args, int));
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      if (n == L"ll" || n == L"q" || n == L"j")
        return static_cast<unsigned long long>(va_arg(args, unsigned long long));
      if (n == L"l" || n == L"z" || n == L"t") return static_cast<unsigned long long>(va_arg(args, unsigned long));
      return static_cast<unsigned long long>(va_arg(args, unsigned int));
    case L'c':
    case L'C': return static_cast<wint_t>(va_arg(args, wint_t));
    case L'p': return va_arg(args, const void*);
    case L's':
      if (n == L"h") return va_arg(args, const char*);
      return va_arg(args, const wchar_t*);
    case L'S':
      if (n == L"l" || n == L"w") return va_arg(args, const wchar_t*);
      return va_arg(args, const char*);
    default: return va_arg(args, double);
  }
}

// One value in the spelling of its conversion.
std::wstring FormatValue(const std::wstring& spelling, const Value& value) {
  const std::wstring libraryFormat = ToLibraryFormat(spelling);
  const invariant::ClassicNumbers numbers;
  std::wstring text(64, L'\0');
  for (;;) {
    // A negative result can mean a buffer that is too small, so it is retried with 256, 1024 and
    // so on; a value that still fails past the limit becomes empty text.
    const int written =
        std::visit([&](auto v) { return std::swprintf(text.data(), text.size(), libraryFormat.c_str(), v); }, value);
    if (written >= 0) {
      text.resize(static_cast<size_t>(written));
      return text;
    }
    if (text.size() > (size_t{1} << 24)) return {};
    text.resize(text.size() * 4);
  }
}

// The text between conversions, where "%%" stands for one percent sign.
void AppendLiteral(std::wstring& out, std::wstring_view literal) {
  for (size_t i = 0; i < literal.size(); ++i) {
    out += literal[i];
    // Skips the second sign of a pair: "50%% of " becomes "50% of ".
    if (literal[i] == L'%' && i + 1 < literal.size() && literal[i + 1] == L'%') ++i;
  }
}

}  // namespace

// "%s" becomes "%ls", "%-10s" becomes "%-10ls", and both "%hs" and "%S" become "%s".
std::wstring ToLibraryFormat(std::wstring_view format) {
  std::wstring out;
  for (size_t i = 0; i < format.size(); ++i) {
    out += format[i];
    if (format[i] != L'%') continue;
    ++i;
    while (i < format.size() && format[i] != L'\0' && std::wcschr(L"-+ #0123456789.*$", format[i])) out += format[i++];
    bool sized = false;
    while (i < format.size() && format[i] != L'\0' && std::wcschr(L"hlLqjzt", format[i])) {
      if (format[i] != L'h') out += format[i];  // %hs means narrow, which the library spells %s
      sized = true;
      ++i;
    }
    if (i >= format.size()) break;
    // With a size given, as in "%ls" or "%hs", the width is already settled and no 'l' is added.
    if ((format[i] == L's' || format[i] == L'c') && !sized) out += L'l';
    out += (format[i] == L'S') ? L's' : (format[i] == L'C') ? L'c' : format[i];
  }
  return out;
}

std::optional<std::wstring> FormatInUserLanguage(LPCWSTR format, va_list args) {
  if (!format || !win32::IsProgramText(format)) return std::nullopt;
  const std::wstring translated = win32::ProgramText(format);
  const auto english = Conversions(format);
  const auto wanted = Conversions(translated);
  if (!english || !wanted) return std::nullopt;

  std::vector<Value> values;
  va_list walk;
  // Reading goes through a copy because FormatArguments uses args again when this function returns
  // nullopt.
  va_copy(walk, args);
  for (const Conversion& c : *english) values.push_back(ReadValue(c, walk));
  va_end(walk);
  std::vector<std::wstring> phrases;
  phrases.reserve(values.size());  // no reallocation: the values point into it
  for (Value& value : values) {
    // Null pointers and narrow strings are left as they are.
    if (const wchar_t* const* text = std::get_if<const wchar_t*>(&value); text && *text) {
      phrases.push_back(win32::ProgramPhrase(*text));
      value = phrases.back().c_str();
    }
  }

  std::wstring out;
  size_t at = 0;
  for (const Conversion& c : *wanted) {
    // A translation may leave out or repeat a value, but not take one beyond the list or change
    // its type. For values 3 and 10, "%2$u/%1$u" gives "10/3".
    if (c.argument >= static_cast<int>(values.size()) || (*english)[static_cast<size_t>(c.argument)].type != c.type)
      return std::nullopt;  // a translation that does not take the values of the text
    AppendLiteral(out, std::wstring_view(translated).substr(at, c.begin - at));
    out += FormatValue(c.spelling, values[static_cast<size_t>(c.argument)]);
    at = c.end;
  }
  AppendLiteral(out, std::wstring_view(translated).substr(at));
  return out;
}

}  // namespace afx
