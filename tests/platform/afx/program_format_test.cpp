// The program's sentences in the user's language: a format is translated whole before its values
// are put in, the program's phrases among the values with it, and nothing the user typed.
#include "afx_test_support.h"

#include <program_text.h>
#include <test_hooks.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The made-up language of catalog/xx.po, compiled at build time.
class ProgramFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::SetCatalogFolder(LENTORA_TEST_CATALOGS);
    win32::testing::UseLanguage("xx");
    // Stops here if the catalog was not found; otherwise the comparisons would fail one by one on
    // English text.
    ASSERT_EQ(win32::ProgramLanguage(), "xx");
  }
  // Language and folder are settings of the whole process. GoogleTest runs this even after a
  // failed assertion, so they do not leak into other tests.
  void TearDown() override {
    win32::testing::UseLanguage("");
    win32::testing::SetCatalogFolder("");
  }
};

struct FormatCase {
  const char* name;
  // A function rather than a finished text: the table is built at program start, before SetUp has
  // chosen the language, and the formatting has to happen after that.
  std::function<CString()> format;
  const wchar_t* expected;
};

// The values are copied into the returned function, but for strings only the pointer is, so the
// text has to live as long as the function; literals do. The values go on to a variadic call, so
// their types must fit the format, as 3u fits %u.
template <typename... Values>
std::function<CString()> Formatted(const wchar_t* format, Values... values) {
  return [=] {
    CString text;
    text.Format(format, values...);
    return text;
  };
}

// Values are given in the order of the English format, even where the translation moves them: 3,
// 12 and "/tmp/case" come out as path, 12, 3. A value is translated only if it is a phrase of the
// program within a sentence. "Camera" has a translation of its own, yet as part of a file name it
// must stay as typed, or the picture would get another name.
const FormatCase kFormatCases[] = {
    {"values in the English order", Formatted(L"Capturing picture %u of %u", 3u, 12u), L"Bild 3 von 12 – Aufnahme"},
    {"values reordered", Formatted(L"Picture %u of %u in %s", 3u, 12u, L"/tmp/case"),
     L"In /tmp/case: 12 Bilder, dieses ist Nr. 3"},
    {"a percent sign beside a reordered value", Formatted(L"%s used %u%% of the disk", L"Lentora", 40u),
     L"40% der Platte für Lentora"},
    {"a translation whose values do not match stays English", Formatted(L"Broken %u", 7u), L"Broken 7"},
    {"a format without a translation", Formatted(L"Camera %u", 2u), L"Camera 2"},
    {"the file name keeps its form, a referral spelled like a text included",
     Formatted(L"%s%s - %u.jpg", L"/home/user/Camera/", L"Camera", 1u), L"/home/user/Camera/Camera - 1.jpg"},
    {"a phrase of the program among the values",
     Formatted(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.",
               L"/home/user/Camera - 1.jpg", L"Kein Speicherplatz", L"no pictures were saved"),
     L"Das Bild „/home/user/Camera - 1.jpg“ wurde nicht gespeichert: Kein Speicherplatz.\n\n"
     L"Die Serie wurde beendet; kein Bild wurde gespeichert."},
    {"a phrase with details after its colon",
     Formatted(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.", L"/tmp/a:b - 1.jpg",
               L"the folder does not accept these characters in a file name: \":\"", L"no pictures were saved"),
     L"Das Bild „/tmp/a:b - 1.jpg“ wurde nicht gespeichert: der Ordner nimmt diese Zeichen im Dateinamen nicht "
     L"an: \":\".\n\nDie Serie wurde beendet; kein Bild wurde gespeichert."},
};

TEST_F(ProgramFormat, TranslatesTheSentenceAndThePhrasesButNotTheUsersText) {
  // The formatting runs here, with the test language in use.
  for (const FormatCase& c : kFormatCases) EXPECT_EQ(c.format().str(), c.expected) << c.name;
}

TEST_F(ProgramFormat, EnglishIsUnchangedWithoutACatalog) {
  // None of the three has a catalog in the test folder, so the language is reported as empty and
  // formats are used as they stand, including the doubled percent sign that prints as one.
  for (const char* language : {"C", "en_US", "zz"}) {
    win32::testing::UseLanguage(language);
    EXPECT_EQ(win32::ProgramLanguage(), "") << language;
    EXPECT_EQ(Formatted(L"Picture %u of %u in %s", 3u, 12u, L"Camera")().str(), L"Picture 3 of 12 in Camera")
        << language;
    EXPECT_EQ(Formatted(L"%s used %u%% of the disk", L"Lentora", 40u)().str(), L"Lentora used 40% of the disk")
        << language;
  }
}

// A message box names the program's sentence first and the system's reason after it: the
// sentence is looked up, the reason is left as it came.
TEST_F(ProgramFormat, MessageBoxesShowTheirTextInTheUsersLanguage) {
  std::wstring shown;
  // Takes the place of a real box, which would wait for a user, and answers it with OK. The text
  // is kept in a local variable that the handler refers to.
  win32::testing::SetMessageBoxHandler([&](const win32::testing::ShownMessageBox& box) {
    shown = box.text;
    return IDOK;
  });
  // The text is looked up as a whole or up to the end of its first sentence. In the last case the
  // path in front has no translation, so the "Camera" after it stays too, although the same word
  // alone becomes "Kamera".
  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"Error while capturing images", L"Fehler beim Aufnehmen der Bilder"},
      {L"Can't find webcamera. No device of this kind is attached.",
       L"Keine Webcam gefunden. No device of this kind is attached."},
      {L"Camera", L"Kamera"},
      {L"/home/user/Camera. Camera", L"/home/user/Camera. Camera"},
  };
  for (const auto& c : cases) {
    AfxMessageBox(c.text, MB_OK);
    EXPECT_EQ(shown, c.expected) << std::wstring(c.text).size();
  }
  // The handler refers to a local variable, so it must be removed before the test returns.
  win32::testing::SetMessageBoxHandler(nullptr);
}

}  // namespace
