// Counts full-frame copies while a benchmark runs. The benchmark is linked with the copy routines
// (memcpy, memmove) and the colour conversions that write a 24-bit DIB (libyuv's *ToRGB24)
// wrapped, so every call made by our own code passes through here; calls inside shared libraries
// (Qt, libjpeg-turbo, libyuv's own internals) are not seen. A copy is counted when it moves at
// least the given number of bytes, and is named after the first of our functions on its stack.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct CopyTally {
  std::string caller;  // e.g. "dshow::Camera::DeliverBuffer"
  std::size_t bytes = 0;
  long count = 0;
};

// Starts counting copies of at least minBytes, forgetting what was counted before.
void StartCountingCopies(std::size_t minBytes);
void StopCountingCopies();

// The copies since the start, grouped by caller and size, in the order they were first seen.
std::vector<CopyTally> CountedCopies();

// Pixels written into 24-bit DIBs by colour conversions since the start.
long long ConvertedPixels();

}  // namespace bench
