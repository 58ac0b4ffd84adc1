// Images from streams, recognised by their signature, and the Image class over the flat calls.
#include "bmp_reader.h"
#include "layer_state.h"
#include "native_image.h"
#include "png_reader.h"
#include "stream_bytes.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace gdiplus {
namespace {

using Gdiplus::GpImage;
using Gdiplus::Status;

// On success the rows still point into the stream's bytes, so the image must take over the keeper
// that holds them; otherwise they could be gone once LoadImage returns. On failure the image is
// left untouched.
Status DecodeBmp(StreamBytes& taken, GpImage& image) {
  BmpPicture picture;
  const Status status = ReadBmp(taken.bytes, picture);
  if (status != Gdiplus::Ok) return status;
  image.rows = picture.rows;
  image.palette = std::move(picture.palette);
  image.keeper = std::move(taken.keeper);  // moving keeps the bytes where the rows point
  return Gdiplus::Ok;
}

// The pixels are decoded into a QImage with its own memory, so the image takes nothing from the
// stream's bytes and they need not outlive the call.
Status DecodePng(StreamBytes& taken, GpImage& image) {
  QImage pixels;
  const Status status = ReadPng(taken.bytes, pixels);
  if (status == Gdiplus::Ok) AdoptQImage(image, std::move(pixels));
  return status;
}

// The array fits the longest signature, so signatureLength says how many of its bytes count: two
// for BMP, whose other six are zero padding and are not compared.
struct Decoder {
  std::array<std::uint8_t, 8> signature;
  std::size_t signatureLength;
  Status (*decode)(StreamBytes& taken, GpImage& image);
};

constexpr Decoder kDecoders[] = {
    {{'B', 'M'}, 2, DecodeBmp},
    {{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, 8, DecodePng},
};

const Decoder* DecoderFor(std::span<const std::uint8_t> bytes) {
  for (const Decoder& decoder : kDecoders) {
    // The length is tested first so that the comparison cannot read past the end of a short
    // stream: the first seven bytes of a PNG match no entry.
    if (bytes.size() >= decoder.signatureLength &&
        std::equal(decoder.signature.begin(), decoder.signature.begin() + decoder.signatureLength, bytes.begin()))
      return &decoder;
  }
  return nullptr;
}

Status LoadImage(IStream* stream, GpImage** image) {
  StreamBytes taken;
  const Status read = TakeStreamBytes(stream, taken);
  if (read != Gdiplus::Ok) return read;
  const Decoder* decoder = DecoderFor(taken.bytes);
  if (!decoder) return Gdiplus::UnknownImageFormat;
  // Owned here until decoding succeeds, so a decoder that fails or throws leaves no image behind
  // and the caller's pointer stays null.
  std::unique_ptr<GpImage> native(new (std::nothrow) GpImage);
  if (!native) return Gdiplus::OutOfMemory;
  const Status decoded = decoder->decode(taken, *native);
  if (decoded == Gdiplus::Ok) *image = native.release();
  return decoded;
}

}  // namespace
}  // namespace gdiplus

namespace Gdiplus::DllExports {

GpStatus WINGDIPAPI GdipLoadImageFromStream(IStream* stream, GpImage** image) {
  if (!stream || !image) return InvalidParameter;
  *image = nullptr;
  if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
  // Running out of memory while reading or decoding must reach the caller as a status, not as an
  // exception through the flat call.
  try {
    return gdiplus::LoadImage(stream, image);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
}

GpStatus WINGDIPAPI GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  // The observer is told before the delete, while the pointer still refers to a whole image.
  gdiplus::NotifyImageDisposing(image);
  delete image;
  return Ok;
}

GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* image, UINT* width) {
  if (!image || !width) return InvalidParameter;
  *width = static_cast<UINT>(image->rows.width);
  return Ok;
}

GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* image, UINT* height) {
  if (!image || !height) return InvalidParameter;
  *height = static_cast<UINT>(image->rows.height);
  return Ok;
}

}  // namespace Gdiplus::DllExports

namespace Gdiplus {

// Colour profiles are never applied, so useEmbeddedColorManagement changes nothing.
Image::Image(IStream* stream, BOOL /*useEmbeddedColorManagement*/) {
  lastResult = DllExports::GdipLoadImageFromStream(stream, &nativeImage);
}

Image::~Image() {
  if (nativeImage) DllExports::GdipDisposeImage(nativeImage);
}

// With a null nativeImage this returns 0 and records InvalidParameter, which replaces a load
// failure that has not been read yet.
UINT Image::GetWidth() {
  UINT width = 0;
  SetStatus(DllExports::GdipGetImageWidth(nativeImage, &width));
  return width;
}

UINT Image::GetHeight() {
  UINT height = 0;
  SetStatus(DllExports::GdipGetImageHeight(nativeImage, &height));
  return height;
}

Status Image::RotateFlip(RotateFlipType rotateFlipType) {
  return SetStatus(DllExports::GdipImageRotateFlip(nativeImage, rotateFlipType));
}

// Reading also clears: a second call returns Ok unless something failed in between.
Status Image::GetLastStatus() const {
  const Status last = lastResult;
  lastResult = Ok;
  return last;
}

// A failure sticks until GetLastStatus reads it; a success does not hide an earlier failure.
Status Image::SetStatus(Status status) const {
  if (status != Ok) lastResult = status;
  return status;
}

}  // namespace Gdiplus
