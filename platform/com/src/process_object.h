// A COM object that lives as long as the process (the task allocator, the running-object table):
// it answers for its one interface and does not count references, since nothing may delete it.
#pragma once

#include <com_object.h>

namespace com {

template <class I>
class ProcessObject : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!InterfaceTraits<I>::Answers(iid)) return E_NOINTERFACE;
    *ppv = static_cast<I*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

}  // namespace com
