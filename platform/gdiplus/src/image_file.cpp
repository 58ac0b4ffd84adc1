// Writing an encoded image to its file so that the name shows either the complete new picture or
// what it showed before, never part of one: the bytes go to a new file beside it, reach the disk,
// and only then take the name. Folders may be shared with other users, so the new file is created
// exclusively, under a name nobody can guess, and no link is ever followed.
#include "encoders.h"

#include <gdiplus_test_hooks.h>
#include <system_text.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace gdiplus {
namespace {

// Our unfinished files: ".lentora-<pid>-<random>.part". The process id tells a file whose writer
// has gone (killed during a save) from one still being written.
constexpr std::string_view kUnfinishedPrefix = ".lentora-";
constexpr std::string_view kUnfinishedSuffix = ".part";

std::atomic<int> g_folderFlushFailure{0};
std::atomic<int> g_nameTakingFailure{0};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closing can be where a full disk or a lost network share shows: 0, or the errno.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_;
};

struct FolderAndName {
  std::string folder;
  std::string name;
};

FolderAndName Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process that wrote an unfinished file of ours, or nothing for any other name.
std::optional<pid_t> WriterOf(std::string_view name) {
  if (!name.starts_with(kUnfinishedPrefix) || !name.ends_with(kUnfinishedSuffix)) return std::nullopt;
  const std::string_view middle =
      name.substr(kUnfinishedPrefix.size(), name.size() - kUnfinishedPrefix.size() - kUnfinishedSuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
  if (error != std::errc{} || pid <= 0 || (end != middle.data() + middle.size() && *end != '-')) return std::nullopt;
  return pid;
}

// A process we may not signal is alive all the same; only "no such process" means gone.
bool IsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the unfinished files that processes now gone left in the folder. Only the user's own
// regular files go; a folder that cannot be listed keeps what it holds.
void RemoveLeftovers(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<pid_t> writer = WriterOf(entry->d_name);
    if (!writer || !IsGone(*writer)) continue;
    struct stat status {};
    if (::fstatat(listing, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid())
      ::unlinkat(listing, entry->d_name, 0);
  }
  ::closedir(entries);
}

// Once per folder and process, before its first save: scanning a folder of thousands of pictures
// at every save of a long series would cost more than the leftovers.
void RemoveLeftoversOnce(const std::string& path, int folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(path).second) return;
  }
  RemoveLeftovers(folder);
}

// 64 bits from the system's random source for every name.
std::string UnfinishedName() {
  static thread_local std::random_device random;
  const unsigned long long unguessable = (static_cast<unsigned long long>(random()) << 32) | random();
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%d-%016llx%.*s", static_cast<int>(kUnfinishedPrefix.size()),
                kUnfinishedPrefix.data(), static_cast<int>(::getpid()), unguessable,
                static_cast<int>(kUnfinishedSuffix.size()), kUnfinishedSuffix.data());
  return name;
}

// Creates a new file in the folder that nobody else has opened: a name already taken, by a file
// or by a planted link, is never opened, and another name is tried. `name` is set only when the
// file is ours, so that nothing else is ever removed in its place.
int CreateUnfinished(int folder, std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = UnfinishedName();
    const int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) name = candidate;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// 0, or the errno of the failing call.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

// Written bytes otherwise wait in memory for some seconds, and a power cut in that time could
// leave a file that took its name empty. A file system with nothing to flush says EINVAL.
int Flush(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

// The bytes, complete and on the disk, in a new file of the folder; its name in `name`.
int WriteUnfinished(int folder, std::span<const std::uint8_t> bytes, std::string& name) {
  Descriptor file(CreateUnfinished(folder, name));
  if (!file.IsOpen()) return errno;
  int error = WriteAll(file.Get(), bytes);
  if (error == 0) error = Flush(file.Get());
  const int closeError = file.Close();
  return error != 0 ? error : closeError;
}

// Makes the new name itself survive a power cut. A folder the user may write to but not read
// cannot be opened for this; the picture is complete under its name all the same.
int FlushFolder(int folder) {
  if (const int injected = g_folderFlushFailure.exchange(0)) return injected;
  Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.IsOpen()) return 0;
  return Flush(listing.Get());
}

// The name may hold an earlier picture, or a link, which the new file replaces (never the link's
// target). A folder, a device or a pipe under the name is not a picture and stays.
int CheckReplaceable(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return 0;
  return S_ISDIR(status.st_mode) ? EISDIR : EEXIST;
}

// The complete file takes its name: 0, or the errno of the rename.
int TakeName(int folder, const std::string& unfinished, const std::string& name) {
  if (const int injected = g_nameTakingFailure.exchange(0)) return injected;
  return ::renameat(folder, unfinished.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
}

// Folders of other systems (FAT, SMB shares) refuse characters such as '?' or ':' in a name:
// looking the name up or renaming a file to it gives EINVAL or EILSEQ, and on some FAT drivers
// EPERM or EACCES although the folder has just taken a new file. Refused for the name alone only
// when nothing is under that name: replacing someone else's picture in a shared folder is a
// matter of permissions.
bool NameRefused(int folder, const std::string& name, int error) {
  if (error == EINVAL || error == EILSEQ) return true;
  if (error != EPERM && error != EACCES) return false;
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno != EACCES;
}

Gdiplus::Status FailedWithCode(DWORD code) {
  ::SetLastError(code);
  return Gdiplus::Win32Error;
}

Gdiplus::Status Failed(int error) { return FailedWithCode(win32::ErrorFromErrno(error)); }

// A failure at the picture's own name: the platform's code for a name the folder does not accept,
// where that is the cause.
Gdiplus::Status FailedAtName(int folder, const std::string& name, int error) {
  return NameRefused(folder, name, error) ? FailedWithCode(ERROR_INVALID_NAME) : Failed(error);
}

}  // namespace

namespace testing {

void FailNextFolderFlush(int error) { g_folderFlushFailure = error; }

void FailNextNameTaking(int error) { g_nameTakingFailure = error; }

}  // namespace testing

Gdiplus::Status WriteImageFile(const wchar_t* fileName, std::span<const std::uint8_t> bytes) {
  const FolderAndName path = Split(win32::Utf8FromWide(fileName));
  if (path.name.empty()) return Failed(ENOENT);
  // Only the folder's path is followed as given; the file's own name is never opened at all.
  Descriptor folder(::open(path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) return Failed(errno);
  RemoveLeftoversOnce(path.folder, folder.Get());
  if (const int error = CheckReplaceable(folder.Get(), path.name)) {
    return error == EINVAL || error == EILSEQ ? FailedAtName(folder.Get(), path.name, error) : Failed(error);
  }

  std::string unfinished;
  if (const int error = WriteUnfinished(folder.Get(), bytes, unfinished)) {
    if (!unfinished.empty()) ::unlinkat(folder.Get(), unfinished.c_str(), 0);
    return Failed(error);
  }
  // Taking the name replaces whatever held it (a file, or a link, never its target).
  if (const int error = TakeName(folder.Get(), unfinished, path.name)) {
    ::unlinkat(folder.Get(), unfinished.c_str(), 0);
    return FailedAtName(folder.Get(), path.name, error);
  }
  // The picture is there, complete; like a CreateFileW that succeeds with a note in the last
  // error, the save says Ok and leaves why its name may not yet be safe on the disk.
  if (const int flushError = FlushFolder(folder.Get())) ::SetLastError(win32::ErrorFromErrno(flushError));
  return Gdiplus::Ok;
}

}  // namespace gdiplus
