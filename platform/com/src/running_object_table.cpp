// The running-object table and item monikers. Linux has no machine-wide table, so the table is
// one per process; entries are found by the moniker's display name, and every registration holds
// its object until it is revoked.
#include "process_object.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr HRESULT kAlreadyRegistered = static_cast<HRESULT>(0x000401E7);  // MK_S_MONIKERALREADYREGISTERED
constexpr HRESULT kNoStorage = static_cast<HRESULT>(0x800401ED);          // MK_E_NOSTORAGE

std::optional<std::wstring> DisplayNameOf(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return std::nullopt;
  std::wstring copy(name);
  CoTaskMemFree(name);
  return copy;
}

class RunningObjectTable final : public com::ProcessObject<IRunningObjectTable> {
 public:
  // Never destroyed: an entry left at exit must not be released while the process unwinds.
  static RunningObjectTable& Instance() {
    static auto* table = new RunningObjectTable;
    return *table;
  }

  HRESULT Register(DWORD, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
    if (!punkObject || !pdwRegister) return E_INVALIDARG;
    *pdwRegister = 0;
    auto name = DisplayNameOf(pmkObjectName);
    if (!name) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const bool taken = FindLocked(*name) != entries_.end();
    const DWORD cookie = NextCookieLocked();
    entries_.emplace(cookie, Entry{std::move(*name), com::Ref<IUnknown>::Share(punkObject)});
    *pdwRegister = cookie;
    return taken ? kAlreadyRegistered : S_OK;
  }

  HRESULT Revoke(DWORD dwRegister) override {
    com::Ref<IUnknown> released;  // let go outside the lock: the object's teardown may come back here
    {
      std::lock_guard lock(mutex_);
      const auto found = entries_.find(dwRegister);
      if (found == entries_.end()) return E_INVALIDARG;
      released = std::move(found->second.object);
      entries_.erase(found);
    }
    return S_OK;
  }

  HRESULT IsRunning(IMoniker* pmkObjectName) override {
    const auto name = DisplayNameOf(pmkObjectName);
    if (!name) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    return FindLocked(*name) != entries_.end() ? S_OK : S_FALSE;
  }

  HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
    if (!ppunkObject) return E_INVALIDARG;
    *ppunkObject = nullptr;
    const auto name = DisplayNameOf(pmkObjectName);
    if (!name) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const auto found = FindLocked(*name);
    if (found == entries_.end()) return MK_E_UNAVAILABLE;
    *ppunkObject = com::Ref<IUnknown>::Share(found->second.object.get()).detach();
    return S_OK;
  }

 private:
  struct Entry {
    std::wstring name;
    com::Ref<IUnknown> object;
  };
  using Entries = std::map<DWORD, Entry>;

  Entries::iterator FindLocked(const std::wstring& name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.name == name) return it;
    return entries_.end();
  }

  // Cookies are never handed out twice (short of wrapping around), so a stale cookie revoked a
  // second time finds nothing instead of someone else's entry.
  DWORD NextCookieLocked() {
    if (++last_cookie_ == 0) ++last_cookie_;
    return last_cookie_;
  }

  std::mutex mutex_;
  Entries entries_;
  DWORD last_cookie_ = 0;
};

class ItemMoniker final : public com::Object<IMoniker> {
 public:
  explicit ItemMoniker(std::wstring displayName) : display_name_(std::move(displayName)) {}

  // Binding an item on its own means finding the object that runs under its name.
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    IUnknown* running = nullptr;
    const HRESULT hr = RunningObjectTable::Instance().GetObject(this, &running);
    if (FAILED(hr)) return hr;
    const HRESULT query = running->QueryInterface(riidResult, ppvResult);
    running->Release();
    return query;
  }

  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return kNoStorage;
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
    if (!ppszDisplayName) return E_POINTER;
    const SIZE_T bytes = (display_name_.size() + 1) * sizeof(OLECHAR);
    *ppszDisplayName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*ppszDisplayName) return E_OUTOFMEMORY;
    std::memcpy(*ppszDisplayName, display_name_.c_str(), bytes);
    return S_OK;
  }

 private:
  std::wstring display_name_;
};

}  // namespace

HRESULT GetRunningObjectTable(DWORD, LPRUNNINGOBJECTTABLE* pprot) {
  if (!pprot) return E_INVALIDARG;
  *pprot = &RunningObjectTable::Instance();
  return S_OK;
}

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk) {
  if (!ppmk) return E_INVALIDARG;
  *ppmk = nullptr;
  if (!lpszItem) return E_INVALIDARG;
  *ppmk = com::MakeObject<ItemMoniker>(std::wstring(lpszDelim ? lpszDelim : L"") + lpszItem);
  return S_OK;
}
