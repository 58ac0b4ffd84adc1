// The program's catalogs through gettext: one domain, "lentora", compiled from po/ into
// <prefix>/share/locale/<language>/LC_MESSAGES/lentora.mo, or into locale/ beside the program in
// a build folder. The key of every entry is the English text exactly as the program has it.
// Where gettext ignores LANGUAGE (the C locale), the program reads the catalog itself.
#include <program_text.h>

#include <system_text.h>

#include "catalog_file.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

// glibc's count of catalog changes: raising it makes gettext forget what it has looked up, as
// the gettext manual asks of a program that changes LANGUAGE while it runs.
extern "C" int _nl_msg_cat_cntr;

namespace win32 {
namespace {

constexpr char kDomain[] = "lentora";

std::mutex g_bindMutex;
std::string g_catalogFolder;  // empty: beside the program
bool g_bound = false;
bool g_readsOwnCatalog = false;                   // LANGUAGE's catalog, read without gettext
std::unique_ptr<core::CatalogFile> g_ownCatalog;  // null: English

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

// A build folder has locale/ beside the program; an installed program finds ../share/locale.
std::string DefaultCatalogFolder() {
  const std::filesystem::path folder = ExecutableFolder();
  std::error_code error;
  if (std::filesystem::is_directory(folder / "locale", error)) return (folder / "locale").string();
  return (folder.parent_path() / "share" / "locale").string();
}

// "C", "POSIX" and the C locale's UTF-8 forms ("C.UTF-8", "C.utf8"): where gettext may ignore
// LANGUAGE.
bool IsCLocale(const char* name) {
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
}

// gettext reads LANGUAGE only when the messages locale is not C (since glibc 2.39 not C.UTF-8
// either), so in a shell without a locale the program reads LANGUAGE's catalog itself. The C
// library's own texts (a system error's reason) follow LANGUAGE too where its C.UTF-8 lets them.
void ChooseOwnCatalog(const std::string& folder) {
  g_ownCatalog.reset();
  const char* language = std::getenv("LANGUAGE");
  g_readsOwnCatalog = language && *language && IsCLocale(std::setlocale(LC_MESSAGES, nullptr));
  if (!g_readsOwnCatalog) return;
  std::setlocale(LC_MESSAGES, "C.UTF-8");
  g_ownCatalog = core::CatalogFile::ForLanguages(folder, kDomain, language);
}

void BindCatalogs() {
  std::lock_guard lock(g_bindMutex);
  if (g_bound) return;
  const std::string folder = g_catalogFolder.empty() ? DefaultCatalogFolder() : g_catalogFolder;
  bindtextdomain(kDomain, folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  ChooseOwnCatalog(folder);
  g_bound = true;
}

// The catalog's text for a key, or null when it has none: gettext hands back the key itself then,
// the same pointer, while a translation that reads as the English does ("OK") is the catalog's.
const char* CatalogText(const std::string& key) {
  BindCatalogs();
  if (g_readsOwnCatalog) return g_ownCatalog ? g_ownCatalog->Find(key) : nullptr;
  const char* found = dgettext(kDomain, key.c_str());
  return found == key.c_str() ? nullptr : found;
}

const char* Lookup(std::wstring_view english) {
  if (english.empty()) return nullptr;  // the empty key is the catalog's header
  return CatalogText(Utf8FromWide(english));
}

}  // namespace

std::wstring ProgramText(std::wstring_view english) {
  const char* found = Lookup(english);
  return found ? WideFromUtf8(found) : std::wstring(english);
}

bool IsProgramText(std::wstring_view english) { return Lookup(english) != nullptr; }

std::wstring ProgramPhrase(std::wstring_view english) {
  if (const char* found = Lookup(english)) return WideFromUtf8(found);
  const size_t details = english.find(L": ");
  if (details == std::wstring_view::npos) return std::wstring(english);
  const std::wstring_view lead = english.substr(0, details + 2);
  const char* found = Lookup(lead);
  return found ? WideFromUtf8(found) + std::wstring(english.substr(lead.size())) : std::wstring(english);
}

std::wstring ProgramMessage(std::wstring_view english) {
  if (const char* found = Lookup(english)) return WideFromUtf8(found);
  const size_t end = english.find(L". ");
  if (end == std::wstring_view::npos) return std::wstring(english);
  const char* found = Lookup(english.substr(0, end));
  if (!found) return std::wstring(english);
  std::wstring_view reason = english.substr(end + 2);
  const bool reasonEnds = reason.ends_with(L'.');
  if (reasonEnds) reason.remove_suffix(1);
  return WideFromUtf8(found) + FullStop(true) + std::wstring(reason) + (reasonEnds ? FullStop(false) : L"");
}

std::wstring FullStop(bool anotherSentenceFollows) {
  // TRANSLATORS: the full stop after a sentence, with the space that comes before the next one
  // (". " in English, "。" in Japanese and Chinese), where a message joins the program's sentence
  // and the system's reason.
  std::wstring stop = ProgramText(N_(L". "));
  if (!anotherSentenceFollows) stop.erase(stop.find_last_not_of(L' ') + 1);
  return stop;
}

std::string ProgramLanguage() {
  const char* found = CatalogText("");  // the empty key: the catalog's header
  const std::string header = found ? found : "";
  const std::string field = "\nLanguage: ";
  const size_t start = header.find(field);
  if (start == std::string::npos) return {};
  const size_t value = start + field.size();
  return header.substr(value, header.find('\n', value) - value);
}

void TranslateToolkitTexts() {
  const std::string language = ProgramLanguage();
  if (language.empty() || !QCoreApplication::instance()) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else delete translator;
}

}  // namespace win32

namespace win32::testing {

void SetCatalogFolder(const std::string& folder) {
  std::lock_guard lock(g_bindMutex);
  g_catalogFolder = folder;
  g_bound = false;
}

void ChooseLanguageAgain() {
  std::lock_guard lock(g_bindMutex);
  std::setlocale(LC_MESSAGES, "");
  g_bound = false;
  ++_nl_msg_cat_cntr;
}

void UseLanguage(const std::string& language) {
  if (language.empty()) unsetenv("LANGUAGE");
  else setenv("LANGUAGE", language.c_str(), 1);
  ChooseLanguageAgain();
}

}  // namespace win32::testing
