/*
 * Checks a BMP's headers field by field, then describes its pixels as rows inside the given bytes,
 * copying only the colour table. ReadBmp runs the checks in order: enough bytes to read a field, a
 * supported kind, plausible values, and last that the rows lie within the file. ReadPalette and
 * the row pointers rely on those checks and do not repeat them. The caller's bytes must therefore
 * outlive the rows.
 */
#include "bmp_reader.h"

#include <cstring>
#include <limits>

namespace gdiplus {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kPaletteEntries = 256;

// Little-endian fields at any alignment.
template <class T>
T Field(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Has no bounds check: the caller must have made sure that offset plus the field's size lies
  // within the bytes.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// BITMAPINFOHEADER fields by their offsets in the file.
struct InfoHeader {
  std::uint32_t offBits, biSize;
  std::int32_t width, height;
  std::uint16_t planes, bitCount;
  std::uint32_t compression, clrUsed;

  static InfoHeader From(std::span<const std::uint8_t> file) {
    return {Field<std::uint32_t>(file, 10), Field<std::uint32_t>(file, 14), Field<std::int32_t>(file, 18),
            Field<std::int32_t>(file, 22),  Field<std::uint16_t>(file, 26), Field<std::uint16_t>(file, 28),
            Field<std::uint32_t>(file, 30), Field<std::uint32_t>(file, 46)};
  }
};

PixelLayout LayoutFor(std::uint16_t bitCount) {
  switch (bitCount) {
    case 8: return PixelLayout::Indexed8;
    case 24: return PixelLayout::Bgr24;
    // Only 32 bits gets here, as Supported has already turned other depths away.
    default: return PixelLayout::Bgrx32;
  }
}

bool Supported(const InfoHeader& header) {
  const bool knownDepth = header.bitCount == 8 || header.bitCount == 24 || header.bitCount == 32;
  // Headers longer than 40 bytes pass too; their extra fields are ignored, and biSize still tells
  // where the colour table starts.
  return header.biSize >= kInfoHeaderSize && header.compression == kBiRgb && knownDepth;
}

bool Plausible(const InfoHeader& header) {
  // The smallest 32-bit height is refused because its negation, 2147483648, would not fit the int
  // in rows.height.
  return header.width > 0 && header.height != 0 && header.height != std::numeric_limits<std::int32_t>::min() &&
         header.planes == 1;
}

Gdiplus::Status ReadPalette(std::span<const std::uint8_t> file, const InfoHeader& header,
                            std::vector<std::uint32_t>& palette) {
  const std::uint32_t count = header.clrUsed == 0 ? kPaletteEntries : header.clrUsed;
  const std::uint64_t start = kFileHeaderSize + std::uint64_t{header.biSize};
  // The table must end before the pixels. With a 40-byte header it starts at 54, so 256 entries
  // need offBits of at least 1078. ReadBmp has already held offBits within the file, so the reads
  // below stay inside it.
  if (count > kPaletteEntries || start + 4ull * count > header.offBits) return Gdiplus::InvalidParameter;
  // Indices past a short table read as black rather than past its end.
  palette.assign(kPaletteEntries, 0);
  for (std::uint32_t i = 0; i < count; ++i) palette[i] = Field<std::uint32_t>(file, start + 4ull * i);
  return Gdiplus::Ok;
}

}  // namespace

Gdiplus::Status ReadBmp(std::span<const std::uint8_t> file, BmpPicture& picture) {
  // 18 bytes reach just past biSize, which has to be read before the rest of the header can be
  // relied on.
  if (file.size() < kFileHeaderSize + 4) return Gdiplus::InvalidParameter;
  if (Field<std::uint32_t>(file, 14) < kInfoHeaderSize) return Gdiplus::UnknownImageFormat;  // OS/2 headers
  if (file.size() < kFileHeaderSize + kInfoHeaderSize) return Gdiplus::InvalidParameter;

  const InfoHeader header = InfoHeader::From(file);
  if (!Supported(header)) return Gdiplus::UnknownImageFormat;
  if (!Plausible(header)) return Gdiplus::InvalidParameter;

  const bool bottomUp = header.height > 0;
  const std::uint64_t height = bottomUp ? header.height : -std::int64_t{header.height};
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes.
  // In 64 bits neither this nor the sum with offBits below can wrap, even at the largest width and
  // height.
  const std::uint64_t rowBytes =
      (std::uint64_t{static_cast<std::uint32_t>(header.width)} * header.bitCount + 31) / 32 * 4;
  const std::uint64_t pixelBytes = rowBytes * height;
  if (header.offBits < kFileHeaderSize + std::uint64_t{header.biSize}) return Gdiplus::InvalidParameter;
  if (header.offBits + pixelBytes > file.size()) return Gdiplus::InvalidParameter;

  picture.palette.clear();
  if (header.bitCount == 8) {
    const Gdiplus::Status status = ReadPalette(file, header, picture.palette);
    if (status != Gdiplus::Ok) return status;
  }

  const std::uint8_t* first = file.data() + header.offBits;  // the lowest row in memory
  const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
  PixelRows& rows = picture.rows;
  rows.width = header.width;
  rows.height = static_cast<int>(height);
  rows.layout = LayoutFor(header.bitCount);
  // Rows are always walked from the picture's top. A bottom-up image of 3 rows of 12 bytes starts
  // at first + 24 and steps by -12, ending at first.
  rows.stride = bottomUp ? -stride : stride;
  rows.top = bottomUp ? first + stride * (rows.height - 1) : first;
  return Gdiplus::Ok;
}

}  // namespace gdiplus
