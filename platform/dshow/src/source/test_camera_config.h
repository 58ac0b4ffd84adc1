// What a simulated camera is like: its picture, its controls, and the faults it has been told to
// show. The device enumerator fills one from LENTORA_TEST_CAMERAS; tests fill them directly.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dshow {

struct TestCameraConfig {
  std::string card = "Lentora Test Camera";  // what QUERYCAP reports as the card name (UTF-8)
  int width = 1280;
  int height = 720;
  int fps = 30;
  // Offered in this order, the first being current, each in the one size above; none at all is
  // an idle loopback device.
  std::vector<std::uint32_t> formats{V4L2_PIX_FMT_YUYV};
  std::vector<std::uint32_t> controls{V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST};  // the picture controls it has

  // Faults, each as a driver really shows it.
  enum class Busy { No, AtSetFormat, AtRequestBuffers };
  Busy busy = Busy::No;                         // EBUSY: another program streams from the camera
  bool noBandwidth = false;                     // ENOSPC at STREAMON: the USB bus is full
  std::optional<unsigned> vanishAfterFrames;    // unplugged once this many frames were dequeued
  std::optional<unsigned> stallAfterFrames;     // no frame after this many in one stream
  std::vector<std::uint32_t> zeroStepControls;            // controls reporting step 0
  std::vector<std::uint32_t> defaultOutsideRangeControls; // controls whose default is above the maximum
  bool frameIntervalUnknown = false;            // G_PARM and S_PARM answer 0/0
  bool frameIntervalFixed = false;              // S_PARM echoes the request but changes nothing
  unsigned errorFrameEvery = 0;                 // every Nth frame carries V4L2_BUF_FLAG_ERROR
  unsigned shortFrameEvery = 0;                 // every Nth frame is cut short
};

}  // namespace dshow
