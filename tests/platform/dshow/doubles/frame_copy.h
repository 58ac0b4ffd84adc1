// A frame of the tests' own, copied from one a source or a fixture made: it holds nothing of the
// device, so a test may keep as many as it likes without starving the camera of buffers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "media_frame.h"

namespace frame_test {

// The first `size` bytes of the frame (all of them by default), with its layout and sequence.
inline std::shared_ptr<dshow::MediaFrame> CopyFrame(const dshow::MediaFrame& from, std::size_t size = SIZE_MAX) {
  auto frame = std::make_shared<dshow::MediaFrame>();
  frame->layout = from.layout;
  frame->CopyBytes(from.bytes.first(std::min(size, from.bytes.size())));
  frame->sequence = from.sequence;
  return frame;
}

}  // namespace frame_test
