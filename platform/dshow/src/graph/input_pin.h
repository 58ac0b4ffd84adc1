// The input pin of this layer's filters: accepts a connection whose media type its filter
// takes, and hands every frame pushed into it to the filter.
#pragma once

#include <chrono>
#include <mutex>

#include "graph/pins.h"
#include "mediatype.h"

namespace dshow {

class InputPinOwner {
 public:
  virtual bool IsStopped() = 0;
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
  // Streaming thread.
  virtual void ReceiveFrame(const FramePtr& frame) = 0;
  virtual void EndOfStream(HRESULT why) = 0;

 protected:
  ~InputPinOwner() = default;
};

class InputPin final : public OwnedObject<IPin, IFrameReceiver> {
 public:
  InputPin(IUnknown& filter, InputPinOwner& owner) : OwnedObject(filter), owner_(owner) {}

  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;

  void ReceiveFrame(const FramePtr& frame) override { owner_.ReceiveFrame(frame); }
  void EndOfStream(HRESULT why) override { owner_.EndOfStream(why); }

  bool IsConnected() const;
  MediaType Type() const;
  // How long the connected source lets its stream go without a whole frame before it declares
  // a stall: what it says, or kStallTimeout when it says nothing.
  std::chrono::milliseconds UpstreamStallTimeout() const;

 private:
  InputPinOwner& owner_;
  mutable std::mutex mutex_;
  com::Ref<IPin> peer_;
  MediaType type_;
};

}  // namespace dshow
