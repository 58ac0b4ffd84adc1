// Picture adjustments through the camera filter's IAMVideoProcAmp, queried anew for every call.
#include "WebCam.h"

#include "EngineCommon.h"

namespace {

// Without a camera filter (no camera started, or the last start failed before the filter was
// added) there is nothing to adjust; the window hears of it as any other failed call.
IAMVideoProcAmp* QueryProcAmp(IBaseFilter* pSourceFilter) {
  if (!pSourceFilter) throw VFW_E_NOT_CONNECTED;
  IAMVideoProcAmp* pProcAmp = nullptr;
  ThrowIfFailedCode(pSourceFilter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&pProcAmp)));
  return pProcAmp;
}

}  // namespace

void WebCam::GetProcAmpRange(ProcAmpRange& range) {
  IAMVideoProcAmp* pProcAmp = QueryProcAmp(m_pSourceFilter);
  const HRESULT hr = pProcAmp->GetRange(range.property, &range.minimum, &range.maximum, &range.step,
                                        &range.defaultValue, &range.capsFlags);
  pProcAmp->Release();
  ThrowIfFailedCode(hr);
}

void WebCam::SetProcAmp(const ProcAmpValue& value) {
  IAMVideoProcAmp* pProcAmp = QueryProcAmp(m_pSourceFilter);
  const HRESULT hr = pProcAmp->Set(value.property, value.value, value.flags);
  pProcAmp->Release();
  ThrowIfFailedCode(hr);
}
