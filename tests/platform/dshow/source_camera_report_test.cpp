// `lentora --list-cameras`: the block each camera gets must say what its driver answers (the
// formats with their sizes and rates, the current mode, the picture controls' ranges, whether the
// window can show it), including for drivers that do not answer everything.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devenum/camera_list.h"
#include "devenum/camera_report.h"
#include "doubles/source_forwarding_device.h"
#include "source/test_camera_device.h"
#include "source/test_pattern.h"

namespace dshow {
namespace {

namespace tp = test_pattern;

// Builds a control's range as the report words it, so Range(0, 255, 128) gives "0 to 255, step 1,
// default 128". The step is fixed text, so a control with another step would not match.
std::string Range(int minimum, int maximum, int defaultValue) {
  return std::to_string(minimum) + " to " + std::to_string(maximum) + ", step 1, default " +
         std::to_string(defaultValue);
}
// The two leading spaces and the closing newline are part of the match, so the range has to end
// its line with nothing after the default.
const std::string kBrightness =
    "  Brightness: " + Range(tp::kBrightnessMin, tp::kBrightnessMax, tp::kBrightnessDefault) + "\n";
const std::string kContrast = "  Contrast: " + Range(tp::kContrastMin, tp::kContrastMax, tp::kContrastDefault) + "\n";

// A driver that lists no frame intervals, as PipeWire's V4L2 layer does.
class NoIntervalsDevice : public source_test::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  int Ioctl(int fd, unsigned long request, void* argument) override {
    // Fails as ioctl does, with errno set before -1 is returned. The wrapped camera never sees
    // this request but still gets the others, so the current mode can still be read from it.
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) return errno = ENOTTY, -1;
    return ForwardingDevice::Ioctl(fd, request, argument);
  }
};

struct ReportCase {
  const char* name;
  const char* text;  // one test camera, as LENTORA_TEST_CAMERAS gives it
  bool intervalsListed;
  // One entry may span several report lines, which must then follow each other directly. Separate
  // entries may appear in any order.
  std::vector<std::string> lines;   // each found whole in the block
  std::vector<std::string> absent;  // none of these is
};
// GoogleTest finds this by argument type and prints the case's name when a test fails.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class CameraReportBlock : public ::testing::TestWithParam<ReportCase> {};

TEST_P(CameraReportBlock, SaysWhatTheDriverAnswers) {
  const std::vector<CameraEntry> cameras = ParseTestCameras(GetParam().text);
  // Stops the test here, since cameras[0] is used below and an empty list has no such element.
  ASSERT_EQ(1u, cameras.size());
  std::shared_ptr<VideoDevice> device = std::make_shared<TestCameraDevice>(*cameras[0].testCamera);
  // The argument is evaluated before the assignment, so the wrapper receives the test camera's
  // pointer before `device` is replaced.
  if (!GetParam().intervalsListed) device = std::make_shared<NoIntervalsDevice>(device);
  // The list holds one camera, yet the number passed is 3, so the heading must use the caller's
  // number and not a position in the list.
  const std::string block = DescribeCamera(*device, cameras[0], 3);
  // "Desk Camera:profile=usb1080p" gives "Desk Camera". Without a colon, find returns npos and
  // substr keeps the whole text.
  const std::string name = std::string(GetParam().text).substr(0, std::string(GetParam().text).find(':'));
  EXPECT_EQ(0u, block.find("Camera 3: " + name + "\n  Node: /dev/lentora-test-camera (built-in test camera)\n"))
      << block;
  for (const std::string& line : GetParam().lines)
    EXPECT_NE(std::string::npos, block.find(line)) << line << "in\n" << block;
  for (const std::string& line : GetParam().absent)
    EXPECT_EQ(std::string::npos, block.find(line)) << line << "in\n" << block;
}

