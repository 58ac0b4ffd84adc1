// The two video mixing renderers (the default renderer through the VMR-7 interfaces, and VMR-9).
// Windowless, they draw into their clipping window: the newest frame is kept by the input pin,
// a repaint of the video rectangle is asked for from the streaming thread, and the picture is
// drawn on the GUI thread, letterboxed into the destination rectangle with the border colour
// around it (the aspect ratio is kept).
#include <window_surface.h>

#include "render/renderer_base.h"

namespace dshow {
namespace {

template <class FilterConfig, class WindowlessControl>
class WindowlessRenderer : public RendererBase<FilterConfig, WindowlessControl>, public win32::SurfacePainter {
  using Base = RendererBase<FilterConfig, WindowlessControl>;

 public:
  explicit WindowlessRenderer(const CLSID& clsid) : Base(clsid) {}

  // The windowless control exists only in windowless mode, as with the real renderers.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && com::InterfaceTraits<WindowlessControl>::Answers(iid) && !IsWindowless()) {
      if (ppv) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return Base::QueryInterface(iid, ppv);
  }

  // ---- filter configuration --------------------------------------------------------------------
  HRESULT SetNumberOfStreams(DWORD dwMaxStreams) override {
    if (dwMaxStreams == 0 || dwMaxStreams > 16) return E_INVALIDARG;
    return dwMaxStreams == 1 ? S_OK : E_NOTIMPL;  // one camera, one stream: no mixing
  }

  HRESULT SetRenderingMode(DWORD Mode) override {
    if (Mode != VMRMode_Windowed && Mode != VMRMode_Windowless) {
      return Mode == VMRMode_Renderless ? E_NOTIMPL : E_INVALIDARG;
    }
    if (this->pin_.IsConnected()) return VFW_E_WRONG_STATE;
    std::lock_guard lock(this->mutex_);
    mode_ = Mode;
    return S_OK;
  }

  // ---- windowless control ----------------------------------------------------------------------
  HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) override {
    if (!lpSRCRect && !lpDSTRect) return E_POINTER;
    if (lpSRCRect) return E_NOTIMPL;  // always the whole picture
    if (lpDSTRect->right < lpDSTRect->left || lpDSTRect->bottom < lpDSTRect->top) return E_INVALIDARG;
    RECT old;
    HWND window;
    {
      std::lock_guard lock(this->mutex_);
      old = target_;
      target_ = *lpDSTRect;
      window = window_;
    }
    if (window) {
      if (HasArea(old)) win32::InvalidateFromAnyThread(window, old);
      if (HasArea(*lpDSTRect)) win32::InvalidateFromAnyThread(window, *lpDSTRect);
    }
    return S_OK;
  }

  HRESULT SetVideoClippingWindow(HWND hwnd) override {
    if (!hwnd || !IsWindow(hwnd)) return E_INVALIDARG;
    HWND old;
    {
      std::lock_guard lock(this->mutex_);
      old = window_;
      window_ = hwnd;
    }
    if (old == hwnd) return S_OK;
    if (old && IsWindow(old)) win32::DetachSurfacePainter(old, this);
    win32::AttachSurfacePainter(hwnd, this);
    return S_OK;
  }

  HRESULT RepaintVideo(HWND, HDC hdc) override {
    if (!hdc) return E_POINTER;
    QPainter* painter = win32::PainterOf(hdc);
    if (!painter) return E_INVALIDARG;
    Paint(*painter);
    return S_OK;
  }

  HRESULT GetCurrentImage(BYTE** lpDib) override {
    if (!lpDib) return E_POINTER;
    *lpDib = nullptr;
    return this->NewCurrentImage(lpDib);
  }

  HRESULT SetBorderColor(COLORREF Clr) override {
    std::lock_guard lock(this->mutex_);
    border_ = Clr;
    return S_OK;
  }

  // ---- drawing in the clipping window's paint event --------------------------------------------
  void PaintSurface(HDC dc) override {
    if (QPainter* painter = win32::PainterOf(dc)) Paint(*painter);
  }

 protected:
  // Released on the GUI thread, by the graph or the engine; the window may already be gone.
  ~WindowlessRenderer() override {
    if (window_ && IsWindow(window_)) win32::DetachSurfacePainter(window_, this);
  }

 private:
  bool IsWindowless() const {
    std::lock_guard lock(this->mutex_);
    return mode_ == VMRMode_Windowless;
  }

  void RequestRepaint() override {
    HWND window;
    RECT target;
    {
      std::lock_guard lock(this->mutex_);
      window = window_;
      target = target_;
    }
    if (window && HasArea(target)) win32::InvalidateFromAnyThread(window, target);
  }

  void Paint(QPainter& painter) {
    RECT target;
    COLORREF border;
    {
      std::lock_guard lock(this->mutex_);
      target = target_;
      border = border_;
    }
    this->Draw(painter, target, VideoFit::Letterbox, border);
  }

  DWORD mode_ = VMRMode_Windowed;
  HWND window_ = nullptr;
  RECT target_{};
  COLORREF border_ = 0;
};

class DefaultVideoRenderer final : public WindowlessRenderer<IVMRFilterConfig, IVMRWindowlessControl> {
 public:
  DefaultVideoRenderer() : WindowlessRenderer(CLSID_VideoRendererDefault) {}
};

class VideoMixingRenderer9 final : public WindowlessRenderer<IVMRFilterConfig9, IVMRWindowlessControl9> {
 public:
  VideoMixingRenderer9() : WindowlessRenderer(CLSID_VideoMixingRenderer9) {}
};

const com::ClassRegistration kDefaultRendererClass(CLSID_VideoRendererDefault,
                                                   com::CreateAndQuery<DefaultVideoRenderer>);
const com::ClassRegistration kVmr9Class(CLSID_VideoMixingRenderer9, com::CreateAndQuery<VideoMixingRenderer9>);

}  // namespace
}  // namespace dshow
