// The Capture Image command on the real engine and the test camera: which files a series writes
// and under which names (in any script), when it does nothing at all, what a failed save leaves
// behind and tells the user, and what a series meets in a folder shared with others.
#include "series_test_support.h"

#include <dshow_test_hooks.h>
#include <gdiplus_test_hooks.h>

#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace camera_test;

namespace {

namespace fs = std::filesystem;

constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;

enum class WaitForPicture { Yes, No };

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Temporary files the command writes before renaming them; none may stay behind.
std::vector<std::string> PartFilesUnder(const fs::path& root) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.path().extension() == ".part") found.push_back(entry.path().string());
  return found;
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::wstring> Texts(const std::vector<win32::testing::ShownMessageBox>& boxes) {
  std::vector<std::wstring> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}

struct Picture {
  std::string format;  // as the reader recognises the file's content, whatever its name
  int width = 0;
  int height = 0;
  int distinctGreys = 0;
};

Picture ReadPicture(const fs::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setDecideFormatFromContent(true);
  Picture picture;
  picture.format = reader.format().toStdString();
  const QImage image = reader.read();
  picture.width = image.width();
  picture.height = image.height();
  QSet<int> greys;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) greys.insert(qGray(image.pixel(x, y)));
  picture.distinctGreys = static_cast<int>(greys.size());
  return picture;
}

// UTF-8 as wide text, decoded on the test's side.
std::wstring Wide(const std::string& text) { return QString::fromStdString(text).toStdWString(); }

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The C library's text for an errno, as the message shows it.
std::wstring SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toStdWString(); }

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// A process id that belonged to a process now gone.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Each test writes into folders of its own below a fresh temporary folder.
class CaptureTest : public CameraWindowTest {
 protected:
  void SetUp() override {
    CameraWindowTest::SetUp();
    UseCameras("Test Camera:size=320x240");
    ASSERT_TRUE(root_.isValid());
    // The default output folder lies in the home folder: a series that misses its folder must not
    // land in the real one.
    const char* home = std::getenv("HOME");
    savedHome_ = home ? home : "";
    setenv("HOME", (Root() / "home").c_str(), 1);
  }

  void TearDown() override {
    // A failed check may have left the grabs or the encoder list changed.
    dshow::testing::FailCurrentImageAfter(-1);
    gdiplus::testing::ResetImageEncoders();
    setenv("HOME", savedHome_.c_str(), 1);
  }

  fs::path Root() const { return fs::path(root_.path().toStdString()); }

  fs::path NewFolder(const std::string& name) {
    const fs::path folder = Root() / name;
    fs::create_directories(folder);
    return folder;
  }

  // The window opens with the camera as stored, and once its picture is there (a grab before the
  // first frame has nothing to give), work runs in its loop with message boxes caught.
  void RunWindow(const std::function<void(CameraWindow&, CaughtBoxes&)>& work,
                 WaitForPicture wait = WaitForPicture::Yes) {
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      if (wait == WaitForPicture::Yes) {
        std::vector<BYTE> frame;
        ASSERT_TRUE(WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
      }
      work(w, caught);
    };
    window.DoModal();
  }

  // The user's form as typed: the folder as the window shows it, with its trailing separator.
  static void FillForm(CameraWindow& w, const fs::path& folder, const std::wstring& referral, const wchar_t* count) {
    const std::wstring shownFolder = Wide(folder.string() + "/");
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), shownFolder.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), referral.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), count);
  }

  static void Capture(CameraWindow& w, const fs::path& folder, const std::wstring& referral, const wchar_t* count) {
    FillForm(w, folder, referral, count);
    PressButton(w, IDC_CAPTURE_IMAGE);
  }

 private:
  QTemporaryDir root_;
  std::string savedHome_;
};

class CaptureSeries : public CaptureTest {};

