// The stored text of a window placement.
#include "placement_text.h"

#include <invariant_text.h>

namespace resizable {
namespace {

// One "%d": white space, an optional sign, at least one digit; a value beyond 32 bits is not a
// number of this format.
std::optional<int> ReadInteger(const wchar_t*& at) {
  while (*at && invariant::IsSpace(*at)) ++at;
  bool negative = *at == L'-';
  if (*at == L'-' || *at == L'+') ++at;
  if (!invariant::IsDigit(*at)) return std::nullopt;
  long long value = 0;
  for (; invariant::IsDigit(*at); ++at) {
    value = value * 10 + (*at - L'0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

CString PlacementText(const WINDOWPLACEMENT& placement) {
  const RECT& r = placement.rcNormalPosition;
  CString text;
  text.Format(L"%d,%d,%d,%d,%d,%d", r.left, r.top, r.right, r.bottom, static_cast<int>(placement.showCmd),
              static_cast<int>(placement.flags));
  return text;
}

std::optional<PlacementValues> ReadPlacementText(const CString& text) {
  PlacementValues values{};
  const wchar_t* at = text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      if (*at != L',') return std::nullopt;
      ++at;
    }
    std::optional<int> value = ReadInteger(at);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  return values;
}

}  // namespace resizable
