// The form in the settings store: what the window shows on a first start and with stored values,
// and what closing stores.
#include "app_test_support.h"

using namespace app_test;

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettings();
    QDir(Home() + "/Pictures").removeRecursively();
    QDir(Home() + "/Photos").removeRecursively();
    QFile::remove(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs");
  }
};

struct Shown {
  QString count, referral, folder;
  int camera = 99;
  CString folderMember;
};

Shown OpenAndRead() {
  MainWindow window;
  Shown shown;
  RunMainWindow(window, {Do([&] {
                  shown.count = window.Text(IDC_IMAGE_COUNT);
                  shown.referral = window.Text(IDC_REFERRAL);
                  shown.folder = window.Text(IDC_OUTPUT_DIR);
                  shown.camera = window.m_cbCamera.GetCurSel();
                  shown.folderMember = window.m_strOutputDir;
                })},
                /*endAfterSteps=*/true);
  return shown;
}

}  // namespace

TEST_F(Settings, FirstStartShowsTheDefaultsAndThePicturesFolderWithItsSeparator) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString expectedFolder;
  };
  const QString configDir = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  const Case cases[] = {
      {"the pictures folder", [] { QDir().mkpath(Home() + "/Pictures"); }, Home() + "/Pictures/"},
      {"the configured pictures folder",
       [configDir] {
         QDir().mkpath(Home() + "/Photos");
         QDir().mkpath(configDir);
         QFile dirs(configDir + "/user-dirs.dirs");
         ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
         dirs.write("XDG_PICTURES_DIR=\"$HOME/Photos\"\n");
       },
       Home() + "/Photos/"},
      {"no pictures folder at all: the home folder", [] {}, Home() + "/"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.prepare();
    Shown shown = OpenAndRead();
    EXPECT_EQ(shown.count, "1") << c.name;
    EXPECT_EQ(shown.referral, "") << c.name;
    EXPECT_EQ(shown.folder, c.expectedFolder) << c.name;
    EXPECT_EQ(shown.folderMember, c.expectedFolder.toStdWString().c_str()) << c.name;
    EXPECT_EQ(shown.camera, CB_ERR) << c.name;  // no cameras listed yet
  }
}

TEST_F(Settings, StoredValuesAreShownAsStoredAndAStoredFolderGetsNoSeparator) {
  Store("Image Count", "5");
  Store("Referral Number", "R-4711");
  Store("Picture Output Directory", "/data/shots");
  Shown shown = OpenAndRead();
  EXPECT_EQ(shown.count, "5");
  EXPECT_EQ(shown.referral, "R-4711");
  EXPECT_EQ(shown.folder, "/data/shots");
}

TEST_F(Settings, ACountOfTheWrongKindGivesTheDefaultAndFourBillionOddIsMinusOne) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {{"abc", "1"}, {"2.5", "1"}, {"", "1"}, {"-1", "4294967295"}, {"4294967295", "4294967295"}, {"12", "12"}};
  for (const Case& c : cases) {
    ClearSettings();
    Store("Image Count", c.stored);
    EXPECT_EQ(OpenAndRead().count, c.shown) << c.stored;
  }
}

TEST_F(Settings, ClosingStoresTheFormAndThePlacement) {
  MainWindow window;
  RunMainWindow(window, {Do([&] {
                          ::SetWindowTextW(window.Item(IDC_REFERRAL), L"R-9");
                          ::SetWindowTextW(window.Item(IDC_IMAGE_COUNT), L"4");
                          window.SendMessage(WM_CLOSE);
                        })});
  QSettings stored(SettingsPath(), QSettings::IniFormat);
  EXPECT_EQ(stored.value("Camera Selection").toString(), "-1");
  EXPECT_EQ(stored.value("Image Count").toString(), "4");
  EXPECT_EQ(stored.value("Referral Number").toString(), "R-9");
  EXPECT_EQ(stored.value("Picture Output Directory").toString(), Home() + "/");
  EXPECT_EQ(stored.value("Brightness").toString(), "0");
  EXPECT_EQ(stored.value("Contrast").toString(), "0");
  EXPECT_EQ(StoredText("WindowPlacement").count(','), 5);
  EXPECT_EQ(stored.allKeys().size(), 7);
}

TEST_F(Settings, ClosingWithAnInvalidCountSaysSoThenStoresTheCountHeldBefore) {
  Store("Image Count", "6");
  CaughtBoxes caught;
  MainWindow window;
  RunMainWindow(window, {Do([&] {
                          ::SetWindowTextW(window.Item(IDC_REFERRAL), L"R-10");
                          ::SetWindowTextW(window.Item(IDC_IMAGE_COUNT), L"-1");
                          window.SendMessage(WM_CLOSE);
                        })});
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].text, L"Enter a positive integer.");
  EXPECT_EQ(StoredText("Image Count"), "6");
  EXPECT_EQ(StoredText("Referral Number"), "R-10");  // read before the count
}
