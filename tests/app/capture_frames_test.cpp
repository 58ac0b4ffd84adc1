// Series from cameras that deliver whole frames more slowly than the rate they report: a webcam
// with exposure priority in a dim room, and one whose frames arrive broken between whole ones.
// Each picture of the series is a frame of its own, however long the camera takes to send it.
#include "series_test_support.h"

using namespace camera_test;

namespace {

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

class CaptureFromASlowCamera : public SeriesFolderTest, public testing::WithParamInterface<SlowCase> {};

TEST_P(CaptureFromASlowCamera, EveryPictureIsAFrameOfItsOwn) {
  const auto shown = TakeSeries(GetParam().camera, static_cast<std::size_t>(GetParam().count));

  EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : QString::fromStdWString(shown[0].text).toStdString());
  const std::vector<std::string> written = FilesIn(folder_);
  ASSERT_EQ(written, SeriesFiles("R", static_cast<std::size_t>(GetParam().count)));
  EXPECT_EQ(DistinctPictures(folder_, written), written.size()) << "pictures that are copies of one frame";
}

INSTANTIATE_TEST_SUITE_P(Cameras, CaptureFromASlowCamera, testing::ValuesIn(kSlowCameras),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
