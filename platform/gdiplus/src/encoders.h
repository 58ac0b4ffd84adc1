// The encoders the layer has and the file writer they share. Each encodes the image into bytes
// that stay valid until the next call on this thread.
#pragma once

#include <gdiplus.h>

#include <cstdint>
#include <span>

namespace gdiplus {

Gdiplus::Status EncodeJpeg(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
Gdiplus::Status EncodeBmp(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
Gdiplus::Status EncodePng(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);

// Creates or replaces the file with the bytes: a complete file under its name, or none (what the
// name held before stays). A failure answers Win32Error with its reason in GetLastError; Ok with a
// code left in GetLastError means the file is complete but its folder could not be flushed.
Gdiplus::Status WriteImageFile(const wchar_t* fileName, std::span<const std::uint8_t> bytes);

}  // namespace gdiplus
