/*
 * Builds a text report on the attached cameras and prints it to standard output. Each camera gets
 * its own string stream, and a short-lived report object borrows that stream with the open node
 * and descriptor to put its queries. The enumerations nest: a format lists its sizes, and a
 * discrete size lists its rates. All of them write to the one stream, so the order of the calls is
 * the order of the text. A failed open or capability query ends that camera's block early, while
 * later failures only change or leave out their own part.
 */
#include "devenum/camera_report.h"

#include <dshow_camera_listing.h>
#include <invariant_text.h>
#include <system_text.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "source/pixel_formats.h"
#include "source/v4l2_node.h"

namespace dshow {
namespace {

// V4L2 text fields are fixed byte arrays. The capacity bounds the search for the terminator, so a
// field filled to its last byte is not read past its end.
std::string Text(const std::uint8_t* bytes, std::size_t capacity) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, capacity));
}

// The first character is in the lowest byte: 0x56595559 gives 59 55 59 56, "YUYV". The mask drops
// the top bit of each byte, which in the last one is V4L2's big-endian flag and not part of the
// character.
std::string FourccText(std::uint32_t fourcc) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) text += char((fourcc >> shift) & 0x7F);
  // Short codes are padded with spaces, so "Y16 " becomes "Y16". If all four are spaces, npos + 1
  // wraps to 0 and the text is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// V4L2 gives seconds per frame, so the rate is the fraction turned over: 1/30 gives "30" and
// 1001/30000 gives "29.97". A zero on either side has no usable rate and gives "?".
std::string RateText(v4l2_fract interval) {
  if (interval.numerator == 0 || interval.denominator == 0) return "?";
  std::string rate = invariant::Decimal(double(interval.denominator) / interval.numerator, 2);
  // Relies on the two decimals being present: "30.00" shrinks to "30." and then "30", but a bare
  // "30" would lose its own zero.
  rate.erase(rate.find_last_not_of('0') + 1);
  if (rate.back() == '.') rate.pop_back();
  return rate;
}

bool CanShow(std::uint32_t fourcc) { return FindShowableFormat(fourcc).has_value(); }

// Which way the camera is reached, for support: directly, through PipeWire, or simulated.
std::string PathNote(const CameraEntry& camera) {
  if (camera.testCamera) return " (built-in test camera)";
  if (camera.pipewire)
    return " (PipeWire node " + std::to_string(camera.pipewire->id) + ", " + camera.pipewire->name + ")";
  return " (V4L2)";
}

// Asks one open camera and writes what it answers.
class CameraReport {
 public:
  // Borrows all three arguments: the node and stream must outlive this object, and the caller
  // closes the descriptor.
  CameraReport(const V4l2Node& node, int fd, std::ostringstream& out) : node_(node), fd_(fd), out_(out) {}

  void Describe() {
    if (!Capabilities()) return;
    // Kept until the end, because the verdict is written after the current format and the
    // controls.
    const bool shown = Formats();
    CurrentFormat();
    Control(V4L2_CID_BRIGHTNESS, "Brightness");
    Control(V4L2_CID_CONTRAST, "Contrast");
    out_ << "  Shown in the window: " << (shown ? "yes" : "no, none of its formats can be shown") << "\n";
  }

 private:
  int Ioctl(unsigned long request, void* argument) { return node_.Ioctl(fd_, request, argument); }

  bool Capabilities() {
    v4l2_capability caps{};
    if (Ioctl(VIDIOC_QUERYCAP, &caps) != 0) {
      out_ << "  Cannot ask what it is (VIDIOC_QUERYCAP): " << ErrnoText(errno) << "\n";
      return false;
    }
    out_ << "  Name: " << Text(caps.card, sizeof caps.card) << "\n";
    out_ << "  Driver: " << Text(caps.driver, sizeof caps.driver) << ", " << Text(caps.bus_info, sizeof caps.bus_info)
         << "\n";
    return true;
  }

  // Gives whether any format offered can be shown.
  bool Formats() {
    out_ << "  Formats:\n";
    bool anyShown = false;
    v4l2_fmtdesc first{};
    first.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const std::uint32_t listed = node_.Enumerate(fd_, VIDIOC_ENUM_FMT, first, [&](const v4l2_fmtdesc& format) {
      const bool shown = CanShow(format.pixelformat);
      // One showable format is enough for the verdict, but the enumeration goes on so that the
      // rest are listed too.
      anyShown |= shown;
      out_ << "    " << FourccText(format.pixelformat) << " (" << Text(format.description, sizeof format.description)
           << "): " << (shown ? "can be shown" : "cannot be shown") << "\n";
      FrameSizes(format.pixelformat);
      return true;
    });
    if (listed == 0) out_ << "    none\n";
    return anyShown;
  }

