// Kernel services over POSIX: global memory blocks, the current directory, sleeping, the process
// id, the per-thread last-error code with the system's texts, and text at the file system.
#include <program_text.h>
#include <system_text.h>
#include <windows.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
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

// ---- errors ------------------------------------------------------------------------------------
// The platform's code for each errno the layers pass on. A code that stands for several errnos
// reads back as the first of them.
struct ErrnoCode {
  int error;
  DWORD code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_DIRECTORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EEXIST, ERROR_FILE_EXISTS},
    {EIO, ERROR_IO_DEVICE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EBUSY, ERROR_BUSY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
};

// An errno the platform has no code for still keeps its own text: it travels in the range of
// codes the platform leaves to applications.
constexpr DWORD kErrnoOnly = 0x20000000;

// Codes no errno stands for, with our own words: a name a folder refuses comes back from the file
// systems as EINVAL, EPERM or EACCES, whose texts would send the user to look at permissions.
struct OwnCodeText {
  DWORD code;
  const wchar_t* text;
};
constexpr OwnCodeText kOwnCodeTexts[] = {
    {ERROR_INVALID_NAME, N_(L"The folder does not accept this file name")},
};

const wchar_t* OwnText(DWORD code) {
  for (const OwnCodeText& row : kOwnCodeTexts)
    if (row.code == code) return row.text;
  return nullptr;
}

// 0 when the code stands for no errno.
int ErrnoFromError(DWORD code) {
  if (code == ERROR_SUCCESS) return 0;
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.code == code) return row.error;
  if ((code & kErrnoOnly) != 0) return static_cast<int>(code & ~kErrnoOnly);
  return 0;
}

// strerror speaks the user's language in the locale's own encoding, which need not be UTF-8.
std::wstring FromLocale(const char* text) {
  std::wstring wide;
  std::mbstate_t state{};
  const char* const end = text + std::strlen(text);
  while (text < end) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, text, static_cast<std::size_t>(end - text), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      wide.push_back(L'\uFFFD');
      state = std::mbstate_t{};
      ++text;
      continue;
    }
    wide.push_back(character);
    text += length == 0 ? 1 : length;
  }
  return wide;
}

std::wstring SystemText(int error) {
  char buffer[256];
  return FromLocale(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace

// ---- text at the file system --------------------------------------------------------------------
namespace win32 {

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // The shortest form only, and no surrogates: anything else is not UTF-8.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    wide.push_back(valid ? static_cast<wchar_t>(code) : L'\uFFFD');
    i += valid ? static_cast<std::size_t>(length) : 1;
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (wchar_t character : text) {
    auto code = static_cast<char32_t>(character);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
      continue;
    }
    const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    constexpr unsigned char kLeadMark[] = {0, 0xC0, 0xE0, 0xF0};
    utf8.push_back(static_cast<char>(kLeadMark[extra] | (code >> (6 * extra))));
    for (int k = extra - 1; k >= 0; --k) utf8.push_back(static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F)));
  }
  return utf8;
}

DWORD ErrorFromErrno(int error) {
  if (error == 0) return ERROR_SUCCESS;
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.error == error) return row.code;
  return kErrnoOnly | static_cast<DWORD>(error);
}

}  // namespace win32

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
    t_lastError = win32::ErrorFromErrno(errno);
    return 0;
  }
  std::wstring path = win32::WideFromUtf8(cwd.get());
  if (!lpBuffer || nBufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::wmemcpy(lpBuffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (::chdir(win32::Utf8FromWide(lpPathName).c_str()) != 0) {
    t_lastError = win32::ErrorFromErrno(errno);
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

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, va_list*) {
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const int error = ErrnoFromError(dwMessageId);
  const wchar_t* ownText = OwnText(dwMessageId);
  if (error == 0 && dwMessageId != ERROR_SUCCESS && !ownText) {
    t_lastError = ERROR_MR_MID_NOT_FOUND;
    return 0;
  }
  const std::wstring text = ownText ? win32::ProgramText(ownText) : SystemText(error);
  if (text.size() >= nSize) {
    t_lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::wmemcpy(lpBuffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}
