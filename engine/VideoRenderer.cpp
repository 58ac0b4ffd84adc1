// The video renderer of the current mode: adding it to the graph, tying it to the window,
// placing the video in m_rcVideo and repainting it.
#include "DSControl.h"

#include "EngineCommon.h"

namespace {

const wchar_t kRendererFailure[] = L"Ошибка при добавлении видео рендерера";

// The configuration interface is let go of on every way out, the failing ones included.
template <class FilterConfig, class Steps>
void ConfigureThrough(FilterConfig* pConfig, Steps steps) {
  try {
    steps();
  } catch (...) {
    pConfig->Release();
    throw;
  }
  pConfig->Release();
}

// The two windowless controls are tied to the window and repainted the same way.
template <class WindowlessControl>
void ClipToWindow(WindowlessControl* pWindowless, HWND hwnd) {
  ThrowIfFailedCode(pWindowless->SetVideoClippingWindow(hwnd));
  ThrowIfFailedCode(pWindowless->SetBorderColor(RGB(0, 0, 0)));
}

// The result is handed back instead of thrown, so the device context is released whether or not
// the repaint worked.
template <class WindowlessControl>
HRESULT RepaintInWindow(WindowlessControl* pWindowless, HWND hwnd) {
  HDC hdc = GetDC(hwnd);
  const HRESULT hr = pWindowless->RepaintVideo(hwnd, hdc);
  ReleaseDC(hwnd, hdc);
  return hr;
}

}  // namespace

void DSControl::AddVideoRenderer() { AddRenderer(CLSID_VideoRenderer, L"Video Renderer"); }

// On current Windows this class is the VMR-7, which is why mode 1 goes on to ConfigureVMR7.
void DSControl::AddDefaultVideoRenderer() { AddRenderer(CLSID_VideoRendererDefault, L"Video Renderer Default"); }

void DSControl::AddVMR9Renderer() { AddRenderer(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer"); }

// A renderer that was created but not added stays in m_pRenderer until the teardown.
void DSControl::AddRenderer(REFCLSID clsidRenderer, LPCWSTR name) {
  // Without a graph this code stands, so the caller gets the same exception as for a renderer that
  // could not be created.
  HRESULT hr = E_FAIL;
  if (m_pGraph) {
    hr = CoCreateInstance(clsidRenderer, nullptr, kInProcess, IID_IBaseFilter, reinterpret_cast<void**>(&m_pRenderer));
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pRenderer, name);
  }
  ThrowIfFailed(hr, kRendererFailure);
}

// BuildGraph calls this before RenderStream for modes 1 and 2, because a VMR takes its rendering
// mode only while its pins are unconnected, and after it for mode 0, because IVideoWindow works
// only on a connected renderer.
void DSControl::ConfigureRenderer() {
  switch (m_nRendererMode) {
    case 0: ConfigureVideoWindow(); break;
    case 1: ConfigureVMR7(); break;
    case 2: ConfigureVMR9(); break;
    default: break;
  }
}

void DSControl::ConfigureVideoWindow() {
  ThrowIfFailedCode(m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hVideoWnd)));
  ThrowIfFailedCode(m_pVideoWindow->put_WindowStyle(WS_CHILD));
  // IVideoWindow takes a position and a size, so the edges are subtracted: left 10 and right 330
  // give a width of 320. These four results are not checked, so a refused placement does not fail
  // the build as a refused owner or style does.
  m_pVideoWindow->put_Left(m_rcVideo.left);
  m_pVideoWindow->put_Width(m_rcVideo.right - m_rcVideo.left);
  m_pVideoWindow->put_Top(m_rcVideo.top);
  m_pVideoWindow->put_Height(m_rcVideo.bottom - m_rcVideo.top);
}

void DSControl::ConfigureVMR7() {
  IVMRFilterConfig* pConfig = nullptr;
  ThrowIfFailedCode(m_pRenderer->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&pConfig)));
  ConfigureThrough(pConfig, [&] {
    ThrowIfFailedCode(pConfig->SetRenderingMode(m_hVideoWnd ? VMRMode_Windowless : VMRMode_Windowed));
    ThrowIfFailedCode(pConfig->SetNumberOfStreams(1));
    // With no window the VMR opens its own and m_pWindowless7 is not set here; UpdateVMR7Position
    // and Repaint test for that. The control can be queried only once windowless mode is set.
    if (m_hVideoWnd) {
      ThrowIfFailedCode(
          m_pRenderer->QueryInterface(IID_IVMRWindowlessControl, reinterpret_cast<void**>(&m_pWindowless7)));
      ClipToWindow(m_pWindowless7, m_hVideoWnd);
    }
  });
}

// Steps given a text throw a DSException and the others a bare HRESULT, so callers must be ready
// for both types.
void DSControl::ConfigureVMR9() {
  IVMRFilterConfig9* pConfig = nullptr;
  ThrowIfFailed(m_pRenderer->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&pConfig)),
                L"Query IID_IVMRFilterConfig9");
  ConfigureThrough(pConfig, [&] {
    ThrowIfFailed(pConfig->SetRenderingMode(VMR9Mode_Windowless), L"Set Windowless mode");
    ThrowIfFailedCode(pConfig->SetNumberOfStreams(1));
    ThrowIfFailed(m_pRenderer->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&m_pWindowless9)),
                  L"Query IID_IVMRWindowlessControl9");
    ClipToWindow(m_pWindowless9, m_hVideoWnd);
  });
}

void DSControl::UpdateVideoPosition() {
  switch (m_nRendererMode) {
    case 1: UpdateVMR7Position(); break;
    case 2: UpdateVMR9Position(); break;
    default: UpdateVideoWindowPosition(); break;
  }
}

// The legacy renderer's window keeps the place ConfigureVideoWindow gave it.
void DSControl::UpdateVideoWindowPosition() {}

// The null source rectangle means the whole picture, scaled into m_rcVideo, which is in client
// coordinates of the clipping window.
void DSControl::UpdateVMR7Position() {
  if (m_pWindowless7 && m_hVideoWnd) ThrowIfFailedCode(m_pWindowless7->SetVideoPosition(nullptr, &m_rcVideo));
}

void DSControl::UpdateVMR9Position() {
  if (m_pWindowless9 && m_hVideoWnd) ThrowIfFailedCode(m_pWindowless9->SetVideoPosition(nullptr, &m_rcVideo));
}

// Having nothing to repaint, with no window or no windowless control for the mode, counts as
// success. A failed repaint is only returned, and WebCam::Start ignores it.
HRESULT DSControl::Repaint() {
  if (!m_hVideoWnd) return S_OK;
  if (m_nRendererMode == 1 && m_pWindowless7) return RepaintInWindow(m_pWindowless7, m_hVideoWnd);
  if (m_nRendererMode == 2 && m_pWindowless9) return RepaintInWindow(m_pWindowless9, m_hVideoWnd);
  return S_OK;
}