  void FrameSizes(std::uint32_t fourcc) {
    v4l2_frmsizeenum first{};
    first.pixel_format = fourcc;
    const std::uint32_t listed = node_.Enumerate(fd_, VIDIOC_ENUM_FRAMESIZES, first, [&](const v4l2_frmsizeenum& size) {
      // Stepwise and continuous answers both use the stepwise member of the union; only a discrete
      // entry may be read through size.discrete.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
        const v4l2_frmsize_stepwise& range = size.stepwise;
        out_ << "      " << range.min_width << "x" << range.min_height << " to " << range.max_width << "x"
             << range.max_height << " in steps of " << range.step_width << "x" << range.step_height << "\n";
        return false;  // a range is the only entry
      }
      // The line stays open so that FrameRates can add to it, as in "640x480: 30, 15 fps"; the
      // line break follows that call.
      out_ << "      " << size.discrete.width << "x" << size.discrete.height;
      FrameRates(fourcc, size.discrete.width, size.discrete.height);
      out_ << "\n";
      return true;
    });
    if (listed == 0) out_ << "      sizes not listed by the driver\n";
  }

  // Many drivers (and V4L2 layers over other services) do not list rates: then nothing is said
  // here, and the current rate shows on the "Current" line.
  void FrameRates(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    v4l2_frmivalenum first{};
    first.pixel_format = fourcc;
    first.width = width;
    first.height = height;
    // The range text already ends in " fps", so this keeps the unit from being written twice.
    bool ranged = false;
    const std::uint32_t listed =
        node_.Enumerate(fd_, VIDIOC_ENUM_FRAMEINTERVALS, first, [&](const v4l2_frmivalenum& interval) {
          if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            // The longest interval is the slowest rate.
            out_ << ": " << RateText(interval.stepwise.max) << " to " << RateText(interval.stepwise.min) << " fps";
            ranged = true;
            return false;
          }
          out_ << (interval.index == 0 ? ": " : ", ") << RateText(interval.discrete);
          return true;
        });
    if (listed > 0 && !ranged) out_ << " fps";
  }

  void CurrentFormat() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_G_FMT, &format) != 0) {
      out_ << "  Current: not reported (VIDIOC_G_FMT: " << ErrnoText(errno) << ")\n";
      return;
    }
    const v4l2_pix_format& pix = format.fmt.pix;
    out_ << "  Current: " << FourccText(pix.pixelformat) << " " << pix.width << "x" << pix.height;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The fraction is read only once the query has succeeded. A driver can succeed and still leave
    // it zero, and then the rate is left out instead of showing as "?".
    const bool rateKnown = Ioctl(VIDIOC_G_PARM, &parameters) == 0 &&
                           parameters.parm.capture.timeperframe.numerator != 0 &&
                           parameters.parm.capture.timeperframe.denominator != 0;
    if (rateKnown) out_ << " at " << RateText(parameters.parm.capture.timeperframe) << " fps";
    out_ << "\n";
  }

  void Control(std::uint32_t id, const char* name) {
    v4l2_queryctrl query{};
    query.id = id;
    out_ << "  " << name << ": ";
    // A control the driver marks as disabled is reported like one it does not have.
    if (Ioctl(VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) {
      out_ << "none\n";
      return;
    }
    out_ << query.minimum << " to " << query.maximum << ", step " << query.step << ", default " << query.default_value
         << "\n";
  }

  const V4l2Node& node_;
  const int fd_;
  std::ostringstream& out_;
};

}  // namespace

std::string DescribeCamera(VideoDevice& device, const CameraEntry& camera, int number) {
  std::ostringstream out;
  out << "Camera " << number << ": " << win32::Utf8FromWide(camera.friendlyName) << "\n";
  out << "  Node: " << camera.path << PathNote(camera) << "\n";
  const V4l2Node node(device, camera.path);
  const int fd = node.Open();
  if (fd < 0) {
    out << "  Cannot open: " << ErrnoText(errno) << "\n";
    return out.str();
  }
  CameraReport(node, fd, out).Describe();
  // Describe uses the descriptor throughout, so it is closed only afterwards; the failed-open path
  // above returns with nothing to close.
  device.Close(fd);
  return out.str();
}

std::string DescribeCameras(const std::vector<CameraEntry>& cameras) {
  if (cameras.empty()) return "No cameras found.\n";
  std::string report;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (i > 0) report += "\n";
    // What DeviceFor returns lives until the end of this statement, so the reference stays valid
    // for the whole call. Numbers start at 1.
    report += DescribeCamera(*DeviceFor(cameras[i]), cameras[i], int(i + 1));
  }
  return report;
}

int PrintCameraList() {
  // The flush comes before the stream is tested, so that a write error held back by buffering
  // still turns the result into 1. Finding no cameras is not a failure and gives 0.
  std::cout << DescribeCameras(ListCameras(NodesListed::AllCapturing)) << std::flush;
  return std::cout ? 0 : 1;
}

}  // namespace dshow
