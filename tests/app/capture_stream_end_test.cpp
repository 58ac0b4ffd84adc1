// A camera that stops sending pictures part way through a long series, unplugged (the end comes
// at once) or stalled (the end comes after the stall timeout): the series stops with "Error while
// capturing images" and keeps the pictures taken so far, each a frame of its own, instead of
// filling the rest of the series, or the wait for the stall, with copies of the last picture.
#include "series_test_support.h"

using namespace camera_test;

namespace {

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

class CaptureStreamEnd : public SeriesFolderTest, public testing::WithParamInterface<EndCase> {};

TEST_P(CaptureStreamEnd, TheSeriesStopsWithAnErrorAndKeepsThePicturesTaken) {
  const auto shown = TakeSeries(GetParam().camera, kCount);

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, L"Error while capturing images");
  const std::vector<std::string> written = FilesIn(folder_);
  EXPECT_FALSE(written.empty()) << "the pictures before the end are kept";
  EXPECT_LT(written.size(), kCount);
  EXPECT_EQ(written, SeriesFiles("R", written.size()));
  EXPECT_EQ(DistinctPictures(folder_, written), written.size()) << "pictures that are copies of one frame";
}

INSTANTIATE_TEST_SUITE_P(Ends, CaptureStreamEnd, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
