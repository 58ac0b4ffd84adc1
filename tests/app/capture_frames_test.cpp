// Series from cameras that deliver whole frames more slowly than the rate they report: a webcam
// with exposure priority in a dim room, and one whose frames arrive broken between whole ones.
// Each picture of the series is a frame of its own, however long the camera takes to send it.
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

std::vector<std::string> SeriesFiles(const std::string& referral, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t n = 1; n <= count; ++n) names.insert(referral + " - " + std::to_string(n) + ".jpg");
  return {names.begin(), names.end()};
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SlowCase {
  const char* name;
  const char* camera;
  int count;
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

// The test camera's pattern moves with every frame (at 320 pixels wide it comes back to a place
// only after 145 frames), so frames differ in their pixels and their JPEG files in their bytes.
const SlowCase kSlowCameras[] = {
    {"DimRoom", "Test Camera:size=320x240,fps=30,lowlight=5", 10},
    {"BrokenFrames", "Test Camera:size=320x240,fps=30,format=mjpeg,errorframes=2,truncate=3,shortframes=5", 30},
};

class CaptureFromASlowCamera : public CameraWindowTest, public testing::WithParamInterface<SlowCase> {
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

TEST_P(CaptureFromASlowCamera, EveryPictureIsAFrameOfItsOwn) {
  UseCameras(GetParam().camera);
  CaughtBoxes caught;
  CameraWindow window;
  window.whileOpen = [&](CameraWindow& w) {
    std::vector<BYTE> frame;
    ASSERT_TRUE(WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
    const std::wstring folder = QString::fromStdString(folder_.string() + "/").toStdWString();
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), folder.c_str());
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"R");
    ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), std::to_wstring(GetParam().count).c_str());
    PressButton(w, IDC_CAPTURE_IMAGE);
  };
  window.DoModal();

  EXPECT_TRUE(caught.boxes.empty()) << (caught.boxes.empty() ? "" : QString::fromStdWString(caught.boxes[0].text).toStdString());
  const std::vector<std::string> written = FilesIn(folder_);
  ASSERT_EQ(written, SeriesFiles("R", static_cast<std::size_t>(GetParam().count)));
  std::set<std::string> distinct;
  for (const std::string& file : written) distinct.insert(ReadBytes(folder_ / file));
  EXPECT_EQ(distinct.size(), written.size()) << "pictures that are copies of one frame";
}

INSTANTIATE_TEST_SUITE_P(Cameras, CaptureFromASlowCamera, testing::ValuesIn(kSlowCameras),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
