/*
 * Streams the simulated camera through Camera into callbacks that only count or copy the frames.
 * Both functions go through Open, PrepareStream, StartStream, StopStream and ReleaseStream in that
 * order, and return early when one of the first two fails. What the callbacks share with the
 * calling function is atomic in the first and guarded by a mutex in the second.
 */
#include "source/stream_benchmark.h"

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include "source/camera.h"
#include "source/test_camera_device.h"

namespace dshow {
namespace {

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

StreamRun StreamTestCameraWithoutRenderer(const TestCameraConfig& config, std::chrono::milliseconds duration) {
  StreamRun run;
  Camera camera(std::make_shared<TestCameraDevice>(config), "/dev/lentora-test-camera");
  if (FAILED(run.failure = camera.Open()) || FAILED(run.failure = camera.PrepareStream())) return run;
  std::atomic<std::uint64_t> frames{0}, missed{0}, nextSequence{0};
  const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID), wallStart = Seconds(CLOCK_MONOTONIC);
  run.failure = camera.StartStream([&](const FramePtr& frame) {
    // Holds the number expected next. If 0, 1 and 4 arrive, the last finds 2 expected and adds 2
    // missed; starting from 0 also counts frames lost before the first.
    const std::uint64_t expected = nextSequence.exchange(frame->sequence + 1);
    if (frame->sequence > expected) missed += frame->sequence - expected;
    ++frames;
  });
  if (SUCCEEDED(run.failure)) std::this_thread::sleep_for(duration);
  camera.StopStream();
  run.cpuSeconds = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  run.wallSeconds = Seconds(CLOCK_MONOTONIC) - wallStart;
  camera.ReleaseStream();
  run.frames = frames;
  run.framesMissed = missed;
  // A failure to start is kept; only a stream that did start is asked why it ended.
  if (SUCCEEDED(run.failure)) run.failure = camera.StreamFailure();
  return run;
}

std::vector<std::vector<std::uint8_t>> RecordTestCameraFrames(const TestCameraConfig& config, int count) {
  std::vector<std::vector<std::uint8_t>> frames;
  Camera camera(std::make_shared<TestCameraDevice>(config), "/dev/lentora-test-camera");
  if (FAILED(camera.Open()) || FAILED(camera.PrepareStream())) return frames;
  std::mutex mutex;
  std::condition_variable recorded;
  bool ended = false;
  // Reads `ended` and `frames`, so the mutex must be held, as it is in both callbacks and in the
  // wait.
  const auto enough = [&] { return ended || frames.size() >= std::size_t(count); };
  const HRESULT started = camera.StartStream(
      [&](const FramePtr& frame) {
        std::lock_guard lock(mutex);
        // Frames past `count` are dropped here, because the stream runs on until StopStream.
        if (!enough()) frames.emplace_back(frame->bytes.begin(), frame->bytes.end());
        if (enough()) recorded.notify_all();
      },
      [&](const CameraFailure&) {
        std::lock_guard lock(mutex);
        ended = true;
        recorded.notify_all();
      });
  if (SUCCEEDED(started)) {
    std::unique_lock lock(mutex);
    recorded.wait(lock, enough);
  }
  camera.StopStream();
  camera.ReleaseStream();
  return frames;
}

}  // namespace dshow
