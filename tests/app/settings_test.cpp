// The form in the settings store: what the window shows on a first start and with stored values,
// and what closing stores.
#include "app_test_support.h"

#include <shlobj.h>

#include <QFileInfo>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <optional>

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

TEST_F(Settings, AReferralTheProgramWasStartedWithIsShownInsteadOfTheStoredOneAndStoredAtTheClose) {
  Store("Referral Number", "R-4711");
  Store("Image Count", "5");
  MainWindow window;
  window.m_strStartReferral = L"Fall İ-17";
  QString shown;
  RunMainWindow(window, {Do([&] {
                  shown = window.Text(IDC_REFERRAL);
                  window.SendMessage(WM_CLOSE);
                })});
  EXPECT_EQ(shown, QString::fromStdWString(L"Fall İ-17"));
  EXPECT_EQ(StoredText("Referral Number"), QString::fromStdWString(L"Fall İ-17"));
  EXPECT_EQ(StoredText("Image Count"), "5");  // the rest of the form as stored
}

TEST_F(Settings, ACountOfTheWrongKindGivesTheDefaultAndFourBillionOddIsMinusOne) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {{"abc", "1"}, {"2.5", "1"}, {"", "1"}, {"-1", "4294967295"}, {"4294967295", "4294967295"},
                        {"12", "12"}};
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
  EXPECT_FALSE(stored.contains("Brightness"));  // no camera gave the sliders a range
  EXPECT_FALSE(stored.contains("Contrast"));
  EXPECT_EQ(StoredText("WindowPlacement").count(','), 5);
  EXPECT_EQ(stored.allKeys().size(), 5);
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

namespace {

// A window whose sliders can be given a camera's range without a camera.
class RangedWindow : public MainWindow {
 public:
  using CLentoraDlg::m_rangeBrightness;
  using CLentoraDlg::m_rangeContrast;
};

}  // namespace

// A slider stands for a camera position only once it had a camera's range; until then closing
// keeps what was stored for it (or stores nothing).
TEST_F(Settings, ClosingStoresASliderOnlyWhenItHadACamerasRange) {
  struct Case {
    const char* name;
    LONG brightnessStep, contrastStep;
    const char* storedBefore;                // both sliders' stored value, nullptr for none
    QString brightnessAfter, contrastAfter;  // empty: not stored
  };
  const Case cases[] = {
      {"no camera ran, values stored", 0, 0, "7", "7", "7"},
      {"no camera ran, nothing stored", 0, 0, nullptr, "", ""},
      {"both had a range", 1, 2, "7", "5", "6"},
      {"only brightness had a range", 1, 0, "7", "5", "7"},
      {"only contrast had a range", 0, 2, nullptr, "", "6"},
  };
  for (const Case& c : cases) {
    ClearSettings();
    if (c.storedBefore) {
      Store("Brightness", c.storedBefore);
      Store("Contrast", c.storedBefore);
    }
    RangedWindow window;
    RunMainWindow(window, {Do([&] {
                    window.m_rangeBrightness.step = c.brightnessStep;
                    window.m_rangeContrast.step = c.contrastStep;
                    window.m_sliderBrightness.SetPos(5);
                    window.m_sliderContrast.SetPos(6);
                    window.SendMessage(WM_CLOSE);
                  })});
    EXPECT_EQ(StoredText("Brightness"), c.brightnessAfter) << c.name;
    EXPECT_EQ(Stored("Brightness"), !c.brightnessAfter.isEmpty()) << c.name;
    EXPECT_EQ(StoredText("Contrast"), c.contrastAfter) << c.name;
    EXPECT_EQ(Stored("Contrast"), !c.contrastAfter.isEmpty()) << c.name;
  }
}

namespace {

// The file permissions hold for this thread even when the tests run as root: the capabilities
// that override them are set aside while the object lives (they stay permitted, so they come back).
class FilePermissionsApply {
 public:
  FilePermissionsApply() {
    if (Capabilities(SYS_capget, saved_)) {
      __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
      for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        lowered[capability / 32].effective &= ~(1u << (capability % 32));
      }
      changed_ = Capabilities(SYS_capset, lowered);
    }
  }
  ~FilePermissionsApply() {
    if (changed_) Capabilities(SYS_capset, saved_);
  }

 private:
  static bool Capabilities(long call, __user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(call, &header, data) == 0;
  }
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
};

// A disk that is full for this program: no file can be written past `room` bytes (the signal that
// would end the program is ignored, so the write just fails).
class DiskFull {
 public:
  explicit DiskFull(rlim_t room = 0) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved_;
    full.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &full);
  }
  ~DiskFull() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

QString SettingsFolder() { return QFileInfo(SettingsPath()).path(); }

const std::wstring kNotStored =
    L"The settings could not be stored. The form and the window's place will not be restored at the next start.";

}  // namespace

