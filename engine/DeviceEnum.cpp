// Device enumeration through the system device enumerator.
#include "DeviceEnum.h"

#include "DSException.h"
#include "EngineCommon.h"

namespace {

ICreateDevEnum* CreateDeviceEnumerator() {
  ICreateDevEnum* pDevEnum = nullptr;
  ThrowIfFailedCode(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(&pDevEnum)));
  return pDevEnum;
}

HRESULT ReadFriendlyName(IMoniker* pMoniker, std::wstring& name) {
  IPropertyBag* pBag = nullptr;
  HRESULT hr = pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&pBag));
  if (FAILED(hr)) return hr;
  VARIANT var;
  VariantInit(&var);
  hr = pBag->Read(L"FriendlyName", &var, nullptr);
  if (SUCCEEDED(hr)) name = (var.vt == VT_BSTR && var.bstrVal) ? var.bstrVal : L"";
  VariantClear(&var);
  pBag->Release();
  return hr;
}

}  // namespace

// A failure inside the loop is thrown after the enumerator objects are let go of; the names
// appended so far stay in the caller's list.
void GetDeviceNames(REFCLSID category, std::vector<std::wstring>& names) {
  ICreateDevEnum* pDevEnum = CreateDeviceEnumerator();
  IEnumMoniker* pEnum = nullptr;
  HRESULT hrName = S_OK;
  if (pDevEnum->CreateClassEnumerator(category, &pEnum, 0) == S_OK) {
    IMoniker* pMoniker = nullptr;
    while (SUCCEEDED(hrName) && pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
      std::wstring name;
      hrName = ReadFriendlyName(pMoniker, name);
      if (SUCCEEDED(hrName)) names.push_back(name);
      SafeRelease(pMoniker);
    }
  }
  SafeRelease(pEnum);
  pDevEnum->Release();
  ThrowIfFailedCode(hrName);
}

// Past the last device (a camera unplugged since the list was filled) there is no moniker to
// bind, so no filter: the graph build then fails with "Can't add the source filter".
IBaseFilter* GetDeviceFilter(int nDevice, REFCLSID category) {
  ICreateDevEnum* pDevEnum = CreateDeviceEnumerator();
  IEnumMoniker* pEnum = nullptr;
  const HRESULT hr = pDevEnum->CreateClassEnumerator(category, &pEnum, 0);
  if (hr != S_OK) {
    SafeRelease(pEnum);
    pDevEnum->Release();
    throw DSException(hr, L"Can't find webcamera");
  }

  IMoniker* pMoniker = nullptr;
  bool found = nDevice >= 0 && pEnum->Next(1, &pMoniker, nullptr) == S_OK;
  for (int position = 0; found && position < nDevice; ++position) {
    SafeRelease(pMoniker);
    found = pEnum->Next(1, &pMoniker, nullptr) == S_OK;
  }

  IBaseFilter* pFilter = nullptr;
  if (found && pMoniker) pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
  SafeRelease(pMoniker);
  pEnum->Release();
  pDevEnum->Release();
  return pFilter;
}
