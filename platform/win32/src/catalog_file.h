// A compiled catalog of the program's texts (gettext's .mo file), read by the program itself for
// where the C library reads none: gettext ignores LANGUAGE under the C locale, and glibc 2.39 and
// later treat C.UTF-8 as C there, so `LANGUAGE=de lentora` in a shell without a locale would
// otherwise stay English.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace win32::core {

class CatalogFile {
 public:
  // The catalog <folder>/<language>/LC_MESSAGES/<domain>.mo of the first language of a LANGUAGE
  // list ("de_AT.UTF-8:fr") that has one, each tried as gettext tries it: whole, then without its
  // codeset and modifier, then as the language alone. "C" or "POSIX" ends the list (English).
  // Null when no language of the list has a readable catalog.
  static std::unique_ptr<CatalogFile> ForLanguages(const std::string& folder, const std::string& domain,
                                                   const std::string& languages);

  // The catalog's text for a key (the empty key: its header), or null when it has none.
  const char* Find(const std::string& key) const;

 private:
  static std::unique_ptr<CatalogFile> Read(const std::string& path);

  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace win32::core
