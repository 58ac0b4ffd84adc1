// Finding and loading the program's resources through the platform calls, over a small table
// registered by the test itself.
#include <resource_table.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win32::res;

constexpr std::uint8_t kPngBytes[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
constexpr std::uint8_t kIconBytes[] = {9, 8, 7};
constexpr DialogItem kItems[] = {{1, L"BUTTON", L"OK", 0, 1, 2, 3, 4, WS_CHILD | WS_VISIBLE, 0}};
constexpr DialogTemplate kDialogs[] = {
    {100, WS_POPUP, 0, 0, 0, 10, 10, L"About", L"MS Shell Dlg", 8, kItems},
    {102, WS_POPUP, 0, 0, 0, 20, 20, L"Camera", L"MS Shell Dlg", 8, {}},
};
// Entry 101 is 17 characters long, the count the LoadStringW checks rely on. Entry 7 is registered
// but empty, so loading it returns 0, just as a missing id does.
constexpr StringEntry kStrings[] = {{101, L"&About Lentora..."}, {7, L""}};
constexpr DataResource kData[] = {{133, L"ICON", kIconBytes}, {134, L"PNG", kPngBytes}};
constexpr ResourceTable kTable{kDialogs, kStrings, kData};

// Puts the test's table in place for one test and restores whatever was registered before.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registered table is shared by the whole process, so the pointer has to be read before it
    // is replaced. TearDown hands it back, and later tests then see what was there before.
    previous_ = ProgramResources();
    RegisterResourceTable(&kTable);
  }
  void TearDown() override { RegisterResourceTable(previous_); }

 private:
  const ResourceTable* previous_ = nullptr;
};

TEST_F(Resources, FindsDataByIntegerIdAndTypeName) {
  HRSRC png = FindResourceW(nullptr, MAKEINTRESOURCEW(134), L"PNG");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, png), sizeof kPngBytes);
  HGLOBAL loaded = LoadResource(nullptr, png);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::memcmp(LockResource(loaded), kPngBytes, sizeof kPngBytes), 0);

  // A name written as "#134" is read as the integer id 134 and the type is matched without regard
  // to case, so this lookup must yield the very same handle as the one above.
  EXPECT_EQ(FindResourceW(nullptr, L"#134", L"png"), png) << "\"#id\" names and any-case types";
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(133), L"ICON"), nullptr);
}

TEST_F(Resources, MissingResourcesSayWhatIsMissing) {
  // The error depends on whether the type has any entry at all. ICON exists but holds only 133, so
  // 134 under ICON is a missing name, while BITMAP has no entries and is a missing type. "#13x" is
  // not a number after the "#", so it is a name nobody registered.
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {MAKEINTRESOURCEW(1010), L"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(134), L"ICON", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(134), L"BITMAP", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(10), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"banner", L"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
      {L"#13x", L"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Clearing the code first keeps one row's error from passing for the next row's.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Resources, HandlesNotFromTheTableAreRefused) {
  // This copy equals the real PNG entry in every field but lies outside the table, so it can be
  // refused only by its address, not by its contents.
  DataResource stranger{134, L"PNG", kPngBytes};
  auto* bogus = reinterpret_cast<HRSRC>(&stranger);
  EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
  EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(Resources, LoadStringCopiesCutsAndTerminates) {
  wchar_t buffer[32];
  EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 32), 17);
  EXPECT_STREQ(buffer, L"&About Lentora...");

  // With room for 5, four characters are copied and the last place takes the terminator; the x
  // filling shows that it was really written.
  wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
  EXPECT_EQ(LoadStringW(nullptr, 101, small, 5), 4);
  EXPECT_STREQ(small, L"&Abo");

  const wchar_t* direct = nullptr;
  // With a size of 0 the buffer argument is instead the place where a pointer to the stored text
  // is written. The returned length marks the text's end, so the string below is built from 17
  // characters without counting on a terminator.
  EXPECT_EQ(LoadStringW(nullptr, 101, reinterpret_cast<LPWSTR>(&direct), 0), 17);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::wstring(direct, 17), L"&About Lentora...");

  buffer[0] = L'x';
  EXPECT_EQ(LoadStringW(nullptr, 999, buffer, 32), 0);
  EXPECT_STREQ(buffer, L"") << "a missing string leaves an empty buffer";
  EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 32), 0);
}

TEST_F(Resources, DialogTemplatesByIdOnly) {
  const DialogTemplate* about = FindDialogTemplate(100);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->caption, L"About");
  EXPECT_EQ(about->items.size(), 1u);
  EXPECT_EQ(FindDialogTemplate(102)->caption, L"Camera");
  // 101 is the id of a string, and ids of one kind must not be found as another.
  EXPECT_EQ(FindDialogTemplate(101), nullptr);
  EXPECT_EQ(ProgramResources(), &kTable);
}

TEST(ResourcesUnregistered, NothingIsFoundWithoutATable) {
  // There is no fixture here to restore the table, so the test does it itself. The checks are
  // EXPECT rather than ASSERT, which would return early and leave later tests without a table.
  const ResourceTable* previous = ProgramResources();
  RegisterResourceTable(nullptr);
  wchar_t buffer[8] = {L'x'};
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(134), L"PNG"), nullptr);
  EXPECT_EQ(FindDialogTemplate(102), nullptr);
  EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 8), 0);
  EXPECT_STREQ(buffer, L"");
  RegisterResourceTable(previous);
}

}  // namespace
