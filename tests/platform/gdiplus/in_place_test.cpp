// A BMP image decoded from a stream over global memory reads its rows from that block.
#include "pixels.h"
#include "test_images.h"

#include <gdiplus.h>

using namespace test_images;
namespace flat = Gdiplus::DllExports;

namespace {

TEST_F(GdiplusTest, BmpFromGlobalMemoryReadsItsRowsInPlace) {
  const BmpOptions options{6, 4, 24, false};
  const std::vector<std::uint8_t> bmp = MakeBmp(options);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, bmp.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(block, bmp.data(), bmp.size());
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);

  Gdiplus::GpImage* image = nullptr;
  ASSERT_EQ(flat::GdipLoadImageFromStream(stream, &image), Gdiplus::Ok);
  stream->Release();  // the image keeps its own reference
  EXPECT_EQ(AllPixels(*image), ExpectedPixels(options));

  // The bottom row is the first one in the block: change it there and the image shows it.
  static_cast<std::uint8_t*>(block)[54 + 2] = 7;
  EXPECT_EQ(PixelOf(*image, 0, options.height - 1).r, 7);

  flat::GdipDisposeImage(image);
  GlobalFree(block);
}

}  // namespace
