// The tee the capture graph builder puts behind a source that has only a capture output: one
// input, a capture and a preview output, every frame, and the end of the stream, handed to both (frames shared, not
// copied).
#pragma once

#include "internal_interfaces.h"

namespace dshow {

DEFINE_GUID(CLSID_SmartTee, 0xcc58e280, 0x8aa1, 0x11d1, 0xb3, 0xf1, 0x00, 0xaa, 0x00, 0x37, 0x61, 0xc5);

struct SmartTeePins {
  IPin* input;
  IPin* capture;
  IPin* preview;
};

// A new tee with one reference for the caller, and its pins (valid while the tee lives).
IBaseFilter* CreateSmartTee(SmartTeePins* pins);

}  // namespace dshow
