// The framework's wide string.
#pragma once

#include <windows.h>

#include <string>

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCWSTR text);  // NOLINT: converts like the framework's string does
  CString(LPCWSTR text, int length);
  CString(LPCSTR text);  // NOLINT: multibyte text of the system (UTF-8 here)
  CString(wchar_t ch, int repeat = 1);
  explicit CString(const std::wstring& text);
  ~CString() = default;

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCWSTR text);
  CString& operator=(wchar_t ch);

  operator LPCWSTR() const { return m_text.c_str(); }  // NOLINT
  LPCWSTR GetString() const { return m_text.c_str(); }
  const std::wstring& str() const { return m_text; }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  BOOL IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  wchar_t GetAt(int index) const;
  wchar_t operator[](int index) const { return GetAt(index); }

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  int Find(wchar_t ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int Compare(LPCWSTR other) const;

  CString& operator+=(const CString& other);
  CString& operator+=(LPCWSTR text);
  CString& operator+=(wchar_t ch);

  // Loads a string resource of the program; FALSE (and empty) when there is none.
  BOOL LoadString(UINT id);

  // printf-style formatting with the framework's conventions for wide strings: %s and %c take
  // wide arguments, %S and %C narrow ones.
  void Format(LPCWSTR format, ...);
  void AppendFormat(LPCWSTR format, ...);

  // Direct access to the characters, as the platform's string functions want it.
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, LPCWSTR b);
  friend CString operator+(LPCWSTR a, const CString& b);
  friend CString operator+(const CString& a, wchar_t b);
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, LPCWSTR b);
  friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

 private:
  std::wstring m_text;
};

using CStringW = CString;
