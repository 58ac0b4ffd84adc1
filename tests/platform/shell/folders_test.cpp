// My Pictures from the XDG user directories, and the item lists the folder browser hands out.
#include <shlobj.h>

#include "item_lists.h"

#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks SHGetFolderPathW for My Pictures against a made-up home folder, then the item lists that
// carry a path to SHGetPathFromIDListW. The ShellPictures tests create folders and a
// user-dirs.dirs file, ask through Pictures, and compare the answer with InHome or a widened path.
// HOME and XDG_CONFIG_HOME belong to the whole process, so the fixture saves them before changing
// them and puts them back at the end.
std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

// A home folder of its own for each test, with HOME and XDG_CONFIG_HOME pointing into it.
class ShellPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::path(::testing::TempDir()) / ("shell_home_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
    Remember("HOME", savedHome_);
    Remember("XDG_CONFIG_HOME", savedConfig_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    Restore("HOME", savedHome_);
    Restore("XDG_CONFIG_HOME", savedConfig_);
    fs::remove_all(home_);
  }

  // An empty configHome means the .config folder in the test's home. The file is overwritten each
  // time, so a later call in the same test replaces the earlier contents.
  void WriteUserDirs(const std::string& contents, const fs::path& configHome = {}) {
    fs::path dir = configHome.empty() ? home_ / ".config" : configHome;
    fs::create_directories(dir);
    std::ofstream(dir / "user-dirs.dirs") << contents;
  }

  // The folder SHGetFolderPathW answers, or nothing when it fails (its buffer then empty).
  std::optional<std::wstring> Pictures(DWORD flags = SHGFP_TYPE_CURRENT) {
    wchar_t path[MAX_PATH];
    // A first character that is not the terminator, so that the check for an empty text proves the
    // call wrote to the buffer.
    path[0] = L'x';
    HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, flags, path);
    if (FAILED(hr)) {
      EXPECT_EQ(path[0], L'\0') << "a failure leaves an empty text";
      return std::nullopt;
    }
    // FAILED lets other success codes such as S_FALSE through, so the exact code is checked as
    // well.
    EXPECT_EQ(hr, S_OK);
    return std::wstring(path);
  }

  std::wstring InHome(const std::string& relative) {
    // Joining an empty relative path would add a trailing separator, "/tmp/h/" instead of
    // "/tmp/h", and the comparison with the reported folder would fail.
    return Wide(relative.empty() ? home_.string() : (home_ / relative).string());
  }

  fs::path home_;

 private:
  static void Remember(const char* name, std::optional<std::string>& saved) {
    // Copies the text, since the pointer from getenv may not survive the setenv that follows. A
    // variable that is not set leaves the optional empty, and Restore then unsets it instead of
    // setting it to an empty text.
    if (const char* value = std::getenv(name)) saved = value;
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedConfig_;
};

TEST_F(ShellPictures, FallsBackToPicturesInTheHomeFolder) {
  fs::create_directories(home_ / "Pictures");
  EXPECT_EQ(Pictures(), InHome("Pictures"));
}

TEST_F(ShellPictures, MissingFolderIsAFailureNotAPath) {
  EXPECT_EQ(Pictures(), std::nullopt);
  WriteUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  fs::create_directories(home_ / "Pictures");
  EXPECT_EQ(Pictures(), std::nullopt) << "the configured folder counts, even when it is missing";
}

// An empty expectedInHome stands for the home folder itself.
struct UserDirsCase {
  const char* name;
  std::string contents;
  std::string expectedInHome;  // relative to the home folder; created by the test
};

