// A camera that stops sending pictures part way through a long series, unplugged (the end comes
// at once) or stalled (the end comes after the stall timeout): the series stops with "Error while
// capturing images" and keeps the pictures taken so far, each a frame of its own, instead of
// filling the rest of the series, or the wait for the stall, with copies of the last picture.
#include "camera_test_support.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace camera_test;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return {names.begin(), names.end()};
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SeriesFiles(const std::string& referral, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t n = 1; n <= count; ++n) names.insert(referral + " - " + std::to_string(n) + ".jpg");
  return {names.begin(), names.end()};
}

struct EndCase {
  const char* name;
  // The camera ends its stream some frames after it starts: after the series has begun (it
  // begins on the first picture shown), long before a series of kCount could end.
  const char* camera;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"Unplugged", "Test Camera:size=320x240,fps=60,vanish=60"},
    {"Stalled", "Test Camera:size=320x240,fps=60,stall=60"},
    {"StalledMjpeg", "Test Camera:size=320x240,fps=60,format=mjpeg,stall=40"},
};

constexpr std::size_t kCount = 1000;

class CaptureStreamEnd : public CameraWindowTest, public testing::WithParamInterface<EndCase> {
 protected:
  void SetUp() override {
    CameraWindowTest::SetUp();
    ASSERT_TRUE(root_.isValid());
    folder_ = fs::path(root_.path().toStdString()) / "pictures";
    fs::create_directories(folder_);
  }

  fs::path folder_;

 private:
  QTemporaryDir root_;
};

TEST_P(CaptureStreamEnd, TheSeriesStopsWithAnErrorAndKeepsThePicturesTaken) {
  UseCameras(GetParam().camera);
  CaughtBoxes caught;
  CameraWindow window;
  window.whileOpen = [&](CameraWindow& w) {
    std::vector<BYTE> frame;
    ASSERT_TRUE(WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
    const std::wstring folder = QString::fromStdString(folder_.string() + "/").toStdWString();
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), folder.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"R");
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), std::to_wstring(kCount).c_str());
    PressButton(w, IDC_CAPTURE_IMAGE);
  };
  window.DoModal();

  ASSERT_EQ(caught.boxes.size(), 1u);
  EXPECT_EQ(caught.boxes[0].text, L"Error while capturing images");
  const std::vector<std::string> written = FilesIn(folder_);
  EXPECT_FALSE(written.empty()) << "the pictures before the end are kept";
  EXPECT_LT(written.size(), kCount);
  EXPECT_EQ(written, SeriesFiles("R", written.size()));
  std::set<std::string> distinct;  // the pattern moves with every frame
  for (const std::string& file : written) distinct.insert(ReadBytes(folder_ / file));
  EXPECT_EQ(distinct.size(), written.size()) << "pictures that are copies of one frame";
}

INSTANTIATE_TEST_SUITE_P(Ends, CaptureStreamEnd, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
