// The program's texts in each language of its catalogs: every text of the template found, the
// values of its sentences kept, the English texts byte for byte where no catalog applies, the
// language chosen in the usual order of the environment, and what the user typed never looked up.
#include "program_languages.h"

#include <afxwin.h>
#include <program_text.h>
#include <system_text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One entry of po/lentora.pot: its text and whether it is a format.
struct TemplateEntry {
  std::wstring text;
  bool isFormat = false;
};

std::string Unescaped(const std::string& quoted) {
  std::string out;
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      out += quoted[i];
      continue;
    }
    const char next = quoted[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return out;
}

// The template's entries, the header left out.
std::vector<TemplateEntry> TemplateEntries() {
  std::ifstream file(LENTORA_CATALOG_TEMPLATE);
  std::vector<TemplateEntry> entries;
  std::string line, text;
  bool inText = false, isFormat = false;
  auto finish = [&] {
    if (inText && !text.empty()) entries.push_back({win32::WideFromUtf8(text), isFormat});
    inText = isFormat = false;
    text.clear();
  };
  while (std::getline(file, line)) {
    if (line.rfind("#,", 0) == 0) {
      finish();
      isFormat = line.find("c-format") != std::string::npos;
    } else if (line.rfind("msgid \"", 0) == 0) {
      inText = true;
      text = Unescaped(line.substr(7, line.size() - 8));
    } else if (inText && line.rfind("\"", 0) == 0) {
      text += Unescaped(line.substr(1, line.size() - 2));
    } else if (line.rfind("msgstr", 0) == 0) {
      finish();
    }
  }
  return entries;
}

class ProgramTexts : public ::testing::Test, protected program_languages::InLanguage {
 protected:
  static void SetUpTestSuite() { entries_ = TemplateEntries(); }
  static std::vector<TemplateEntry> entries_;
};
std::vector<TemplateEntry> ProgramTexts::entries_;

TEST_F(ProgramTexts, EveryCatalogHasEveryTextOfTheTemplate) {
  ASSERT_GT(entries_.size(), 50u) << LENTORA_CATALOG_TEMPLATE;
  ASSERT_FALSE(program_languages::Catalogs().empty());
  for (const std::string& language : program_languages::Catalogs()) {
    Use(language);
    ASSERT_EQ(win32::ProgramLanguage(), language) << "no catalog compiled for " << language;
    for (const TemplateEntry& entry : entries_)
      EXPECT_TRUE(win32::IsProgramText(entry.text)) << language << ": " << win32::Utf8FromWide(entry.text);
  }
}

TEST_F(ProgramTexts, EnglishTextsStayByteForByteWhereNoCatalogApplies) {
  for (const char* language : {"C", "POSIX", "zh_TW", "sv_SE"}) {
    Use(language);
    EXPECT_EQ(win32::ProgramLanguage(), "") << language;
    for (const TemplateEntry& entry : entries_)
      EXPECT_EQ(win32::ProgramText(entry.text), entry.text) << language << ": " << win32::Utf8FromWide(entry.text);
  }
}

// An English desktop reads every text as the sources have it, but for the one the sources give in
// Russian (the engine's), which the English catalog gives in English.
TEST_F(ProgramTexts, AnEnglishDesktopReadsTheSourcesInEnglishAndNothingElseChanged) {
  const std::wstring russian = L"Ошибка при добавлении видео рендерера";
  ASSERT_TRUE(std::ranges::any_of(entries_, [&](const TemplateEntry& entry) { return entry.text == russian; }));
  for (const char* language : {"en_US", "en_GB.UTF-8", "en"}) {
    Use(language);
    EXPECT_EQ(win32::ProgramLanguage(), "en") << language;
    for (const TemplateEntry& entry : entries_) {
      if (entry.text == russian) continue;
      EXPECT_EQ(win32::ProgramText(entry.text), entry.text) << language << ": " << win32::Utf8FromWide(entry.text);
    }
    EXPECT_EQ(win32::ProgramText(russian), L"Error while adding the video renderer") << language;
  }
  Use("C");
  EXPECT_EQ(win32::ProgramText(russian), russian);
}

