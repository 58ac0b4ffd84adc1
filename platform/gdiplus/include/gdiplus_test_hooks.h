// For tests only: replace the encoder list, watch images go, make an image allocation or a
// folder's flush or the taking of a file's name fail, set the clock that dates saved pictures.
#pragma once

#include <gdiplus.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace gdiplus::testing {

struct EncoderEntry {
  CLSID clsid;
  std::wstring mimeType;
};

// While set, GdipGetImageEncodersSize/GdipGetImageEncoders list these instead of the built-in
// encoders (saving still goes by the built-in encoders' class identifiers). Reset restores them.
void SetImageEncoders(std::vector<EncoderEntry> encoders);
void ResetImageEncoders();

// The next GdipGetImageEncoders fails with GenericError and leaves the buffer as it was.
void FailNextEncoderListing();

// Called by GdipDisposeImage before the image lets go of its pixels; an empty function stops it.
void SetImageDisposeObserver(std::function<void(Gdiplus::GpImage*)> observer);

// The next allocation of a GDI+ object (operator new of GdiplusBase) fails.
void FailNextObjectAllocation();

// The next save's flush of its folder fails with this errno, after the file has taken its name.
void FailNextFolderFlush(int error);

// The next save's complete file fails to take its name with this errno, as a folder that refuses
// the name (or the replacement) answers the rename.
void FailNextNameTaking(int error);

// Saved JPEG files take their date from this clock; an empty function restores the system's.
void SetSaveClock(std::function<std::chrono::system_clock::time_point()> clock);

// Native images alive in this process.
long LiveImageCount();

}  // namespace gdiplus::testing