// Some absent texts are narrowed on purpose. Infrared looks for ": can be shown" with its colon,
// because its closing line also says "can be shown". The piped camera still reports "at 15 fps" as
// its current rate, so "fps" alone would match there; "fps" followed by a newline and six spaces
// matches only a rate with a size line after it. The mute camera has no rate at all, so plain
// "fps" works.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraReportBlock,
    ::testing::Values(
        ReportCase{
            "Usb1080p",
            "Desk Camera:profile=usb1080p",
            true,
            {"  Name: Desk Camera\n", "    YUYV (YUYV 4:2:2): can be shown\n      640x480: 30, 24, 20, 15, 10, 5 fps\n",
             "      1280x720: 10, 5 fps\n      1920x1080: 5 fps\n    MJPG (Motion-JPEG): can be shown\n",
             "      1920x1080: 30, 24, 20, 15, 10, 5 fps\n", "  Current: YUYV 640x480 at 30 fps\n", kBrightness,
             kContrast, "  Shown in the window: yes\n"},
            {"none"}},
        ReportCase{"Laptop720p",
                   "Lid:profile=laptop720p",
                   true,
                   {"      1280x720: 10 fps\n      640x480: 30, 15 fps\n", "  Current: YUYV 1280x720 at 10 fps\n",
                    "  Shown in the window: yes\n"},
                   {}},
        ReportCase{
            "Infrared",
            "Face Login IR:profile=infrared",
            true,
            {"    GREY (8-bit Greyscale): cannot be shown\n      640x360: 30, 15 fps\n",
             "  Current: GREY 640x360 at 30 fps\n", "  Shown in the window: no, none of its formats can be shown\n"},
            {": can be shown"}},
        ReportCase{"OnlyFormatsTheWindowCannotShowBesideOneItCan",
                   "Odd:format=grey+nv12,size=320x240",
                   true,
                   {"    GREY (8-bit Greyscale): cannot be shown\n", "    NV12 (Y/UV 4:2:0): can be shown\n",
                    "  Shown in the window: yes\n"},
                   {}},
        ReportCase{"AnyRateAndNoControls",
                   "Plain:size=640x480,fps=15,controls=no",
                   true,
                   {"      640x480: 1 to 120 fps\n", "  Current: YUYV 640x480 at 15 fps\n", "  Brightness: none\n",
                    "  Contrast: none\n"},
                   {}},
        ReportCase{"OneControl", "Half:controls=contrast", true, {"  Brightness: none\n", kContrast}, {}},
        ReportCase{"IntervalsNotListedGiveTheCurrentRate",
                   "Piped:size=640x480,fps=15",
                   false,
                   {"      640x480\n", "  Current: YUYV 640x480 at 15 fps\n"},
                   {"fps\n      "}},
        ReportCase{"NoRateAnywhere",
                   "Mute:size=640x480,parm00=1",
                   false,
                   {"      640x480\n", "  Current: YUYV 640x480\n"},
                   {"fps"}},
        ReportCase{"GoneBeforeOpened",
                   "Gone:vanish=0",
                   true,
                   {std::string("  Cannot open: ") + std::strerror(ENODEV) + "\n"},
                   {"Formats"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraReport, ListsEveryCameraInOrderOrSaysThereIsNone) {
  EXPECT_EQ("No cameras found.\n", DescribeCameras({}));
  const std::string report = DescribeCameras(ParseTestCameras("First:profile=infrared;Second;First"));
  // The newline before cameras 2 and 3 ties the match to the start of a line. Camera 1 goes
  // without, as nothing need come before it. The name First is used twice, so equal names must
  // still get separate blocks.
  const std::size_t first = report.find("Camera 1: First\n"), second = report.find("\nCamera 2: Second\n"),
                    third = report.find("\nCamera 3: First\n");
  // These must stop the test: npos is the largest size_t, so a missing third block would otherwise
  // pass the order check below.
  ASSERT_NE(std::string::npos, first) << report;
  ASSERT_NE(std::string::npos, second) << report;
  ASSERT_NE(std::string::npos, third) << report;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Each block is asked of its own camera.
  EXPECT_NE(std::string::npos, report.substr(first, second - first).find("GREY"));
  // Second has no infrared profile, so GREY in its slice would mean it was described from another
  // camera's answers.
  EXPECT_EQ(std::string::npos, report.substr(second, third - second).find("GREY"));
}

}  // namespace
}  // namespace dshow
