// Object creation and apartments: the class registry behind CoCreateInstance, the per-thread
// apartment count, and the count of live objects that tests compare before and after a teardown.
#include <com_object.h>

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

namespace com {
namespace {

std::atomic<long> live_objects{0};

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
           (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
            std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0);
  }
};

// Function-local statics: layers register from static initialisers, which may run before any
// namespace-scope object of this file is constructed.
class ClassTable {
 public:
  static ClassTable& Instance() {
    static ClassTable table;
    return table;
  }

  // A later registration of the same class replaces the earlier one, so a test can stand a fake
  // in for a real class; a null function takes the class out again.
  void Set(REFCLSID clsid, CreateFunction create) {
    std::lock_guard lock(mutex_);
    if (create) classes_[clsid] = create;
    else classes_.erase(clsid);
  }

  CreateFunction Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    const auto found = classes_.find(clsid);
    return found == classes_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<CLSID, CreateFunction, GuidLess> classes_;
};

thread_local int apartment_users = 0;

}  // namespace

long LiveObjectCount() { return live_objects.load(); }
void AdjustLiveObjects(long delta) { live_objects += delta; }

void RegisterClassObject(REFCLSID clsid, CreateFunction create) { ClassTable::Instance().Set(clsid, create); }

}  // namespace com

// Every thread is its own apartment; nothing here marshals between threads, so the count only
// tells the first initialisation from the nested ones.
HRESULT CoInitialize(LPVOID) { return com::apartment_users++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (com::apartment_users > 0) --com::apartment_users;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;  // no class of ours can be aggregated
  const com::CreateFunction create = com::ClassTable::Instance().Find(rclsid);
  if (!create) return REGDB_E_CLASSNOTREG;
  return create(riid, ppv);
}
