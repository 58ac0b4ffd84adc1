// The output pin of this layer's own filters (the tee): connects to any input pin that can
// receive frames and pushes frames into it.
#pragma once

#include <mutex>

#include "graph/pins.h"
#include "mediatype.h"

namespace dshow {

class OutputPinOwner {
 public:
  virtual bool IsStopped() = 0;
  // The media type this pin offers; fails while the filter has nothing to offer.
  virtual HRESULT OfferedMediaType(MediaType* type) = 0;

 protected:
  ~OutputPinOwner() = default;
};

class OutputPin final : public OwnedObject<IPin, IPinCategory> {
 public:
  OutputPin(IUnknown& filter, OutputPinOwner& owner, const GUID& category)
      : OwnedObject(filter), owner_(owner), category_(category) {}

  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  GUID PinCategory() override { return category_; }

  // Streaming thread: hands the frame on when something is connected.
  void Deliver(const FramePtr& frame);

 private:
  OutputPinOwner& owner_;
  const GUID category_;
  mutable std::mutex mutex_;
  com::Ref<IPin> peer_;
  com::Ref<IFrameReceiver> receiver_;
  MediaType type_;
};

}  // namespace dshow
