// The system device enumerator: the order and names of the cameras, the test-camera list in
// LENTORA_TEST_CAMERAS, and binding a moniker to its camera's filter.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>

#include "devenum/camera_list.h"
#include "internal_interfaces.h"
#include "source/test_camera_device.h"

#include "doubles/scoped_variable.h"

namespace dshow {
namespace {

// ---- the test-camera list --------------------------------------------------------------------------------
struct ParseCase {
  const char* name;
  const char* text;
  std::vector<std::wstring> names;
  // Optional closer look at the parsed entries. It may be null when the names alone settle the
  // case.
  void (*check)(const std::vector<CameraEntry>&);
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TestCameraList : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TestCameraList, ParsesNamesAndOptions) {
  const auto cameras = ParseTestCameras(GetParam().text);
  std::vector<std::wstring> names;
  for (const auto& camera : cameras) {
    names.push_back(camera.friendlyName);
    // The checks dereference testCamera without testing it, so an entry that lacks one must end
    // the test here.
    ASSERT_TRUE(camera.testCamera);
  }
  EXPECT_EQ(GetParam().names, names);
  // The checks index entries by position. Skipping them when the count is wrong avoids reading
  // past the end, and the comparison above has already reported the mismatch.
  if (GetParam().check && cameras.size() == GetParam().names.size()) GetParam().check(cameras);
}

// Lives at namespace scope so that the check lambdas can use it without capturing; a lambda with
// captures would not convert to the plain function pointer in ParseCase.
const std::vector<std::uint32_t> kBothControls = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST};

// Entries are separated by semicolons, and a colon divides the name from comma-separated options.
// Blanks around names are trimmed, and an entry without a name is dropped even if it has options,
// so ";; A ;  : fps=5 ;B:;" yields just A and B. Names are read as UTF-8, so the two bytes c3 a9
// become one wide character.
INSTANTIATE_TEST_SUITE_P(
    Texts, TestCameraList,
    ::testing::Values(
        ParseCase{"Defaults",
                  "Test Camera",
                  {L"Test Camera"},
                  [](const auto& c) {
                    const TestCameraConfig& config = *c[0].testCamera;
                    EXPECT_EQ(1280, config.width);
                    EXPECT_EQ(720, config.height);
                    EXPECT_EQ(30, config.fps);
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV}, config.formats);
                    EXPECT_EQ(kBothControls, config.controls);
                    EXPECT_EQ("Test Camera", config.card);
                    EXPECT_EQ(TestCameraConfig::Busy::No, config.busy);
                    EXPECT_FALSE(config.vanishAfterFrames);
                  }},
        ParseCase{"TwoCameras",
                  "Test Camera;Plain Camera:size=640x480,fps=15,controls=no",
                  {L"Test Camera", L"Plain Camera"},
                  [](const auto& c) {
                    const TestCameraConfig& plain = *c[1].testCamera;
                    EXPECT_EQ(640, plain.width);
                    EXPECT_EQ(480, plain.height);
                    EXPECT_EQ(15, plain.fps);
                    EXPECT_TRUE(plain.controls.empty());
                    // Options belong to their own entry: controls=no on the second camera must
                    // leave the first with both controls.
                    EXPECT_EQ(kBothControls, c[0].testCamera->controls);
                  }},
        ParseCase{"SameNameTwice",
                  "Cam:size=320x240;Cam:size=640x480",
                  {L"Cam", L"Cam"},
                  [](const auto& c) {
                    // Entries with equal names are neither merged nor rejected; they stay apart
                    // and in the order written.
                    EXPECT_EQ(320, c[0].testCamera->width);
                    EXPECT_EQ(640, c[1].testCamera->width);
                  }},
        ParseCase{"EmptyEntriesAndBlanks", ";; A ;  : fps=5 ;B:;", {L"A", L"B"}, nullptr},
        ParseCase{"Unset", "", {}, nullptr},
        ParseCase{"BadValuesKeepDefaults",
                  "C:size=641x480,fps=0,format=h265,controls=maybe,colour=red,busy=2,vanish=-1",
                  {L"C"},
                  [](const auto& c) {
                    // Each bad value is ignored by itself and its default stays, while the entry
                    // as a whole is still listed. An unknown option such as colour does no harm
                    // either.
                    const TestCameraConfig& config = *c[0].testCamera;
                    EXPECT_EQ(1280, config.width);
                    EXPECT_EQ(30, config.fps);
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV}, config.formats);
                    EXPECT_EQ(kBothControls, config.controls);
                    EXPECT_EQ(TestCameraConfig::Busy::No, config.busy);
                    EXPECT_FALSE(config.vanishAfterFrames);
                  }},
        ParseCase{"Formats",
                  "M:format=mjpeg;L:format=rgb3+nv12+yu12",
                  {L"M", L"L"},
                  [](const auto& c) {
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG}, c[0].testCamera->formats);
                    // The formats keep the order in which they were written. That order matters,
                    // because the first one is the camera's current format.
                    EXPECT_EQ((std::vector<std::uint32_t>{V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420}),
                              c[1].testCamera->formats);
                  }},
        ParseCase{"Faults",
                  "F: busy=buffers, bandwidth=1, vanish=3, stall=0, step0=brightness, baddefault=contrast, parm00=1, "
                  "parmignored=1, errorframes=5, shortframes=7, controls=brightness",
                  {L"F"},
                  [](const auto& c) {
                    const TestCameraConfig& config = *c[0].testCamera;
                    EXPECT_EQ(TestCameraConfig::Busy::AtRequestBuffers, config.busy);
                    EXPECT_TRUE(config.noBandwidth);
                    // The fallback of 99 makes an unset option fail the comparison instead of
                    // dereferencing an empty optional. In the next line it also tells stall=0, a
                    // value that was given, from no stall at all.
                    EXPECT_EQ(3u, config.vanishAfterFrames.value_or(99));
                    EXPECT_EQ(0u, config.stallAfterFrames.value_or(99));
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_CID_BRIGHTNESS}, config.zeroStepControls);
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_CID_CONTRAST}, config.defaultOutsideRangeControls);
                    EXPECT_TRUE(config.frameIntervalUnknown);
                    EXPECT_TRUE(config.frameIntervalFixed);
                    EXPECT_EQ(5u, config.errorFrameEvery);
                    EXPECT_EQ(7u, config.shortFrameEvery);
                    EXPECT_EQ(std::vector<std::uint32_t>{V4L2_CID_BRIGHTNESS}, config.controls);
                  }},
        ParseCase{"Pattern",
                  "S:pattern=scene;B:pattern=bars;D;X:pattern=photo",
                  {L"S", L"B", L"D", L"X"},
                  [](const auto& c) {
                    EXPECT_EQ(test_pattern::Pattern::Scene, c[0].testCamera->pattern);
                    EXPECT_EQ(test_pattern::Pattern::Bars, c[1].testCamera->pattern);
                    EXPECT_EQ(test_pattern::Pattern::Bars, c[2].testCamera->pattern);  // the default
                    EXPECT_EQ(test_pattern::Pattern::Bars, c[3].testCamera->pattern);  // not a pattern: kept
                  }},
        ParseCase{"LowLight",
                  "D:lowlight=5;N:lowlight=0;L",
                  {L"D", L"N", L"L"},
                  [](const auto& c) {
                    EXPECT_EQ(5u, c[0].testCamera->lowLightFps);
                    EXPECT_EQ(0u, c[1].testCamera->lowLightFps);  // not a rate: kept
                    EXPECT_EQ(0u, c[2].testCamera->lowLightFps);  // the default: frames at the set rate
                  }},
        ParseCase{"BusyAtFormat",
                  "B:busy=1",
                  {L"B"},
                  [](const auto& c) { EXPECT_EQ(TestCameraConfig::Busy::AtSetFormat, c[0].testCamera->busy); }},
        ParseCase{"Utf8Name", "Cam\xc3\xa9ra \xe2\x82\xac", {L"Cam\u00e9ra \u20ac"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the video nodes -------------------------------------------------------------------------------------
TEST(VideoNodes, AreOrderedByNodeNumber) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folders.
  const auto folder = std::filesystem::temp_directory_path() / ("lentora-nodes-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The numbers are chosen so that sorting by text would fail, as it puts video10 before video2.
  // The remaining names have no number after video or a different prefix, and must be skipped.
  for (const char* name : {"video10", "video2", "videoX", "vbi0", "video", "video0", "media0"})
    std::ofstream(folder / name).put('x');
  const auto nodes = FindVideoNodes(folder.string());
  // The folder is removed before the comparison, which needs only the paths already collected, so
  // a failed check leaves nothing on disk.
  std::filesystem::remove_all(folder);
  const std::string base = folder.string() + "/";
  EXPECT_EQ((std::vector<std::string>{base + "video0", base + "video2", base + "video10"}), nodes);
}

// Routes each node path to its own simulated device, as the kernel routes /dev/videoN; a node
// may also be a metadata node (no video capture) or fail to open.
class NodeTree final : public VideoDevice {
 public:
  void AddCamera(const std::string& path, const std::string& card) {
    TestCameraConfig config;
    config.card = card;
    nodes_[path] = std::make_shared<TestCameraDevice>(config);
  }
  void AddMetadataNode(const std::string& path) { metadata_.insert(path); }

  // Metadata nodes are answered first with a fixed descriptor. A path that was never added fails
  // with ENOENT, like a node that has disappeared.
  int Open(const char* path, int flags) override {
    if (metadata_.count(path)) return kMetadataFd;
    const auto found = nodes_.find(path);
    if (found == nodes_.end()) return errno = ENOENT, -1;
    const int fd = found->second->Open(path, flags);
    // Remembers which device handed out the descriptor, so that Ioctl and Close, which receive
    // nothing else, can find it. Entries stay after Close, and a number that is used again is
    // overwritten by the next Open.
    owners_[fd] = found->second;
    return fd;
  }
  int Close(int fd) override {
    // Closing the metadata node is not counted, so closed covers the simulated cameras only.
    if (fd == kMetadataFd) return 0;
    ++closed;
    return owners_.at(fd)->Close(fd);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (fd == kMetadataFd) {
      auto* caps = static_cast<v4l2_capability*>(argument);
      *caps = {};
      caps->device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
      // The capabilities field describes the whole device, which does capture video, while
      // device_caps describes this node, which does not. Code that looked only at capabilities
      // would list the node as a camera.
      caps->capabilities = caps->device_caps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS;
      return request == VIDIOC_QUERYCAP ? 0 : (errno = ENOTTY, -1);
    }
    return owners_.at(fd)->Ioctl(fd, request, argument);
  }
  void* Mmap(void*, std::size_t, int, int, int, off_t) override { return errno = ENODEV, MAP_FAILED; }
  int Munmap(void*, std::size_t) override { return 0; }
  int Poll(pollfd*, nfds_t, int) override { return 0; }
  int closed = 0;

 private:
  // This descriptor is tested before owners_ is searched, so it must differ from the numbers that
  // the simulated cameras hand out.
  static constexpr int kMetadataFd = 999999;
  std::map<std::string, std::shared_ptr<TestCameraDevice>> nodes_;
  std::set<std::string> metadata_;
  std::map<int, std::shared_ptr<TestCameraDevice>> owners_;
};

// The list passed in also contains /dev/video3, which the tree does not know. Its failed open must
// be skipped without ending the listing, so /dev/video4 still appears.
TEST(VideoNodes, OnlyCaptureNodesAreListedUnderTheirCardName) {
  NodeTree tree;
  tree.AddCamera("/dev/video0", "Integrated Webcam");
  tree.AddMetadataNode("/dev/video1");  // the same camera's metadata node
  tree.AddCamera("/dev/video2", "USB Camera");
  tree.AddCamera("/dev/video4", "USB Camera");
  const auto cameras =
      ListCaptureNodes(tree, {"/dev/video0", "/dev/video1", "/dev/video2", "/dev/video3", "/dev/video4"});
  ASSERT_EQ(3u, cameras.size());
  EXPECT_EQ(L"Integrated Webcam", cameras[0].friendlyName);
  EXPECT_EQ("/dev/video0", cameras[0].path);
  EXPECT_EQ(L"USB Camera", cameras[1].friendlyName);
  EXPECT_EQ("/dev/video2", cameras[1].path);
  EXPECT_EQ("/dev/video4", cameras[2].path);
  // A listed video node carries no test configuration; that field is what sets the two kinds of
  // entry apart.
  EXPECT_FALSE(cameras[0].testCamera);
  // Three cameras were opened, and the count leaves out the metadata node and the node that failed
  // to open.
  EXPECT_EQ(3, tree.closed);  // every node it opened, it closed
}

// ---- the COM face --------------------------------------------------------------------------------------------
class ScopedTestCameras : public ScopedVariable {
 public:
  explicit ScopedTestCameras(const char* value) : ScopedVariable("LENTORA_TEST_CAMERAS", value) {}
};

// The switch that keeps the machine's own cameras out of the list, over a node folder of our own.
TEST(CameraList, HideSwitchLeavesTheVideoNodesOutAndKeepsTheTestCameras) {
  const auto folder = std::filesystem::temp_directory_path() / ("lentora-hide-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "video0").put('x');
  NodeTree tree;
  tree.AddCamera((folder / "video0").string(), "USB Camera");
  ScopedTestCameras cameras("Test Camera");

  struct Case {
    const char* hide;
    std::vector<std::wstring> listed;
  };
  const Case cases[] = {
      {nullptr, {L"USB Camera", L"Test Camera"}},
      {"0", {L"USB Camera", L"Test Camera"}},
      {"1", {L"Test Camera"}},
  };
  for (const Case& c : cases) {
    // The variable is set anew for each case. A value of "0" must act like an unset variable, so
    // merely being present does not hide anything.
    ScopedVariable hide("LENTORA_HIDE_V4L2", c.hide);
    std::vector<std::wstring> listed;
    // Video nodes come before test cameras, and the comparison depends on that order.
    for (const CameraEntry& entry : ListCameras(tree, folder.string())) listed.push_back(entry.friendlyName);
    EXPECT_EQ(c.listed, listed) << (c.hide ? c.hide : "unset");
  }
  std::filesystem::remove_all(folder);
}

class DeviceEnumerator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(devEnum.put())));
  }
  void TearDown() override {
    // The enumerator is released by hand because the member would otherwise live until the fixture
    // is destroyed, after the count below. The test's own references are already gone, so any
    // extra object is a leak.
    devEnum.reset();
    EXPECT_EQ(liveAtStart, com::LiveObjectCount());
  }

  // The monikers of the test cameras, after the machine's own cameras.
  std::vector<com::Ref<IMoniker>> TestCameraMonikers() {
    com::Ref<IEnumMoniker> monikers;
    EXPECT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0));
    std::vector<com::Ref<IMoniker>> found;
    // With nothing to list, the call returns S_FALSE and no enumerator, so there is nothing to
    // walk.
    if (!monikers) return found;
    // The machine's own cameras come first. Skipping as many as there are leaves the position at
    // the first test camera, whatever machine this runs on.
    EXPECT_EQ(S_OK, monikers->Skip(ULONG(MachineCameraCount())));
    com::Ref<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) found.push_back(std::move(moniker));
    return found;
  }

  // What the enumerator lists before the test cameras: none while the machine's own are hidden.
  static std::size_t MachineCameraCount() {
    // Hides the test list for the length of this call, so the count covers the machine's cameras
    // alone. Callers have a list of their own in force, and it must apply again once this returns.
    ScopedTestCameras none(nullptr);
    return ListCameras().size();
  }

  static std::wstring FriendlyName(IMoniker* moniker) {
    com::Ref<IPropertyBag> bag;
    EXPECT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put())));
    if (!bag) return {};
    VARIANT name;
    VariantInit(&name);
    EXPECT_EQ(S_OK, bag->Read(L"FriendlyName", &name, nullptr));
    EXPECT_EQ(VT_BSTR, name.vt);
    // The string is read only if the variant really holds one, and it is copied before
    // VariantClear frees it.
    std::wstring text = name.vt == VT_BSTR ? name.bstrVal : L"";
    VariantClear(&name);
    return text;
  }

  // Taken while the fixture is being constructed, before SetUp creates the enumerator, so TearDown
  // compares against a state without it.
  const long liveAtStart = com::LiveObjectCount();
  com::Ref<ICreateDevEnum> devEnum;
};

