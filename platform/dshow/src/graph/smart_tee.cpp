/*
 * Feeds one video stream to two output pins by handing both the same shared frame. The filter owns
 * all three pins and answers their questions about state, media type and stall time. What the
 * outputs offer is the input's connected type, so the input has to be connected before either
 * output can be.
 */
#include "graph/smart_tee.h"

#include "graph/base_filter.h"
#include "graph/input_pin.h"
#include "graph/output_pin.h"

namespace dshow {
namespace {

class SmartTee final : public BaseFilter<>, public InputPinOwner, public OutputPinOwner {
 public:
  SmartTee() : BaseFilter(CLSID_SmartTee) {}

  bool IsStopped() override { return BaseFilter::IsStopped(); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    // Only the major type is checked, so any video subtype is taken.
    return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  void ReceiveFrame(const FramePtr& frame) override {
    if (IsStopped()) return;
    // Deliver returns after the receiver has, so preview gets each frame once capture's receiver
    // is done.
    capture_.Deliver(frame);
    preview_.Deliver(frame);
  }

  void EndOfStream(HRESULT why) override {
    if (IsStopped()) return;
    capture_.DeliverEndOfStream(why);
    preview_.DeliverEndOfStream(why);
  }

  HRESULT OfferedMediaType(MediaType* type) override {
    if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
    *type = input_.Type();
    return S_OK;
  }

  std::chrono::milliseconds StallTimeout() override { return input_.UpstreamStallTimeout(); }

  SmartTeePins PinPointers() { return {&input_, &capture_, &preview_}; }

 protected:
  std::vector<IPin*> Pins() override { return {&input_, &capture_, &preview_}; }

 private:
  InputPin input_{Identity(), *this};
  OutputPin<> capture_{Identity(), *this, PIN_CATEGORY_CAPTURE};
  OutputPin<> preview_{Identity(), *this, PIN_CATEGORY_PREVIEW};
};

}  // namespace

IBaseFilter* CreateSmartTee(SmartTeePins* pins) {
  auto* tee = com::MakeObject<SmartTee>();
  if (pins) *pins = tee->PinPointers();
  return tee;
}

}  // namespace dshow