TEST_F(CaptureSeries, WritesOneFileNamedByFolderReferralAndUnpaddedPositionPerImage) {
  struct Case {
    const char* name;
    std::wstring referral;
    const wchar_t* count;
    std::vector<std::string> files;
  };
  std::vector<std::string> tenFiles;
  for (int n = 1; n <= 10; ++n) tenFiles.push_back("4711 - " + std::to_string(n) + ".jpg");
  const Case cases[] = {
      {"count 0 writes nothing", L"4711", L"0", {}},
      {"empty referral", L"", L"2", {" - 1.jpg", " - 2.jpg"}},
      {"ten images, positions not padded", L"4711", L"10", tenFiles},
      {"referral used as typed", L" R 12.b ", L"1", {" R 12.b  - 1.jpg"}},
  };

  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path folder = NewFolder(c.name);
      caught.boxes.clear();
      Capture(w, folder, c.referral, c.count);
      EXPECT_EQ(FilesIn(folder), Sorted(c.files)) << c.name;
      EXPECT_EQ(Texts(caught.boxes), std::vector<std::wstring>{}) << c.name;
    }
  });
}

TEST_F(CaptureSeries, FilesAreJpegPicturesAtTheCameraSize) {
  const fs::path folder = NewFolder("pictures");
  RunWindow([&](CameraWindow& w, CaughtBoxes&) { Capture(w, folder, L"R", L"3"); });

  ASSERT_EQ(FilesIn(folder), Sorted({"R - 1.jpg", "R - 2.jpg", "R - 3.jpg"}));
  for (const std::string& file : FilesIn(folder)) {
    const Picture picture = ReadPicture(folder / file);
    EXPECT_EQ(picture.format, "jpeg") << file;
    EXPECT_EQ(picture.width, kCameraWidth) << file;
    EXPECT_EQ(picture.height, kCameraHeight) << file;
    // The test pattern, not a blank frame: a picture of one colour would mean the pixels were lost.
    EXPECT_GT(picture.distinctGreys, 8) << file;
  }
}

// The desk scene stands in for a photograph wherever a figure depends on how pictures compress:
// at 1920x1080 and the program's own JPEG settings its picture makes a file of a photograph's size
// (a few hundred kilobytes), which the colour bars come nowhere near.
TEST_F(CaptureSeries, DeskSceneMakesAFileOfAPhotographsSizeAndColourBarsDoNot) {
  constexpr std::uintmax_t kPhotographFloor = 200 * 1024;
  struct Case {
    const char* folder;
    const char* camera;
    bool photographSized;
  };
  const Case cases[] = {{"scene", "Desk:size=1920x1080,pattern=scene", true}, {"bars", "Bars:size=1920x1080", false}};
  for (const Case& c : cases) {
    UseCameras(c.camera);
    const fs::path folder = NewFolder(c.folder);
    RunWindow([&](CameraWindow& w, CaughtBoxes&) { Capture(w, folder, L"R", L"1"); });
    ASSERT_EQ(FilesIn(folder), std::vector<std::string>{"R - 1.jpg"}) << c.camera;
    const std::uintmax_t bytes = fs::file_size(folder / "R - 1.jpg");
    EXPECT_EQ(bytes > kPhotographFloor, c.photographSized) << c.camera << ": " << bytes << " bytes";
  }
}

// A name that just fits the file system (255 bytes) is written: the temporary name used while
// the picture is being saved must not be longer than the picture's own.
TEST_F(CaptureSeries, ANameThatJustFitsTheFileSystemIsWritten) {
  const fs::path folder = NewFolder("pictures");
  const std::wstring referral(255 - std::string(" - 1.jpg").size(), L'x');
  RunWindow([&](CameraWindow& w, CaughtBoxes& boxes) {
    Capture(w, folder, referral, L"1");
    EXPECT_TRUE(boxes.boxes.empty());
  });
  EXPECT_EQ(FilesIn(folder), Sorted({std::string(referral.begin(), referral.end()) + " - 1.jpg"}));
}

