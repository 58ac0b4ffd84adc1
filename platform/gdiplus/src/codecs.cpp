// The encoder list (built-in, or a test's) and saving an image through an encoder.
#include "encoders.h"
#include "layer_state.h"
#include "native_image.h"

#include <gdiplus_test_hooks.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gdiplus {
namespace {

using Gdiplus::Status;

DEFINE_GUID(kClsidBmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kClsidJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kClsidPngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

constexpr DWORD kEncodesAndDecodes = Gdiplus::ImageCodecFlagsEncoder | Gdiplus::ImageCodecFlagsDecoder |
                                     Gdiplus::ImageCodecFlagsSupportBitmap | Gdiplus::ImageCodecFlagsBuiltin;
// For JPEG, which the layer writes but does not load.
constexpr DWORD kEncodesOnly =
    Gdiplus::ImageCodecFlagsEncoder | Gdiplus::ImageCodecFlagsSupportBitmap | Gdiplus::ImageCodecFlagsBuiltin;

// One row of the encoder list, as handed out.
struct ListedEncoder {
  CLSID clsid;
  GUID formatId;
  DWORD flags;
  std::wstring codecName, formatDescription, filenameExtension, mimeType;

  // BytesFor measures the texts through this list, while GdipGetImageEncoders places them one by
  // one. A text added to one must be added to the other, or the size check no longer covers what
  // is written.
  std::array<const std::wstring*, 4> Texts() const {
    return {&codecName, &formatDescription, &filenameExtension, &mimeType};
  }
};

struct BuiltInEncoder {
  ListedEncoder listed;
  // Encodes the image into bytes that stay valid until the next call on this thread.
  Gdiplus::Status (*encode)(const Gdiplus::GpImage& image, std::span<const std::uint8_t>& encoded);
};

// One table for the encoder list and for saving, in the platform's order.
const BuiltInEncoder kEncoders[] = {
    {{kClsidBmpEncoder, Gdiplus::ImageFormatBMP, kEncodesAndDecodes, L"Built-in BMP Codec", L"BMP",
      L"*.BMP;*.DIB;*.RLE", L"image/bmp"},
     EncodeBmp},
    {{kClsidJpegEncoder, Gdiplus::ImageFormatJPEG, kEncodesOnly, L"Built-in JPEG Codec", L"JPEG",
      L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg"},
     EncodeJpeg},
    {{kClsidPngEncoder, Gdiplus::ImageFormatPNG, kEncodesAndDecodes, L"Built-in PNG Codec", L"PNG", L"*.PNG",
      L"image/png"},
     EncodePng},
};

// One-shot: the listing that reports the failure also clears it.
std::atomic<bool> g_failNextListing{false};
std::mutex g_overrideMutex;
// Guarded by g_overrideMutex. An empty vector is still an override and lists no encoders; only
// nullopt brings back the built-in ones.
std::optional<std::vector<testing::EncoderEntry>> g_override;

// Gives copies, so callers work on their list without the lock while a test swaps the override.
// Override entries carry just a class identifier and a MIME type; their other texts are empty and
// their format is a zero GUID.
std::vector<ListedEncoder> CurrentList() {
  std::vector<ListedEncoder> list;
  std::lock_guard lock(g_overrideMutex);
  if (g_override) {
    for (const testing::EncoderEntry& entry : *g_override)
      list.push_back({entry.clsid, GUID{}, Gdiplus::ImageCodecFlagsEncoder, L"", L"", L"", entry.mimeType});
    return list;
  }
  for (const BuiltInEncoder& encoder : kEncoders) list.push_back(encoder.listed);
  return list;
}

// The descriptions first, then their texts, all in the caller's buffer as on the platform.
UINT BytesFor(const std::vector<ListedEncoder>& list) {
  // Each text counts its terminator, so an empty one still takes a character. The PNG entry's four
  // texts need 19 + 4 + 6 + 10 = 39 characters besides its ImageCodecInfo.
  std::size_t bytes = list.size() * sizeof(Gdiplus::ImageCodecInfo);
  for (const ListedEncoder& encoder : list)
    for (const std::wstring* text : encoder.Texts()) bytes += (text->size() + 1) * sizeof(WCHAR);
  return static_cast<UINT>(bytes);
}

// Copies the text with its terminator to `free` and moves `free` past it, ready for the next one.
// It checks no space; the caller has compared the whole buffer with BytesFor beforehand.
const WCHAR* PutText(const std::wstring& text, WCHAR*& free) {
  WCHAR* placed = free;
  std::memcpy(placed, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  free += text.size() + 1;
  return placed;
}

// Searches the built-in table even while an override is set, so a class identifier that only a
// test listed gives null and the save answers InvalidParameter.
const BuiltInEncoder* EncoderWithClsid(const CLSID& clsid) {
  for (const BuiltInEncoder& encoder : kEncoders)
    if (encoder.listed.clsid == clsid) return &encoder;
  return nullptr;
}

}  // namespace

namespace testing {

void SetImageEncoders(std::vector<EncoderEntry> encoders) {
  std::lock_guard lock(g_overrideMutex);
  g_override = std::move(encoders);
}

void FailNextEncoderListing() { g_failNextListing = true; }

void ResetImageEncoders() {
  std::lock_guard lock(g_overrideMutex);
  g_override.reset();
}

}  // namespace testing
}  // namespace gdiplus

namespace Gdiplus::DllExports {

GpStatus WINGDIPAPI GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  if (!numEncoders || !size) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  // Measured from the same CurrentList and BytesFor that GdipGetImageEncoders checks against, so
  // the two calls agree as long as the override does not change between them.
  std::vector<gdiplus::ListedEncoder> list = gdiplus::CurrentList();
  *numEncoders = static_cast<UINT>(list.size());
  *size = gdiplus::BytesFor(list);
  return Ok;
}

GpStatus WINGDIPAPI GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  if (!encoders) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  std::vector<gdiplus::ListedEncoder> list = gdiplus::CurrentList();
  // The count must match exactly, while the buffer may be larger than needed. An override changed
  // since the size was asked for is caught here or by the size check, before anything is written.
  if (numEncoders != list.size()) return InvalidParameter;
  if (size < gdiplus::BytesFor(list)) return InsufficientBuffer;
  // Comes after the argument checks, so a call they reject does not use up the failure, and before
  // the first write, so the buffer stays untouched.
  if (gdiplus::g_failNextListing.exchange(false)) return GenericError;

  // Texts start right after the last description. The pointers handed out lead into the caller's
  // own buffer and last as long as it does.
  auto* free = reinterpret_cast<WCHAR*>(encoders + list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const gdiplus::ListedEncoder& listed = list[i];
    ImageCodecInfo& info = encoders[i];
    // Leaves DllName and the signature fields null or zero, as nothing below fills them.
    info = ImageCodecInfo{};
    info.Clsid = listed.clsid;
    info.FormatID = listed.formatId;
    info.CodecName = gdiplus::PutText(listed.codecName, free);
    info.FormatDescription = gdiplus::PutText(listed.formatDescription, free);
    info.FilenameExtension = gdiplus::PutText(listed.filenameExtension, free);
    info.MimeType = gdiplus::PutText(listed.mimeType, free);
    info.Flags = listed.flags;
    info.Version = 1;
  }
  return Ok;
}

// Clears the last error first, because Ok with a code left there means the folder's flush failed,
// and an older code would read as that. The picture is encoded completely in memory before the
// file is touched, so a failed encode leaves an existing file alone. Parameters with a Count of 0
// are treated like null.
GpStatus WINGDIPAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                                        const EncoderParameters* encoderParams) {
  ::SetLastError(ERROR_SUCCESS);
  if (!image || !filename || !clsidEncoder) return InvalidParameter;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  // Nothing in the program tunes an encoder; its defaults are all there is.
  if (encoderParams && encoderParams->Count != 0) return NotImplemented;
  const gdiplus::BuiltInEncoder* encoder = gdiplus::EncoderWithClsid(*clsidEncoder);
  if (!encoder) return InvalidParameter;

  // Only a view of bytes the encoder keeps for this thread, so they must be written before the
  // thread encodes again.
  std::span<const std::uint8_t> encoded;
  try {
    const Status status = encoder->encode(*image, encoded);
    if (status != Ok) return status;
  } catch (const std::bad_alloc&) {
    // Turns an encoder's failed allocation into a status, so that it does not leave this flat
    // function as an exception.
    return OutOfMemory;
  }
  return gdiplus::WriteImageFile(filename, encoded);
}

}  // namespace Gdiplus::DllExports
