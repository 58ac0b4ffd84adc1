// The legacy video renderer: shows the video in a window of its own, which its owner's
// put_Owner makes a child of the owner's window, placed with put_Left/Top/Width/Height. The
// window core offers no child windows to the media layer, so this window is a surface drawn
// over the owner's client area at the window's rectangle; the picture is stretched to fill it,
// as the real renderer's window does.
#include <window_surface.h>

#include "render/renderer_base.h"

namespace dshow {
namespace {

class VideoRenderer final : public RendererBase<IVideoWindow, IBasicVideo>, public win32::SurfacePainter {
 public:
  VideoRenderer() : RendererBase(CLSID_VideoRenderer) {}

  // ---- the video window ------------------------------------------------------------------------
  HRESULT put_Owner(OAHWND Owner) override {
    const HWND owner = reinterpret_cast<HWND>(Owner);
    if (owner && !IsWindow(owner)) return E_INVALIDARG;
    HWND old;
    RECT place;
    {
      std::lock_guard lock(mutex_);
      old = owner_;
      owner_ = owner;
      place = place_;
    }
    if (old == owner) return S_OK;
    if (old && IsWindow(old)) {
      win32::DetachSurfacePainter(old, this);
      if (HasArea(place)) win32::InvalidateFromAnyThread(old, place);
    }
    if (owner) {
      win32::AttachSurfacePainter(owner, this);
      if (HasArea(place)) win32::InvalidateFromAnyThread(owner, place);
    }
    return S_OK;
  }

  HRESULT put_WindowStyle(LONG WindowStyle) override {
    std::lock_guard lock(mutex_);
    style_ = WindowStyle;
    return S_OK;
  }

  HRESULT put_Left(LONG Left) override {
    return Move([&](RECT& r) { r.right += Left - r.left; r.left = Left; });
  }
  HRESULT put_Top(LONG Top) override {
    return Move([&](RECT& r) { r.bottom += Top - r.top; r.top = Top; });
  }
  HRESULT put_Width(LONG Width) override {
    if (Width < 0) return E_INVALIDARG;
    return Move([&](RECT& r) { r.right = r.left + Width; });
  }
  HRESULT put_Height(LONG Height) override {
    if (Height < 0) return E_INVALIDARG;
    return Move([&](RECT& r) { r.bottom = r.top + Height; });
  }

  // ---- the current image, in two calls: the size, then the copy --------------------------------
  HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override {
    if (!pBufferSize) return E_POINTER;
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    std::lock_guard lock(converterMutex_);
    const auto geometry = converter_.MeasureDib(*frame);
    if (!geometry) return E_FAIL;
    const DWORD needed = geometry->TotalBytes();
    if (!pDIBImage) {
      *pBufferSize = static_cast<LONG>(needed);
      return S_OK;
    }
    if (*pBufferSize < 0 || static_cast<DWORD>(*pBufferSize) < needed) return E_OUTOFMEMORY;
    if (!converter_.WriteDib(*frame, *geometry, reinterpret_cast<BYTE*>(pDIBImage))) return E_FAIL;
    *pBufferSize = static_cast<LONG>(needed);
    return S_OK;
  }

  void PaintSurface(HDC dc) override {
    if (QPainter* painter = win32::PainterOf(dc)) Draw(*painter, Place(), VideoFit::Stretch, RGB(0, 0, 0));
  }

 protected:
  ~VideoRenderer() override {
    if (owner_ && IsWindow(owner_)) win32::DetachSurfacePainter(owner_, this);
  }

 private:
  RECT Place() const {
    std::lock_guard lock(mutex_);
    return place_;
  }

  // Repaints where the window was and where it is now.
  template <class Change>
  HRESULT Move(Change change) {
    HWND owner;
    RECT before, after;
    {
      std::lock_guard lock(mutex_);
      before = place_;
      change(place_);
      after = place_;
      owner = owner_;
    }
    if (owner) {
      if (HasArea(before)) win32::InvalidateFromAnyThread(owner, before);
      if (HasArea(after)) win32::InvalidateFromAnyThread(owner, after);
    }
    return S_OK;
  }

  void OnNewFrame() override {
    HWND owner;
    RECT place;
    {
      std::lock_guard lock(mutex_);
      owner = owner_;
      place = place_;
    }
    if (owner && HasArea(place)) win32::InvalidateFromAnyThread(owner, place);
  }

  HWND owner_ = nullptr;
  LONG style_ = 0;
  RECT place_{};
};

const com::ClassRegistration kVideoRendererClass(CLSID_VideoRenderer, com::CreateAndQuery<VideoRenderer>);

}  // namespace
}  // namespace dshow
