// The encoders the layer has: one table for the encoder list and for saving.
#pragma once

#include <gdiplus.h>

#include <cstdint>
#include <span>

namespace gdiplus {

struct BuiltInEncoder {
  CLSID clsid;
  GUID formatId;
  const wchar_t* codecName;
  const wchar_t* formatDescription;
  const wchar_t* filenameExtension;
  const wchar_t* mimeType;
  DWORD flags;
  // Encodes the image into bytes that stay valid until the next call on this thread.
  Gdiplus::Status (*encode)(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
};

std::span<const BuiltInEncoder> BuiltInEncoders();

Gdiplus::Status EncodeJpeg(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
Gdiplus::Status EncodeBmp(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
Gdiplus::Status EncodePng(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);

// Creates or overwrites the file with the bytes; on failure no partial file stays and the errno
// is kept for LastSaveErrno.
Gdiplus::Status WriteImageFile(const wchar_t* fileName, std::span<const std::uint8_t> bytes);

}  // namespace gdiplus
