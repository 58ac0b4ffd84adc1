// The output pins of this layer's filters (the tee's, the camera source's): connect to any input
// pin that can receive frames and push frames, and the end of the stream, into it. A filter whose
// output offers more (IAMStreamConfig on a camera's capture pin) derives from OutputPin with the
// extra interfaces; the connection rules stay here.
#pragma once

#include <chrono>
#include <mutex>

#include "graph/pins.h"
#include "mediatype.h"

namespace dshow {

class OutputPinOwner {
 public:
  virtual bool IsStopped() = 0;
  // The media type this pin offers; fails while the filter has nothing to offer.
  virtual HRESULT OfferedMediaType(MediaType* type) = 0;
  // How long the stream may go without a whole frame before the source declares it stalled.
  virtual std::chrono::milliseconds StallTimeout() = 0;

 protected:
  ~OutputPinOwner() = default;
};

// The connection an output pin keeps, made and broken by the rules every output follows.
class OutputConnection {
 public:
  explicit OutputConnection(OutputPinOwner& owner) : owner_(owner) {}
  OutputPinOwner& owner() const { return owner_; }

  HRESULT Connect(IPin* self, IPin* pReceivePin, const AM_MEDIA_TYPE* pmt);
  HRESULT Disconnect();
  HRESULT ConnectedTo(IPin** pPin);
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt);

  // Streaming thread: hands the frame, or the end of the stream, on when something is connected.
  void Deliver(const FramePtr& frame);
  void DeliverEndOfStream(HRESULT why);

 private:
  OutputPinOwner& owner_;
  mutable std::mutex mutex_;
  com::Ref<IPin> peer_;
  com::Ref<IFrameReceiver> receiver_;
  MediaType type_;
};

template <class... Extra>
class OutputPin : public OwnedObject<IPin, IPinCategory, IStallTimeout, Extra...> {
 public:
  OutputPin(IUnknown& filter, OutputPinOwner& owner, const GUID& category)
      : OwnedObject<IPin, IPinCategory, IStallTimeout, Extra...>(filter), connection_(owner), category_(category) {}

  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
    return connection_.Connect(this, pReceivePin, pmt);
  }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
    return E_UNEXPECTED;  // an output pin only makes connections
  }
  HRESULT Disconnect() override { return connection_.Disconnect(); }
  HRESULT ConnectedTo(IPin** pPin) override { return connection_.ConnectedTo(pPin); }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return connection_.ConnectionMediaType(pmt); }
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
  }
  GUID PinCategory() override { return category_; }
  std::chrono::milliseconds StallTimeout() override { return connection_.owner().StallTimeout(); }

  void Deliver(const FramePtr& frame) { connection_.Deliver(frame); }
  void DeliverEndOfStream(HRESULT why) { connection_.DeliverEndOfStream(why); }

 private:
  OutputConnection connection_;
  const GUID category_;
};

}  // namespace dshow
