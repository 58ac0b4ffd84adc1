// The encoder list: the built-in encoders with their class identifiers and MIME types, laid out
// in the caller's buffer; a test's own list; refusals.
#include "test_images.h"

#include <gdiplus.h>
#include <gdiplus_test_hooks.h>

#include <string>
#include <vector>

using namespace test_images;

namespace {

// Exercises the two-step listing of encoders: ask for the count and the byte size, allocate that
// much, then have descriptions and texts written into the one block. FetchEncoders runs both
// steps, and the tests compare its result with fixed values, with the flat call's answer or with
// calls given one bad argument. The list behind these calls is shared state, so the test that
// replaces it ends by resetting it.
DEFINE_GUID(kBmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(kPngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

// The descriptions point into this same buffer. Moving a list keeps the vector's storage and with
// it those pointers; a copy's descriptions would still point into the original's buffer.
struct EncoderList {
  UINT count = 0;
  UINT size = 0;
  std::vector<std::uint8_t> buffer;
  // There is no range check: i equal to count gives the end of the descriptions, the lowest
  // address a text may have.
  const Gdiplus::ImageCodecInfo* At(UINT i) const {
    return reinterpret_cast<const Gdiplus::ImageCodecInfo*>(buffer.data()) + i;
  }
  bool Holds(const void* p) const {
    const auto* byte = static_cast<const std::uint8_t*>(p);
    return byte >= buffer.data() && byte < buffer.data() + buffer.size();
  }
};

EncoderList FetchEncoders() {
  EncoderList list;
  // ASSERT needs a function that returns void, so a failure here still returns a list; tests that
  // index it assert the count first.
  EXPECT_EQ(Gdiplus::GetImageEncodersSize(&list.count, &list.size), Gdiplus::Ok);
  list.buffer.resize(list.size);
  EXPECT_EQ(
      Gdiplus::GetImageEncoders(list.count, list.size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(list.buffer.data())),
      Gdiplus::Ok);
  return list;
}

TEST_F(GdiplusTest, ListsBmpJpegAndPngWithTheirIdentifiers) {
  const EncoderList list = FetchEncoders();
  // The loop indexes expected by the list's count, so a longer list must stop here.
  ASSERT_EQ(list.count, 3u);
  const struct {
    CLSID clsid;
    GUID format;
    std::wstring mime;
  } expected[] = {{kBmpEncoder, Gdiplus::ImageFormatBMP, L"image/bmp"},
                  {kJpegEncoder, Gdiplus::ImageFormatJPEG, L"image/jpeg"},
                  {kPngEncoder, Gdiplus::ImageFormatPNG, L"image/png"}};
  for (UINT i = 0; i < list.count; ++i) {
    const Gdiplus::ImageCodecInfo* info = list.At(i);
    EXPECT_TRUE(info->Clsid == expected[i].clsid) << i;
    EXPECT_TRUE(info->FormatID == expected[i].format) << i;
    EXPECT_EQ(std::wstring(info->MimeType), expected[i].mime);
    EXPECT_TRUE(info->Flags & Gdiplus::ImageCodecFlagsEncoder);
    // The texts live in the caller's buffer, after the descriptions.
    for (const WCHAR* text : {info->CodecName, info->FormatDescription, info->FilenameExtension, info->MimeType}) {
      EXPECT_TRUE(list.Holds(text));
      // Holds would also accept an address inside the descriptions; this sets the end of the last
      // one as the lower limit.
      EXPECT_GE(reinterpret_cast<const std::uint8_t*>(text),
                reinterpret_cast<const std::uint8_t*>(list.At(list.count)));
    }
  }
}

TEST_F(GdiplusTest, FlatAndClassListsAgree) {
  UINT count = 0, size = 0;
  ASSERT_EQ(Gdiplus::DllExports::GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
  const EncoderList list = FetchEncoders();
  EXPECT_EQ(count, list.count);
  EXPECT_EQ(size, list.size);
}

TEST_F(GdiplusTest, RefusesAWrongCountOrAShortBuffer) {
  EncoderList list = FetchEncoders();
  auto* infos = reinterpret_cast<Gdiplus::ImageCodecInfo*>(list.buffer.data());
  EXPECT_EQ(Gdiplus::GetImageEncoders(list.count - 1, list.size, infos), Gdiplus::InvalidParameter);
  EXPECT_EQ(Gdiplus::GetImageEncoders(list.count, list.size - 1, infos), Gdiplus::InsufficientBuffer);
  EXPECT_EQ(Gdiplus::GetImageEncoders(list.count, list.size, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(Gdiplus::GetImageEncodersSize(nullptr, &list.size), Gdiplus::InvalidParameter);
}

TEST_F(GdiplusTest, ATestsListReplacesTheBuiltInOneUntilReset) {
  const CLSID first{1, 0, 0, {}}, second{2, 0, 0, {}};
  // The two MIME types differ only in case: both entries must survive, in this order and with
  // their spelling unchanged.
  gdiplus::testing::SetImageEncoders({{first, L"IMAGE/JPEG"}, {second, L"image/jpeg"}});
  EncoderList list = FetchEncoders();
  ASSERT_EQ(list.count, 2u);
  EXPECT_TRUE(list.At(0)->Clsid == first);
  EXPECT_EQ(std::wstring(list.At(0)->MimeType), L"IMAGE/JPEG");
  EXPECT_EQ(std::wstring(list.At(1)->MimeType), L"image/jpeg");

  gdiplus::testing::SetImageEncoders({});
  // Starting from 99 shows that the zeros are written by the call. An empty list means no
  // encoders, not a return to the built-in ones.
  UINT count = 99, size = 99;
  EXPECT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::Ok);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(size, 0u);

  gdiplus::testing::ResetImageEncoders();
  EXPECT_EQ(FetchEncoders().count, 3u);
}

}  // namespace
