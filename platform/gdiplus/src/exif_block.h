// The Exif block of a saved JPEG: when the picture was saved (local time with its offset, and the
// milliseconds, so that the pictures of one series sort in the order they were taken even within
// a second), what saved it, and its size. Photo managers and file browsers read the date from
// here, not from the file's modification time, which a copy or a backup changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace gdiplus {

// The whole APP1 segment, from its marker on.
std::vector<std::uint8_t> ExifSegment(std::chrono::system_clock::time_point saved, int width, int height);

// The time of a save: the system's clock, or the one a test set.
std::chrono::system_clock::time_point SaveTime();

}  // namespace gdiplus