TEST_F(ShellPictures, ReadsTheConfiguredFolder) {
  // The file has its own escapes beneath the C++ ones: the line with "Pics" reads $HOME/My
  // \"Pics\" \$5 on disk and must come back as My "Pics" $5. The text outside ASCII is split after
  // \x9C because the b and e that follow are hex digits and would be read as part of the escape.
  const UserDirsCase cases[] = {
      {"home-relative", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
      {"trailing separator dropped", "XDG_PICTURES_DIR=\"$HOME/Bilder/\"\n", "Bilder"},
      {"comments and other folders skipped",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/Fotos\"  \nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "Fotos"},
      {"the last definition counts", "XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_PICTURES_DIR=\"$HOME/New\"\n", "New"},
      {"a relative value is ignored", "XDG_PICTURES_DIR=\"Bilder\"\n", "Pictures"},
      {"an unquoted value is ignored", "XDG_PICTURES_DIR=$HOME/Bilder\n", "Pictures"},
      {"escaped characters", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$5\"\n", "My \"Pics\" $5"},
      {"outside ASCII",
       "XDG_PICTURES_DIR=\"$HOME/\xC3\x9C"
       "berweisungen\"\n",
       "\xC3\x9C"
       "berweisungen"},
      {"the home folder itself (disabled)", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
  };
  // Folders made for earlier cases stay. Bilder therefore exists when the unquoted value is tried,
  // and the answer Pictures shows that the value was ignored, not that its folder was missing.
  for (const UserDirsCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUserDirs(c.contents);
    fs::create_directories(home_ / c.expectedInHome);
    EXPECT_EQ(Pictures(), InHome(c.expectedInHome));
  }
}

TEST_F(ShellPictures, AbsoluteFolderAndConfigHome) {
  fs::path elsewhere = home_ / "shared" / "photos";
  fs::create_directories(elsewhere);
  fs::path configHome = home_ / "xdg";
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  WriteUserDirs("XDG_PICTURES_DIR=\"" + elsewhere.string() + "\"\n", configHome);
  WriteUserDirs("XDG_PICTURES_DIR=\"$HOME/ignored\"\n");  // ~/.config is not read now
  EXPECT_EQ(Pictures(), Wide(elsewhere.string()));

  ::setenv("XDG_CONFIG_HOME", "relative/xdg", 1);  // not absolute: ~/.config again
  // Created only now: had ~/.config been read in the first half, the folder would have been
  // missing and the call would have failed.
  fs::create_directories(home_ / "ignored");
  EXPECT_EQ(Pictures(), InHome("ignored"));
}

TEST_F(ShellPictures, DefaultTypeIgnoresTheConfiguration) {
  fs::create_directories(home_ / "Pictures");
  // Both folders exist, so the answer depends on which source is used and not on which folder is
  // there.
  fs::create_directories(home_ / "Bilder");
  WriteUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(Pictures(SHGFP_TYPE_DEFAULT), InHome("Pictures"));
}

TEST_F(ShellPictures, OtherFoldersAndBadArgumentsAreRefused) {
  // With the folder in place, a refusal below comes from the arguments and not from a missing
  // folder.
  fs::create_directories(home_ / "Pictures");
  wchar_t path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* My Documents */, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, 7, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

TEST_F(ShellPictures, TooLongAFolderDoesNotOverflowTheBuffer) {
  std::string deep(130, 'a');  // two of them pass MAX_PATH wherever the home is
  // Two parts, because common file systems allow 255 bytes for one name. Together they make 130 +
  // 1 + 130 = 261 characters, already more than MAX_PATH, 260. The folder does exist, so only its
  // length can make the call fail.
  fs::path folder = home_ / deep / deep;
  fs::create_directories(folder);
  WriteUserDirs("XDG_PICTURES_DIR=\"" + folder.string() + "\"\n");
  EXPECT_EQ(Pictures(), std::nullopt);
}

TEST(ShellItemLists, RoundTripAPathAndFreeThroughTheShellAllocator) {
  IMalloc* allocator = nullptr;
  ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
  ASSERT_NE(allocator, nullptr);

  const QString folder = QString::fromUtf8(
      "/home/desk/\xC3\x9C"
      "berweisungen");
  // release() hands the list over to this test, which frees it through the allocator below; a
  // smart pointer still holding it would free it a second time.
  ITEMIDLIST* list = shell::MakeItemList(folder).release();
  ASSERT_NE(list, nullptr);
  wchar_t path[MAX_PATH];
  ASSERT_EQ(SHGetPathFromIDListW(list, path), TRUE);
  EXPECT_EQ(std::wstring(path), folder.toStdWString());
  allocator->Free(list);
  allocator->Free(nullptr);
  allocator->Release();
}

TEST(ShellItemLists, ListsWithoutAPathAreRefused) {
  // Filled beforehand so that the empty text afterwards shows the refusal cleared the buffer.
  wchar_t path[MAX_PATH] = L"unchanged";
  EXPECT_EQ(SHGetPathFromIDListW(nullptr, path), FALSE);
  EXPECT_STREQ(path, L"");

  const BYTE desktop[2] = {0, 0};  // the empty list: the namespace root, no file-system path
  EXPECT_EQ(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(desktop), path), FALSE);
  // A list that MakeItemList did not make is refused even though it contains path-like characters.
  const BYTE foreign[12] = {10, 0, 'X', 'Y', 'Z', 'W', '/', 't', 'm', 'p', 0, 0};
  EXPECT_EQ(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), path), FALSE);

  // A separator and MAX_PATH letters make 261 characters. Making such a list succeeds; the limit
  // applies when it is turned back into a path.
  shell::ItemList tooLong = shell::MakeItemList(QString(MAX_PATH, u'a').prepend(u'/'));
  ASSERT_NE(tooLong, nullptr);
  EXPECT_EQ(SHGetPathFromIDListW(tooLong.get(), path), FALSE) << "the caller's buffer holds MAX_PATH";
  EXPECT_STREQ(path, L"");
}

}  // namespace
