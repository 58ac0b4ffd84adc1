// The webcam: the live preview graph of one video input device, its frame interval, and its
// brightness and contrast.
#pragma once

#include "DSControl.h"
#include "DeviceEnum.h"

// What the camera reports for one picture property, in the order IAMVideoProcAmp::GetRange
// gives it.
struct ProcAmpRange {
  LONG property = 0;  // VideoProcAmp_Brightness or VideoProcAmp_Contrast
  LONG minimum = 0;
  LONG maximum = 0;
  LONG step = 0;
  LONG defaultValue = 0;
  LONG capsFlags = 0;
};

// One request to set a picture property.
struct ProcAmpValue {
  LONG property = 0;
  LONG value = 0;
  LONG flags = 0;
};

class WebCam : public DSControl {
 public:
  WebCam();
  ~WebCam() override;
  void BuildGraph() override;
  void Start() override;

  // Asks the camera's capture output for m_rtAvgTimePerFrame; never throws.
  HRESULT ApplyFrameInterval();

  // Both throw the bare code on failure, VFW_E_NOT_CONNECTED when no camera filter is held.
  void GetProcAmpRange(ProcAmpRange& range);
  void SetProcAmp(const ProcAmpValue& value);

  int m_nVideoDevice;  // position in the video input category, as GetDeviceFilter counts
};
