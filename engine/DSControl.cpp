// The graph controller: creating, running, stopping and tearing down the filter graph, and its
// entry in the running-object table.
#include "DSControl.h"

#include <cwchar>

#include "EngineCommon.h"

DSControl::DSControl()
    : m_pGraph(nullptr),
      m_pCaptureBuilder(nullptr),
      m_pMediaControl(nullptr),
      m_pMediaEvent(nullptr),
      m_pWindowless9(nullptr),
      m_pWindowless7(nullptr),
      m_pVideoWindow(nullptr),
      m_hVideoWnd(nullptr),
      m_pSourceFilter(nullptr),
      m_pRenderer(nullptr),
      m_dwRotCookie(0),
      m_nRendererMode(1),
      m_rtAvgTimePerFrame(400000),
      m_rcVideo{0, 0, 720, 576} {}

DSControl::~DSControl() {
  try {
    DestroyGraph();
  } catch (...) {
    // Nothing can report from here, and nobody would tear the graph down later: a graph that
    // refuses to stop is let go of all the same.
    ReleaseGraph();
  }
}

void DSControl::BuildGraph() {}

void DSControl::CreateGraph() {
  ThrowIfFailedCode(
      CoCreateInstance(CLSID_FilterGraph, nullptr, kInProcess, IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph)));
  ThrowIfFailedCode(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl)));
  ThrowIfFailedCode(m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent)));
  if (m_nRendererMode == 0)
    ThrowIfFailedCode(m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow)));
}

void DSControl::DestroyGraph() {
  RevokeFromRot();
  Stop();  // a failure ends the teardown here; the next one tries again
  ReleaseGraph();
}

// The revoke is attempted whether or not an entry is outstanding; the cookie keeps its value.
void DSControl::RevokeFromRot() {
  IRunningObjectTable* pROT = nullptr;
  if (SUCCEEDED(GetRunningObjectTable(0, &pROT))) {
    pROT->Revoke(m_dwRotCookie);
    pROT->Release();
  }
}

void DSControl::ReleaseGraph() {
  if (m_pMediaEvent) m_pMediaEvent->SetNotifyWindow(0, 0, 0);
  if (m_pGraph) {
    RemoveFilters();
    SafeRelease(m_pGraph);
  }
  SafeRelease(m_pCaptureBuilder);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pMediaEvent);
  SafeRelease(m_pVideoWindow);
  SafeRelease(m_pWindowless7);
  SafeRelease(m_pWindowless9);
}

void DSControl::RemoveFilters() {
  if (!m_pGraph) return;
  for (IBaseFilter** ppFilter : {&m_pSourceFilter, &m_pRenderer}) {
    if (*ppFilter) {
      m_pGraph->RemoveFilter(*ppFilter);
      SafeRelease(*ppFilter);
    }
  }
}

void DSControl::Start() {
  Run();
  UpdateVideoPosition();
  Repaint();
}

void DSControl::Run() {
  if (!m_pMediaControl) return;
  ThrowIfFailedCode(m_pMediaControl->Run());
  WaitForState(State_Running);
}

void DSControl::Stop() {
  if (!m_pMediaControl) return;
  ThrowIfFailedCode(m_pMediaControl->Stop());
}

void DSControl::Pause() {
  if (!m_pMediaControl) return;
  ThrowIfFailedCode(m_pMediaControl->Pause());
}

// Not a pure query: a stopped or paused graph is started. S_FALSE (still changing state) is
// not a confirmed run.
bool DSControl::EnsureRunning() {
  if (!m_pMediaControl) return false;
  const HRESULT hr = m_pMediaControl->Run();
  ThrowIfFailedCode(hr);
  return hr == S_OK;
}

// A graph still on its way to running counts as running; only a failure or another state does not.
bool DSControl::IsRunning() {
  if (!m_pMediaControl) return false;
  OAFilterState state = State_Stopped;
  return SUCCEEDED(m_pMediaControl->GetState(0, &state)) && state == State_Running;
}

// A failing poll only ends the wait, and so does running out of polls.
void DSControl::WaitForState(OAFilterState wanted) {
  if (!m_pMediaControl) return;
  OAFilterState state = State_Stopped;
  for (int poll = 0; poll < kMaxStatePolls; ++poll) {
    if (FAILED(m_pMediaControl->GetState(kStatePollTimeout, &state))) return;
    if (state == wanted) return;
  }
}

std::wstring FormatRotItemName(const void* pGraph, DWORD processId) {
  WCHAR wsz[128] = {};
  std::swprintf(wsz, 128, L"FilterGraph %08x pid %08x",
                static_cast<unsigned int>(reinterpret_cast<DWORD_PTR>(pGraph) & 0xFFFFFFFFu),
                static_cast<unsigned int>(processId));
  return wsz;
}

HRESULT RegisterInRot(IUnknown* pUnkGraph, DWORD* pdwRegister) {
  IRunningObjectTable* pROT = nullptr;
  if (FAILED(GetRunningObjectTable(0, &pROT))) return E_FAIL;

  const std::wstring itemName = FormatRotItemName(pUnkGraph, GetCurrentProcessId());
  IMoniker* pMoniker = nullptr;
  HRESULT hr = CreateItemMoniker(L"!", itemName.c_str(), &pMoniker);
  if (SUCCEEDED(hr)) {
    hr = pROT->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pUnkGraph, pMoniker, pdwRegister);
    pMoniker->Release();
  }
  pROT->Release();
  return hr;
}
