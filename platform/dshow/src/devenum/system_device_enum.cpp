// The system device enumerator: CLSID_SystemDeviceEnum, the moniker enumerator it hands out for
// the video input category, one moniker per camera, and the property bag with its friendly name.
// Binding a moniker opens the camera and makes its source filter.
#include <memory>
#include <utility>
#include <vector>

#include <start_trace.h>

#include "devenum/camera_list.h"
#include "internal_interfaces.h"
#include "source/camera.h"
#include "source/camera_source.h"

namespace dshow {
namespace {

class FriendlyNameBag final : public com::Object<IPropertyBag> {
 public:
  explicit FriendlyNameBag(std::wstring name) : name_(std::move(name)) {}

  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
    if (!pszPropName || !pVar) return E_POINTER;
    if (std::wstring_view(pszPropName) != L"FriendlyName") return E_INVALIDARG;
    BSTR text = SysAllocString(name_.c_str());
    if (!text) return E_OUTOFMEMORY;
    pVar->vt = VT_BSTR;
    pVar->bstrVal = text;
    return S_OK;
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }  // the names are the devices'

 private:
  const std::wstring name_;
};

class DeviceMoniker final : public com::Object<IMoniker> {
 public:
  explicit DeviceMoniker(CameraEntry entry) : entry_(std::move(entry)) {}

  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    auto camera = std::make_shared<Camera>(DeviceFor(entry_), entry_.path);
    if (HRESULT hr = camera->Open(); FAILED(hr)) return hr;  // unplugged since it was listed, or unusable
    return CreateCameraSource(std::move(camera), riidResult, ppvResult);
  }

  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (!com::InterfaceTraits<IPropertyBag>::Answers(riid)) return E_NOINTERFACE;
    *ppvObj = static_cast<IPropertyBag*>(com::MakeObject<FriendlyNameBag>(entry_.friendlyName));
    return S_OK;
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

 private:
  const CameraEntry entry_;
};

class MonikerEnumerator final : public com::Object<IEnumMoniker> {
 public:
  explicit MonikerEnumerator(std::vector<CameraEntry> cameras) : cameras_(std::move(cameras)) {}

  HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (!rgelt || (celt != 1 && !pceltFetched)) return E_POINTER;
    ULONG fetched = 0;
    for (; fetched < celt && position_ < cameras_.size(); ++fetched, ++position_)
      rgelt[fetched] = com::MakeObject<DeviceMoniker>(cameras_[position_]);
    if (pceltFetched) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    const std::size_t left = cameras_.size() - position_;
    position_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }

 private:
  const std::vector<CameraEntry> cameras_;  // as they were when the enumeration began
  std::size_t position_ = 0;
};

class SystemDeviceEnum final : public com::Object<ICreateDevEnum> {
 public:
  HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD) override {
    if (!ppEnumMoniker) return E_POINTER;
    *ppEnumMoniker = nullptr;
    // Cameras are the only devices here; any other category is an empty one.
    if (clsidDeviceClass != CLSID_VideoInputDeviceCategory) return S_FALSE;
    std::vector<CameraEntry> cameras = ListCameras();
    win32::trace::MarkStart(win32::trace::StartPhase::DeviceListDone);
    if (cameras.empty()) return S_FALSE;
    *ppEnumMoniker = com::MakeObject<MonikerEnumerator>(std::move(cameras));
    return S_OK;
  }
};

const com::ClassRegistration kSystemDeviceEnum(CLSID_SystemDeviceEnum, &com::CreateAndQuery<SystemDeviceEnum>);

}  // namespace
}  // namespace dshow