TEST_F(DeviceEnumerator, EmptyCategoryGivesSFalseAndNoEnumerator) {
  ScopedTestCameras none(nullptr);
  // A pointer that is not null to begin with shows that the call itself clears the output;
  // starting from null would prove nothing.
  IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(0x1);
  const GUID audioCategory = {0x33d9a762, 0x90c8, 0x11d0, {0xbd, 0x43, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};
  EXPECT_EQ(S_FALSE, devEnum->CreateClassEnumerator(audioCategory, &monikers, 0));
  EXPECT_EQ(nullptr, monikers);
  // The video category is empty only on a machine without cameras, so elsewhere the rest of the
  // test cannot apply.
  if (MachineCameraCount() > 0) GTEST_SKIP() << "this machine has a camera of its own";
  monikers = reinterpret_cast<IEnumMoniker*>(0x1);
  EXPECT_EQ(S_FALSE, devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0));
  EXPECT_EQ(nullptr, monikers);
}

TEST_F(DeviceEnumerator, ListsTestCamerasInOrderEvenWithTheSameName) {
  ScopedTestCameras cameras("Cam:size=320x240;Cam:size=640x480;Plain Camera:controls=no");
  const auto monikers = TestCameraMonikers();
  ASSERT_EQ(3u, monikers.size());
  EXPECT_EQ(L"Cam", FriendlyName(monikers[0].get()));
  EXPECT_EQ(L"Cam", FriendlyName(monikers[1].get()));
  EXPECT_EQ(L"Plain Camera", FriendlyName(monikers[2].get()));

  // Their positions tell the two "Cam" apart: each binds to its own camera.
  for (const auto& [index, width] : {std::pair{0, 320}, std::pair{1, 640}}) {
    com::Ref<IBaseFilter> filter;
    ASSERT_EQ(S_OK,
              monikers[index]->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put())));
    com::Ref<IAMStreamConfig> config;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put())));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S_OK, config->GetFormat(&type));
    EXPECT_EQ(width, reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth);
    // The caller owns what GetFormat returns. The format block goes first, because its address is
    // stored in the structure freed next.
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);
  }
  com::Ref<IBaseFilter> plain;
  ASSERT_EQ(S_OK, monikers[2]->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(plain.put())));
  com::Ref<IAMVideoProcAmp> procAmp;
  // A camera without picture controls does not offer the interface at all, so a caller can tell
  // from the query alone that there is nothing to adjust.
  EXPECT_EQ(E_NOINTERFACE, plain->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(procAmp.put())));
}

