#include "source/camera_source.h"

#include <linux/videodev2.h>

#include <cstring>
#include <mutex>

#include "graph/base_filter.h"
#include "graph/output_pin.h"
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
  if (interval > 0)
    video.dwBitRate =
        DWORD(std::min<std::int64_t>(0xFFFFFFFFll, std::int64_t(camera.FrameBytes()) * 8 * 10000000 / interval));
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

class CameraSource;

// The capture output: the layer's output pin, which also configures the camera's stream.
class CapturePin final : public OutputPin<IAMStreamConfig> {
 public:
  explicit CapturePin(CameraSource& filter);

  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;

 private:
  CameraSource& filter_;
};

class CameraSource final : public BaseFilter<IAMVideoProcAmp>, public OutputPinOwner {
 public:
  explicit CameraSource(std::shared_ptr<Camera> camera)
      : BaseFilter(CLSID_LentoraCameraSource), camera_(std::move(camera)) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // A camera without picture controls has no IAMVideoProcAmp at all, as on the real platform.
    if (iid == IID_IAMVideoProcAmp && !camera_->HasPictureControls()) {
      if (ppv) *ppv = nullptr;
      return ppv ? E_NOINTERFACE : E_POINTER;
    }
    return BaseFilter::QueryInterface(iid, ppv);
  }

  HRESULT Pause() override { return Answered(BaseFilter::Pause()); }
  HRESULT Run(REFERENCE_TIME start) override { return Answered(BaseFilter::Run(start)); }

  HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                   LONG* pCapsFlags) override;
  HRESULT Set(LONG Property, LONG lValue, LONG Flags) override;
  HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override;

  bool IsStopped() override { return BaseFilter::IsStopped(); }
  HRESULT OfferedMediaType(MediaType* type) override {
    REFERENCE_TIME interval = 0;
    if (HRESULT hr = camera_->GetFrameInterval(&interval); FAILED(hr)) return hr;
    *type = MediaType(*DescribeCamera(*camera_, interval).Bound());
    return S_OK;
  }
  std::chrono::milliseconds StallTimeout() override { return camera_->StallTimeout(); }

  Camera& camera() { return *camera_; }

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

  std::vector<IPin*> Pins() override { return {&pin_}; }

  HRESULT InitStream() override { return camera_->PrepareStream(); }
  HRESULT StartStream() override {
    return camera_->StartStream([this](const FramePtr& frame) { pin_.Deliver(frame); },
                                [this](const CameraFailure& why) { pin_.DeliverEndOfStream(why.code); });
  }
  HRESULT StopStream() override { return camera_->StopStream(), S_OK; }
  HRESULT CleanupStream() override { return camera_->ReleaseStream(), S_OK; }

  // A live source never waits for a state. It has nothing to show while paused, and says so
  // rather than hold the graph; while running, a stream that ended by itself (unplugged,
  // stalled) is how the graph learns of it: a graph asked to run while running asks its
  // filters for their state, not to run again.
  HRESULT WaitForStateLocked(std::unique_lock<std::mutex>&, DWORD) override { return AnswerLocked(); }

 private:
  HRESULT AnswerLocked() const {
    if (StateLocked() == State_Paused) return VFW_S_CANT_CUE;
    return StateLocked() == State_Running ? camera_->StreamFailure() : S_OK;
  }

  // Pausing says the source cannot cue; running again says whether the stream still runs.
  HRESULT Answered(HRESULT changed) {
    if (FAILED(changed)) return changed;
    std::lock_guard lock(mutex_);
    return AnswerLocked();
  }

  const std::shared_ptr<Camera> camera_;
  CapturePin pin_{*this};
};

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

// ---- the capture pin -----------------------------------------------------------------------------------
CapturePin::CapturePin(CameraSource& filter)
    : OutputPin(filter.Identity(), filter, PIN_CATEGORY_CAPTURE), filter_(filter) {}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (!ppmt) return E_POINTER;
  *ppmt = nullptr;
  MediaType offered;
  if (HRESULT hr = filter_.OfferedMediaType(&offered); FAILED(hr)) return hr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return E_OUTOFMEMORY;
  if (HRESULT hr = offered.CopyTo(type); FAILED(hr)) {
    CoTaskMemFree(type);
    return hr;
  }
  *ppmt = type;
  return S_OK;
}

// Only the frame interval can change: the camera keeps the format it was opened with.
HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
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
