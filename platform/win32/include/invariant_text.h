// Character tests and case folding for the names the program spells itself: window classes,
// resource types and names, keywords of the resource script, option keys, numbers it stores.
// These never go through the C library's locale: under a Turkish or Azerbaijani locale "i"
// upper-cases to "İ", so "Edit" would no longer match "EDIT", and white space or digits could
// differ from one desktop to the next. Only ASCII letters fold; every other character matches
// itself alone.
#pragma once

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace invariant {

template <typename Char>
constexpr Char ToUpper(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <typename Char>
constexpr bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
constexpr bool IsHexDigit(Char c) {
  return IsDigit(c) || (ToUpper(c) >= Char('A') && ToUpper(c) <= Char('F'));
}

// The white space of the "C" locale: space, tab, line feed, vertical tab, form feed, return.
template <typename Char>
constexpr bool IsSpace(Char c) {
  return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

template <typename Char>
constexpr bool SameIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::ranges::equal(a, b, [](Char x, Char y) { return ToUpper(x) == ToUpper(y); });
}

constexpr bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) { return SameIgnoringCase<wchar_t>(a, b); }
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) { return SameIgnoringCase<char>(a, b); }

// A number with `digits` decimals and a full stop for the decimal point, whatever LC_NUMERIC says
// (Qt sets the user's locale for every category at start-up, so printf's "%.2f" would write
// "29,97" on a German desktop).
inline std::string Decimal(double value, int digits) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

// While it lives, the calling thread writes numbers with printf's family as the "C" locale does (a
// full stop for the decimal point), as the platform's C run-time does for a program that never
// sets its locale; the rest of the thread's locale, its character set among it, stays the user's.
class ClassicNumbers {
 public:
  ClassicNumbers() {
    locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (!base) return;
    numeric_ = newlocale(LC_NUMERIC_MASK, "C", base);
    if (!numeric_) {
      freelocale(base);
      return;
    }
    previous_ = uselocale(numeric_);
  }
  ~ClassicNumbers() {
    if (!numeric_) return;
    uselocale(previous_);
    freelocale(numeric_);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  locale_t numeric_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace invariant
