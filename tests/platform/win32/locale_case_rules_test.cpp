// The program's own names under locales whose case rules are not English: in Turkish and
// Azerbaijani "i" upper-cases to "İ" and "I" lower-cases to "ı", so a comparison through the C
// library's case mapping no longer finds "Edit" in "EDIT". Names the program spells itself (window
// classes, resource types, stored numbers) must match the same way on every desktop.
#include "window_test_support.h"

#include <invariant_text.h>
#include <system_text.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

using namespace window_test;

namespace {

// Runs each test with the whole C library locale set to the parameter, as Qt sets it from the
// desktop at start-up, and puts the earlier locale back afterwards.
class UnderLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << "the locale " << GetParam() << " is not generated (scripts/install-deps tests)";
    // The fixture is worth its name only where the C library's case rules differ from English.
    ASSERT_EQ(std::towupper(L'i'), L'\u0130');
    ASSERT_EQ(std::towlower(L'I'), L'\u0131');
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

INSTANTIATE_TEST_SUITE_P(TurkicCaseRules, UnderLocale, ::testing::Values("tr_TR.UTF-8", "az_AZ.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

TEST_P(UnderLocale, NamesMatchInAnyCaseWithEnglishRules) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  const Case cases[] = {
      {L"Edit", L"EDIT", true},
      {L"edit", L"EDIT", true},
      {L"msctls_trackbar32", L"MSCTLS_TRACKBAR32", true},
      {L"icon", L"ICON", true},
      {L"DIALOGEX", L"dialogex", true},
      {L"İcon", L"ICON", false},  // only what the program spells itself folds
      {L"ıcon", L"ICON", false},
      {L"Edit", L"Edi", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invariant::SameIgnoringCase(std::wstring_view(c.a), std::wstring_view(c.b)), c.same)
        << "'" << win32::Utf8FromWide(c.a) << "' and '" << win32::Utf8FromWide(c.b) << "'";
  }
  EXPECT_TRUE(invariant::SameIgnoringCase(std::string_view("begin"), std::string_view("BEGIN")));
  EXPECT_TRUE(invariant::SameIgnoringCase(std::string_view("Icon"), std::string_view("ICON")));
}

TEST_P(UnderLocale, NumbersReadAndWrittenAsEverywhere) {
  EXPECT_EQ(invariant::Decimal(29.97, 2), "29.97") << "Turkish writes a decimal comma";
  EXPECT_EQ(invariant::Decimal(0.5, 4), "0.5000");
  for (wchar_t c : std::wstring(L" \t\n\v\f\r")) EXPECT_TRUE(invariant::IsSpace(c)) << int(c);
  for (wchar_t c : std::wstring(L"\u00A0\u3000x0")) EXPECT_FALSE(invariant::IsSpace(c)) << int(c);
  for (wchar_t c : std::wstring(L"0123456789")) EXPECT_TRUE(invariant::IsDigit(c)) << int(c);
  for (wchar_t c : std::wstring(L"\u0660\u0969\uFF11a")) EXPECT_FALSE(invariant::IsDigit(c)) << int(c);
  for (char c : std::string("09afAF")) EXPECT_TRUE(invariant::IsHexDigit(c)) << c;
  for (char c : std::string("gGiI ")) EXPECT_FALSE(invariant::IsHexDigit(c)) << c;
}

// A template whose items spell their classes as resource scripts do, in capitals and mixed case.
constexpr DWORD kItemStyle = WS_CHILD | WS_VISIBLE;
const win32::res::DialogItem kSpelledItems[] = {
    {11, L"EDIT", L"", 0, 5, 5, 60, 14, kItemStyle | WS_TABSTOP, 0},
    {12, L"edit", L"", 0, 5, 25, 60, 14, kItemStyle | WS_TABSTOP, 0},
    {13, L"STATIC", L"Label", 0, 70, 5, 40, 8, kItemStyle, 0},
    {14, L"MSCTLS_TRACKBAR32", L"", 0, 5, 45, 100, 15, kItemStyle | WS_TABSTOP, 0},
    {15, L"COMBOBOX", L"", 0, 5, 65, 100, 60, kItemStyle | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {16, L"BUTTON", L"Capture", 0, 5, 85, 50, 14, kItemStyle | WS_TABSTOP | BS_PUSHBUTTON, 0},
};
const win32::res::DialogTemplate kSpelledDialog{
    310, WS_POPUP | WS_CAPTION | DS_SHELLFONT, 0, 0, 0, 120, 110, L"Spelled", L"MS Shell Dlg", 8, kSpelledItems};

TEST_P(UnderLocale, DialogItemsOfEveryClassSpellingAreCreated) {
  Application();
  HWND dialog = win32::CreateDialogFromTemplate(kSpelledDialog, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  const std::pair<int, std::wstring> expected[] = {
      {11, L"Edit"}, {12, L"Edit"}, {13, L"Static"}, {14, L"msctls_trackbar32"}, {15, L"ComboBox"}, {16, L"Button"}};
  for (const auto& [id, className] : expected) {
    HWND item = GetDlgItem(dialog, id);
    ASSERT_NE(item, nullptr) << "no control " << id << " (" << win32::Utf8FromWide(className) << ")";
    wchar_t name[64] = {};
    GetClassNameW(item, name, 64);
    EXPECT_EQ(std::wstring(name), className);
  }
  DestroyWindow(dialog);
}

constexpr std::uint8_t kIconBytes[] = {1, 2, 3};
constexpr win32::res::DataResource kData[] = {{133, L"ICON", kIconBytes}};
constexpr win32::res::ResourceTable kResources{{}, {}, kData};

TEST_P(UnderLocale, ResourceTypesMatchInAnyCase) {
  const win32::res::ResourceTable* previous = win32::res::ProgramResources();
  win32::res::RegisterResourceTable(&kResources);
  for (const wchar_t* type : {L"ICON", L"icon", L"Icon"}) {
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(133), type), nullptr) << win32::Utf8FromWide(type);
  }
  win32::res::RegisterResourceTable(previous);
}

}  // namespace
