// The table behind AMGetErrorTextW, open to tests so they can check it as a whole.
#pragma once

#include <dshow.h>

#include <span>

namespace dshow {

struct ErrorText {
  HRESULT code;
  const wchar_t* text;
};

std::span<const ErrorText> ErrorTexts();

}  // namespace dshow
