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

// Creates or overwrites the file with the bytes; on failure no partial file stays and the errno
// is kept for LastSaveErrno.
Gdiplus::Status WriteImageFile(const wchar_t* fileName, std::span<const std::uint8_t> bytes);

}  // namespace gdiplus
