// The profile functions over the settings file: where it lives, defaults, 32-bit integers and text.
#include "afx_test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Writes and reads values through the application's profile functions and compares them with the
// settings file on disk. The fixture removes the file before a test, so the test starts without
// stored values. Some tests go through the profile functions both ways, others put a file in place
// with WriteFile or open it with QSettings, so that the two sides are checked apart. The path
// depends on environment variables, which the last test changes and puts back.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, because Path() reads the application's name through this pointer.
    app_ = AfxGetApp();
    app_->SetRegistryKey(L"kestrum");
    QFile::remove(Path());
  }
  // Worked out anew at each call, so it follows a change of XDG_CONFIG_HOME.
  QString Path() const {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/kestrum/" +
           QString::fromWCharArray(app_->m_pszAppName) + ".conf";
  }
  // The file as another program (or an older version) may have left it.
  void WriteFile(const QString& body) const {
    // SetUp removes only the file, and in a fresh configuration folder the directory may not exist
    // yet.
    QDir().mkpath(QFileInfo(Path()).path());
    QFile file(Path());
    // Leaves only this function when it fails, not the calling test; such an assertion also needs
    // a function that returns void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream(&file) << body;
    // The temporary stream has passed its text to the file object by the end of its statement. The
    // flush writes it out before the time is set, as a later write would change the time again.
    file.flush();
    // A new time for every version, so that the store sees each one as a change.
    static int version = 0;
    // The counter goes up by one second per call, so files written within the same second still
    // get different times: the fifth lies five seconds ahead of the clock.
    file.setFileTime(QDateTime::currentDateTime().addSecs(++version), QFileDevice::FileModificationTime);
  }
  CWinApp* app_ = nullptr;
};

}  // namespace

TEST_F(Profile, TheFileIsTheCompanyKeyAndTheExecutableName) {
  EXPECT_STREQ(app_->m_pszProfileName, app_->m_pszAppName);
  EXPECT_STREQ(app_->m_pszAppName, L"afx_tests");
  EXPECT_TRUE(app_->WriteProfileInt(L"", L"Image Count", 3));
  EXPECT_TRUE(QFile::exists(Path()));
  // Reads the file with Qt directly, so the stored key is checked without the functions under
  // test.
  QSettings settings(Path(), QSettings::IniFormat);
  EXPECT_EQ(settings.allKeys(), QStringList{"Image Count"});  // one value per name, no subkeys
}

TEST_F(Profile, MissingValuesGiveTheDefaults) {
  EXPECT_EQ(static_cast<int>(app_->GetProfileInt(L"", L"Camera Selection", 0)), 0);
  // The function returns an unsigned value, so a default of -1 comes back as 4294967295 and needs
  // the cast to compare as -1.
  EXPECT_EQ(static_cast<int>(app_->GetProfileInt(L"", L"Brightness", -1)), -1);
  EXPECT_EQ(app_->GetProfileString(L"", L"Referral Number", L""), L"");
  EXPECT_EQ(app_->GetProfileString(L"", L"Referral Number", nullptr), L"");
  EXPECT_EQ(app_->GetProfileString(L"", L"Picture Output Directory", L"fallback"), L"fallback");
}

// Values from -2147483648 to 4294967295 are taken by their 32 bits: 4294967295 has all bits set
// and reads as -1, 2147483648 has only the top bit and reads as INT32_MIN. 4294967296 and
// -2147483649 lie just outside. Trailing letters, fractions, empty text and lists give the default
// too, and 77 is no stored value, so it can only be the default.
TEST_F(Profile, IntegersKeepTheirThirtyTwoBitsAndAnythingElseGivesTheDefault) {
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {{"5", 5},     {"-1", -1},  {"4294967295", -1}, {"2147483648", INT32_MIN}, {"0", 0},
                        {"abc", 77},  {"1.5", 77}, {"4294967296", 77}, {"-2147483649", 77},       {"12abc", 77},
                        {"\"\"", 77}, {"1,2", 77}};
  for (const Case& c : cases) {
    // Qt's INI format writes the blank in a key as %20 and keeps keys without a group under
    // [General].
    WriteFile(QString("[General]\nImage%20Count=") + c.stored + "\n");
    EXPECT_EQ(static_cast<int>(app_->GetProfileInt(L"", L"Image Count", 77)), c.expected) << c.stored;
  }
}

