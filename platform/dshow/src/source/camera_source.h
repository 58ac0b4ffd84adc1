// The camera source filter: the COM face of one Camera. It has one output, the capture pin
// (V4L2 cameras have no separate preview output; the capture graph builder puts a tee behind
// it), which offers IAMStreamConfig, and it offers IAMVideoProcAmp when the camera has picture
// controls. Its changes of state are the layer's common filter walk, whose four stream steps
// are the Camera's; the device work is the Camera's.
#pragma once

#include <memory>

#include "internal_interfaces.h"

namespace dshow {

class Camera;

DEFINE_GUID(CLSID_LentoraCameraSource, 0x6c1e0a20, 0x7d2b, 0x4f3e, 0x9a, 0x51, 0x3b, 0x84, 0x2f, 0x10, 0x6e, 0x10);

// Makes the filter over an opened camera and hands out `riid` (one reference for the caller).
HRESULT CreateCameraSource(std::shared_ptr<Camera> camera, REFIID riid, void** ppv);

}  // namespace dshow