// A message of the program's sentence and the system's reason ends each with the language's own
// full stop; a reason that came without one gets none.
TEST_F(ProgramTexts, JoinedSentencesEndWithTheLanguagesOwnFullStop) {
  const struct {
    const char* language;
    std::wstring between, end;
  } rows[] = {
      {"C", L". ", L"."},  {"de", L". ", L"."},  {"ru", L". ", L"."},
      {"ko", L". ", L"."}, {"ja", L"。", L"。"}, {"zh_CN", L"。", L"。"},
  };
  for (const auto& row : rows) {
    Use(row.language);
    const std::wstring sentence = win32::ProgramText(L"Can't find webcamera");
    const std::wstring reason = win32::ProgramText(
        L"There is not enough USB bandwidth for the camera; plug it into another port or close other cameras");
    EXPECT_EQ(win32::ProgramMessage(L"Can't find webcamera. " + reason + L"."),
              sentence + row.between + reason + row.end)
        << row.language;
    EXPECT_EQ(win32::ProgramMessage(L"Can't find webcamera. " + reason), sentence + row.between + reason)
        << row.language;
  }
}

// The slider labels were once cut short for want of room ("Contr."); the window now gives a
// longer word the room before its slider.
TEST_F(ProgramTexts, TheSliderLabelsAreWholeWords) {
  for (const std::string& language : program_languages::Catalogs()) {
    Use(language);
    for (const wchar_t* label : {L"Brightness", L"Contrast"})
      EXPECT_EQ(win32::ProgramText(label).find(L'.'), std::wstring::npos)
          << language << ": " << win32::Utf8FromWide(win32::ProgramText(label));
  }
}

// The program's sentences with values, each with values that can be found again in its output.
struct Sentence {
  const wchar_t* format;
  std::vector<std::wstring> shownValues;
  CString (*write)();
};

const Sentence kSentences[] = {
    {L"Capturing picture %u of %u",
     {L"4711", L"9876"},
     [] {
       CString text;
       text.Format(L"Capturing picture %u of %u", 4711u, 9876u);
       return text;
     }},
    {L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.",
     {L"/tmp/Camera/Camera - 1.jpg", L"Disk quota exceeded"},
     [] {
       CString text;
       text.Format(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.",
                   L"/tmp/Camera/Camera - 1.jpg", L"Disk quota exceeded", L"no pictures were saved");
       return text;
     }},
    {L"The picture \"%s\" was saved, but its folder could not be flushed to the disk: %s.\n\n"
     L"The picture may be lost if the computer loses power now. The series was stopped after it.",
     {L"/tmp/Camera - 2.jpg", L"Input/output error"},
     [] {
       CString text;
       text.Format(
           L"The picture \"%s\" was saved, but its folder could not be flushed to the disk: %s.\n\n"
           L"The picture may be lost if the computer loses power now. The series was stopped after it.",
           L"/tmp/Camera - 2.jpg", L"Input/output error");
       return text;
     }},
};

TEST_F(ProgramTexts, EverySentenceKeepsItsValuesInEveryLanguage) {
  std::set<std::wstring> covered;
  for (const Sentence& sentence : kSentences) covered.insert(sentence.format);
  for (const TemplateEntry& entry : entries_)
    if (entry.isFormat)
      EXPECT_TRUE(covered.count(entry.text))
          << "a sentence with values not in this test: " << win32::Utf8FromWide(entry.text);

  Use("C");
  std::vector<std::wstring> english;
  for (const Sentence& sentence : kSentences) english.push_back(sentence.write().str());
  for (const std::string& language : program_languages::WithEnglish()) {
    Use(language);
    for (size_t i = 0; i < std::size(kSentences); ++i) {
      const std::wstring written = kSentences[i].write().str();
      const std::string shown = language + ": " + win32::Utf8FromWide(written);
      EXPECT_EQ(written.find(L'%'), std::wstring::npos) << shown;
      for (const std::wstring& value : kSentences[i].shownValues)
        EXPECT_NE(written.find(value), std::wstring::npos) << shown;
      EXPECT_EQ(written == english[i], language == "C") << shown;
    }
  }
}

