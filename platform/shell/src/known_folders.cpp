// My Pictures is the user's XDG pictures folder: XDG_PICTURES_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset), else ~/Pictures.
#include <shlobj.h>
#include <user_folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <optional>

namespace {

// The value of a line NAME="value" in the file's shell syntax: a backslash takes the next
// character as it is. Only "$HOME/..." and absolute paths are valid, as the XDG format says.
std::optional<QString> PathFromValue(const QString& quoted, const QString& home) {
  if (quoted.size() < 2 || !quoted.startsWith(u'"') || !quoted.endsWith(u'"')) return std::nullopt;
  QString value;
  for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == u'\\' && i + 2 < quoted.size()) ++i;
    value += quoted[i];
  }
  if (value == QStringLiteral("$HOME")) return home;
  if (value.startsWith(QStringLiteral("$HOME/"))) return home + value.mid(5);
  if (value.startsWith(u'/')) return value;
  return std::nullopt;
}

std::optional<QString> ConfiguredPicturesFolder(const QString& home) {
  QFile dirs(win32::ConfigFolder(home) + QStringLiteral("/user-dirs.dirs"));
  if (!dirs.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  std::optional<QString> folder;
  const QString key = QStringLiteral("XDG_PICTURES_DIR=");
  while (!dirs.atEnd()) {
    QString line = QString::fromUtf8(dirs.readLine()).trimmed();
    if (!line.startsWith(key)) continue;                                       // comments and the other folders
    if (auto path = PathFromValue(line.mid(key.size()), home)) folder = path;  // the last one counts
  }
  return folder;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD dwFlags, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = L'\0';
  if (csidl != CSIDL_MYPICTURES || (dwFlags != SHGFP_TYPE_CURRENT && dwFlags != SHGFP_TYPE_DEFAULT)) {
    return E_INVALIDARG;
  }
  QString home = win32::HomeFolder();
  std::optional<QString> configured;
  if (dwFlags == SHGFP_TYPE_CURRENT) configured = ConfiguredPicturesFolder(home);
  // cleanPath drops a trailing separator (keeping a bare "/"), as the platform returns folders.
  QString folder = QDir::cleanPath(configured.value_or(home + QStringLiteral("/Pictures")));
  if (!QFileInfo(folder).isDir()) return E_FAIL;
  std::wstring wide = folder.toStdWString();
  if (wide.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, pszPath);
  return S_OK;
}
