// Inside the media layer: interface traits for the COM objects of this layer, the private
// interfaces between its filters, and the codes its cameras report.
#pragma once

#include <dshow.h>
#include <com_object.h>

#include <chrono>

#include "media_frame.h"

LENTORA_INTERFACE(IPersist, IUnknown, IID_IPersist);
LENTORA_INTERFACE(IMediaFilter, IPersist, IID_IMediaFilter);
LENTORA_INTERFACE(IBaseFilter, IMediaFilter, IID_IBaseFilter);
LENTORA_INTERFACE(IPin, IUnknown, IID_IPin);
LENTORA_INTERFACE(IEnumPins, IUnknown, IID_IEnumPins);
LENTORA_INTERFACE(IFilterGraph, IUnknown, IID_IFilterGraph);
LENTORA_INTERFACE(IGraphBuilder, IFilterGraph, IID_IGraphBuilder);
LENTORA_INTERFACE(IMediaControl, IUnknown, IID_IMediaControl);
LENTORA_INTERFACE(IMediaEvent, IUnknown, IID_IMediaEvent);
LENTORA_INTERFACE(IMediaEventEx, IMediaEvent, IID_IMediaEventEx);
LENTORA_INTERFACE(IVideoWindow, IUnknown, IID_IVideoWindow);
LENTORA_INTERFACE(IBasicVideo, IUnknown, IID_IBasicVideo);
LENTORA_INTERFACE(ICaptureGraphBuilder2, IUnknown, IID_ICaptureGraphBuilder2);
LENTORA_INTERFACE(IEnumMoniker, IUnknown, IID_IEnumMoniker);
LENTORA_INTERFACE(ICreateDevEnum, IUnknown, IID_ICreateDevEnum);
LENTORA_INTERFACE(IVMRFilterConfig, IUnknown, IID_IVMRFilterConfig);
LENTORA_INTERFACE(IVMRFilterConfig9, IUnknown, IID_IVMRFilterConfig9);
LENTORA_INTERFACE(IVMRWindowlessControl, IUnknown, IID_IVMRWindowlessControl);
LENTORA_INTERFACE(IVMRWindowlessControl9, IUnknown, IID_IVMRWindowlessControl9);
LENTORA_INTERFACE(IAMStreamConfig, IUnknown, IID_IAMStreamConfig);
LENTORA_INTERFACE(IAMVideoProcAmp, IUnknown, IID_IAMVideoProcAmp);

namespace dshow {

// Implemented by every input pin of this layer (renderers, the tee). An output pin that connects
// to it asks the receiving pin for this interface and then pushes frames into it.
DEFINE_GUID(IID_IFrameReceiver, 0x6c1e0a11, 0x7d2b, 0x4f3e, 0x9a, 0x51, 0x3b, 0x84, 0x2f, 0x10, 0x6e, 0x01);
struct IFrameReceiver : IUnknown {
  // Called on the streaming thread of the source; must return quickly and must not call back
  // into the graph.
  virtual void ReceiveFrame(const FramePtr& frame) = 0;
  // Called once on the streaming thread, under the same rules, when the stream ends by itself
  // (the camera unplugged or stalled), with the reason. No frame follows until the source is
  // started again. A receiver that keeps no picture has nothing to end.
  virtual void EndOfStream(HRESULT /*why*/) {}
};

// Implemented by output pins: the pin's category (PIN_CATEGORY_CAPTURE or PIN_CATEGORY_PREVIEW),
// what IKsPropertySet's pin-category property gives on the real platform.
DEFINE_GUID(IID_IPinCategory, 0x6c1e0a12, 0x7d2b, 0x4f3e, 0x9a, 0x51, 0x3b, 0x84, 0x2f, 0x10, 0x6e, 0x02);
struct IPinCategory : IUnknown {
  virtual GUID PinCategory() = 0;
};

// How long a running stream may deliver no whole frame before its source declares it stalled
// (it then ends the stream with E_CAMERA_STALLED). A receiver that waits for a frame waits no
// longer than the source it is connected to says (IStallTimeout); this one when it says nothing.
inline constexpr std::chrono::milliseconds kStallTimeout{4000};

// Implemented by output pins: the stall timeout of the stream they carry, the source's own
// (a tee hands on what its source says).
DEFINE_GUID(IID_IStallTimeout, 0x6c1e0a13, 0x7d2b, 0x4f3e, 0x9a, 0x51, 0x3b, 0x84, 0x2f, 0x10, 0x6e, 0x03);
struct IStallTimeout : IUnknown {
  virtual std::chrono::milliseconds StallTimeout() = 0;
};

// Codes the camera source reports; AMGetErrorTextW knows a text for each.
inline constexpr HRESULT E_CAMERA_IN_USE = HRESULT_FROM_WIN32(170);       // ERROR_BUSY
inline constexpr HRESULT E_CAMERA_BANDWIDTH = HRESULT_FROM_WIN32(1450);   // ERROR_NO_SYSTEM_RESOURCES
inline constexpr HRESULT E_CAMERA_UNPLUGGED = HRESULT_FROM_WIN32(1167);   // ERROR_DEVICE_NOT_CONNECTED
inline constexpr HRESULT E_CAMERA_FORMAT = VFW_E_TYPE_NOT_ACCEPTED;       // no format we can show
inline constexpr HRESULT E_CAMERA_IO = HRESULT_FROM_WIN32(1117);          // ERROR_IO_DEVICE: EIO
inline constexpr HRESULT E_CAMERA_STALLED = HRESULT_FROM_WIN32(1460);     // ERROR_TIMEOUT: no picture for too long
inline constexpr HRESULT E_CAMERA_UNEXPECTED = HRESULT_FROM_WIN32(1359);  // ERROR_INTERNAL_ERROR: any other errno
// A picture property (brightness, contrast) that this camera does not have.
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = HRESULT_FROM_WIN32(1168);  // ERROR_NOT_FOUND

}  // namespace dshow

LENTORA_INTERFACE(dshow::IFrameReceiver, IUnknown, dshow::IID_IFrameReceiver);
LENTORA_INTERFACE(dshow::IPinCategory, IUnknown, dshow::IID_IPinCategory);
LENTORA_INTERFACE(dshow::IStallTimeout, IUnknown, dshow::IID_IStallTimeout);
