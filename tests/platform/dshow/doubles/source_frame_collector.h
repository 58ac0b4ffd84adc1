// An input pin for the camera source's tests: accepts the capture pin's connection, keeps the
// media type it was offered, and collects copies of the frames pushed into it on the streaming thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "internal_interfaces.h"

namespace source_test {

class FrameCollector final : public com::Object<IPin, dshow::IFrameReceiver> {
 public:
  // A new collector with one reference for the caller.
  static FrameCollector* Create() { return com::MakeObject<FrameCollector>(); }

  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override {
    *pPinDir = PINDIR_INPUT;
    return S_OK;
  }
  void ReceiveFrame(const dshow::FramePtr& frame) override;

  // Waits (at most `limit`) until `count` frames have arrived in all; gives those that did.
  std::vector<dshow::FramePtr> WaitForFrames(std::size_t count,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t FrameCount();

  GUID offeredSubtype{};
  VIDEOINFOHEADER offeredFormat{};

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<dshow::FramePtr> frames_;
  std::size_t total_ = 0;
  com::Ref<IPin> connector_;
};

}  // namespace source_test
