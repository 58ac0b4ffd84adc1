/*
 * Walks a filter's pins, puts questions to a single pin through its COM interfaces, and forms the
 * replies this layer's pins give about their connection. The questions turn a failure into an
 * empty list, optional or reference, so callers handle no HRESULT. The two Answer functions take
 * no lock; the pins call them with their own mutex held.
 */
#include "graph/pins.h"

namespace dshow {
namespace {

class PinEnumerator final : public com::Object<IEnumPins> {
 public:
  explicit PinEnumerator(const std::vector<IPin*>& pins) {
    for (IPin* pin : pins) pins_.push_back(com::Ref<IPin>::Share(pin));
  }

  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    if (!ppPins) return E_POINTER;
    // For a single pin the return code alone says whether one was delivered; for other counts the
    // caller needs pcFetched to know how many entries are filled.
    if (cPins != 1 && !pcFetched) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cPins && next_ < pins_.size()) {
      ppPins[fetched] = com::Ref<IPin>(pins_[next_++]).detach();
      ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    // With three pins and cPins 2, the first call gives two and S_OK, the second gives one and
    // S_FALSE.
    return fetched == cPins ? S_OK : S_FALSE;
  }

  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<com::Ref<IPin>> pins_;
  std::size_t next_ = 0;
};

}  // namespace

HRESULT MakePinEnumerator(const std::vector<IPin*>& pins, IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = com::MakeObject<PinEnumerator>(pins);
  return S_OK;
}

std::vector<com::Ref<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<com::Ref<IPin>> pins;
  com::Ref<IEnumPins> pinEnum;
  if (!filter || FAILED(filter->EnumPins(pinEnum.put())) || !pinEnum) return pins;
  IPin* pin = nullptr;
  while (pinEnum->Next(1, &pin, nullptr) == S_OK) pins.emplace_back(pin);
  return pins;
}

std::optional<PIN_DIRECTION> DirectionOf(IPin* pin) {
  PIN_DIRECTION direction;
  if (!pin || FAILED(pin->QueryDirection(&direction))) return std::nullopt;
  return direction;
}

com::Ref<IPin> PeerOf(IPin* pin) {
  com::Ref<IPin> peer;
  if (pin && FAILED(pin->ConnectedTo(peer.put()))) peer.reset();
  return peer;
}

std::optional<GUID> CategoryOf(IPin* pin) {
  com::Ref<IPinCategory> category;
  if (!pin || FAILED(pin->QueryInterface(IID_IPinCategory, reinterpret_cast<void**>(category.put())))) {
    return std::nullopt;
  }
  return category->PinCategory();
}

std::optional<GUID> MajorTypeOf(IPin* pin) {
  if (!pin) return std::nullopt;
  AM_MEDIA_TYPE type{};
  if (pin->ConnectionMediaType(&type) == S_OK) {
    const GUID major = type.majortype;
    FreeMediaType(type);
    return major;
  }
  com::Ref<IAMStreamConfig> config;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put())))) {
    return std::nullopt;
  }
  AM_MEDIA_TYPE* offered = nullptr;
  if (config->GetFormat(&offered) != S_OK || !offered) return std::nullopt;
  // Copied out first, because DeleteMediaType frees the structure it sits in.
  const GUID major = offered->majortype;
  DeleteMediaType(offered);
  return major;
}

HRESULT AnswerConnectedTo(const com::Ref<IPin>& peer, IPin** pPin) {
  if (!pPin) return E_POINTER;
  *pPin = com::Ref<IPin>(peer).detach();
  return *pPin ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT AnswerConnectionMediaType(const com::Ref<IPin>& peer, const MediaType& type, AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  if (!peer) {
    *pmt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return type.CopyTo(pmt);
}

void DisconnectBothEnds(IPin* pin) {
  // The peer is looked up before pin disconnects, since afterwards pin no longer knows it. Both
  // filters should be stopped: this layer's pins refuse otherwise, and the results are not
  // reported. pin must not be null.
  if (com::Ref<IPin> peer = PeerOf(pin)) peer->Disconnect();
  pin->Disconnect();
}

}  // namespace dshow