TEST_F(Profile, WrittenValuesReadBackAsWritten) {
  const int integers[] = {0, 1, -1, 2147483647, INT32_MIN, 4711};
  for (int value : integers) {
    app_->WriteProfileInt(L"", L"Contrast", value);
    EXPECT_EQ(static_cast<int>(app_->GetProfileInt(L"", L"Contrast", 99)), value);
  }
  // Commas, quotes, semicolons, equals signs and outer blanks have a meaning in INI files or get
  // trimmed there, so they must be escaped when written to come back unchanged.
  const wchar_t* texts[] = {
      L"", L"4711", L"/home/user/Pictures/", L"12,340,812,1073,1,0", L"Grüße, \"quoted\" ; =x", L"  spaced  "};
  for (const wchar_t* text : texts) {
    app_->WriteProfileString(L"", L"Referral Number", text);
    EXPECT_EQ(app_->GetProfileString(L"", L"Referral Number", L"default"), text);
  }
  app_->WriteProfileString(L"", L"Referral Number", nullptr);  // removes it
  EXPECT_EQ(app_->GetProfileString(L"", L"Referral Number", L"default"), L"default");
}

// Names as users in any language type them or their desktops give them come back unchanged, the
// longest a file system takes and longer alike.
TEST_F(Profile, NamesInAnyScriptReadBackAsWritten) {
  // The Cyrillic letter takes two bytes in UTF-8, so the longer mixed name needs 1 + 246 bytes and
  // " - 1.jpg" another 8, which makes 255. The last name comes to 248 + 8 = 256, one byte more.
  const std::wstring names[] = {
      L"4711",
      L"M\u00FCller",
      L"\u0416\u0443\u043A 7",
      L"/home/user/\u0418\u0437\u043E\u0431\u0440\u0430\u0436\u0435\u043D\u0438\u044F/",
      L"/home/user/Im\u00E1genes/",
      L"\u5C71\u7530 \u5199\u771F",
      L"Fall \U0001F600",
      L"a" + std::wstring(123, L'\u0416'),  // 255 bytes in UTF-8 with " - 1.jpg"
      std::wstring(124, L'\u0416'),
  };
  for (const std::wstring& name : names) {
    app_->WriteProfileString(L"", L"Referral Number", name.c_str());
    EXPECT_EQ(std::wstring(app_->GetProfileString(L"", L"Referral Number", L"default").GetString()), name)
        << QString::fromStdWString(name).toStdString();
  }
}

TEST_F(Profile, FolderFollowsXdgConfigHome) {
  QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  QTemporaryDir other;
  qputenv("XDG_CONFIG_HOME", other.path().toLocal8Bit());
  app_->WriteProfileInt(L"", L"Image Count", 8);
  EXPECT_TRUE(QFile::exists(other.path() + "/kestrum/afx_tests.conf"));
  // A relative path does not count as a configuration folder, so the file must land in .config
  // below the home directory.
  qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
  QByteArray home = qgetenv("HOME");
  // Points the home directory at the temporary folder, so this fallback does not write to the real
  // one.
  qputenv("HOME", other.path().toLocal8Bit());
  app_->WriteProfileInt(L"", L"Image Count", 9);
  EXPECT_TRUE(QFile::exists(other.path() + "/.config/kestrum/afx_tests.conf"));
  // Both variables belong to the whole process, and Path() in other tests relies on the old
  // configuration folder.
  qputenv("HOME", home);
  qputenv("XDG_CONFIG_HOME", previous);
}
