// Wall-clock, CPU-time and page-fault readings shared by the benchmarks that time their steps.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: unlike the wall clock it does not count the time the machine
// gave to other processes, nor time spent waiting (for the disk, for a frame).
inline double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Minor page faults of the process so far: fresh pages touched, e.g. by a block allocated anew.
inline long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace bench
