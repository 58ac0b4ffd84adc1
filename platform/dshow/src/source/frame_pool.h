// Frames for the streaming thread to fill. A frame the receivers have let go returns to a small
// shelf with its buffer, so a multi-megabyte picture is not allocated and faulted in afresh for
// every frame. The shelf lives as long as any of its frames, so receivers may keep a frame past
// the end of the stream or of the camera.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "media_frame.h"

namespace dshow {

class FramePool {
 public:
  explicit FramePool(std::size_t framesKept = 4);

  // An unshared frame for the caller to fill; it comes back here when its last holder drops it.
  std::shared_ptr<MediaFrame> Take();

 private:
  struct Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<MediaFrame>> frames;
    std::size_t framesKept;
  };
  std::shared_ptr<Shelf> shelf_;
};

}  // namespace dshow
