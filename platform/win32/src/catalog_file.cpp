/*
 * Finds and loads a compiled gettext catalog into a hash map, from which texts are then looked up
 * by key. The search walks the language list, builds candidate folder names for each entry and
 * takes the first file that parses. Parsing reads the whole file into memory, checks its bounds
 * and copies the strings out, so nothing refers to the file afterwards.
 */
#include "catalog_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace win32::core {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kSwappedMagic = 0xde120495;

// Reverses the four bytes: 0x12345678 becomes 0x78563412.
uint32_t Swapped(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
}

// The file's 32-bit numbers, in the byte order of the machine that wrote it.
class Words {
 public:
  // The first word is read while swapped_ is still false, so it is seen raw; later reads then come
  // out in this machine's order. The string is held by reference and must outlive this object.
  explicit Words(const std::string& bytes) : bytes_(bytes) { swapped_ = At(0) == kSwappedMagic; }
  bool Valid(size_t offset) const { return offset + 4 <= bytes_.size(); }
  uint32_t At(size_t offset) const {
    uint32_t value = 0;
    bytes_.copy(reinterpret_cast<char*>(&value), 4, offset);
    return swapped_ ? Swapped(value) : value;
  }

 private:
  const std::string& bytes_;
  bool swapped_ = false;
};

// "de_AT.UTF-8@euro": itself, "de_AT", "de"; the names a catalog folder may have for it.
std::vector<std::string> NamesToTry(const std::string& language) {
  std::vector<std::string> names{language};
  const std::string bare = language.substr(0, language.find_first_of(".@"));
  const std::string alone = bare.substr(0, bare.find('_'));
  for (const std::string& name : {bare, alone})
    if (!name.empty() && name != names.back()) names.push_back(name);
  return names;
}

}  // namespace

std::unique_ptr<CatalogFile> CatalogFile::ForLanguages(const std::string& folder, const std::string& domain,
                                                       const std::string& languages) {
  std::istringstream list(languages);
  for (std::string language; std::getline(list, language, ':');) {
    if (language == "C" || language == "POSIX") return nullptr;
    if (language.empty()) continue;
    for (const std::string& name : NamesToTry(language))
      if (auto catalog = Read(folder + "/" + name + "/LC_MESSAGES/" + domain + ".mo")) return catalog;
  }
  return nullptr;
}

// The header's count of entries and the offsets of the tables of keys and of texts, each table a
// length and an offset per entry.
std::unique_ptr<CatalogFile> CatalogFile::Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const Words words(bytes);
  // Offset 16 is the last header word read below, so this demands at least 20 bytes.
  if (!words.Valid(16) || (words.At(0) != kMagic && words.At(0) != kSwappedMagic)) return nullptr;
  const uint32_t count = words.At(8), keys = words.At(12), texts = words.At(16);
  auto text = [&](uint32_t table, uint32_t index, std::string& out) {
    // Each entry takes eight bytes: with a table at 28, entry 2 has its length at 44 and its
    // offset at 48.
    const size_t entry = size_t{table} + size_t{index} * 8;
    if (!words.Valid(entry + 4)) return false;
    const size_t length = words.At(entry), offset = words.At(entry + 4);
    // Subtracting instead of adding keeps the check free of overflow: in 100 bytes, offset 90 with
    // length 20 fails because 20 exceeds the 10 left.
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    out.assign(bytes, offset, length);
    return true;
  };
  auto catalog = std::make_unique<CatalogFile>();
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, translation;
    // One entry out of bounds rejects the whole catalog, and the search goes on to the next name.
    if (!text(keys, i, key) || !text(texts, i, translation)) return nullptr;
    // An untranslated entry is left out, so Find returns null for it.
    if (!translation.empty()) catalog->texts_.emplace(std::move(key), std::move(translation));
  }
  return catalog;
}

// The pointer belongs to the catalog and is good only while that lives.
const char* CatalogFile::Find(const std::string& key) const {
  const auto found = texts_.find(key);
  return found == texts_.end() ? nullptr : found->second.c_str();
}

}  // namespace win32::core