// Folders and referrals as users in any language have them (the pictures folder of a Russian or
// Spanish desktop, accents, Cyrillic, CJK, emoji): each picture is written under exactly that
// name. 255 bytes is the longest name a file system takes; a name one byte longer is reported, and
// the window goes on.
TEST_F(CaptureSeries, NamesInAnyScriptAreWrittenAsTyped) {
  struct Case {
    const char* what;
    std::string folder;
    std::string referral;  // UTF-8
    bool saved;
  };
  const std::string zhe = "\xD0\x96";  // Ж, two bytes
  const Case cases[] = {
      {"ASCII", "pictures", "4711", true},
      {"Latin accents", "Im\xC3\xA1genes", "M\xC3\xBCller", true},
      {"Cyrillic", "\xD0\x98\xD0\xB7\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F",
       "\xD0\x96\xD1\x83\xD0\xBA 7", true},                                      // Изображения, Жук 7
      {"CJK", "\xE5\x86\x99\xE7\x9C\x9F", "\xE5\xB1\xB1\xE7\x94\xB0 12", true},  // 写真, 山田 12
      {"emoji", "Bilder \xF0\x9F\x93\xB7", "Fall \xF0\x9F\x98\x80", true},       // 📷, 😀
      {"name of 255 bytes", "longest", "a" + Repeated(zhe, 123), true},          // 1 + 246 + " - 1.jpg"
      {"name of 256 bytes", "too long", Repeated(zhe, 124), false},
  };

  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path folder = NewFolder(c.folder);
      const std::string fileName = c.referral + " - 1.jpg";
      caught.boxes.clear();
      Capture(w, folder, Wide(c.referral), L"1");

      ASSERT_TRUE(::IsWindow(w.m_hWnd)) << c.what;
      if (c.saved) {
        EXPECT_EQ(Texts(caught.boxes), std::vector<std::wstring>{}) << c.what;
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{fileName}) << c.what;
        EXPECT_EQ(ReadPicture(folder / fileName).format, "jpeg") << c.what;
        continue;
      }
      ASSERT_EQ(caught.boxes.size(), 1u) << c.what;
      const std::wstring& text = caught.boxes[0].text;
      EXPECT_TRUE(Contains(text, L"\"" + Wide((folder / fileName).string()) + L"\"")) << c.what;
      EXPECT_TRUE(Contains(text, SystemText(ENAMETOOLONG))) << c.what;
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{}) << c.what;
    }
  });
}

// Unfinished files that a program killed during a save left in the folder go when the next series
// writes there; those of a program still running stay.
TEST_F(CaptureSeries, UnfinishedFilesOfAGoneProgramAreRemovedThoseOfARunningOneStay) {
  const fs::path folder = NewFolder("leftovers");
  const std::string gone = ".lentora-" + std::to_string(GonePid()) + "-0123456789abcdef.part";
  const std::string running = ".lentora-" + std::to_string(::getppid()) + "-0123456789abcdef.part";
  WriteText(folder / gone, "half a picture");
  WriteText(folder / running, "half a picture");
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    Capture(w, folder, L"R", L"1");
    EXPECT_TRUE(caught.boxes.empty());
  });

  EXPECT_EQ(FilesIn(folder), Sorted({running, "R - 1.jpg"}));
}

// A link planted in a shared folder under a picture's name, or under a name the unfinished file
// could be guessed to have: the series writes through none of them.
TEST_F(CaptureSeries, PlantedLinksAreNeverWrittenThrough) {
  const fs::path folder = NewFolder("shared");
  const fs::path target = NewFolder("elsewhere") / "important.txt";
  WriteText(target, "not to be touched");
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> guessable = {".lentora-" + pid + ".part",
                                              ".lentora-" + pid + "-0000000000000000.part"};
  for (const std::string& name : guessable) fs::create_symlink(target, folder / name);
  fs::create_symlink(target, folder / "R - 2.jpg");
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    Capture(w, folder, L"R", L"3");
    EXPECT_TRUE(caught.boxes.empty());
  });

  EXPECT_EQ(ReadText(target), "not to be touched");
  EXPECT_FALSE(fs::is_symlink(folder / "R - 2.jpg"));
  for (const char* file : {"R - 1.jpg", "R - 2.jpg", "R - 3.jpg"})
    EXPECT_EQ(ReadPicture(folder / file).format, "jpeg") << file;
}

// Files of the same names, whether from an earlier run or not, are replaced by this run's pictures.
TEST_F(CaptureSeries, ASecondRunWritesOverTheFilesOfTheFirst) {
  const fs::path folder = NewFolder("again");
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    Capture(w, folder, L"R", L"3");
    ASSERT_EQ(FilesIn(folder).size(), 3u);
    // Marked, so that a file the second run leaves alone is told from one it wrote.
    for (const char* file : {"R - 1.jpg", "R - 2.jpg", "R - 3.jpg"}) WriteText(folder / file, "from the first run");

    Capture(w, folder, L"R", L"2");
    EXPECT_TRUE(caught.boxes.empty());
  });

  EXPECT_EQ(FilesIn(folder), Sorted({"R - 1.jpg", "R - 2.jpg", "R - 3.jpg"}));
  EXPECT_EQ(ReadPicture(folder / "R - 1.jpg").format, "jpeg");
  EXPECT_EQ(ReadPicture(folder / "R - 2.jpg").format, "jpeg");
  EXPECT_EQ(ReadText(folder / "R - 3.jpg"), "from the first run") << "beyond the second run's count";
}

