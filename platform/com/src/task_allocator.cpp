// The task allocator: the blocks that one side allocates and the other frees (media types,
// renderer snapshots, shell item lists). Each block carries its size in front of it so that
// IMalloc::GetSize can answer exactly.
#include "process_object.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Keeps the caller's part aligned as malloc would have aligned it.
constexpr std::size_t kPrefix = alignof(std::max_align_t);
static_assert(kPrefix >= sizeof(SIZE_T));

unsigned char* BlockOf(void* pv) { return static_cast<unsigned char*>(pv) - kPrefix; }
SIZE_T& SizeOf(unsigned char* block) { return *reinterpret_cast<SIZE_T*>(block); }

void* Hand(unsigned char* block, SIZE_T cb) {
  if (!block) return nullptr;
  SizeOf(block) = cb;
  return block + kPrefix;
}

// The process has one allocator.
class TaskAllocator final : public com::ProcessObject<IMalloc> {
 public:
  void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  void Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T GetSize(void* pv) override { return pv ? SizeOf(BlockOf(pv)) : static_cast<SIZE_T>(-1); }
  int DidAlloc(void*) override { return -1; }  // cannot tell a foreign pointer without touching it
  void HeapMinimize() override {}
};

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (cb > static_cast<SIZE_T>(-1) - kPrefix) return nullptr;
  return Hand(static_cast<unsigned char*>(std::malloc(kPrefix + cb)), cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    CoTaskMemFree(pv);
    return nullptr;
  }
  if (cb > static_cast<SIZE_T>(-1) - kPrefix) return nullptr;
  // On failure realloc leaves the old block, and so does this.
  return Hand(static_cast<unsigned char*>(std::realloc(BlockOf(pv), kPrefix + cb)), cb);
}

void CoTaskMemFree(LPVOID pv) {
  if (pv) std::free(BlockOf(pv));
}

HRESULT CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  *ppMalloc = nullptr;
  constexpr DWORD kTaskContext = 1;  // MEMCTX_TASK, the only context there is
  if (dwMemContext != kTaskContext) return E_INVALIDARG;
  static TaskAllocator allocator;
  *ppMalloc = &allocator;
  return S_OK;
}