TEST_F(DeviceEnumerator, EnumeratorCountsSkipsAndStartsOver) {
  ScopedTestCameras cameras("A;B");
  com::Ref<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0));
  ASSERT_EQ(S_OK, monikers->Skip(ULONG(MachineCameraCount())));
  IMoniker* fetched[3] = {};
  ULONG count = 0;
  // Three are asked for and two remain: S_FALSE reports the shortfall, yet the two fetched are
  // valid and counted. They arrive in raw pointers, so each has to be released by hand.
  EXPECT_EQ(S_FALSE, monikers->Next(3, fetched, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(L"A", FriendlyName(fetched[0]));
  EXPECT_EQ(L"B", FriendlyName(fetched[1]));
  fetched[0]->Release();
  fetched[1]->Release();
  EXPECT_EQ(S_FALSE, monikers->Skip(1));
  EXPECT_EQ(S_OK, monikers->Reset());
  // After Reset the list holds the machine's cameras plus two, so skipping three more than the
  // machine's count runs one past the end.
  EXPECT_EQ(S_FALSE, monikers->Skip(ULONG(MachineCameraCount()) + 3));
}

TEST_F(DeviceEnumerator, CameraThatCannotBeBoundGivesAFailureAndNoFilter) {
  // With vanish=0 the camera is gone before its first frame. It is still listed, and the loss
  // shows only when its moniker is bound.
  ScopedTestCameras cameras("Gone:vanish=0");
  const auto monikers = TestCameraMonikers();
  ASSERT_EQ(1u, monikers.size());
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(E_CAMERA_UNPLUGGED,
            monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  EXPECT_EQ(nullptr, filter);
}

// Like a real infrared or raw-sensor node, a test camera the window cannot show is not listed;
// a report of everything there is still names it.
TEST_F(DeviceEnumerator, TestCameraWithNoFormatTheWindowCanShowIsLeftOut) {
  // Encoder stays because yuyv is among its formats, even though the h264 listed first cannot be
  // shown. Odd and IR offer nothing that can.
  ScopedTestCameras cameras("Odd:format=grey;Desk;IR:profile=infrared;Encoder:format=h264+yuyv");
  std::vector<std::wstring> names;
  for (const auto& moniker : TestCameraMonikers()) names.push_back(FriendlyName(moniker.get()));
  EXPECT_EQ((std::vector<std::wstring>{L"Desk", L"Encoder"}), names);
  std::vector<std::wstring> reported;
  // The wider listing may include the machine's own cameras, so only entries with a test
  // configuration are kept for the comparison.
  for (const CameraEntry& camera : ListCameras(NodesListed::AllCapturing))
    if (camera.testCamera) reported.push_back(camera.friendlyName);
  EXPECT_EQ((std::vector<std::wstring>{L"Odd", L"Desk", L"IR", L"Encoder"}), reported);
}

TEST_F(DeviceEnumerator, PropertyBagHasOnlyTheFriendlyName) {
  ScopedTestCameras cameras("Test Camera");
  const auto monikers = TestCameraMonikers();
  ASSERT_EQ(1u, monikers.size());
  com::Ref<IStream> notAStorage;
  EXPECT_EQ(E_NOINTERFACE,
            monikers[0]->BindToStorage(nullptr, nullptr, IID_IStream, reinterpret_cast<void**>(notAStorage.put())));
  com::Ref<IPropertyBag> bag;
  ASSERT_EQ(S_OK, monikers[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put())));
  VARIANT value;
  VariantInit(&value);
  // An unknown property gives an error and leaves the variant as it was, so a caller that clears
  // it afterwards has nothing to free.
  EXPECT_EQ(E_INVALIDARG, bag->Read(L"DevicePath", &value, nullptr));
  EXPECT_EQ(VT_EMPTY, value.vt);
}

}  // namespace
}  // namespace dshow
