// For the benchmarks: the test camera streaming through the camera backend into nothing, the
// path a source takes with no renderer attached. Renderer benchmarks subtract this baseline.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "internal_interfaces.h"
#include "source/test_camera_config.h"

namespace dshow {

struct StreamRun {
  std::uint64_t frames = 0;        // frames handed downstream
  std::uint64_t framesMissed = 0;  // gaps in the camera's sequence numbers
  double cpuSeconds = 0;           // this process, user and system, over the run
  double wallSeconds = 0;
  HRESULT failure = S_OK;  // why streaming ended early, if it did
};

StreamRun StreamTestCameraWithoutRenderer(const TestCameraConfig& config, std::chrono::milliseconds duration);

// The bytes of the first `count` frames the test camera delivers, as a renderer would receive
// them (for a peer program to be fed the same pictures); fewer when the stream fails or stalls.
std::vector<std::vector<std::uint8_t>> RecordTestCameraFrames(const TestCameraConfig& config, int count);

}  // namespace dshow
