// A stream over a block of global memory: readers (the image decoder) see exactly the block's
// bytes. The block cannot grow here, so a write past its end stores what fits and reports the
// medium as full.
#include <com_object.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070);      // STG_E_MEDIUMFULL
constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80030009);  // STG_E_INVALIDPOINTER
constexpr DWORD kStreamType = 2;                                       // STGTY_STREAM

class HGlobalStream final : public com::Object<IStream> {
 public:
  HGlobalStream(HGLOBAL block, BOOL deleteOnRelease)
      : block_(block),
        delete_on_release_(deleteOnRelease),
        bytes_(static_cast<BYTE*>(GlobalLock(block))),
        size_(GlobalSize(block)) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return kInvalidPointer;
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(cb, Remaining()));
    if (count) std::memcpy(pv, bytes_ + position_, count);
    position_ += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return kInvalidPointer;
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(cb, Remaining()));
    if (count) std::memcpy(bytes_ + position_, pv, count);
    position_ += count;
    if (pcbWritten) *pcbWritten = count;
    return count == cb ? S_OK : kMediumFull;
  }

  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    LONGLONG base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(size_); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);  // past the end is allowed; reads there give nothing
    if (plibNewPosition) plibNewPosition->QuadPart = position_;
    return S_OK;
  }

  HGLOBAL Block() const { return block_; }

  HRESULT Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return kInvalidPointer;
    *pstatstg = STATSTG{};
    pstatstg->type = kStreamType;
    pstatstg->cbSize.QuadPart = size_;
    return S_OK;
  }

 private:
  ~HGlobalStream() override {
    GlobalUnlock(block_);
    if (delete_on_release_) GlobalFree(block_);
  }

  ULONGLONG Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

  HGLOBAL block_;
  BOOL delete_on_release_;
  BYTE* bytes_;
  ULONGLONG size_;
  ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  // The program always brings its own block; a stream that would have to allocate and grow one
  // is not offered.
  if (!hGlobal) return E_INVALIDARG;
  *ppstm = com::MakeObject<HGlobalStream>(hGlobal, fDeleteOnRelease);
  return S_OK;
}

// The image decoder reads a block where it lies instead of copying it; it finds the block here.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  const auto* stream = dynamic_cast<HGlobalStream*>(pstm);
  if (!stream) return E_INVALIDARG;
  *phglobal = stream->Block();
  return S_OK;
}
