// What a simulated camera is like: its picture, its controls, and the faults it has been told to
// show. The device enumerator fills one from LENTORA_TEST_CAMERAS; tests fill them directly.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source/test_pattern.h"

namespace dshow {

// One picture size a format is offered at, with the frame rates offered there. As a UVC camera
// describes its frames: the first rate is the size's default, the one it runs at after S_FMT.
struct TestCameraFrameSize {
  int width, height;
  std::vector<int> fps;
};
struct TestCameraFormatSizes {
  std::uint32_t fourcc;
  std::vector<TestCameraFrameSize> sizes;  // in the order ENUM_FRAMESIZES lists them
};

struct TestCameraConfig {
  std::string card = "Lentora Test Camera";  // what QUERYCAP reports as the card name (UTF-8)
  // The current size and rate. The camera settles them on the nearest it offers.
  int width = 1280;
  int height = 720;
  int fps = 30;
  // Offered in this order, the first being current, each in the one size above; none at all is
  // an idle loopback device.
  std::vector<std::uint32_t> formats{V4L2_PIX_FMT_YUYV};
  // The sizes and rates a format is offered at, as a real camera publishes them (see
  // test_camera_profiles.h). A format without an entry is offered at the current size only, at
  // any rate from 1 to 120 frames per second.
  std::vector<TestCameraFormatSizes> frameSizes;
  std::vector<std::uint32_t> controls{V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST};  // the picture controls it has
  test_pattern::Pattern pattern = test_pattern::Pattern::Bars;                  // what it films (test_pattern.h)

  // Faults, each as a driver really shows it.
  enum class Busy { No, AtSetFormat, AtRequestBuffers };
  Busy busy = Busy::No;                                    // EBUSY: another program streams from the camera
  bool noBandwidth = false;                                // ENOSPC at STREAMON: the USB bus is full
  std::optional<unsigned> vanishAfterFrames;               // unplugged once this many frames were dequeued
  std::optional<unsigned> stallAfterFrames;                // no frame after this many in one stream
  std::vector<std::uint32_t> zeroStepControls;             // controls reporting step 0
  std::vector<std::uint32_t> defaultOutsideRangeControls;  // controls whose default is above the maximum
  bool frameIntervalUnknown = false;                       // G_PARM and S_PARM answer 0/0
  bool frameIntervalFixed = false;                         // S_PARM echoes the request but changes nothing
  unsigned errorFrameEvery = 0;                            // every Nth frame carries V4L2_BUF_FLAG_ERROR
  unsigned shortFrameEvery = 0;                            // every Nth frame is cut short

  // Habits of real webcams.
  bool clampControls = false;              // S_CTRL clamps a value outside the range instead of ERANGE
  unsigned darkFramesAfterStreamOn = 0;    // the first N frames of a stream are nearly black
  unsigned truncatedMjpegEvery = 0;        // every Nth MJPEG frame ends early, without an error flag
  bool mjpegWithoutHuffmanTables = false;  // MJPEG frames carry no DHT segments
  // Exposure priority in a dim room: this many frames a second whatever interval is set, while
  // G_PARM still reports the set one. 0: frames come at the set interval.
  unsigned lowLightFps = 0;
};

}  // namespace dshow
