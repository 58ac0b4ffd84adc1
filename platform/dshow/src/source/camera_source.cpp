#include "source/camera_source.h"

#include <linux/videodev2.h>

#include <cstring>
#include <mutex>

#include "graph/pins.h"
#include "source/camera.h"
#include "source/pixel_formats.h"

namespace dshow {
namespace {

// IAMVideoProcAmp's properties and the V4L2 controls behind them.
struct ProcAmpControl {
  LONG property;
  std::uint32_t control;
};
constexpr ProcAmpControl kProcAmpControls[] = {
    {VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS},
    {VideoProcAmp_Contrast, V4L2_CID_CONTRAST},
};

std::optional<std::uint32_t> ControlFor(LONG property) {
  for (const auto& entry : kProcAmpControls)
    if (entry.property == property) return entry.control;
  return std::nullopt;
}

// The format the capture pin offers, as a media type whose format block is a VIDEOINFOHEADER.
struct OfferedType {
  AM_MEDIA_TYPE type{};
  VIDEOINFOHEADER format{};
  // The record with its format block pointer aimed at this copy's block.
  AM_MEDIA_TYPE* Bound() {
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
    return &type;
  }
};

OfferedType DescribeCamera(const Camera& camera, REFERENCE_TIME interval) {
  const FrameLayout layout = camera.Layout();
  const PixelFormatInfo& info = DescribePixelFormat(layout.format);
  OfferedType offered;
  VIDEOINFOHEADER& video = offered.format;
  video.rcSource = {0, 0, layout.width, layout.height};
  video.rcTarget = video.rcSource;
  video.AvgTimePerFrame = interval;
  video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  video.bmiHeader.biWidth = layout.width;
  video.bmiHeader.biHeight = layout.height;
  video.bmiHeader.biPlanes = 1;
  video.bmiHeader.biBitCount = info.bitsPerPixel;
  video.bmiHeader.biCompression = info.compression;
  video.bmiHeader.biSizeImage = DWORD(camera.FrameBytes());
  if (interval > 0) video.dwBitRate = DWORD(std::min<std::int64_t>(0xFFFFFFFFll, std::int64_t(camera.FrameBytes()) * 8 * 10000000 / interval));
  AM_MEDIA_TYPE& type = offered.type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = *info.subtype;
  type.bFixedSizeSamples = info.compressed ? FALSE : TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = info.compressed ? 0 : ULONG(camera.FrameBytes());
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof(VIDEOINFOHEADER);
  return offered;
}

// Fills a caller's record with a copy whose format block comes from the task allocator.
HRESULT CopyOut(const OfferedType& offered, AM_MEDIA_TYPE* out) {
  void* format = CoTaskMemAlloc(sizeof(VIDEOINFOHEADER));
  if (!format) return E_OUTOFMEMORY;
  std::memcpy(format, &offered.format, sizeof(VIDEOINFOHEADER));
  *out = offered.type;
  out->pbFormat = static_cast<BYTE*>(format);
  return S_OK;
}

bool Matches(const GUID& wanted, const GUID& offered) { return wanted == GUID{} || wanted == offered; }

class CameraSource;

// The capture output. It lives inside its filter and shares the filter's reference count, so a
// pin someone holds keeps the filter (and the camera) alive, as on the real platform.
class CapturePin final : public OwnedObject<IPin, IPinCategory, IAMStreamConfig> {
 public:
  explicit CapturePin(CameraSource& filter);

  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }  // an output
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
  }
  GUID PinCategory() override { return PIN_CATEGORY_CAPTURE; }

  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;

  // Where the streaming thread hands frames: the receiver connected when the stream starts.
  Camera::FrameSink Sink();

 private:
  CameraSource& filter_;
  com::Ref<IPin> peer_;  // guarded by the filter's lock
  com::Ref<IFrameReceiver> receiver_;
  OfferedType connectedType_;
};

