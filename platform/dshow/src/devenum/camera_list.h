// The cameras the system device enumerator lists, in its order: the V4L2 nodes that capture
// video (by node number; named by the driver's card name), then the cameras the session's
// PipeWire daemon serves (pipewire_nodes.h; named by their description), then the test cameras
// named in LENTORA_TEST_CAMERAS.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipewire/pipewire_nodes.h"
#include "source/test_camera_config.h"
#include "source/video_device.h"

namespace dshow {

struct CameraEntry {
  std::wstring friendlyName;
  std::string path;                            // the node to open
  std::optional<TestCameraConfig> testCamera;  // set for a simulated camera
  std::optional<PipeWireNode> pipewire;        // set for a camera PipeWire serves
  std::optional<std::uint32_t> layerNode;      // for a V4L2 camera pw-v4l2 serves, its PipeWire node's id
};

// What a listed camera is reached through: its own simulated device, its PipeWire node, or the
// system calls.
std::shared_ptr<VideoDevice> DeviceFor(const CameraEntry& camera);

// Every camera there is now: the video nodes under /dev, then PipeWire's, then the test cameras.
// With LENTORA_HIDE_V4L2=1 the video nodes under /dev and PipeWire's cameras are left out, so
// that only the test cameras are listed (tests must not reach the machine's own cameras). Under PipeWire's V4L2
// compatibility layer (LD_PRELOAD naming libpw-v4l2, as pw-v4l2 sets it) the nodes video0 to video31 that /dev does not
// show are opened too, since that layer's cameras answer open but are in no listing; the hiding switch leaves them in.
// Nodes that capture only in formats the renderers cannot take are left out, unless a report of
// everything the machine has asks for them (NodesListed::AllCapturing).
enum class NodesListed { Showable, AllCapturing };
std::vector<CameraEntry> ListCameras(NodesListed nodes = NodesListed::Showable);
// The same over `device` and the nodes under `nodeDirectory`, with `served` as PipeWire's camera
// nodes (none unless given).
std::vector<CameraEntry> ListCameras(VideoDevice& device, const std::string& nodeDirectory,
                                     NodesListed nodes = NodesListed::Showable, std::vector<PipeWireNode> served = {});

// The names under `directory` of the form videoN, ordered by N (video2 before video10).
std::vector<std::string> FindVideoNodes(const std::string& directory);
// The nodes among `paths` that capture video (by default only those offering a format the
// renderers take), named by their card; others are left out.
std::vector<CameraEntry> ListCaptureNodes(VideoDevice& device, const std::vector<std::string>& paths,
                                          NodesListed nodes = NodesListed::Showable);
// Of PipeWire's camera nodes, those to list after the V4L2 cameras `listed` (pipewire_nodes.h),
// each opened as the camera would be and left out on the same grounds as a V4L2 node.
std::vector<CameraEntry> ListPipeWireCameras(std::vector<PipeWireNode> nodes, const std::vector<CameraEntry>& listed,
                                             NodesListed nodesListed = NodesListed::Showable);

// LENTORA_TEST_CAMERAS: entries separated by ';', each a friendly name optionally followed by
// ':' and comma-separated key=value options:
//   size=WxH          picture size, even numbers from 16 to 4096 (default 1280x720)
//   fps=N             frames per second, 1 to 120 (default 30)
//   format=F[+F...]   yuyv, mjpeg, nv12, yu12, rgb3, or grey, grbg (8-bit Bayer) and h264, which
//                     the renderers cannot show; several are offered in the order given, the
//                     first being current (default yuyv)
//   controls=C        no, brightness, contrast or brightness+contrast (default both)
//   pattern=P         bars (colour bars, the default) or scene (a desk that compresses like a photograph)
//   profile=P         the formats, sizes and rates of a real webcam (test_camera_profiles.h):
//                     usb1080p, laptop720p or infrared. Applied before the other options, which
//                     then change what it set; size and fps then pick the nearest it offers.
//                     Without a profile every format is offered at the one size, at any rate.
// and the faults:
//   busy=1|format|buffers   another program holds the camera: EBUSY at S_FMT (1, format) or at REQBUFS
//   bandwidth=1             ENOSPC at STREAMON: not enough USB bandwidth
//   vanish=N                unplugged after N frames (0: gone before it is opened)
//   stall=N                 delivers nothing after N frames of each stream
//   step0=C                 controls C (as for controls=) report step 0
//   baddefault=C            controls C report a default above their maximum
//   parm00=1                G_PARM answers 0/0 for the frame interval
//   parmignored=1           S_PARM succeeds without changing the frame interval
//   errorframes=N           every Nth frame is flagged V4L2_BUF_FLAG_ERROR (1: every frame, as a
//                           camera starved of USB bandwidth sends them)
//   shortframes=N           every Nth frame is cut short (an MJPEG frame is left empty)
// and the habits of real webcams:
//   clamp=1                 S_CTRL clamps a value outside the range (and keeps it) instead of ERANGE
//   warmup=N                the first N frames of each stream are nearly black
//   truncate=N              every Nth MJPEG frame ends half way through its picture, without an
//                           error flag, as when a USB packet is lost
//   nohuffman=1             MJPEG frames carry no Huffman tables (the decoder uses the standard ones)
// An unknown key or a value that does not parse is ignored, so the camera keeps that default.
// Examples: "Test Camera;Plain Camera:size=640x480,fps=15,controls=no",
// "USB Camera:profile=usb1080p,format=mjpeg+yuyv,size=1920x1080,truncate=30".
std::vector<CameraEntry> ParseTestCameras(std::string_view text);

}  // namespace dshow
