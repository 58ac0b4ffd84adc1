// The text of `lentora --list-cameras`: what the device answers, as the camera source would ask
// it (ENUM_FMT, ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS, G_FMT, G_PARM, QUERYCTRL). Nothing is set
// on the device, so a camera in use by another program can still be described.
#pragma once

#include <string>
#include <vector>

#include "devenum/camera_list.h"
#include "source/video_device.h"

namespace dshow {

// One block: "Camera <number>: <friendly name>" and the lines below it.
std::string DescribeCamera(VideoDevice& device, const CameraEntry& camera, int number);
// Every camera's block, each opened through its own backend; a line saying so when there is none.
std::string DescribeCameras(const std::vector<CameraEntry>& cameras);

}  // namespace dshow
