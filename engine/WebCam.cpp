// The webcam's preview graph: camera filter, capture graph builder, renderer of the current mode.
#include "WebCam.h"

#include "EngineCommon.h"

WebCam::WebCam() : m_nVideoDevice(0) { m_nRendererMode = 0; }

WebCam::~WebCam() {}

void WebCam::BuildGraph() {
  if (EnsureRunning()) return;  // the graph there runs; leave it as it is
  DestroyGraph();
  CreateGraph();
  ThrowIfFailedCode(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, kInProcess, IID_ICaptureGraphBuilder2,
                                     reinterpret_cast<void**>(&m_pCaptureBuilder)));
  ThrowIfFailedCode(m_pCaptureBuilder->SetFiltergraph(m_pGraph));
  ThrowIfFailedCode(RegisterInRot(m_pGraph, &m_dwRotCookie));

  m_pSourceFilter = GetDeviceFilter(m_nVideoDevice, CLSID_VideoInputDeviceCategory);
  ThrowIfFailed(m_pGraph->AddFilter(m_pSourceFilter, L"Source Video"), L"Can't add the source filter");

  switch (m_nRendererMode) {
    case 0: AddVideoRenderer(); break;
    case 1: AddDefaultVideoRenderer(); break;
    case 2: AddVMR9Renderer(); break;
    default: break;
  }
  if (m_nRendererMode != 0) ConfigureRenderer();
  // A preview that cannot be connected is not reported: the graph is still usable for the rest.
  m_pCaptureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pSourceFilter, nullptr, m_pRenderer);
  if (m_nRendererMode == 0) ConfigureRenderer();
  ApplyFrameInterval();
}

void WebCam::Start() {
  Run();
  UpdateVideoPosition();
  Repaint();
  UpdateVideoPosition();
  Repaint();
}

// Only the frame interval is asked for; the camera keeps its own size and colour format, and a
// camera that refuses the interval keeps its own.
HRESULT WebCam::ApplyFrameInterval() {
  if (!m_pCaptureBuilder || !m_pSourceFilter) return E_INVALIDARG;

  // A camera with a DV-style output offers its configuration on interleaved media only.
  IAMStreamConfig* pConfig = nullptr;
  HRESULT hr = E_FAIL;
  for (const GUID* pMediaType : {&MEDIATYPE_Video, &MEDIATYPE_Interleaved}) {
    hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, pMediaType, m_pSourceFilter, IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(&pConfig));
    if (hr == S_OK) break;
    SafeRelease(pConfig);
  }
  if (hr != S_OK) return hr;

  AM_MEDIA_TYPE* pmt = nullptr;
  hr = pConfig->GetFormat(&pmt);
  if (hr == S_OK && pmt) {
    if (pmt->formattype == FORMAT_VideoInfo && pmt->pbFormat && pmt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame = m_rtAvgTimePerFrame;
      hr = pConfig->SetFormat(pmt);
    } else {
      hr = S_OK;
    }
  }
  if (pmt) DeleteMediaType(pmt);
  pConfig->Release();
  return hr;
}
