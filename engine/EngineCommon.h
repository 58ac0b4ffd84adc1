// What the engine's sources share and the engine's users do not need.
#pragma once

#include <objbase.h>

// Every object the engine creates lives in this process.
constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// Lets go of an owned interface: released behind a null test and forgotten, so that a teardown
// may run any number of times.
template <class Interface>
void SafeRelease(Interface*& pInterface) {
  if (pInterface) {
    pInterface->Release();
    pInterface = nullptr;
  }
}

inline void ThrowIfFailedCode(HRESULT hr) {
  if (FAILED(hr)) throw hr;
}