// A file's name is the folder, the referral and the number, whatever the language; a referral
// or folder named like a text of the program stays as typed.
TEST_F(ProgramTexts, FileNamesAndTheUsersTextAreNeverTranslated) {
  for (const std::string& language : program_languages::WithEnglish()) {
    Use(language);
    for (const wchar_t* typed : {L"Camera", L"Change", L"OK", L"no pictures were saved"}) {
      CString name;
      name.Format(L"%s%s - %u.jpg", L"/home/user/Camera/", typed, 3u);
      EXPECT_EQ(name.str(), std::wstring(L"/home/user/Camera/") + typed + L" - 3.jpg") << language;
    }
  }
}

// The environment as a desktop sets it; each variable set or unset by a row.
struct LanguageChoice {
  std::map<std::string, std::string> environment;
  std::string expected;  // empty: English
};

class ProgramLanguageChoice : public ProgramTexts {
 protected:
  static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  void SetUp() override {
    for (const char* name : kVariables)
      if (const char* value = std::getenv(name)) saved_[name] = value;
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      if (saved_.count(name)) setenv(name, saved_[name].c_str(), 1);
      else unsetenv(name);
    }
    win32::testing::ChooseLanguageAgain();
  }
  void Start(const std::map<std::string, std::string>& environment) {
    for (const char* name : kVariables) {
      auto found = environment.find(name);
      if (found != environment.end()) setenv(name, found->second.c_str(), 1);
      else unsetenv(name);
    }
    win32::testing::ChooseLanguageAgain();
  }

 private:
  std::map<std::string, std::string> saved_;
};

// Whether the C library can load the locale; the one made to find out is let go again.
bool LocaleGenerated(const char* name) {
  locale_t made = newlocale(LC_MESSAGES_MASK, name, nullptr);
  if (!made) return false;
  freelocale(made);
  return true;
}

TEST_F(ProgramLanguageChoice, FollowsLanguageThenLcAllThenLcMessagesThenLang) {
  for (const char* locale : {"de_DE.UTF-8", "ja_JP.UTF-8"})
    ASSERT_TRUE(LocaleGenerated(locale)) << locale << " is not generated (scripts/install-deps tests)";
  const LanguageChoice rows[] = {
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "de_DE.UTF-8"}}, "ja"},
      {{{"LANGUAGE", "sv:de"}, {"LANG", "ja_JP.UTF-8"}}, "de"},
      {{{"LANGUAGE", "de"}}, "de"},
      // In a shell without a locale, or with the C locale's UTF-8 form, which glibc 2.39 and later
      // treat as C: the catalog found as gettext finds it, by the language alone if need be.
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, "de"},
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "ja"},
      {{{"LANGUAGE", "de_AT.UTF-8@euro"}, {"LANG", "C.UTF-8"}}, "de"},
      {{{"LANGUAGE", "sv:pt_BR"}, {"LC_MESSAGES", "POSIX"}}, "pt_BR"},
      {{{"LANGUAGE", "sv"}, {"LC_ALL", "C.UTF-8"}}, ""},
      {{{"LANGUAGE", "C:de"}, {"LC_ALL", "C.UTF-8"}}, ""},
      {{{"LANGUAGE", "C:de"}, {"LANG", "ja_JP.UTF-8"}}, ""},
      {{{"LANGUAGE", "C"}, {"LANG", "de_DE.UTF-8"}}, ""},
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "de"},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "ja"},
      {{{"LANG", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "C"}}, ""},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, ""},
      {{}, ""},
  };
  for (const LanguageChoice& row : rows) {
    Start(row.environment);
    std::ostringstream shown;
    for (const auto& [name, value] : row.environment) shown << name << "=" << value << " ";
    EXPECT_EQ(win32::ProgramLanguage(), row.expected) << shown.str();
    EXPECT_EQ(win32::ProgramText(L"Capture Image") == L"Capture Image", row.expected.empty()) << shown.str();
  }
}

}  // namespace
