// The settings store behind the profile functions: one QSettings file per profile,
// $XDG_CONFIG_HOME/<company key>/<profile>.conf, one value per name.
#include <afxwin.h>

#include "app_names.h"

#include <system_text.h>
#include <user_folders.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <functional>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace afx {

std::wstring ExecutableName() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return L"app";
  return win32::WideFromUtf8(exe.stem().string());
}

}  // namespace afx

namespace {

QString SettingsPath(const CWinApp& app) {
  QString folder = win32::ConfigFolder();
  if (app.m_pszRegistryKey && *app.m_pszRegistryKey) folder += u'/' + QString::fromWCharArray(app.m_pszRegistryKey);
  const wchar_t* profile = app.m_pszProfileName ? app.m_pszProfileName : app.m_pszAppName;
  return folder + u'/' + QString::fromWCharArray(profile) + QStringLiteral(".conf");
}

QString Key(LPCWSTR section, LPCWSTR entry) {
  QString name = QString::fromWCharArray(entry ? entry : L"");
  if (!section || !*section) return name;
  return QString::fromWCharArray(section) + u'/' + name;
}

// A stored integer keeps the 32-bit rules of the platform's DWORD values: anything from
// -2147483648 to 4294967295 reads back as the signed int with the same bits; anything else
// (not a number, too large, a fraction) is not an integer value at all.
std::optional<int> ReadDword(const QVariant& stored) {
  if (!stored.isValid() || stored.typeId() == QMetaType::QStringList) return std::nullopt;
  std::string text = stored.toString().trimmed().toStdString();
  long long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  if (value < INT32_MIN || value > UINT32_MAX) return std::nullopt;
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

QString StoredText(const QVariant& stored) {
  if (stored.typeId() == QMetaType::QStringList) return stored.toStringList().join(u',');
  return stored.toString();
}

// Whether the file holds what the settings object holds, read through a copy: a second QSettings
// on the file itself would answer from the cache the first one shares with it. Where no copy can
// be made, there is nothing to check with, and the writer's word stands.
bool FileHoldsAll(const QSettings& settings) {
  QFile file(settings.fileName());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  QTemporaryDir scratch;
  if (!scratch.isValid()) return true;
  const QString copyPath = scratch.filePath(QStringLiteral("check.conf"));
  {
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush()) return true;
  }
  const QSettings reread(copyPath, QSettings::IniFormat);
  const QStringList keys = settings.allKeys();
  if (reread.allKeys().size() != keys.size()) return false;
  return std::ranges::all_of(keys, [&](const QString& key) { return reread.value(key) == settings.value(key); });
}

// Applies one change to the store. Qt's writer reports success for a file that a full disk cut
// short, and keeps a value it could not store in the cache it shares with every later writer of
// the file, which would carry it into their writes too: each write is checked against the file,
// and one that did not reach it is taken back, which also writes the file as it was before.
BOOL StoreChange(const QString& path, const std::function<void(QSettings&)>& change) {
  QSettings settings(path, QSettings::IniFormat);
  settings.sync();  // the cache reads the file again when it changed behind it (another program)
  const QSettings::SettingsMap before = [&] {
    QSettings::SettingsMap values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
  }();
  change(settings);
  settings.sync();
  if (settings.status() == QSettings::NoError && FileHoldsAll(settings)) return TRUE;
  settings.clear();
  for (auto value = before.cbegin(); value != before.cend(); ++value) settings.setValue(value.key(), value.value());
  settings.sync();
  return FALSE;
}

}  // namespace

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
  QSettings settings(SettingsPath(*this), QSettings::IniFormat);
  std::optional<int> value = ReadDword(settings.value(Key(lpszSection, lpszEntry)));
  return static_cast<UINT>(value.value_or(nDefault));
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
  return StoreChange(SettingsPath(*this), [&](QSettings& settings) {
    settings.setValue(Key(lpszSection, lpszEntry), QString::number(nValue));
  });
}

CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault) {
  QSettings settings(SettingsPath(*this), QSettings::IniFormat);
  QVariant stored = settings.value(Key(lpszSection, lpszEntry));
  if (!stored.isValid()) return CString(lpszDefault ? lpszDefault : L"");
  return CString(StoredText(stored).toStdWString());
}

// A null value removes the entry; a null entry removes the whole section.
BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue) {
  return StoreChange(SettingsPath(*this), [&](QSettings& settings) {
    if (!lpszEntry) settings.remove(QString::fromWCharArray(lpszSection ? lpszSection : L""));
    else if (!lpszValue) settings.remove(Key(lpszSection, lpszEntry));
    else settings.setValue(Key(lpszSection, lpszEntry), QString::fromWCharArray(lpszValue));
  });
}
