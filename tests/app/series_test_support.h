// Shared by the Capture Image tests: the files a series leaves in its folder, read back, and a
// series taken through the window into a folder of the test's own.
#pragma once

#include "camera_test_support.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace camera_test {

namespace fs = std::filesystem;

// The names in a folder (files and folders alike), sorted; none when the folder is not there.
inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names of pictures 1 to count of a series, sorted as FilesIn sorts.
inline std::vector<std::string> SeriesFiles(const std::string& referral, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t n = 1; n <= count; ++n) names.insert(referral + " - " + std::to_string(n) + ".jpg");
  return {names.begin(), names.end()};
}

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG file's coded picture: its bytes from the start of scan on, past the segments before it
// (among them the Exif block, which dates every file at its save). Anything that is not a JPEG
// file up to its start of scan is taken whole.
inline std::string CodedPicture(const std::string& jpeg) {
  if (jpeg.compare(0, 2, "\xFF\xD8") != 0) return jpeg;
  for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == '\xFF';) {
    if (jpeg[at + 1] == '\xDA') return jpeg.substr(at);
    at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
               static_cast<unsigned char>(jpeg[at + 3]));
  }
  return jpeg;
}

// How many of the files differ in their coded pictures. The test camera's pattern moves with
// every frame, so pictures of different frames differ; copies of one frame do not, though each
// copy's Exif block carries the time of its own save.
inline std::size_t DistinctPictures(const fs::path& folder, const std::vector<std::string>& files) {
  std::set<std::string> distinct;
  for (const std::string& file : files) distinct.insert(CodedPicture(ReadBytes(folder / file)));
  return distinct.size();
}

// A folder of pictures of the test's own, and a series under the referral "R" taken into it.
class SeriesFolderTest : public CameraWindowTest {
 protected:
  void SetUp() override {
    CameraWindowTest::SetUp();
    ASSERT_TRUE(root_.isValid());
    folder_ = fs::path(root_.path().toStdString()) / "pictures";
    fs::create_directories(folder_);
  }

  // Opens the window on the camera, and once its picture is there, takes a series of count
  // pictures; gives the message boxes the window showed.
  std::vector<win32::testing::ShownMessageBox> TakeSeries(const char* camera, std::size_t count) {
    UseCameras(camera);
    CaughtBoxes caught;
    CameraWindow window;
    window.whileOpen = [&](CameraWindow& w) {
      std::vector<BYTE> frame;
      ASSERT_TRUE(WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
      const std::wstring folder = QString::fromStdString(folder_.string() + "/").toStdWString();
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), folder.c_str());
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"R");
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), std::to_wstring(count).c_str());
      PressButton(w, IDC_CAPTURE_IMAGE);
    };
    window.DoModal();
    return caught.boxes;
  }

  fs::path folder_;

 private:
  QTemporaryDir root_;
};

}  // namespace camera_test
