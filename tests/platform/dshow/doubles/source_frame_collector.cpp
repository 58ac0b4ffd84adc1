/*
 * Takes one connection at a time, records the offered type, and stores frames pushed by the
 * streaming thread for a test thread that waits on the condition variable. The mutex covers only
 * the frames and their total.
 */
#include "doubles/source_frame_collector.h"

#include "doubles/frame_copy.h"

#include <cstring>

namespace source_test {

HRESULT FrameCollector::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  if (connector_) return VFW_E_ALREADY_CONNECTED;
  // The size check keeps the copy below from reading past the format block.
  if (pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
  offeredSubtype = pmt->subtype;
  std::memcpy(&offeredFormat, pmt->pbFormat, sizeof offeredFormat);
  connector_ = com::Ref<IPin>::Share(pConnector);
  return S_OK;
}

HRESULT FrameCollector::Disconnect() {
  if (!connector_) return S_FALSE;
  connector_.reset();
  return S_OK;
}

HRESULT FrameCollector::ConnectedTo(IPin** pPin) {
  *pPin = connector_.get();
  if (!connector_) return VFW_E_NOT_CONNECTED;
  connector_->AddRef();
  return S_OK;
}

void FrameCollector::ReceiveFrame(const dshow::FramePtr& frame) {
  // Copied before locking, so a waiting test is held up only for the append.
  dshow::FramePtr copy = frame_test::CopyFrame(*frame);
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(copy));
  ++total_;
  arrived_.notify_all();
}

std::vector<dshow::FramePtr> FrameCollector::WaitForFrames(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
  return frames_;
}

std::size_t FrameCollector::FrameCount() {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace source_test