TEST_F(CaptureSeries, CountThatIsNotANumberIsRefusedAndTheSeriesRunsWithThePreviousCount) {
  // The folder comes after the count in the form's exchange, so it too keeps the stored value.
  const fs::path folder = NewFolder("count");
  Store(L"Image Count", 2);
  AfxGetApp()->WriteProfileString(L"", L"Picture Output Directory", Wide(folder.string() + "/").c_str());
  std::vector<std::wstring> shown;
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    Capture(w, folder, L"R", L"abc");
    shown = Texts(caught.boxes);
  });

  EXPECT_EQ(shown, std::vector<std::wstring>{L"Enter a positive integer."});
  EXPECT_EQ(FilesIn(folder), Sorted({"R - 1.jpg", "R - 2.jpg"}));
}

// The window's camera start has already run by the time the button can be pressed; without a
// running camera there is nothing to take and nothing to say.
TEST_F(CaptureSeries, WithoutARunningCameraNothingHappens) {
  for (const NoRunningCamera& c : kNoRunningCamera) {
    PrepareNoRunningCamera(c);
    const fs::path folder = NewFolder(c.name);
    std::vector<std::wstring> shown;
    RunWindow(
        [&](CameraWindow& w, CaughtBoxes& caught) {
          FillForm(w, folder, L"R", L"3");
          PressButton(w, IDC_CAPTURE_IMAGE);
          shown = Texts(caught.boxes);
        },
        WaitForPicture::No);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(shown, std::vector<std::wstring>{}) << c.name;
  }
}

class CaptureFailure : public CaptureTest {};

// A save that fails stops the series at that picture with a message naming its file; the pictures
// before it stay, nothing after it is written, and no half-written file is left anywhere.
TEST_F(CaptureFailure, FailedSaveNamesTheFileStopsTheSeriesAndLeavesNoPartFiles) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> prepare;  // given a fresh folder, gives the output folder
    const char* failingFile;                           // under the output folder
    std::vector<std::string> filesAfter;               // in the output folder
    const wchar_t* seriesNote;                         // what the message says of the earlier pictures
  };
  const wchar_t* const first = L"no pictures were saved";
  const wchar_t* const later = L"the pictures before it were saved";
  const Case cases[] = {
      {"output folder missing", [](const fs::path& f) { return f / "missing"; }, "R - 1.jpg", {}, first},
      {"output folder is a file",
       [](const fs::path& f) {
         WriteText(f / "plain", "a file, not a folder");
         return f / "plain";
       },
       "R - 1.jpg",
       {},
       first},
      {"second name taken by a folder",
       [](const fs::path& f) {
         fs::create_directory(f / "R - 2.jpg");
         return f;
       },
       "R - 2.jpg",
       {"R - 1.jpg", "R - 2.jpg"},
       later},
  };

  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path output = c.prepare(NewFolder(c.name));
      caught.boxes.clear();
      Capture(w, output, L"R", L"3");

      ASSERT_EQ(caught.boxes.size(), 1u) << c.name << ": one message, then the series stops";
      const std::wstring failingPath = Wide((output / c.failingFile).string());
      EXPECT_NE(caught.boxes[0].text.find(L"\"" + failingPath + L"\""), std::wstring::npos)
          << c.name << ": the message names the file";
      EXPECT_EQ(caught.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR)) << c.name;
      EXPECT_TRUE(Contains(caught.boxes[0].text, c.seriesNote)) << c.name;
      if (c.seriesNote == first) {
        EXPECT_FALSE(Contains(caught.boxes[0].text, later)) << c.name;
      }
      EXPECT_EQ(FilesIn(output), Sorted(c.filesAfter)) << c.name;
      EXPECT_EQ(PartFilesUnder(Root()), std::vector<std::string>{}) << c.name;
    }
  });
  EXPECT_EQ(ReadPicture(Root() / "second name taken by a folder" / "R - 1.jpg").format, "jpeg");
}

