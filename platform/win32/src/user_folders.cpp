/*
 * Finds the home and configuration folders from the environment, falling back to the password
 * database, then "/", for the first and to .config under the given home for the second.
 */
#include <user_folders.h>

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace win32 {

QString HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return QFile::decodeName(home);
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return QFile::decodeName(user->pw_dir);
  return QStringLiteral("/");
}

QString ConfigFolder(const QString& home) {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, as an unset one is.
  if (configured && *configured == '/') return QFile::decodeName(configured);
  return home + QStringLiteral("/.config");
}

}  // namespace win32
