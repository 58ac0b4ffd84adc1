// Pins: the objects a filter exposes for each of its connections. A pin lives inside its filter
// and shares the filter's reference count, so holding a pin keeps its filter alive, as on the
// real platform.
#pragma once

#include <optional>
#include <vector>

#include "internal_interfaces.h"
#include "mediatype.h"

namespace dshow {

// Answers QueryInterface for Interfaces but counts references on the object that owns it.
template <class... Interfaces>
class OwnedObject : public Interfaces... {
 public:
  explicit OwnedObject(IUnknown& owner) : owner_(owner) {}
  OwnedObject(const OwnedObject&) = delete;
  OwnedObject& operator=(const OwnedObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(Find<Interfaces>(iid, ppv) || ...)) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return owner_.AddRef(); }
  ULONG Release() override { return owner_.Release(); }

 protected:
  ~OwnedObject() = default;

 private:
  template <class I>
  bool Find(REFIID iid, void** ppv) {
    if (!com::InterfaceTraits<I>::Answers(iid)) return false;
    *ppv = static_cast<I*>(this);
    return true;
  }

  IUnknown& owner_;
};

// Hands out the pins of a filter; holds a reference on each for as long as it lives.
HRESULT MakePinEnumerator(const std::vector<IPin*>& pins, IEnumPins** ppEnum);

// ---- questions asked of any pin, ours or another layer's -------------------------------------
std::vector<com::Ref<IPin>> PinsOf(IBaseFilter* filter);
std::optional<PIN_DIRECTION> DirectionOf(IPin* pin);
com::Ref<IPin> PeerOf(IPin* pin);
// PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW, or nothing for a pin that does not say.
std::optional<GUID> CategoryOf(IPin* pin);
// The major type the pin carries: its connection's, or the format it offers for configuration;
// nothing when the pin does not say.
std::optional<GUID> MajorTypeOf(IPin* pin);

// ---- what our own pins answer about the connection they keep, asked under the pin's lock ------
HRESULT AnswerConnectedTo(const com::Ref<IPin>& peer, IPin** pPin);
// An empty record and VFW_E_NOT_CONNECTED while there is no peer.
HRESULT AnswerConnectionMediaType(const com::Ref<IPin>& peer, const MediaType& type, AM_MEDIA_TYPE* pmt);

// Breaks the pin's connection at both ends.
void DisconnectBothEnds(IPin* pin);

}  // namespace dshow
