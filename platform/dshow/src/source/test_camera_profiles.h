// Test cameras shaped like real webcams: the formats, sizes and rates that common UVC cameras
// publish, so that the program meets on the test camera the choices it meets on real ones
// (a raw format that is slow at its largest size, a compressed one that is not, a node that
// offers only a format the renderers cannot show).
#pragma once

#include <string_view>

#include "source/test_camera_config.h"

namespace dshow {

// Gives `config` the formats, sizes and rates of the profile `name`, and makes its first
// format, size and rate current, as the camera's driver does at power-on. False, leaving
// `config` unchanged, for an unknown name. The profiles:
//   usb1080p    a 1080p USB webcam: YUYV from 160x120 to 1920x1080, 30 fps up to 640x480 but
//               only 10 at 1280x720 and 5 at 1920x1080; MJPEG at every size up to 1920x1080 at
//               30 fps. Starts in YUYV 640x480 at 30.
//   laptop720p  a 720p laptop webcam: YUYV 1280x720 at 10 fps, 640x480 and smaller at 30;
//               MJPEG up to 1280x720 at 30. Starts in YUYV 1280x720 at 10.
//   infrared    the infrared node of a face-login camera: GREY 640x360 only, at 30 or 15 fps.
bool ApplyTestCameraProfile(std::string_view name, TestCameraConfig& config);

}  // namespace dshow
