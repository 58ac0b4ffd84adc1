// The languages of the program's catalogs, as po/LINGUAS names them, for tests that run through
// each: the catalogs compiled into the build folder, chosen as LANGUAGE would choose them.
#pragma once

#include <program_text.h>

#include <sstream>
#include <string>
#include <vector>

namespace program_languages {

inline std::vector<std::string> Catalogs() {
  std::vector<std::string> languages;
  std::istringstream listed(LENTORA_LANGUAGES);
  for (std::string language; listed >> language;) languages.push_back(language);
  return languages;
}

// "C" (the English texts) first, then every catalog.
inline std::vector<std::string> WithEnglish() {
  std::vector<std::string> languages{"C"};
  for (const std::string& language : Catalogs()) languages.push_back(language);
  return languages;
}

inline std::string TestName(const std::string& language) { return language == "C" ? "English" : language; }

// Switches the catalog's language for a test and gives the environment's choice back after it.
class InLanguage {
 protected:
  InLanguage() { win32::testing::SetCatalogFolder(LENTORA_CATALOG_FOLDER); }
  ~InLanguage() {
    win32::testing::UseLanguage("");
    win32::testing::SetCatalogFolder("");
  }
  void Use(const std::string& language) { win32::testing::UseLanguage(language); }
};

}  // namespace program_languages
