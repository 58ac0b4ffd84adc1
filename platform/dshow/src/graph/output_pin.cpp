#include "graph/output_pin.h"

namespace dshow {
namespace {

// A partial type (GUID_NULL fields) asks only for what it names.
bool Matches(const AM_MEDIA_TYPE& wanted, const AM_MEDIA_TYPE& offered) {
  const auto matches = [](const GUID& asked, const GUID& offer) { return asked == GUID{} || asked == offer; };
  return matches(wanted.majortype, offered.majortype) && matches(wanted.subtype, offered.subtype) &&
         matches(wanted.formattype, offered.formattype);
}

}  // namespace

HRESULT OutputConnection::Connect(IPin* self, IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  {
    std::lock_guard lock(mutex_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
  }
  if (!owner_.IsStopped()) return VFW_E_NOT_STOPPED;
  if (DirectionOf(pReceivePin) != PINDIR_INPUT) return VFW_E_CANNOT_CONNECT;
  MediaType offered;
  if (const HRESULT hr = owner_.OfferedMediaType(&offered); FAILED(hr)) return hr;
  if (pmt && !Matches(*pmt, offered.get())) return VFW_E_TYPE_NOT_ACCEPTED;

  if (const HRESULT hr = pReceivePin->ReceiveConnection(self, &offered.get()); FAILED(hr)) return hr;
  com::Ref<IFrameReceiver> receiver;
  if (FAILED(pReceivePin->QueryInterface(IID_IFrameReceiver, reinterpret_cast<void**>(receiver.put())))) {
    pReceivePin->Disconnect();  // an input pin we cannot feed
    return VFW_E_CANNOT_CONNECT;
  }
  std::lock_guard lock(mutex_);
  peer_ = com::Ref<IPin>::Share(pReceivePin);
  receiver_ = std::move(receiver);
  type_ = offered;
  return S_OK;
}

HRESULT OutputConnection::Disconnect() {
  if (!owner_.IsStopped()) return VFW_E_NOT_STOPPED;
  com::Ref<IPin> peer;  // released outside the lock
  com::Ref<IFrameReceiver> receiver;
  std::lock_guard lock(mutex_);
  if (!peer_) return S_FALSE;
  peer = std::move(peer_);
  receiver = std::move(receiver_);
  type_.clear();
  return S_OK;
}

HRESULT OutputConnection::ConnectedTo(IPin** pPin) {
  std::lock_guard lock(mutex_);
  return AnswerConnectedTo(peer_, pPin);
}

HRESULT OutputConnection::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  std::lock_guard lock(mutex_);
  return AnswerConnectionMediaType(peer_, type_, pmt);
}

// Both hold the lock across the call so that once Disconnect returns nothing is on its way
// downstream, and the last reference to the receiving filter is never dropped on this thread.
void OutputConnection::Deliver(const FramePtr& frame) {
  std::lock_guard lock(mutex_);
  if (receiver_) receiver_->ReceiveFrame(frame);
}

void OutputConnection::DeliverEndOfStream(HRESULT why) {
  std::lock_guard lock(mutex_);
  if (receiver_) receiver_->EndOfStream(why);
}

}  // namespace dshow