// The picture took its name but the folder's flush failed: the message says the picture was saved
// and why it may not last, and the series stops after it.
TEST_F(CaptureFailure, FailedFolderFlushSaysThePictureIsThereAndStopsTheSeries) {
  const fs::path folder = NewFolder("flush");
  std::vector<std::wstring> shown;
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    FillForm(w, folder, L"R", L"3");
    gdiplus::testing::FailNextFolderFlush(EIO);
    PressButton(w, IDC_CAPTURE_IMAGE);
    shown = Texts(caught.boxes);
  });

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(Contains(shown[0], L"\"" + Wide((folder / "R - 1.jpg").string()) + L"\" was saved"));
  EXPECT_TRUE(Contains(shown[0], SystemText(EIO)));
  EXPECT_FALSE(Contains(shown[0], L"could not be saved"));
  EXPECT_EQ(FilesIn(folder), Sorted({"R - 1.jpg"}));
  EXPECT_EQ(ReadPicture(folder / "R - 1.jpg").format, "jpeg");
}

// A name that a FAT drive or a Windows share refuses: the message names the characters to blame
// instead of the file system's "Permission denied" or "Invalid argument". Other failures of the
// same name, and names without such characters, keep their own reason.
TEST_F(CaptureFailure, ANameTheFolderRefusesNamesItsCharacters) {
  const std::wstring refused = L"the folder does not accept these characters in a file name: ";
  struct Case {
    const char* name;
    std::wstring referral;
    int error;            // how the folder answers the rename into the picture's name
    bool nameTaken;       // a picture of that name is there already
    std::wstring reason;  // what the message gives as the reason
  };
  const Case cases[] = {
      {"FAT drive", L"Case: 12?", EPERM, false, refused + L"\":\" \"?\""},
      {"SMB share", L"Case: 12?", EINVAL, false, refused + L"\":\" \"?\""},
      {"each character once", L"<a>|\"b\"*\\?", EINVAL, false,
       refused + L"\"<\" \">\" \"|\" \"\"\" \"*\" \"\\\" \"?\""},
      {"control character", L"tab\there", EILSEQ, false, refused + L"U+0009"},
      {"full disk", L"Case: 12?", ENOSPC, false, SystemText(ENOSPC)},
      {"picture of another user", L"Case: 12?", EPERM, true, SystemText(EACCES)},
      {"nothing to blame", L"Case 12", EINVAL, false, L"The folder does not accept this file name"},
  };
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path folder = NewFolder(c.name);
      const fs::path first = folder / (QString::fromStdWString(c.referral).toStdString() + " - 1.jpg");
      if (c.nameTaken) WriteText(first, "earlier");
      caught.boxes.clear();
      gdiplus::testing::FailNextNameTaking(c.error);
      Capture(w, folder, c.referral, L"2");
      ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
      EXPECT_TRUE(Contains(caught.boxes[0].text, L"could not be saved: " + c.reason + L".\n"))
          << c.name << ": " << QString::fromStdWString(caught.boxes[0].text).toStdString();
      EXPECT_EQ(FilesIn(folder), c.nameTaken ? Sorted({first.filename().string()}) : std::vector<std::string>{})
          << c.name;
    }
  });
}

