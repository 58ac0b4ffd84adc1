/*
 * Keeps the receiving half of a connection: the peer pin and the agreed media type, set together
 * by ReceiveConnection and cleared together by Disconnect. Both refuse with VFW_E_NOT_STOPPED
 * unless the owning filter is stopped, and mutex_ guards the pair wherever it is read or written.
 * Questions to the owner and the stall query to the peer run outside that lock.
 */
#include "graph/input_pin.h"

namespace dshow {

HRESULT InputPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;  // connections are made from the output end
}

HRESULT InputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!owner_.IsStopped()) return VFW_E_NOT_STOPPED;
  if (const HRESULT hr = owner_.CheckMediaType(*pmt); FAILED(hr)) return hr;
  // Taken only here because IsConnected above locks the same non-recursive mutex.
  std::lock_guard lock(mutex_);
  peer_ = com::Ref<IPin>::Share(pConnector);
  type_ = MediaType(*pmt);
  return S_OK;
}

HRESULT InputPin::Disconnect() {
  if (!owner_.IsStopped()) return VFW_E_NOT_STOPPED;
  com::Ref<IPin> peer;  // released outside the lock: it may take its whole filter with it
  // Declared after peer, so it is destroyed first and the mutex is free again when the old
  // reference is dropped.
  std::lock_guard lock(mutex_);
  if (!peer_) return S_FALSE;
  peer = std::move(peer_);
  type_.clear();
  return S_OK;
}

std::chrono::milliseconds InputPin::UpstreamStallTimeout() const {
  com::Ref<IPin> peer;
  {
    std::lock_guard lock(mutex_);  // not held while the peer answers: a tee asks its own source
    peer = peer_;
  }
  com::Ref<IStallTimeout> stall;
  if (peer && SUCCEEDED(peer->QueryInterface(IID_IStallTimeout, reinterpret_cast<void**>(stall.put()))))
    return stall->StallTimeout();
  return kStallTimeout;
}

HRESULT InputPin::ConnectedTo(IPin** pPin) {
  std::lock_guard lock(mutex_);
  return AnswerConnectedTo(peer_, pPin);
}

HRESULT InputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  std::lock_guard lock(mutex_);
  return AnswerConnectionMediaType(peer_, type_, pmt);
}

HRESULT InputPin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = PINDIR_INPUT;
  return S_OK;
}

bool InputPin::IsConnected() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(peer_);
}

MediaType InputPin::Type() const {
  std::lock_guard lock(mutex_);
  return type_;
}

}  // namespace dshow