class CameraSource final : public com::Object<IBaseFilter, IAMVideoProcAmp> {
 public:
  explicit CameraSource(std::shared_ptr<Camera> camera) : camera_(std::move(camera)), pin_(*this) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // A camera without picture controls has no IAMVideoProcAmp at all, as on the real platform.
    if (iid == IID_IAMVideoProcAmp && !camera_->HasPictureControls()) {
      if (ppv) *ppv = nullptr;
      return ppv ? E_NOINTERFACE : E_POINTER;
    }
    return Object::QueryInterface(iid, ppv);
  }

  HRESULT GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_LentoraCameraSource;
    return S_OK;
  }

  HRESULT Stop() override { return ChangeState(State_Stopped); }
  HRESULT Pause() override { return ChangeState(State_Paused); }
  HRESULT Run(REFERENCE_TIME) override { return ChangeState(State_Running); }
  HRESULT GetState(DWORD, FILTER_STATE* State) override;
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  // Nothing here asks for its graph or its name in it, so joining needs no record.
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

  HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                   LONG* pCapsFlags) override;
  HRESULT Set(LONG Property, LONG lValue, LONG Flags) override;
  HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override;

  Camera& camera() { return *camera_; }
  std::mutex& mutex() { return mutex_; }
  IUnknown& Identity() { return *static_cast<IBaseFilter*>(this); }
  bool StoppedLocked() const { return state_ == State_Stopped; }

 protected:
  ~CameraSource() override {
    camera_->StopStream();
    camera_->ReleaseStream();
  }
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    // The builder's FindInterface may ask the filter for what its capture pin offers.
    if (iid == IID_IAMStreamConfig) return pin_.QueryInterface(iid, ppv);
    return E_NOINTERFACE;
  }

 private:
  struct Step {
    FILTER_STATE from, to;
    HRESULT (CameraSource::*take)();
  };
  static const Step kSteps[];

  HRESULT ChangeState(FILTER_STATE target);
  HRESULT ClaimCamera() { return camera_->PrepareStream(); }
  HRESULT StartCapture() { return camera_->StartStream(pin_.Sink()); }
  HRESULT StopCapture() { return camera_->StopStream(), S_OK; }
  HRESULT FreeBuffers() { return camera_->ReleaseStream(), S_OK; }

  const std::shared_ptr<Camera> camera_;
  std::mutex mutex_;
  FILTER_STATE state_ = State_Stopped;
  CapturePin pin_;

  friend class CapturePin;
};

// Stopped -> Paused -> Running and back, one neighbouring state at a time.
const CameraSource::Step CameraSource::kSteps[] = {
    {State_Stopped, State_Paused, &CameraSource::ClaimCamera},
    {State_Paused, State_Running, &CameraSource::StartCapture},
    {State_Running, State_Paused, &CameraSource::StopCapture},
    {State_Paused, State_Stopped, &CameraSource::FreeBuffers},
};

HRESULT CameraSource::ChangeState(FILTER_STATE target) {
  std::lock_guard lock(mutex_);
  // Running already: say whether the stream still runs (a camera unplugged or stalled
  // mid-stream reports it here, the next time the graph is asked to run).
  if (target == State_Running && state_ == State_Running) return camera_->StreamFailure();
  while (state_ != target) {
    const FILTER_STATE next = state_ < target ? FILTER_STATE(state_ + 1) : FILTER_STATE(state_ - 1);
    for (const Step& step : kSteps) {
      if (step.from != state_ || step.to != next) continue;
      if (HRESULT hr = (this->*step.take)(); FAILED(hr)) return hr;
      break;
    }
    state_ = next;
  }
  // A live source has nothing to show while paused, and says so rather than hold the graph.
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CameraSource::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  std::lock_guard lock(mutex_);
  *State = state_;
  if (state_ == State_Paused) return VFW_S_CANT_CUE;
  // A stream that ended by itself (unplugged, stalled) is how the graph learns of it: a graph
  // asked to run while running asks its filters for their state, not to run again.
  return state_ == State_Running ? camera_->StreamFailure() : S_OK;
}

