// Wide text at the system's bytes, and the system's texts for GetLastError codes.
#include <system_text.h>
#include <windows.h>

#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Test-side decoding, independent of the code under test.
std::wstring WideByQt(const std::string& utf8) { return QString::fromUtf8(utf8).toStdWString(); }

struct Name {
  const char* what;
  std::wstring wide;
  std::string utf8;  // spelt out byte by byte
};

// The bytes can be worked out by hand: U+0416 is 10000 010110 in binary, which gives 110+10000 =
// D0 and 10+010110 = 96. The rows cover sequences of one to four bytes, up to the last code point
// there is.
const Name kNames[] = {
    {"ASCII", L"4711 R-12.b", "4711 R-12.b"},
    {"Latin accents", L"M\u00FCller Im\u00E1genes", "M\xC3\xBCller Im\xC3\xA1genes"},
    {"Cyrillic", L"\u0416\u0443\u043A 7", "\xD0\x96\xD1\x83\xD0\xBA 7"},
    {"CJK", L"\u5C71\u7530", "\xE5\xB1\xB1\xE7\x94\xB0"},
    {"emoji outside the BMP", L"Fall \U0001F600", "Fall \xF0\x9F\x98\x80"},
    {"the largest character", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
};

TEST(SystemText, NamesInAnyScriptConvertBothWays) {
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.what);
    EXPECT_EQ(win32::Utf8FromWide(name.wide), name.utf8);
    EXPECT_EQ(win32::WideFromUtf8(name.utf8), name.wide);
    // Qt's decoder gives a second opinion, so a slip in the table itself shows up too.
    EXPECT_EQ(win32::WideFromUtf8(name.utf8), WideByQt(name.utf8));
  }
}

TEST(SystemText, ACharacterOutsideTheBmpIsOneWideCharacter) {
  const std::wstring wide = win32::WideFromUtf8("Fall \xF0\x9F\x98\x80");
  // "Fall " is five characters and the emoji one more. With a 16-bit wchar_t it would take a
  // surrogate pair and the size would be 7.
  ASSERT_EQ(wide.size(), 6u);
  EXPECT_EQ(static_cast<char32_t>(wide[5]), U'\U0001F600');
}

TEST(SystemText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A byte that cannot continue the sequence begun before it starts afresh. A0 may not follow ED,
  // nor 90 follow F4, so those sequences give one U+FFFD for each byte, three and four in all. A
  // valid character after a broken lead byte, such as the z after E5, is kept.
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"cut short at the end", "ab\xC3", L"ab\uFFFD"},
      {"a continuation byte alone", "\x80x", L"\uFFFDx"},
      {"an overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a lead byte followed by ASCII", "\xE5z", L"\uFFFDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::WideFromUtf8(c.bytes), c.wide) << c.what;
}

TEST(SystemText, WideCharactersThatAreNoCharacterBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The three values are a lone surrogate, the first number past U+10FFFF, and all bits set, which
  // must be caught whether wchar_t is signed or not.
  EXPECT_EQ(win32::Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), replacement);
  EXPECT_EQ(win32::Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0x110000))), replacement);
  EXPECT_EQ(win32::Utf8FromWide(std::wstring(1, static_cast<wchar_t>(-1))), replacement);
}

std::wstring FormatSystemMessage(DWORD code) {
  WCHAR text[256];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 256, nullptr);
  // The text is built from the returned length, so a failed call, which returns 0, gives an empty
  // string.
  return std::wstring(text, length);
}

TEST(SystemMessages, EachErrnoHasACodeThatGivesItsOwnText) {
  // EPERM is left out because it shares ERROR_ACCESS_DENIED with EACCES, and one code can give
  // back only one of their two texts.
  const int errors[] = {ENOENT, EACCES, ENOSPC, EDQUOT, EFBIG, EROFS, ENAMETOOLONG, EIO, EISDIR, ENOTEMPTY};
  for (int error : errors) {
    SCOPED_TRACE(std::strerror(error));
    const DWORD code = win32::ErrorFromErrno(error);
    EXPECT_NE(code, static_cast<DWORD>(ERROR_SUCCESS));
    // The match is exact, so the text must come without the line break that Windows itself puts
    // after system messages.
    EXPECT_EQ(FormatSystemMessage(code), WideByQt(std::strerror(error)));
  }
}

TEST(SystemMessages, KnownErrnosGetThePlatformsCodes) {
  struct Case {
    int error;
    DWORD code;
  } cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {ENOSPC, ERROR_DISK_FULL},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {0, ERROR_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::ErrorFromErrno(c.error), c.code) << std::strerror(c.error);
}

TEST(SystemMessages, UnknownCodeOrShortBufferGivesNothingAndSaysWhy) {
  // Four places are too few for the text of ERROR_FILE_NOT_FOUND. Unlike LoadStringW, which cuts,
  // the call must then fail and leave the first x standing.
  WCHAR text[4] = {L'x', L'x', L'x', L'x'};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x1234, 0, text, 4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));

  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text, 4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(text[0], L'x');
}

// The system's texts come in the user's language, encoded as the locale says; widening them byte
// by byte would turn every letter outside ASCII into two or three wrong ones.
class SystemMessagesInRussian : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* language = std::getenv("LANGUAGE");
    // An unset LANGUAGE is kept apart from an empty one, so that TearDown can remove the variable
    // instead of setting it to nothing.
    savedLanguage_ = language ? std::optional<std::string>(language) : std::nullopt;
    // Called with null, setlocale only reports the current locale. The name is copied because
    // later calls may overwrite the C library's own string.
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    setenv("LANGUAGE", "ru", 1);
    // A skip here passes over the test body, but TearDown still runs and undoes the change to
    // LANGUAGE.
    if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, savedLocale_.c_str());
    savedLanguage_ ? setenv("LANGUAGE", savedLanguage_->c_str(), 1) : unsetenv("LANGUAGE");
  }

 private:
  std::optional<std::string> savedLanguage_;
  std::string savedLocale_;
};

TEST_F(SystemMessagesInRussian, TextIsDecodedFromTheLocale) {
  const std::string bytes = std::strerror(ENOENT);
  const std::wstring expected = WideByQt(bytes);
  // A text of nothing but ASCII letters and spaces is the untranslated one. It would come out
  // right even if widened byte by byte, so comparing it would prove nothing about the decoding.
  if (expected.find_first_not_of(L" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::wstring::npos)
    GTEST_SKIP() << "the C library has no Russian texts here";
  EXPECT_EQ(FormatSystemMessage(ERROR_FILE_NOT_FOUND), expected);
}

}  // namespace
