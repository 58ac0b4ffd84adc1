/*
 * Recycles frames through a mutex-guarded stack that the pool and every lent frame's deleter own
 * together.
 */
#include "source/frame_pool.h"

namespace dshow {

FramePool::FramePool(std::size_t framesKept) : shelf_(std::make_shared<Shelf>()) { shelf_->framesKept = framesKept; }

std::shared_ptr<MediaFrame> FramePool::Take() {
  std::unique_ptr<MediaFrame> frame;
  {
    std::lock_guard lock(shelf_->mutex);
    if (!shelf_->frames.empty()) {
      // Nothing clears a reused frame, so the caller must overwrite its old contents.
      frame = std::move(shelf_->frames.back());
      shelf_->frames.pop_back();
    }
  }
  if (!frame) frame = std::make_unique<MediaFrame>();
  return std::shared_ptr<MediaFrame>(frame.release(), [shelf = shelf_](MediaFrame* returned) {
    // Declared before the lock, so a frame the full shelf turns away is freed after the mutex is
    // released.
    std::unique_ptr<MediaFrame> owned(returned);
    std::lock_guard lock(shelf->mutex);
    if (shelf->frames.size() < shelf->framesKept) shelf->frames.push_back(std::move(owned));
  });
}

}  // namespace dshow