HRESULT CameraSource::GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                               LONG* pCapsFlags) {
  if (!pMin || !pMax || !pSteppingDelta || !pDefault || !pCapsFlags) return E_POINTER;
  const auto control = ControlFor(Property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  ControlRange range;
  if (HRESULT hr = camera_->GetControlRange(*control, &range); FAILED(hr)) return hr;
  *pMin = range.minimum;
  *pMax = range.maximum;
  *pSteppingDelta = range.step;
  *pDefault = range.defaultValue;
  *pCapsFlags = VideoProcAmp_Flags_Manual;
  return S_OK;
}

HRESULT CameraSource::Set(LONG Property, LONG lValue, LONG Flags) {
  const auto control = ControlFor(Property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  if (!(Flags & VideoProcAmp_Flags_Manual)) return E_INVALIDARG;  // these cameras have no automatic mode
  return camera_->SetControl(*control, lValue);
}

HRESULT CameraSource::Get(LONG Property, LONG* lValue, LONG* Flags) {
  if (!lValue || !Flags) return E_POINTER;
  const auto control = ControlFor(Property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  if (HRESULT hr = camera_->GetControl(*control, lValue); FAILED(hr)) return hr;
  *Flags = VideoProcAmp_Flags_Manual;
  return S_OK;
}

HRESULT CameraSource::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  return MakePinEnumerator({&pin_}, ppEnum);
}

// ---- the capture pin -----------------------------------------------------------------------------------
CapturePin::CapturePin(CameraSource& filter) : OwnedObject(filter.Identity()), filter_(filter) {}

HRESULT CapturePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  {
    std::lock_guard lock(filter_.mutex());
    if (!filter_.StoppedLocked()) return VFW_E_NOT_STOPPED;
    if (peer_) return VFW_E_ALREADY_CONNECTED;
  }
  REFERENCE_TIME interval = 0;
  if (HRESULT hr = filter_.camera().GetFrameInterval(&interval); FAILED(hr)) return hr;
  OfferedType offered = DescribeCamera(filter_.camera(), interval);
  if (pmt && (!Matches(pmt->majortype, offered.type.majortype) || !Matches(pmt->subtype, offered.type.subtype) ||
              !Matches(pmt->formattype, offered.type.formattype)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Frames go straight into the receiving pin; a pin that cannot take them cannot connect.
  com::Ref<IFrameReceiver> receiver;
  if (FAILED(pReceivePin->QueryInterface(IID_IFrameReceiver, reinterpret_cast<void**>(receiver.put()))))
    return VFW_E_CANNOT_CONNECT;
  if (HRESULT hr = pReceivePin->ReceiveConnection(this, offered.Bound()); FAILED(hr)) return hr;
  std::lock_guard lock(filter_.mutex());
  peer_ = com::Ref<IPin>::Share(pReceivePin);
  receiver_ = std::move(receiver);
  connectedType_ = offered;
  return S_OK;
}

HRESULT CapturePin::Disconnect() {
  std::lock_guard lock(filter_.mutex());
  if (!filter_.StoppedLocked()) return VFW_E_NOT_STOPPED;
  if (!peer_) return S_FALSE;
  peer_.reset();
  receiver_.reset();
  return S_OK;
}

HRESULT CapturePin::ConnectedTo(IPin** pPin) {
  std::lock_guard lock(filter_.mutex());
  return AnswerConnectedTo(peer_, pPin);
}

HRESULT CapturePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  std::lock_guard lock(filter_.mutex());
  if (!peer_) {
    *pmt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyOut(connectedType_, pmt);
}

Camera::FrameSink CapturePin::Sink() {
  // Called under the filter's lock by the state walk; the connection cannot change while running.
  return [receiver = receiver_](const FramePtr& frame) {
    if (receiver) receiver->ReceiveFrame(frame);
  };
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (!ppmt) return E_POINTER;
  *ppmt = nullptr;
  REFERENCE_TIME interval = 0;
  if (HRESULT hr = filter_.camera().GetFrameInterval(&interval); FAILED(hr)) return hr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return E_OUTOFMEMORY;
  if (HRESULT hr = CopyOut(DescribeCamera(filter_.camera(), interval), type); FAILED(hr)) {
    CoTaskMemFree(type);
    return hr;
  }
  *ppmt = type;
  return S_OK;
}

// Only the frame interval can change: the camera keeps the format it was opened with.
HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  {
    std::lock_guard lock(filter_.mutex());
    if (!filter_.StoppedLocked()) return VFW_E_NOT_STOPPED;
  }
  const OfferedType current = DescribeCamera(filter_.camera(), 0);
  if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != current.type.subtype ||
      pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER) || !pmt->pbFormat)
    return VFW_E_INVALID_MEDIA_TYPE;
  VIDEOINFOHEADER asked;
  std::memcpy(&asked, pmt->pbFormat, sizeof asked);
  if (asked.bmiHeader.biWidth != current.format.bmiHeader.biWidth ||
      std::abs(asked.bmiHeader.biHeight) != current.format.bmiHeader.biHeight)
    return VFW_E_INVALID_MEDIA_TYPE;
  return filter_.camera().SetFrameInterval(asked.AvgTimePerFrame);
}

}  // namespace

HRESULT CreateCameraSource(std::shared_ptr<Camera> camera, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!camera) return E_POINTER;
  CameraSource* source = com::MakeObject<CameraSource>(std::move(camera));
  const HRESULT hr = source->QueryInterface(riid, ppv);
  source->Release();
  return hr;
}

}  // namespace dshow
