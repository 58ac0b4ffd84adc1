// Kernel services over POSIX: global memory blocks, the current directory, sleeping, the process
// id and the per-thread last-error code.
#include <windows.h>

#include <QString>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// ---- global memory --------------------------------------------------------------------------
// A fixed block's handle is its address, as callers rely on; a moveable block's handle is the
// address of its bookkeeping record, and GlobalLock gives the address of its bytes. Blocks never
// actually move: the lock count is kept only to answer GlobalUnlock truthfully.

struct FreeBytes {
  void operator()(void* bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<void, FreeBytes>;

struct Block {
  Bytes bytes;
  SIZE_T size = 0;
  bool moveable = false;
  unsigned locks = 0;
};

// Frames pass through one big block each (allocated, filled, freed, allocated again at the same
// size). Keeping the last big block freed and handing it to the next request of that size spares
// the fresh page faults of a new mapping every time.
constexpr SIZE_T kRecycledBlockSize = 1 << 20;

class GlobalHeap {
 public:
  HGLOBAL Allocate(UINT flags, SIZE_T size) {
    std::lock_guard lock(mutex_);
    Bytes bytes = TakeSpare(size);
    if (!bytes) bytes.reset(std::malloc(size ? size : 1));
    if (!bytes) {
      t_lastError = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(bytes.get(), 0, size);
    auto block = std::make_unique<Block>(Block{std::move(bytes), size, (flags & GMEM_MOVEABLE) != 0, 0});
    HGLOBAL handle = block->moveable ? static_cast<HGLOBAL>(block.get()) : block->bytes.get();
    blocks_.emplace(handle, std::move(block));
    return handle;
  }

  // Runs f on the block behind handle under the heap's lock; an unknown handle sets
  // ERROR_INVALID_HANDLE and gives fallback.
  template <class F, class R>
  R WithBlock(HGLOBAL handle, R fallback, F f) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) {
      t_lastError = ERROR_INVALID_HANDLE;
      return fallback;
    }
    return f(*it->second);
  }

  bool Free(HGLOBAL handle) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) {
      t_lastError = ERROR_INVALID_HANDLE;
      return false;
    }
    if (it->second->size >= kRecycledBlockSize) {
      spare_ = std::move(it->second->bytes);
      spareSize_ = it->second->size;
    }
    blocks_.erase(it);
    return true;
  }

 private:
  Bytes TakeSpare(SIZE_T size) {
    if (!spare_ || spareSize_ != size) return nullptr;
    return std::move(spare_);
  }

  std::mutex mutex_;
  std::unordered_map<HGLOBAL, std::unique_ptr<Block>> blocks_;
  Bytes spare_;
  SIZE_T spareSize_ = 0;
};

GlobalHeap& Heap() {
  static GlobalHeap heap;
  return heap;
}

// ---- text at the file system ------------------------------------------------------------------
std::wstring FromFileSystem(const char* path) { return QString::fromUtf8(path).toStdWString(); }

std::string ToFileSystem(LPCWSTR path) { return QString::fromWCharArray(path).toUtf8().toStdString(); }

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_PATH_NOT_FOUND;
  }
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Heap().Allocate(uFlags, dwBytes); }

LPVOID GlobalLock(HGLOBAL hMem) {
  return Heap().WithBlock(hMem, LPVOID{nullptr}, [](Block& block) {
    if (block.moveable) ++block.locks;
    return block.bytes.get();
  });
}

// Nonzero while the block stays locked; zero with ERROR_SUCCESS once it is unlocked (a fixed
// block never counts as locked).
BOOL GlobalUnlock(HGLOBAL hMem) {
  return Heap().WithBlock(hMem, BOOL{FALSE}, [](Block& block) {
    if (block.locks > 0) --block.locks;
    if (block.locks > 0) return BOOL{TRUE};
    t_lastError = ERROR_SUCCESS;
    return BOOL{FALSE};
  });
}

// Null when freed (or given null), the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  return Heap().Free(hMem) ? nullptr : hMem;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  return Heap().WithBlock(hMem, SIZE_T{0}, [](Block& block) { return block.size; });
}

// Characters written without the terminator; when the buffer is too small, the size it needs
// with the terminator, and the buffer is left alone.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::unique_ptr<char, FreeBytes> cwd(::getcwd(nullptr, 0));
  if (!cwd) {
    t_lastError = ErrorFromErrno(errno);
    return 0;
  }
  std::wstring path = FromFileSystem(cwd.get());
  if (!lpBuffer || nBufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::wmemcpy(lpBuffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (::chdir(ToFileSystem(lpPathName).c_str()) != 0) {
    t_lastError = ErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();  // gives up the rest of the time slice, as on the real platform
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
