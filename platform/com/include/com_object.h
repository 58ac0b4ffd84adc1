// Building blocks for the platform layers that implement COM objects (not used by the program's
// own code): a reference-counted base with a QueryInterface table, the class registry behind
// CoCreateInstance, and a count of live objects so tests can check that a teardown released
// everything it created.
#pragma once

#include <objbase.h>

#include <atomic>
#include <type_traits>

namespace com {

// Every interface declares its IID (and, through Base, the IIDs it extends) with
// LENTORA_INTERFACE(Interface, Base, IID_...).
template <class I>
struct InterfaceTraits;

template <>
struct InterfaceTraits<IUnknown> {
  static bool Answers(REFIID iid) { return iid == IID_IUnknown; }
};

#define LENTORA_INTERFACE(Interface, BaseInterface, iidConstant)                      \
  template <>                                                                         \
  struct com::InterfaceTraits<Interface> {                                            \
    static bool Answers(REFIID iid) {                                                 \
      return iid == iidConstant || com::InterfaceTraits<BaseInterface>::Answers(iid); \
    }                                                                                 \
  }

// Number of objects derived from Object<> that are alive in this process.
long LiveObjectCount();
void AdjustLiveObjects(long delta);

// A COM object implementing the listed interfaces. The object deletes itself on its last Release.
template <class... Interfaces>
class Object : public Interfaces... {
 public:
  Object() { AdjustLiveObjects(+1); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(HandOutAs<Interfaces>(iid, ppv) || ...)) return QueryExtraInterface(iid, ppv);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() { AdjustLiveObjects(-1); }
  // For interfaces answered by another object (tear-offs, aggregated helpers): must AddRef itself.
  virtual HRESULT QueryExtraInterface(REFIID, void**) { return E_NOINTERFACE; }

 private:
  // Not called FindInterface: that would hide ICaptureGraphBuilder2::FindInterface in the builder.
  template <class I>
  bool HandOutAs(REFIID iid, void** ppv) {
    if (!InterfaceTraits<I>::Answers(iid)) return false;
    *ppv = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{1};
};

// Makes a new object with one reference held by the caller.
template <class T, class... Args>
T* MakeObject(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

// The class registry behind CoCreateInstance. Layers register their classes once at start-up
// (RegisterClassObject in a static initialiser of a library linked whole).
using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);
void RegisterClassObject(REFCLSID clsid, CreateFunction create);

struct ClassRegistration {
  ClassRegistration(REFCLSID clsid, CreateFunction create) { RegisterClassObject(clsid, create); }
};

// Creates an object of type T and hands out the requested interface.
template <class T>
HRESULT CreateAndQuery(REFIID riid, void** ppv) {
  T* object = new T();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// A counted reference for layer code (RAII); the program's own code keeps raw pointers.
template <class I>
class Ref {
 public:
  Ref() = default;
  explicit Ref(I* adopt) : p_(adopt) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  static Ref Share(I* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  I** put() {
    reset();
    return &p_;
  }
  I* detach() {
    I* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset() {
    if (p_) {
      p_->Release();
      p_ = nullptr;
    }
  }

 private:
  I* p_ = nullptr;
};

}  // namespace com

LENTORA_INTERFACE(IMalloc, IUnknown, IID_IMalloc);
LENTORA_INTERFACE(ISequentialStream, IUnknown, IID_ISequentialStream);
LENTORA_INTERFACE(IStream, ISequentialStream, IID_IStream);
LENTORA_INTERFACE(IMoniker, IUnknown, IID_IMoniker);
LENTORA_INTERFACE(IRunningObjectTable, IUnknown, IID_IRunningObjectTable);
LENTORA_INTERFACE(IPropertyBag, IUnknown, IID_IPropertyBag);