// Settings that cannot be stored are reported once at close (form and placement together), the
// window closes all the same, and what was stored before stays as it was.
TEST_F(Settings, SettingsThatCannotBeStoredAreReportedOnceAndTheWindowCloses) {
  struct Case {
    const char* name;
    std::function<void()> lock;    // makes the store unwritable
    std::function<void()> unlock;  // undoes it
  };
  const Case cases[] = {
      {"read-only settings file", [] { QFile(SettingsPath()).setPermissions(QFileDevice::ReadOwner); },
       [] { QFile(SettingsPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
      {"read-only settings folder",
       [] { QFile(SettingsFolder()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
       [] {
         QFile(SettingsFolder())
             .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
       }},
  };
  for (const Case& c : cases) {
    ClearSettings();
    Store("Referral Number", "kept");
    QByteArray before;
    {
      QFile file(SettingsPath());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      before = file.readAll();
    }
    CaughtBoxes caught;
    INT_PTR result = 0;
    {
      FilePermissionsApply permissions;
      c.lock();
      MainWindow window;
      result = RunMainWindow(window, {Do([&] {
                               ::SetWindowTextW(window.Item(IDC_REFERRAL), L"lost");
                               window.SendMessage(WM_CLOSE);
                             })});
      c.unlock();
    }
    EXPECT_EQ(result, IDCANCEL) << c.name;
    ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
    EXPECT_EQ(caught.boxes[0].text, kNotStored) << c.name;
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << c.name;
  }
}

TEST_F(Settings, AFullDiskIsReportedAtClose) {
  ClearSettings();
  CaughtBoxes caught;
  INT_PTR result = 0;
  {
    MainWindow window;
    std::optional<DiskFull> full;
    result = RunMainWindow(window, {Do([&] {
                             full.emplace();
                             window.SendMessage(WM_CLOSE);
                           })});
  }
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].text, kNotStored);
  EXPECT_FALSE(Stored("Referral Number"));
}

// A disk with room for the placement but not for a long referral: the message names the form alone,
// and the placement is stored.
TEST_F(Settings, AFormThatCannotBeStoredIsReportedWithoutThePlacement) {
  ClearSettings();
  {
    MainWindow window;
    RunMainWindow(window, {Do([&] { window.SendMessage(WM_CLOSE); })});
  }
  ASSERT_TRUE(Stored("WindowPlacement"));
  const qint64 storedSize = QFileInfo(SettingsPath()).size();
  CaughtBoxes caught;
  {
    MainWindow window;
    std::optional<DiskFull> full;
    RunMainWindow(window, {Do([&] {
                    ::SetWindowTextW(window.Item(IDC_REFERRAL), std::wstring(4000, L'7').c_str());
                    full.emplace(storedSize + 64);
                    window.SendMessage(WM_CLOSE);
                  })});
  }
  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].text,
            L"The form could not be stored. It will not be restored at the next start; the window's place will.");
  // The file itself, not what the process remembers of it: whole, with the placement and without
  // the referral that did not fit.
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  EXPECT_TRUE(stored.contains("\nWindowPlacement=")) << stored.constData();
  EXPECT_FALSE(stored.contains("7777")) << stored.constData();
  EXPECT_TRUE(stored.endsWith('\n')) << stored.constData();
}

TEST_F(Settings, SettingsThatCanBeStoredAreNotReported) {
  CaughtBoxes caught;
  MainWindow window;
  RunMainWindow(window, {Do([&] { window.SendMessage(WM_CLOSE); })});
  EXPECT_TRUE(caught.boxes.empty());
  EXPECT_TRUE(Stored("WindowPlacement"));
}

namespace {

// Records the selection the folder dialog's callback asks for.
class SelectionRecorder : public CDialog {
 public:
  SelectionRecorder() : CDialog(IDD_ABOUTBOX) {}
  std::vector<std::wstring> selections;

 protected:
  afx_msg LRESULT OnSetSelection(WPARAM, LPARAM lParam) {
    selections.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelectionRecorder, CDialog)
ON_MESSAGE(BFFM_SETSELECTIONW, &SelectionRecorder::OnSetSelection)
END_MESSAGE_MAP()

// A folder under base whose path is exactly length characters long.
QString FolderOfLength(const QString& base, int length) {
  QString path = base;
  while (path.size() < length) {
    const int room = length - static_cast<int>(path.size()) - 1;
    path += '/' + QString(std::min(room, 200), 'd');
  }
  return path;
}

}  // namespace

// The folder dialog opens at the current folder only when its whole path fitted the buffer.
TEST_F(Settings, TheFolderDialogOpensAtTheCurrentFolderOnlyWhenItsPathFits) {
  QTemporaryDir base("/tmp/XXXXXX");
  ASSERT_TRUE(base.isValid());
  const QString saved = QDir::currentPath();
  struct Case {
    int length;
    bool selected;
  };
  const Case cases[] = {{MAX_PATH - 1, true}, {MAX_PATH, false}, {MAX_PATH + 40, false}};
  for (const Case& c : cases) {
    const QString folder = FolderOfLength(base.path(), c.length);
    ASSERT_EQ(folder.size(), c.length);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir::setCurrent(folder));
    SelectionRecorder recorder;
    QTimer::singleShot(0, [&] {
      BrowseCallbackProc(recorder.m_hWnd, BFFM_INITIALIZED, 0, 0);
      recorder.EndDialog(IDOK);
    });
    recorder.DoModal();
    QDir::setCurrent(saved);
    if (c.selected) {
      ASSERT_EQ(recorder.selections.size(), 1u) << c.length;
      EXPECT_EQ(recorder.selections[0], folder.toStdWString());
    } else {
      EXPECT_TRUE(recorder.selections.empty()) << c.length;
    }
  }
}
