/*
 * Turns an HRESULT into text for the user: a DSException keeps the code beside the engine's own
 * words, Message joins the two, and the error box shows a bare code through the same lookup.
 */
#include "DSException.h"

#include <dshow.h>

#include <cwchar>

namespace {

constexpr DWORD kErrorTextLength = 160;

// FAILED does not cover S_FALSE, so it is tested by name; GetDeviceFilter throws a DSException
// with it when a category has no devices.
bool IsReported(HRESULT hr) { return FAILED(hr) || hr == S_FALSE; }

}  // namespace

DSException::DSException(HRESULT hr, const std::wstring& text)
    : std::runtime_error("runtime error"), m_hr(hr), m_text(text) {}

DSException::~DSException() {}

std::wstring DSException::Message() const {
  if (IsReported(m_hr)) return m_text + L". " + DirectShowErrorText(m_hr) + L".";
  return m_text;
}

void ThrowIfFailed(HRESULT hr, LPCWSTR text) {
  if (SUCCEEDED(hr)) return;
  throw DSException(hr, text ? text : L"");
}

void ShowDirectShowError(HRESULT hr, HWND hwndOwner) {
  if (!IsReported(hr)) return;
  const std::wstring text = DirectShowErrorText(hr);
  MessageBoxW(hwndOwner, text.c_str(), L"DirectShow error", MB_OK | MB_ICONERROR);
}

std::wstring DirectShowErrorText(HRESULT hr) {
  WCHAR buffer[kErrorTextLength] = {};
  if (AMGetErrorTextW(hr, buffer, kErrorTextLength) == 0)
    std::swprintf(buffer, kErrorTextLength, L"Unknown Error: 0x%2x", static_cast<unsigned int>(hr));
  buffer[kErrorTextLength - 1] = L'\0';
  return buffer;
}
