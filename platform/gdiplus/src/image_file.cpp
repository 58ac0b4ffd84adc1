// Writing an encoded image to its file with POSIX calls, so a failure keeps its errno.
#include "encoders.h"
#include "layer_state.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gdiplus {
namespace {

Gdiplus::Status Failed(int error) {
  SetLastSaveErrno(error);
  return Gdiplus::Win32Error;
}

// An open output file that is removed again unless it was written completely.
class NewFile {
 public:
  explicit NewFile(const QByteArray& path)
      : path_(path), fd_(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    struct stat status{};
    if (fd_ < 0)
      openError_ = errno;
    else
      regular_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  }
  ~NewFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    RemoveUnfinished();
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // 0 when the file is open, else the errno of the failed open.
  int OpenError() const { return openError_; }

  // 0, or the errno of the failing call.
  int WriteAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      if (written == 0) return EIO;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
  }

  // Closing can be where a full disk or a lost network share shows.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0) return 0;
    const int error = errno;
    RemoveUnfinished();
    return error;
  }

 private:
  // Only a regular file is ours to remove: a name may also lead to a device or a pipe.
  void RemoveUnfinished() {
    if (regular_) ::unlink(path_.constData());
  }

  QByteArray path_;
  int fd_;
  int openError_ = 0;
  bool regular_ = false;
};

}  // namespace

Gdiplus::Status WriteImageFile(const wchar_t* fileName, std::span<const std::uint8_t> bytes) {
  const QByteArray path = QFile::encodeName(QString::fromWCharArray(fileName));
  if (path.isEmpty()) return Failed(ENOENT);
  NewFile file(path);
  if (const int error = file.OpenError()) return Failed(error);
  if (const int error = file.WriteAll(bytes)) return Failed(error);
  if (const int error = file.Close()) return Failed(error);
  return Gdiplus::Ok;
}

}  // namespace gdiplus
