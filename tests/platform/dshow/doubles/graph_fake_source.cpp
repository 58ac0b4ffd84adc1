/*
 * Plays a camera for the graph tests by pushing frames straight into the receivers its output pins
 * are connected to. Connect stores the peer and its IFrameReceiver, and Push and EndStream pass
 * frames and the end of the stream through them. Frames come from the test's own calls or from a
 * thread that Run starts and Stop or Pause joins. Pins have no reference count of their own but
 * use the filter's, and a mutex in each pin guards its connection against delivery on another
 * thread.
 */
#include "doubles/graph_fake_source.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace graph_test {

// An output pin of the fake, written apart from the layer's own pins so that the graph is tested
// against a second implementation of the same conventions.
class FakeSourcePin final : public IPin,
                            public dshow::IPinCategory,
                            public dshow::IStallTimeout,
                            public IAMStreamConfig {
 public:
  FakeSourcePin(FakeSource& filter, const GUID& category) : filter_(filter), category_(category) {}

  // The interfaces lie at different addresses within the pin, so each is cast explicitly.
  // IStallTimeout and IAMStreamConfig are refused when the options leave them out.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
    } else if (iid == dshow::IID_IPinCategory) {
      *ppv = static_cast<dshow::IPinCategory*>(this);
    } else if (iid == dshow::IID_IStallTimeout && filter_.Options().stallTimeout) {
      *ppv = static_cast<dshow::IStallTimeout*>(this);
    } else if (iid == IID_IAMStreamConfig && streamConfig_) {
      *ppv = static_cast<IAMStreamConfig*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Holding a pin therefore keeps the whole filter alive, and the pin is deleted with the filter
  // that owns it.
  ULONG AddRef() override { return filter_.AddRef(); }
  ULONG Release() override { return filter_.Release(); }

  // Offers the filter's one media type and ignores the type passed in. The peer accepts first; if
  // it then has no IFrameReceiver it is disconnected again, so peer_ and receiver_ are set
  // together or not at all. The mutex is held throughout and is not recursive, so the peer must
  // not call back into this pin meanwhile.
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE*) override {
    if (!pReceivePin) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (const HRESULT hr = pReceivePin->ReceiveConnection(this, &filter_.MediaType()); FAILED(hr)) return hr;
    dshow::IFrameReceiver* receiver = nullptr;
    if (FAILED(pReceivePin->QueryInterface(dshow::IID_IFrameReceiver, reinterpret_cast<void**>(&receiver)))) {
      pReceivePin->Disconnect();
      return VFW_E_CANNOT_CONNECT;
    }
    // The query already counted the receiver; this is the reference for peer_.
    pReceivePin->AddRef();
    peer_ = pReceivePin;
    receiver_ = receiver;
    return S_OK;
  }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  // Lets go of this side only and does not tell the peer. The references are swapped out under the
  // lock but released after it, so that whatever a last Release sets off does not run with the
  // mutex held.
  HRESULT Disconnect() override {
    IPin* peer = nullptr;
    dshow::IFrameReceiver* receiver = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!peer_) return S_FALSE;
      std::swap(peer, peer_);
      std::swap(receiver, receiver_);
    }
    receiver->Release();
    peer->Release();
    return S_OK;
  }
  HRESULT ConnectedTo(IPin** pPin) override {
    if (!pPin) return E_POINTER;
    std::lock_guard lock(mutex_);
    *pPin = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
    if (!pmt) return E_POINTER;
    std::lock_guard lock(mutex_);
    *pmt = AM_MEDIA_TYPE{};
    if (!peer_) return VFW_E_NOT_CONNECTED;
    return CopyType(pmt);
  }
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
  }

  GUID PinCategory() override { return category_; }
  // The option has a value whenever QueryInterface has handed out this interface.
  std::chrono::milliseconds StallTimeout() override { return *filter_.Options().stallTimeout; }

  // Accepts the format without applying it; GetFormat goes on reporting the filter's type.
  HRESULT SetFormat(AM_MEDIA_TYPE*) override { return S_OK; }
  // The caller must free two allocations, the structure and its format block.
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (!ppmt) return E_POINTER;
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *type = AM_MEDIA_TYPE{};
    CopyType(type);
    *ppmt = type;
    return S_OK;
  }

  // The lock is held during the call, so Disconnect waits until the receiver is done with the
  // frame. Without a connection the frame is dropped.
  void Deliver(const dshow::FramePtr& frame) {
    std::lock_guard lock(mutex_);
    if (receiver_) receiver_->ReceiveFrame(frame);
  }

  void DeliverEndOfStream(HRESULT why) {
    std::lock_guard lock(mutex_);
    if (receiver_) receiver_->EndOfStream(why);
  }

  void OfferStreamConfig(bool offer) { streamConfig_ = offer; }

 private:
  // Assigning the structure alone would share pbFormat with the filter, and both sides would free
  // it. The copy gets a block of its own.
  HRESULT CopyType(AM_MEDIA_TYPE* out) {
    const AM_MEDIA_TYPE& type = filter_.MediaType();
    *out = type;
    out->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.cbFormat));
    std::memcpy(out->pbFormat, type.pbFormat, type.cbFormat);
    return S_OK;
  }

  FakeSource& filter_;
  const GUID category_;
  bool streamConfig_ = true;
  std::mutex mutex_;
  IPin* peer_ = nullptr;
  dshow::IFrameReceiver* receiver_ = nullptr;
};

