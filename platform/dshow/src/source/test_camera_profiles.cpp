/*
 * Holds a fixed table of camera shapes and copies one of them, found by name, into a
 * configuration. The table's order carries meaning: the front entry at each level becomes the
 * current format, size and rate.
 */
#include "source/test_camera_profiles.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <iterator>

namespace dshow {
namespace {

// Must be defined before kProfiles, which copies these lists during start-up initialisation.
// Fastest first, so front() gives 30.
const std::vector<int> kUsbRates{30, 24, 20, 15, 10, 5};
const std::vector<int> kLaptopRates{30, 15};

struct Profile {
  const char* name;
  std::vector<TestCameraFormatSizes> formats;  // the first format's first size and rate are current
};

// Every format needs at least one size, and every size at least one rate, because
// ApplyTestCameraProfile calls front() on them unchecked.
const Profile kProfiles[] = {
    {"usb1080p",
     {{V4L2_PIX_FMT_YUYV,
       {{640, 480, kUsbRates},
        {160, 120, kUsbRates},
        {320, 240, kUsbRates},
        {800, 600, {24, 20, 15, 10, 5}},
        {1280, 720, {10, 5}},
        {1920, 1080, {5}}}},
      {V4L2_PIX_FMT_MJPEG,
       {{640, 480, kUsbRates},
        {160, 120, kUsbRates},
        {320, 240, kUsbRates},
        {800, 600, kUsbRates},
        {1280, 720, kUsbRates},
        {1920, 1080, kUsbRates}}}}},
    {"laptop720p",
     {{V4L2_PIX_FMT_YUYV,
       {{1280, 720, {10}},
        {640, 480, kLaptopRates},
        {640, 360, kLaptopRates},
        {424, 240, kLaptopRates},
        {320, 240, kLaptopRates},
        {320, 180, kLaptopRates},
        {160, 120, kLaptopRates}}},
      {V4L2_PIX_FMT_MJPEG,
       {{1280, 720, kLaptopRates},
        {960, 540, kLaptopRates},
        {848, 480, kLaptopRates},
        {640, 480, kLaptopRates},
        {640, 360, kLaptopRates}}}}},
    {"infrared", {{V4L2_PIX_FMT_GREY, {{640, 360, kLaptopRates}}}}},
};

}  // namespace

bool ApplyTestCameraProfile(std::string_view name, TestCameraConfig& config) {
  const auto profile = std::find_if(std::begin(kProfiles), std::end(kProfiles),
                                    [&](const Profile& candidate) { return name == candidate.name; });
  if (profile == std::end(kProfiles)) return false;
  config.frameSizes = profile->formats;
  config.formats.clear();
  // Rebuilt from the same entries so that the plain list of formats agrees with frameSizes in
  // content and order. Fields outside formats, sizes and rate keep their values.
  for (const TestCameraFormatSizes& format : profile->formats) config.formats.push_back(format.fourcc);
  const TestCameraFrameSize& first = profile->formats.front().sizes.front();
  config.width = first.width;
  config.height = first.height;
  config.fps = first.fps.front();
  return true;
}

}  // namespace dshow
