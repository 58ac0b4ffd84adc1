// What this GDI+ layer adds to the platform's surface: why the last save failed, and how many
// full-frame copies of pixels the layer has made (for the benchmark of the capture path).
#pragma once

namespace gdiplus {

// The errno behind the last GdipSaveImageToFile on this thread that answered Win32Error
// (ENOENT: folder missing, EACCES: no access, ENOSPC: disk full, ...); 0 after a successful save.
int LastSaveErrno();

// Full-frame pixel copies made by the layer in this process: reading a stream that is not over
// global memory, expanding a palette for the encoder, rotating or flipping.
long long FullFrameCopyCount();

}  // namespace gdiplus
