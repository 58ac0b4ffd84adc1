#include "stream_bytes.h"

#include "layer_state.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace gdiplus {
namespace {

constexpr ULONG kReadChunk = 1u << 20;

ULONGLONG Position(IStream* stream) {
  ULARGE_INTEGER position{};
  return SUCCEEDED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position)) ? position.QuadPart : 0;
}

// Bytes the stream says it has left, or 0 when it cannot tell.
ULONGLONG Remaining(IStream* stream) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return 0;
  const ULONGLONG position = Position(stream);
  return stat.cbSize.QuadPart > position ? stat.cbSize.QuadPart - position : 0;
}

// A stream over global memory is read where it lies. The image keeps a reference to the stream,
// as on the platform; the block itself is the caller's and must outlive the image.
bool ReadInPlace(IStream* stream, StreamBytes& taken) {
  HGLOBAL block = nullptr;
  if (FAILED(GetHGlobalFromStream(stream, &block)) || !block) return false;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const ULONGLONG end = std::min<ULONGLONG>(stat.cbSize.QuadPart, GlobalSize(block));
  const ULONGLONG position = std::min(Position(stream), end);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  if (!bytes) return false;
  GlobalUnlock(block);  // the stream holds the block locked for as long as it lives
  taken.bytes = std::span<const std::uint8_t>(bytes + position, static_cast<std::size_t>(end - position));
  taken.keeper = com::Ref<IStream>::Share(stream);
  return true;
}

// Reads what the stream said it holds straight into the copy, then whatever follows (a stream
// that cannot tell its size) in chunks.
Gdiplus::Status ReadAll(IStream* stream, std::vector<std::uint8_t>& copy) {
  copy.resize(static_cast<std::size_t>(Remaining(stream)));
  std::size_t filled = 0;
  while (filled < copy.size()) {
    const ULONG wanted = static_cast<ULONG>(std::min<std::size_t>(copy.size() - filled, kReadChunk));
    ULONG read = 0;
    if (FAILED(stream->Read(copy.data() + filled, wanted, &read))) return Gdiplus::GenericError;
    if (read == 0) break;
    filled += std::min(read, wanted);
  }
  copy.resize(filled);
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read))) return Gdiplus::GenericError;
    if (read == 0) return Gdiplus::Ok;
    copy.insert(copy.end(), chunk.begin(), chunk.begin() + std::min<std::size_t>(read, chunk.size()));
  }
}

Gdiplus::Status CopyStream(IStream* stream, StreamBytes& taken) {
  std::vector<std::uint8_t> copy;
  try {
    const Gdiplus::Status status = ReadAll(stream, copy);
    if (status != Gdiplus::Ok) return status;
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  } catch (const std::length_error&) {
    return Gdiplus::OutOfMemory;
  }
  CountFullFrameCopy();
  taken.keeper = std::move(copy);
  const auto& kept = std::get<std::vector<std::uint8_t>>(taken.keeper);
  taken.bytes = std::span<const std::uint8_t>(kept.data(), kept.size());
  return Gdiplus::Ok;
}

}  // namespace

Gdiplus::Status TakeStreamBytes(IStream* stream, StreamBytes& taken) {
  if (ReadInPlace(stream, taken)) return Gdiplus::Ok;
  return CopyStream(stream, taken);
}

}  // namespace gdiplus
