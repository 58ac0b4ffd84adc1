// CPU used by the test camera streaming 1920x1080 YUYV at 30 frames a second for 10 s with no
// renderer attached: the baseline a renderer's cost is measured against.
// Usage: test_camera_stream_cpu [seconds] [format: yuyv|mjpeg|nv12|yu12|rgb3] [pattern: bars|scene]
#include <linux/videodev2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "source/stream_benchmark.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  dshow::TestCameraConfig config;
  config.width = 1920;
  config.height = 1080;
  config.fps = 30;
  if (argc > 2 && std::strcmp(argv[2], "mjpeg") == 0) config.formats = {V4L2_PIX_FMT_MJPEG};
  if (argc > 2 && std::strcmp(argv[2], "nv12") == 0) config.formats = {V4L2_PIX_FMT_NV12};
  if (argc > 2 && std::strcmp(argv[2], "yu12") == 0) config.formats = {V4L2_PIX_FMT_YUV420};
  if (argc > 2 && std::strcmp(argv[2], "rgb3") == 0) config.formats = {V4L2_PIX_FMT_RGB24};
  const bool scene = argc > 3 && std::strcmp(argv[3], "scene") == 0;
  if (scene) config.pattern = dshow::test_pattern::Pattern::Scene;
  const dshow::StreamRun run = dshow::StreamTestCameraWithoutRenderer(config, std::chrono::seconds(seconds));
  if (run.failure < 0) {
    std::fprintf(stderr, "streaming failed: 0x%08x\n", unsigned(run.failure));
    return 1;
  }
  std::printf(
      "test camera 1920x1080 %s%s 30 fps, no renderer: %.1f s, %llu frames (%llu missed), "
      "CPU %.2f s = %.1f%% of one core\n",
      argc > 2 ? argv[2] : "yuyv", scene ? " scene" : "", run.wallSeconds, static_cast<unsigned long long>(run.frames),
      static_cast<unsigned long long>(run.framesMissed), run.cpuSeconds, 100.0 * run.cpuSeconds / run.wallSeconds);
  return 0;
}
