// Start-up and shut-down, and GDI+ objects whose allocation fails.
#include "test_images.h"

#include <gdiplus.h>
#include <gdiplus_test_hooks.h>

using namespace test_images;
namespace flat = Gdiplus::DllExports;

namespace {

// Checks which GDI+ calls answer around start-up and shut-down, which start-up arguments are
// refused, and what a failed allocation or a disposal looks like through the test hooks. The first
// two tests start and stop GDI+ themselves, while the last two use a fixture that does it around
// them. LoadStatus is the probe for the first: it loads a small bitmap, disposes of the image if
// one came back and returns only the status, so a probe leaves no image behind.
Gdiplus::Status LoadStatus() {
  const com::Ref<IStream> stream = StreamOver(MakeBmp({}));
  Gdiplus::GpImage* image = nullptr;
  const Gdiplus::Status status = flat::GdipLoadImageFromStream(stream.get(), &image);
  if (image) flat::GdipDisposeImage(image);
  return status;
}

// Needs a process in which no start-up is in force, so every earlier test must have shut down what
// it started.
TEST(GdiplusStartupTest, NothingWorksBeforeStartUpOrAfterTheLastShutDown) {
  EXPECT_EQ(LoadStatus(), Gdiplus::GdiplusNotInitialized);
  UINT count = 0, size = 0;
  EXPECT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::GdiplusNotInitialized);

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR first = 0, second = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&first, &input, nullptr), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::GdiplusStartup(&second, &input, nullptr), Gdiplus::Ok);
  // Each start-up hands out a token of its own, and shutting down one must not end the other.
  EXPECT_NE(first, second);
  EXPECT_EQ(LoadStatus(), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(first);
  EXPECT_EQ(LoadStatus(), Gdiplus::Ok) << "the second start-up is still in force";
  Gdiplus::GdiplusShutdown(second);
  EXPECT_EQ(LoadStatus(), Gdiplus::GdiplusNotInitialized);
}

TEST(GdiplusStartupTest, ChecksItsInput) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  EXPECT_EQ(input.GdiplusVersion, 1u);
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, nullptr, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(Gdiplus::GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);
  input.GdiplusVersion = 7;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);

  // Suppressing the background thread obliges the caller to take the notification hooks, so the
  // same input fails without an output structure and passes with one.
  Gdiplus::GdiplusStartupInput quiet(nullptr, TRUE, FALSE);
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &quiet, nullptr), Gdiplus::InvalidParameter);
  Gdiplus::GdiplusStartupOutput output{};
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &quiet, &output), Gdiplus::Ok);
  EXPECT_NE(output.NotificationHook, nullptr);
  EXPECT_NE(output.NotificationUnhook, nullptr);
  Gdiplus::GdiplusShutdown(token);
}

TEST_F(GdiplusTest, ImageObjectThatCannotBeAllocatedIsNull) {
  const com::Ref<IStream> stream = StreamOver(MakeBmp({}));
  // A null result from new means that no constructor ran, so the stream is still unread when the
  // second attempt uses it.
  gdiplus::testing::FailNextObjectAllocation();
  Gdiplus::Image* image = new Gdiplus::Image(stream.get());
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 0);

  image = new Gdiplus::Image(stream.get());  // only the one allocation failed
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 1);
  delete image;
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 0);
}

TEST_F(GdiplusTest, DisposingTellsTheObserverFirst) {
  const com::Ref<IStream> stream = StreamOver(MakeBmp({}));
  Gdiplus::GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream.get(), &image), Gdiplus::Ok);
  std::vector<Gdiplus::GpImage*> seen;
  gdiplus::testing::SetImageDisposeObserver([&](Gdiplus::GpImage* disposed) { seen.push_back(disposed); });
  flat::GdipDisposeImage(image);
  // The observer holds a reference to the local vector, so it has to be cleared before the test
  // returns.
  gdiplus::testing::SetImageDisposeObserver({});
  // The pointer is compared only by value, since the image is already gone; the equality also
  // demands exactly one call.
  EXPECT_EQ(seen, std::vector<Gdiplus::GpImage*>{image});
}

}  // namespace
