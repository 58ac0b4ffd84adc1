// Engine failures: a bare HRESULT where the engine has nothing to add, a DSException where it
// knows what it was doing, and the "DirectShow error" box for a bare code.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

class DSException : public std::runtime_error {
 public:
  DSException(HRESULT hr, const std::wstring& text);
  ~DSException() override;

  // The text for the user: what the engine was doing and, for a failure or S_FALSE, what the
  // platform says about the code.
  virtual std::wstring Message() const;

  HRESULT m_hr;
  std::wstring m_text;
};

// Throws a DSException with the code and the text when the code is a failure.
void ThrowIfFailed(HRESULT hr, LPCWSTR text);

// Shows the code's text in the "DirectShow error" box when the code is a failure or S_FALSE.
void ShowDirectShowError(HRESULT hr, HWND hwndOwner);

// The platform's text of a code, or "Unknown Error: 0x.." when it knows none.
std::wstring DirectShowErrorText(HRESULT hr);
