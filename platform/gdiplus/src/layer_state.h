// State the whole layer shares: whether GDI+ is started, the copy counter and the test seams.
#pragma once

#include <gdiplus.h>

namespace gdiplus {

bool IsStarted();

// Called wherever the layer copies a whole frame of pixels.
void CountFullFrameCopy();

void NotifyImageDisposing(Gdiplus::GpImage* image);
void AdjustLiveImages(long delta);

// True once after a test asked for the next GDI+ object allocation to fail.
bool TakeAllocationFailure();

}  // namespace gdiplus
