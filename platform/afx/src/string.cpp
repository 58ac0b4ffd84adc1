// The framework's wide string over std::wstring.
#include <afxwin.h>

#include "program_format.h"

#include <invariant_text.h>

#include <QString>

#include <algorithm>
#include <cstdarg>
#include <cwchar>

namespace {

// The lower bound wins if the bounds cross.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

std::wstring FormatArguments(LPCWSTR format, va_list args) {
  // A sentence of the program is looked up whole, before its values are put in, so that a
  // translation may order them as its language needs ("%2$s", positional as in printf).
  if (std::optional<std::wstring> translated = afx::FormatInUserLanguage(format, args)) return *translated;
  std::wstring libraryFormat = afx::ToLibraryFormat(format ? format : L"");
  const invariant::ClassicNumbers numbers;
  // vswprintf gives a negative result both for a short buffer and for text it cannot convert, so
  // the buffer doubles up to a limit before giving up.
  for (size_t capacity = 256; capacity <= (size_t{1} << 24); capacity *= 2) {
    std::wstring buffer(capacity, L'\0');
    va_list attempt;
    // An attempt uses up its argument list, so each one starts from a fresh copy.
    va_copy(attempt, args);
    int written = std::vswprintf(buffer.data(), capacity, libraryFormat.c_str(), attempt);
    va_end(attempt);
    if (written >= 0) {
      buffer.resize(static_cast<size_t>(written));
      return buffer;
    }
  }
  return {};  // an argument that cannot be written as text
}

}  // namespace

CString::CString(LPCWSTR text) : m_text(text ? text : L"") {}
// Narrow text is taken as UTF-8.
CString::CString(LPCSTR text) : m_text(text ? QString::fromUtf8(text).toStdWString() : L"") {}
// Takes exactly length characters, embedded zeros included, so text must have that many; a
// negative length counts as 0.
CString::CString(LPCWSTR text, int length)
    : m_text(text ? std::wstring(text, static_cast<size_t>(std::max(length, 0))) : L"") {}
CString::CString(wchar_t ch, int repeat) : m_text(static_cast<size_t>(std::max(repeat, 0)), ch) {}
CString::CString(const std::wstring& text) : m_text(text) {}

CString& CString::operator=(LPCWSTR text) {
  m_text = text ? text : L"";
  return *this;
}

CString& CString::operator=(wchar_t ch) {
  m_text.assign(1, ch);
  return *this;
}

// An index outside the text gives L'\0', so a caller may look past the end without a check.
wchar_t CString::GetAt(int index) const {
  return index >= 0 && index < GetLength() ? m_text[static_cast<size_t>(index)] : L'\0';
}

CString CString::Left(int count) const {
  return CString(m_text.substr(0, static_cast<size_t>(Clamp(count, 0, GetLength()))));
}

CString CString::Right(int count) const {
  // For "abcdef", Right(2) cuts from index 4 and gives "ef"; a count beyond the length gives the
  // whole text.
  int n = Clamp(count, 0, GetLength());
  return CString(m_text.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // The start is limited first, so the count can be held to what remains: on "abcdef", Mid(4, 10)
  // gives "ef" and Mid(9, 1) gives an empty string.
  int start = Clamp(first, 0, GetLength());
  int n = Clamp(count, 0, GetLength() - start);
  return CString(m_text.substr(static_cast<size_t>(start), static_cast<size_t>(n)));
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t at = m_text.find(ch, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  // Unlike the character search, a start equal to the length is allowed, so an empty sub is found
  // at the end: in "abc" from 3 it gives 3.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t at = m_text.find(sub, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(LPCWSTR other) const { return m_text.compare(other ? other : L""); }

CString& CString::operator+=(const CString& other) {
  m_text += other.m_text;
  return *this;
}

CString& CString::operator+=(LPCWSTR text) {
  if (text) m_text += text;
  return *this;
}

CString& CString::operator+=(wchar_t ch) {
  m_text += ch;
  return *this;
}

BOOL CString::LoadString(UINT id) {
  for (int capacity = 256; capacity <= (1 << 16); capacity *= 2) {
    std::wstring buffer(static_cast<size_t>(capacity), L'\0');
    int length = LoadStringW(AfxGetResourceHandle(), id, buffer.data(), capacity);
    // A result of capacity - 1 may have been cut short, so 255 characters in a buffer of 256 lead
    // to another try with 512. A missing string gives length 0, which empties the text and returns
    // FALSE.
    if (length < capacity - 1) {
      buffer.resize(static_cast<size_t>(std::max(length, 0)));
      m_text = buffer;
      return length > 0;
    }
  }
  m_text.clear();
  return FALSE;
}

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  // The result is complete before m_text changes, so an argument may point into this string's own
  // text.
  m_text = FormatArguments(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  m_text += FormatArguments(format, args);
  va_end(args);
}

LPWSTR CString::GetBuffer(int minLength) {
  // Grows the text if needed but does not shrink it. The added characters are zeros and count in
  // the length until ReleaseBuffer trims them; the pointer is good until the text next changes its
  // storage.
  if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength));
  return m_text.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  m_text.resize(static_cast<size_t>(std::max(length, 0)));
  return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means that the text ends at its first zero. The length can only shrink here:
  // 10 on a text of 4 leaves 4.
  size_t length = newLength < 0 ? std::wcslen(m_text.c_str()) : static_cast<size_t>(newLength);
  m_text.resize(std::min(length, m_text.size()));
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
// As in the constructors, a null pointer counts as empty text.
CString operator+(const CString& a, LPCWSTR b) { return CString(a.m_text + (b ? b : L"")); }
CString operator+(LPCWSTR a, const CString& b) { return CString((a ? a : L"") + b.m_text); }
CString operator+(const CString& a, wchar_t b) { return CString(a.m_text + b); }
bool operator==(const CString& a, LPCWSTR b) { return a.m_text == (b ? b : L""); }
