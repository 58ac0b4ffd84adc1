// The test cameras' options: the table the parser reads is the one the README and the manual
// page document, option for option, and each option says in one line what it does.
#include "source/test_camera_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::set<std::string> TableKeys() {
  std::set<std::string> keys;
  for (const dshow::TestCameraOption& option : dshow::TestCameraOptions()) keys.insert(std::string(option.key));
  return keys;
}

// The keys of the README's option tables: the first cell of each row under "Test camera options"
// names one or more `key=value` spellings.
std::set<std::string> ReadmeKeys() {
  const std::string readme = ReadFile(LENTORA_README);
  const std::size_t start = readme.find("### Test camera options");
  const std::string section = readme.substr(start, readme.find("\n## ", start) - start);
  std::set<std::string> keys;
  std::istringstream lines(section);
  const std::regex spelling("`([a-z0-9]+)=");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string firstCell = line.substr(0, line.find(" |", 2));
    for (std::sregex_iterator it(firstCell.begin(), firstCell.end(), spelling), end; it != end; ++it)
      keys.insert((*it)[1]);
  }
  return keys;
}

// The keys of the manual page's options: each tagged paragraph under LENTORA_TEST_CAMERAS that
// starts with "key=".
std::set<std::string> ManualPageKeys() {
  const std::string page = ReadFile(LENTORA_MANUAL_PAGE);
  const std::size_t start = page.find("\n.TP\n.B LENTORA_TEST_CAMERAS\n");
  const std::size_t end = page.find("\n.TP\n.B LENTORA_", start + 1);
  const std::string section = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::set<std::string> keys;
  const std::regex tag("\n\\.TP\n\\.B[IR]? \\\\?%?([a-z0-9]+)=");
  for (std::sregex_iterator it(section.begin(), section.end(), tag), stop; it != stop; ++it) keys.insert((*it)[1]);
  return keys;
}

TEST(TestCameraOptions, TheReadmeAndTheManualPageNameEveryOptionOfTheTableAndNoOther) {
  const std::set<std::string> table = TableKeys();
  ASSERT_GT(table.size(), 10u);
  EXPECT_EQ(ReadmeKeys(), table) << "README.md, Test camera options";
  EXPECT_EQ(ManualPageKeys(), table) << "desktop/lentora.1, LENTORA_TEST_CAMERAS";
}

TEST(TestCameraOptions, EachSaysWhatItDoesInOneLine) {
  for (const dshow::TestCameraOption& option : dshow::TestCameraOptions()) {
    EXPECT_FALSE(option.meaning.empty()) << option.key;
    EXPECT_EQ(option.meaning.find('\n'), std::string_view::npos) << option.key;
    EXPECT_NE(option.apply, nullptr) << option.key;
  }
}

}  // namespace
