// The frame grab: the picture the renderer shows, as the complete image of a BMP file in the
// caller's buffer.
#include "DSControl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EngineCommon.h"

namespace {

// The renderer's copy of its picture is the caller's to free, on every way out: a buffer that
// cannot grow for it included.
struct TaskMemoryFree {
  void operator()(BYTE* p) const { CoTaskMemFree(p); }
};
using TaskMemory = std::unique_ptr<BYTE, TaskMemoryFree>;

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kBitFieldMasksSize = 3 * sizeof(DWORD);
constexpr WORD kBitmapFileType = 0x4D42;  // "BM"

struct BitmapLayout {
  DWORD pixelOffset;  // from the start of the file
  DWORD fileSize;
};

// A renderer's usual bitmaps (a 40-byte header, then a full 256-entry table for 8 bits or no
// table at all, and a stated image size) give 1078 or 54. The offset is worked out from what the
// header says is there, so that a short colour table, bit-field masks or a larger header still
// give a file whose pixels are where its header says, and an unstated image size (0, allowed
// for uncompressed bitmaps) is worked out from the rows.
BitmapLayout LayoutOf(const BITMAPINFOHEADER& header) {
  const std::uint64_t headerSize = std::max<DWORD>(header.biSize, kInfoHeaderSize);
  const bool hasMasks = header.biCompression == BI_BITFIELDS && header.biSize == kInfoHeaderSize;
  std::uint64_t colours = header.biClrUsed;
  if (colours == 0 && header.biBitCount <= 8) colours = std::uint64_t{1} << header.biBitCount;

  std::uint64_t imageSize = header.biSizeImage;
  if (imageSize == 0 && (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)) {
    const std::uint64_t width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header.biWidth)));
    const std::uint64_t height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header.biHeight)));
    const std::uint64_t stride = (width * header.biBitCount + 31) / 32 * 4;
    imageSize = stride * height;
  }

  const std::uint64_t pixelOffset = kFileHeaderSize + headerSize + (hasMasks ? kBitFieldMasksSize : 0) + colours * 4;
  return {static_cast<DWORD>(pixelOffset), static_cast<DWORD>(pixelOffset + imageSize)};
}

void PutWord(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

void PutDword(BYTE* at, DWORD value) {
  PutWord(at, static_cast<WORD>(value));
  PutWord(at + 2, static_cast<WORD>(value >> 16));
}

void WriteFileHeader(BYTE* at, const BitmapLayout& layout) {
  PutWord(at, kBitmapFileType);
  PutDword(at + 2, layout.fileSize);
  PutDword(at + 6, 0);
  PutDword(at + 10, layout.pixelOffset);
}

// The grab overwrites the whole buffer, so a buffer that must grow keeps none of its old bytes:
// growing an emptied vector moves nothing (a 1920x1080 BMP is 54 bytes more than the caller's
// 6,220,800-byte buffer, which would otherwise be copied whole on the first grab).
void ResizeDiscarding(std::vector<BYTE>& buffer, std::size_t size) {
  if (size > buffer.capacity()) buffer.clear();
  buffer.resize(size);
}

BITMAPINFOHEADER ReadInfoHeader(const BYTE* at) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, at, sizeof header);  // not aligned inside a file image
  return header;
}

}  // namespace

DWORD DSControl::GrabFrame(std::vector<BYTE>& buffer) {
  switch (m_nRendererMode) {
    case 0: return GrabRendererWindowFrame(buffer);
    case 1:
    case 2: return GrabWindowlessFrame(buffer);
    default: return 0;
  }
}

// Modes 1 and 2: the graph keeps running, nothing is thrown, and a failure leaves the buffer.
DWORD DSControl::GrabWindowlessFrame(std::vector<BYTE>& buffer) {
  BYTE* pDib = nullptr;
  HRESULT hr = E_FAIL;
  if (m_nRendererMode == 1 && m_pWindowless7) hr = m_pWindowless7->GetCurrentImage(&pDib);
  else if (m_nRendererMode == 2 && m_pWindowless9) hr = m_pWindowless9->GetCurrentImage(&pDib);
  const TaskMemory dib(pDib);
  if (FAILED(hr) || !pDib) return 0;

  const BitmapLayout layout = LayoutOf(ReadInfoHeader(pDib));
  ResizeDiscarding(buffer, layout.fileSize);
  WriteFileHeader(buffer.data(), layout);
  std::memcpy(buffer.data() + kFileHeaderSize, pDib, layout.fileSize - kFileHeaderSize);
  return layout.fileSize;
}

// Mode 0: the graph is paused for the read and started again afterwards.
DWORD DSControl::GrabRendererWindowFrame(std::vector<BYTE>& buffer) {
  if (!m_pRenderer) return 0;
  Pause();
  WaitForState(State_Paused);
  Sleep(100);
  OAFilterState state = State_Stopped;
  ThrowIfFailedCode(m_pMediaControl->GetState(kStatePollTimeout, &state));

  IBasicVideo* pBasicVideo = nullptr;
  ThrowIfFailedCode(m_pRenderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&pBasicVideo)));
  DWORD result = 0;
  LONG size = 0;
  if (SUCCEEDED(pBasicVideo->GetCurrentImage(&size, nullptr)) && size >= static_cast<LONG>(kInfoHeaderSize)) {
    ResizeDiscarding(buffer, kFileHeaderSize + size);
    BYTE* pBitmap = buffer.data() + kFileHeaderSize;
    if (SUCCEEDED(pBasicVideo->GetCurrentImage(&size, reinterpret_cast<LONG*>(pBitmap)))) {
      WriteFileHeader(buffer.data(), LayoutOf(ReadInfoHeader(pBitmap)));
      result = kFileHeaderSize + size;
    }
  }
  pBasicVideo->Release();
  Start();
  return result;
}