// A folder of the test's own mounted through FUSE that refuses names as a FAT drive does (or, with
// the errno given, as an SMB share does); unmounted when it goes. Mounted() is false where the
// machine has no FUSE (no /dev/fuse, no fusepy, no right to mount).
class FatNamesFolder {
 public:
  FatNamesFolder(const fs::path& backing, const fs::path& mountPoint, const char* answer) : mountPoint_(mountPoint) {
    fs::create_directories(backing);
    fs::create_directories(mountPoint);
    server_ = ::fork();
    if (server_ == 0) {
      ::execl(LENTORA_FAT_NAMES_FOLDER, LENTORA_FAT_NAMES_FOLDER, backing.c_str(), mountPoint.c_str(), "--errno",
              answer, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    mounted_ = WaitFor([&] { return IsMountPoint() || ServerEnded(); }) && IsMountPoint();
  }
  ~FatNamesFolder() {
    if (mounted_) std::system(("fusermount -u '" + mountPoint_.string() + "' 2>/dev/null").c_str());
    if (server_ > 0 && !ServerEnded()) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  FatNamesFolder(const FatNamesFolder&) = delete;
  FatNamesFolder& operator=(const FatNamesFolder&) = delete;

  bool Mounted() const { return mounted_; }

 private:
  bool IsMountPoint() const {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
      if (point == mountPoint_.string()) return true;
    }
    return false;
  }
  bool ServerEnded() {
    if (server_ <= 0) return true;
    if (::waitpid(server_, nullptr, WNOHANG) != server_) return false;
    server_ = -1;
    return true;
  }

  fs::path mountPoint_;
  pid_t server_ = -1;
  bool mounted_ = false;
};

// The same through a real folder that refuses the name, as a USB stick or a share does: the kernel
// and the file system answer, not a hook.
TEST_F(CaptureFailure, AFolderThatRefusesTheNameIsCalledThatEndToEnd) {
  for (const char* answer : {"EPERM", "EINVAL"}) {
    FatNamesFolder stick(Root() / (std::string("backing-") + answer), Root() / (std::string("stick-") + answer),
                         answer);
    if (!stick.Mounted()) {
      if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "this machine has no FUSE";
      FAIL() << "no FUSE folder could be mounted (packages fuse and python3-fusepy)";
    }
    const fs::path folder = Root() / (std::string("stick-") + answer);
    std::vector<std::wstring> shown;
    RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
      Capture(w, folder, L"Case: 12?", L"2");
      shown = Texts(caught.boxes);
      caught.boxes.clear();
      Capture(w, folder, L"Case 12", L"2");
      EXPECT_TRUE(caught.boxes.empty()) << answer << ": a name the folder takes is written";
    });
    ASSERT_EQ(shown.size(), 1u) << answer;
    EXPECT_TRUE(Contains(shown[0],
                         L"could not be saved: the folder does not accept these characters in a file "
                         L"name: \":\" \"?\".\n"))
        << answer << ": " << QString::fromStdWString(shown[0]).toStdString();
    EXPECT_EQ(FilesIn(folder), Sorted({"Case 12 - 1.jpg", "Case 12 - 2.jpg"})) << answer;
  }
}

// Every message of a series shows when the caption no longer announces a picture: the series is
// over once the user reads it.
TEST_F(CaptureFailure, TheCaptionIsTheWindowsOwnWhileASeriesMessageShows) {
  struct Case {
    const char* name;
    std::function<void()> fault;  // made to strike at the second picture
  };
  const Case cases[] = {
      {"grab fails", [] { dshow::testing::FailCurrentImageAfter(1); }},
      {"save fails",
       [] {
         dshow::testing::OnCurrentImage([calls = 0]() mutable {
           if (++calls == 2) gdiplus::testing::FailNextNameTaking(ENOSPC);
         });
       }},
      {"folder flush fails", [] { gdiplus::testing::FailNextFolderFlush(EIO); }},
  };
  RunWindow([&](CameraWindow& w, CaughtBoxes&) {
    wchar_t own[256] = {};
    ::GetWindowTextW(w.m_hWnd, own, 256);
    for (const Case& c : cases) {
      std::vector<std::wstring> captionsAtBoxes;
      win32::testing::SetMessageBoxHandler([&](const win32::testing::ShownMessageBox&) {
        wchar_t caption[256] = {};
        ::GetWindowTextW(w.m_hWnd, caption, 256);
        captionsAtBoxes.emplace_back(caption);
        return IDOK;
      });
      c.fault();
      Capture(w, NewFolder(c.name), L"R", L"3");
      dshow::testing::OnCurrentImage(nullptr);
      dshow::testing::FailCurrentImageAfter(-1);
      EXPECT_EQ(captionsAtBoxes, std::vector<std::wstring>{own}) << c.name;
    }
  });
}

// A grab that fails part way: the user is told, the picture before it stays, and nothing after it
// is taken.
TEST_F(CaptureFailure, GrabFailingAtTheSecondImageStopsTheSeriesAfterTheFirst) {
  const fs::path folder = NewFolder("grab");
  std::vector<win32::testing::ShownMessageBox> shown;
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    dshow::testing::FailCurrentImageAfter(1);
    Capture(w, folder, L"R", L"3");
    shown = caught.boxes;
  });

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, L"Error while capturing images");
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(FilesIn(folder), Sorted({"R - 1.jpg"}));
  EXPECT_EQ(ReadPicture(folder / "R - 1.jpg").format, "jpeg");
}