namespace {

// The pins of one filter, handed out one at a time.
class FakePinEnum final : public com::Object<IEnumPins> {
 public:
  explicit FakePinEnum(std::vector<IPin*> pins) : pins_(std::move(pins)) {
    for (IPin* p : pins_) p->AddRef();
  }
  ~FakePinEnum() override {
    for (IPin* p : pins_) p->Release();
  }
  // With two pins, Next(3) hands out both and answers S_FALSE, while Next(1) answers S_OK twice
  // and then S_FALSE with a count of 0.
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    ULONG n = 0;
    for (; n < cPins && next_ < pins_.size(); ++n, ++next_) {
      ppPins[n] = pins_[next_];
      ppPins[n]->AddRef();
    }
    if (pcFetched) *pcFetched = n;
    return n == cPins ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<IPin*> pins_;
  std::size_t next_ = 0;
};

}  // namespace

FakeSource* FakeSource::Create(const FakeSourceOptions& options) { return new FakeSource(options); }

FakeSource::FakeSource(const FakeSourceOptions& options) : options_(options) {
  type_.majortype = options.majorType;
  type_.subtype = options.subtype;
  type_.bFixedSizeSamples = TRUE;
  type_.formattype = FORMAT_VideoInfo;
  type_.cbFormat = sizeof(VIDEOINFOHEADER);
  // Comes from the task allocator because the destructor gives it to FreeMediaType.
  type_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type_.pbFormat);
  *info = VIDEOINFOHEADER{};
  info->AvgTimePerFrame = options.frameInterval;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = 4;
  info->bmiHeader.biHeight = 2;
  capture_ = std::make_unique<FakeSourcePin>(*this, PIN_CATEGORY_CAPTURE);
  capture_->OfferStreamConfig(options.streamConfig);
  if (options.previewPin) {
    preview_ = std::make_unique<FakeSourcePin>(*this, PIN_CATEGORY_PREVIEW);
    preview_->OfferStreamConfig(options.streamConfig);
  }
}

FakeSource::~FakeSource() {
  // The thread uses the pins and next_, so it must end before the members go; destroying a
  // joinable std::thread would also terminate the process.
  StopStreaming();
  FreeMediaType(type_);
}

IPin* FakeSource::CapturePin() { return capture_.get(); }
IPin* FakeSource::PreviewPin() { return preview_.get(); }

void FakeSource::Push(const dshow::FramePtr& frame) {
  capture_->Deliver(frame);
  if (preview_) preview_->Deliver(frame);
}

void FakeSource::EndStream(HRESULT why) {
  capture_->DeliverEndOfStream(why);
  if (preview_) preview_->DeliverEndOfStream(why);
}

void FakeSource::StreamWhileRunning(std::function<dshow::FramePtr()> next) { next_ = std::move(next); }

// Takes no reference, so the watched filter must still exist at every later state change.
void FakeSource::Watch(IBaseFilter* downstream) { watched_ = downstream; }

void FakeSource::NoteWatchedState() {
  if (watched_) watched_->GetState(0, &watchedState_);
}

HRESULT FakeSource::GetClassID(CLSID* pClassID) {
  *pClassID = CLSID{};
  return S_OK;
}

HRESULT FakeSource::Stop() {
  // Asked before this filter changes anything, so the answer shows whether the downstream filter
  // was changed first.
  NoteWatchedState();
  StopStreaming();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT FakeSource::Pause() {
  NoteWatchedState();
  StopStreaming();  // a live source delivers nothing while paused
  state_ = State_Paused;
  return options_.live ? VFW_S_CANT_CUE : S_OK;
}

HRESULT FakeSource::Run(REFERENCE_TIME) {
  NoteWatchedState();
  state_ = State_Running;
  // A second Run while streaming keeps the present thread. next_ is read without a lock, so it has
  // to be set before Run.
  if (next_ && !streaming_) {
    streaming_ = true;
    thread_ = std::thread([this] {
      while (streaming_) {
        Push(next_());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  return S_OK;
}

HRESULT FakeSource::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = state_;
  return options_.live && state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

// The capture pin comes first. The enumerator's initial reference goes to the caller.
HRESULT FakeSource::EnumPins(IEnumPins** ppEnum) {
  std::vector<IPin*> pins{capture_.get()};
  if (preview_) pins.push_back(preview_.get());
  *ppEnum = new FakePinEnum(pins);
  return S_OK;
}

HRESULT FakeSource::JoinFilterGraph(IFilterGraph*, LPCWSTR) { return S_OK; }

// The flag is cleared before the join, or the loop would never end. When this returns, the thread
// has finished its last Push. Calling it again does nothing, but it must not run on the streaming
// thread, which cannot join itself.
void FakeSource::StopStreaming() {
  streaming_ = false;
  if (thread_.joinable()) thread_.join();
}

}  // namespace graph_test
