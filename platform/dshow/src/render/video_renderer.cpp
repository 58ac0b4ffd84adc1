// The legacy video renderer: shows the video in a window of its own, which put_Owner makes a
// child of the owner's window, placed with put_Left/Top/Width/Height. The picture is stretched
// to fill that window, as the real renderer's window does.
#include <window_surface.h>

#include "render/renderer_base.h"

namespace dshow {
namespace {

class VideoRenderer final : public RendererBase<IVideoWindow, IBasicVideo>, public win32::SurfacePainter {
 public:
  VideoRenderer() : RendererBase(CLSID_VideoRenderer) {}

  // ---- the video window (GUI thread) -----------------------------------------------------------
  HRESULT put_Owner(OAHWND Owner) override {
    const HWND owner = reinterpret_cast<HWND>(Owner);
    if (owner && !IsWindow(owner)) return E_INVALIDARG;
    if (owner == owner_) return S_OK;
    DestroyVideoWindow();
    owner_ = owner;
    return owner ? CreateVideoWindow() : S_OK;
  }

  // The window is always the visible child of its owner, so no style changes it.
  HRESULT put_WindowStyle(LONG) override { return S_OK; }

  HRESULT put_Left(LONG Left) override {
    return Move([&](RECT& r) {
      r.right += Left - r.left;
      r.left = Left;
    });
  }
  HRESULT put_Top(LONG Top) override {
    return Move([&](RECT& r) {
      r.bottom += Top - r.top;
      r.top = Top;
    });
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
  // The copy hands out a frame as the windowless renderers do: never the one handed out last.
  // Every frame of a connection has the same size, so the size is the current frame's.
  HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override {
    if (!pBufferSize) return E_POINTER;
    FramePtr frame;
    if (const HRESULT hr = CurrentFrame(&frame); FAILED(hr)) return hr;
    DWORD needed = 0;
    {
      std::lock_guard lock(converterMutex_);
      const auto geometry = converter_.MeasureDib(*frame);
      if (!geometry) return E_FAIL;
      needed = geometry->TotalBytes();
    }
    if (!pDIBImage) {
      *pBufferSize = static_cast<LONG>(needed);
      return S_OK;
    }
    if (*pBufferSize < 0 || static_cast<DWORD>(*pBufferSize) < needed) return E_OUTOFMEMORY;
    return WithNewFrame([&](const MediaFrame& taken) {
      std::lock_guard lock(converterMutex_);
      const auto geometry = converter_.MeasureDib(taken);
      if (!geometry || geometry->TotalBytes() != needed) return E_FAIL;
      if (!converter_.WriteDib(taken, *geometry, reinterpret_cast<BYTE*>(pDIBImage))) return E_FAIL;
      *pBufferSize = static_cast<LONG>(needed);
      return S_OK;
    });
  }

  void PaintSurface(HDC dc) override {
    QPainter* painter = win32::PainterOf(dc);
    if (!painter) return;
    const RECT place = Place();
    Draw(*painter, RECT{0, 0, place.right - place.left, place.bottom - place.top}, VideoFit::Stretch, RGB(0, 0, 0));
  }

 protected:
  ~VideoRenderer() override { DestroyVideoWindow(); }

 private:
  HRESULT CreateVideoWindow() {
    const RECT place = Place();
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"ActiveMovie Window", WS_CHILD | WS_VISIBLE, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, owner_, nullptr, nullptr, nullptr);
    if (!window) return E_FAIL;
    win32::AttachSurfacePainter(window, this);
    std::lock_guard lock(mutex_);
    window_ = window;
    return S_OK;
  }

  // The owner may already be gone, and its children with it.
  void DestroyVideoWindow() {
    HWND window;
    {
      std::lock_guard lock(mutex_);
      window = window_;
      window_ = nullptr;
    }
    if (window && IsWindow(window)) {
      win32::DetachSurfacePainter(window, this);
      DestroyWindow(window);
    }
  }

  RECT Place() const {
    std::lock_guard lock(mutex_);
    return place_;
  }

  template <class Change>
  HRESULT Move(Change change) {
    HWND window;
    RECT place;
    {
      std::lock_guard lock(mutex_);
      change(place_);
      place = place_;
      window = window_;
    }
    if (window) MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
    return S_OK;
  }

  // Streaming thread.
  void RequestRepaint() override {
    HWND window;
    RECT place;
    {
      std::lock_guard lock(mutex_);
      window = window_;
      place = place_;
    }
    if (window && HasArea(place)) {
      win32::InvalidateFromAnyThread(window, RECT{0, 0, place.right - place.left, place.bottom - place.top});
    }
  }

  HWND owner_ = nullptr;   // GUI thread only
  HWND window_ = nullptr;  // the video window, a child of owner_
  RECT place_{};
};

const com::ClassRegistration kVideoRendererClass(CLSID_VideoRenderer, com::CreateAndQuery<VideoRenderer>);

}  // namespace
}  // namespace dshow