// No picture can be made of the grabbed frame, or no JPEG encoder is there: reported like a
// failed save, with the file's name and why, and the series stops.
TEST_F(CaptureFailure, NoImageObjectOrNoJpegEncoderIsReportedAndStopsTheSeries) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // just before the button is pressed
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"no image object", [] { gdiplus::testing::FailNextObjectAllocation(); }, L"not enough memory"},
      {"no JPEG encoder", [] { gdiplus::testing::SetImageEncoders({}); }, L"no JPEG encoder"},
  };

  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path folder = NewFolder(c.name);
      caught.boxes.clear();
      FillForm(w, folder, L"R", L"3");
      c.arrange();
      PressButton(w, IDC_CAPTURE_IMAGE);
      gdiplus::testing::ResetImageEncoders();

      ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
      const std::wstring& text = caught.boxes[0].text;
      EXPECT_NE(text.find(L"\"" + Wide((folder / "R - 1.jpg").string()) + L"\""), std::wstring::npos) << c.name;
      EXPECT_NE(text.find(c.reason), std::wstring::npos) << c.name;
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{}) << c.name;
    }
  });
}

// The ways a write can fail while a file of the same name is there: the earlier file must come
// through whole. A file size limit stands in for a full disk; a folder without write permission
// stops only a user who is not root.
TEST_F(CaptureFailure, EarlierFileOfTheSameNameSurvivesAFailedSave) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> after;
  };
  const fs::path limited = NewFolder("disk full");
  const fs::path readOnly = NewFolder("read-only");
  struct rlimit oldLimit {};
  void (*oldHandler)(int) = SIG_DFL;
  std::vector<Case> cases = {
      {"disk full",
       [&] {
         // Writing past the limit fails with EFBIG rather than ending the process.
         oldHandler = std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &oldLimit);
         struct rlimit small = oldLimit;
         small.rlim_cur = 1000;  // smaller than any picture of the camera, larger than the earlier file
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &oldLimit);
         std::signal(SIGXFSZ, oldHandler);
       }},
  };
  if (geteuid() != 0)
    cases.push_back({"read-only", [&] { fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove); },
                     [&] { fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add); }});

  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    for (const Case& c : cases) {
      const fs::path folder = Root() / c.name;
      WriteText(folder / "R - 1.jpg", "the earlier picture");
      caught.boxes.clear();
      c.before();
      Capture(w, folder, L"R", L"2");
      c.after();

      ASSERT_EQ(caught.boxes.size(), 1u) << c.name;
      EXPECT_NE(caught.boxes[0].text.find(Wide((folder / "R - 1.jpg").string())), std::wstring::npos) << c.name;
      EXPECT_EQ(ReadText(folder / "R - 1.jpg"), "the earlier picture") << c.name;
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"R - 1.jpg"}) << c.name;
    }
  });
}

// A separator in the referral would put the pictures into another folder than the one shown.
TEST_F(CaptureFailure, ReferralWithASlashIsRefusedAndNothingIsWritten) {
  const fs::path folder = NewFolder("slash");
  fs::create_directory(folder / "4711");  // where the pictures would land if the referral were used
  std::vector<std::wstring> shown;
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    Capture(w, folder, L"4711/a", L"2");
    shown = Texts(caught.boxes);
  });

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(L"\"/\""), std::wstring::npos) << "the message says what is wrong";
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"4711"});
  EXPECT_EQ(FilesIn(folder / "4711"), std::vector<std::string>{});
}

// The camera unplugged while the window shows it: the engine's failure is shown in its box, the
// command ends without writing anything and the window stays.
TEST_F(CaptureFailure, UnpluggedCameraIsReportedAndNothingIsWritten) {
  UseCameras("Test Camera:size=320x240,vanish=5");
  const fs::path folder = NewFolder("unplugged");
  std::vector<win32::testing::ShownMessageBox> shown;
  RunWindow([&](CameraWindow& w, CaughtBoxes& caught) {
    // The graph learns of the unplugging on its own threads; wait until asking it to run fails.
    ASSERT_TRUE(WaitFor([&] { return FAILED(w.Engine().m_pMediaControl->Run()); })) << "the camera did not vanish";
    Capture(w, folder, L"R", L"3");
    shown = caught.boxes;
    EXPECT_TRUE(::IsWindow(w.m_hWnd));
  });

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, L"DirectShow error");
  EXPECT_NE(shown[0].text.find(L"unplugged"), std::wstring::npos) << "the message says what happened";
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
}

}  // namespace
