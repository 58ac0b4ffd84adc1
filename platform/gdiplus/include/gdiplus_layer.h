// What this GDI+ layer adds to the platform's surface: how many full-frame copies of pixels the
// layer has made (for the benchmark of the capture path).
#pragma once

namespace gdiplus {

// Full-frame pixel copies made by the layer in this process: reading a stream that is not over
// global memory, expanding a palette for the encoder, rotating or flipping.
long long FullFrameCopyCount();

}  // namespace gdiplus
