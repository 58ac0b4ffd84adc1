/*
 * Enumerates the sink filter's single input pin, once per enumerator until Reset.
 */
#include "doubles/source_sink_filter.h"

namespace source_test {
namespace {

class OnePin final : public com::Object<IEnumPins> {
 public:
  explicit OnePin(IPin* pin) : pin_(com::Ref<IPin>::Share(pin)) {}
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    ULONG fetched = 0;
    if (cPins > 0 && !done_) {
      // The copy's reference goes to the caller; pin_ keeps its own.
      ppPins[fetched++] = com::Ref<IPin>(pin_).detach();
      done_ = true;
    }
    if (pcFetched) *pcFetched = fetched;
    // Asking for 2 pins yields 1 and S_FALSE; asking for 0 yields S_OK.
    return fetched == cPins ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    done_ = false;
    return S_OK;
  }

 private:
  com::Ref<IPin> pin_;
  bool done_ = false;
};

}  // namespace

HRESULT SinkFilter::EnumPins(IEnumPins** ppEnum) {
  *ppEnum = com::MakeObject<OnePin>(input_.get());
  return S_OK;
}

}  // namespace source_test
