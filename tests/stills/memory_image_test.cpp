// The image holder: a grabbed frame decodes and saves as JPEG, reloads release the image before
// its block, failures leave the holder as documented, and the JPEG encoder lookup.
#include "MemoryImage.h"
#include "test_images.h"

#include <gdiplus_test_hooks.h>
#include <resource_table.h>

#include <QTemporaryDir>

#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace test_images;
namespace flat = Gdiplus::DllExports;

namespace {

// The class id of the JPEG encoder that GDI+ itself provides, expected when no test has replaced
// the encoder list.
DEFINE_GUID(kJpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

// Shared base for the tests that use the GDI+ test hooks. Those hooks are global, so whatever a
// test sets must be undone before the next one runs.
class MemoryImageTest : public GdiplusTest {
 protected:
  // The observers capture locals of the test body, which are gone by now. They are removed before
  // the base class tears down, so no later disposal can call into them.
  void TearDown() override {
    gdiplus::testing::SetImageDisposeObserver({});
    gdiplus::testing::ResetImageEncoders();
    GdiplusTest::TearDown();
  }

  // Callers often pass a temporary vector that dies at the end of the statement, while the image
  // is used afterwards. The tests therefore rely on the holder keeping its own copy of the bytes.
  static BOOL Load(CMemoryImage& holder, const std::vector<std::uint8_t>& bytes) {
    return holder.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
  }
};

TEST_F(MemoryImageTest, GrabbedFrameDecodesAndSavesAsJpeg) {
  const BmpOptions frame{320, 240, 24, false};
  CMemoryImage holder;
  ASSERT_TRUE(Load(holder, MakeBmp(frame)));
  ASSERT_NE(holder.m_pImage, nullptr);
  EXPECT_EQ(holder.m_pImage->GetWidth(), 320u);
  EXPECT_EQ(holder.m_pImage->GetHeight(), 240u);

  CLSID encoder{};
  // The return value is an index into the encoder list, so 0 is a valid hit and failure is
  // negative.
  ASSERT_GE(CMemoryImage::GetJpegEncoderClsid(&encoder), 0);
  EXPECT_TRUE(encoder == kJpegEncoder);

  QTemporaryDir folder;
  const std::filesystem::path file = folder.path().toStdString() + "/4711 - 1.jpg";
  // Saves through the flat API with the image's native handle. The null last argument leaves the
  // encoder at its default settings.
  ASSERT_EQ(flat::GdipSaveImageToFile(holder.m_pImage->GetNativeImage(), file.wstring().c_str(), &encoder, nullptr),
            Gdiplus::Ok);

  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> jpeg(std::istreambuf_iterator<char>(in), {});
  // A separate JPEG library reads the file back, so the result does not depend on the code that
  // wrote it.
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace), 0);
  // Three bytes per pixel without padding: 320 * 240 * 3 = 230400. The cast comes first so that
  // the product is computed in size_t. The pitch of 0 passed below asks for the same tightly
  // packed rows.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  EXPECT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // Top left dark, bottom right bright: the frame is the right way up.
  const Rgb topLeft = ExpectedAt(frame, 0, 0), bottomRight = ExpectedAt(frame, 319, 239);
  // JPEG is lossy, so the colours may differ by up to 6. The first pixel starts at index 0 and the
  // last at size - 3.
  EXPECT_NEAR(rgb[0], topLeft.r, 6);
  EXPECT_NEAR(rgb[1], topLeft.g, 6);
  EXPECT_NEAR(rgb[rgb.size() - 3], bottomRight.r, 6);
  EXPECT_NEAR(rgb[rgb.size() - 2], bottomRight.g, 6);
}

// What the holder still had when each image went: its block must still have been allocated.
struct Disposal {
  HGLOBAL heldBlock;
  SIZE_T heldBlockSize;
};

TEST_F(MemoryImageTest, ReloadDeletesTheImageBeforeFreeingItsBlock) {
  std::vector<Disposal> disposals;
  // The optional lets the test destroy the holder at a chosen point and inspect the log
  // afterwards. It is declared after the log, so the log also outlives it if an assertion leaves
  // early.
  std::optional<CMemoryImage> holder(std::in_place);
  const CMemoryImage* watched = &*holder;  // still readable while its destructor runs
  gdiplus::testing::SetImageDisposeObserver([&](Gdiplus::GpImage*) {
    disposals.push_back({watched->m_hMemory, GlobalSize(watched->m_hMemory)});
  });

  const std::vector<std::uint8_t> first = MakeBmp({8, 8, 24, false});
  const std::vector<std::uint8_t> second = MakeBmp({16, 8, 24, false});
  ASSERT_TRUE(Load(*holder, first));
  const HGLOBAL firstBlock = holder->m_hMemory;
  ASSERT_TRUE(Load(*holder, second));

  // The first load had no image to replace, so two loads cause exactly one disposal, and it must
  // still see the first block.
  ASSERT_EQ(disposals.size(), 1u);
  EXPECT_EQ(disposals[0].heldBlock, firstBlock);
  EXPECT_EQ(disposals[0].heldBlockSize, first.size()) << "the block was freed before its image";
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 1) << "one image after two loads";
  EXPECT_EQ(GlobalSize(holder->m_hMemory), second.size());
  EXPECT_EQ(holder->m_pImage->GetWidth(), 16u);

  const HGLOBAL secondBlock = holder->m_hMemory;
  holder.reset();
  ASSERT_EQ(disposals.size(), 2u);
  EXPECT_EQ(disposals[1].heldBlock, secondBlock);
  EXPECT_EQ(disposals[1].heldBlockSize, second.size()) << "destruction freed the block before its image";
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 0);
}

// Undecodable bytes return FALSE but still leave an image object and a block in the holder. A
// caller must go by the return value, because a non-null m_pImage does not mean there is a
// picture.
TEST_F(MemoryImageTest, BytesThatAreNoImageLeaveAnImageThatCannotBeSaved) {
  CMemoryImage holder;
  const std::vector<std::uint8_t> junk = ToBytes("these bytes are no picture");
  EXPECT_FALSE(Load(holder, junk));
  ASSERT_NE(holder.m_pImage, nullptr);
  EXPECT_NE(holder.m_hMemory, nullptr);
  EXPECT_EQ(holder.m_pImage->GetWidth(), 0u);

  CLSID encoder{};
  ASSERT_GE(CMemoryImage::GetJpegEncoderClsid(&encoder), 0);
  QTemporaryDir folder;
  const std::wstring file = (std::filesystem::path(folder.path().toStdString()) / "never.jpg").wstring();
  EXPECT_EQ(flat::GdipSaveImageToFile(holder.m_pImage->GetNativeImage(), file.c_str(), &encoder, nullptr),
            Gdiplus::InvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(file));

  // A good frame after a bad one decodes as usual.
  EXPECT_TRUE(Load(holder, MakeBmp({})));
}

// The other kind of failure: no image object exists, yet the block is kept. The hook fails one
// allocation, so the next load on the same holder works again.
TEST_F(MemoryImageTest, ImageObjectThatCannotBeAllocatedGivesFalseAndNoImage) {
  CMemoryImage holder;
  gdiplus::testing::FailNextObjectAllocation();
  EXPECT_FALSE(Load(holder, MakeBmp({})));
  EXPECT_EQ(holder.m_pImage, nullptr);
  EXPECT_NE(holder.m_hMemory, nullptr);
  EXPECT_TRUE(Load(holder, MakeBmp({})));
  EXPECT_NE(holder.m_pImage, nullptr);
}

// One encoder list and the index the lookup should return, with -1 for no match.
struct EncoderLookup {
  const char* name;
  std::vector<std::wstring> mimeTypes;
  int expectedIndex;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EncoderLookup& c, std::ostream* os) { *os << c.name; }

class JpegEncoderLookup : public MemoryImageTest, public ::testing::WithParamInterface<EncoderLookup> {};

TEST_P(JpegEncoderLookup, TakesTheFirstExactMatch) {
  const EncoderLookup& lookup = GetParam();
  std::vector<gdiplus::testing::EncoderEntry> encoders;
  // Each entry's class id carries its index as 100 + i, so the result shows which entry was taken.
  // In LowerIndexWins two entries match and index 1 must win, giving Data1 = 101.
  for (std::size_t i = 0; i < lookup.mimeTypes.size(); ++i)
    encoders.push_back({CLSID{static_cast<DWORD>(100 + i), 0, 0, {}}, lookup.mimeTypes[i]});
  gdiplus::testing::SetImageEncoders(encoders);

  // A recognisable value, so that the test can tell when a failed lookup writes to its output.
  const CLSID untouched{0xdeadbeef, 1, 2, {3}};
  CLSID found = untouched;
  EXPECT_EQ(CMemoryImage::GetJpegEncoderClsid(&found), lookup.expectedIndex);
  if (lookup.expectedIndex < 0) EXPECT_TRUE(found == untouched);
  else EXPECT_EQ(found.Data1, 100u + lookup.expectedIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, JpegEncoderLookup,
    ::testing::Values(EncoderLookup{"CaseDiffers", {L"IMAGE/JPEG", L"image/JPEG", L"image/png"}, -1},
                      EncoderLookup{"LowerIndexWins", {L"image/bmp", L"image/jpeg", L"image/jpeg"}, 1},
                      EncoderLookup{"CaseDiffersBeforeTheMatch", {L"Image/Jpeg", L"image/png", L"image/jpeg"}, 2},
                      EncoderLookup{"PrefixIsNoMatch", {L"image/jpe", L"image/jpeg2000", L"image/jpeg "}, -1},
                      EncoderLookup{"EmptyList", {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// An encoder list that cannot be read gives the same -1 as a list without JPEG.
TEST_F(MemoryImageTest, EncoderListThatCannotBeFilledFindsNothing) {
  gdiplus::testing::FailNextEncoderListing();
  CLSID found{};
  EXPECT_EQ(CMemoryImage::GetJpegEncoderClsid(&found), -1);
  EXPECT_GE(CMemoryImage::GetJpegEncoderClsid(&found), 0) << "only the one listing failed";
}

// The program's resources, as the resource compiler would register them.
class ResourceTest : public MemoryImageTest {
 protected:
  void SetUp() override {
    MemoryImageTest::SetUp();
    QImage banner(12, 4, QImage::Format_ARGB32);
    banner.fill(qRgba(30, 60, 90, 255));
    png_ = EncodeWithQt(banner, "PNG");
    // The same PNG bytes stand under both ids, so when 133 is refused the cause can only be its
    // type, not its content.
    data_ = {{134, L"PNG", png_}, {133, L"ICON", png_}};
    table_.data = data_;
    // The current table is remembered before it is replaced. TearDown puts it back while table_
    // still exists, so the registration never points to a destroyed member.
    previous_ = win32::res::ProgramResources();
    win32::res::RegisterResourceTable(&table_);
  }
  void TearDown() override {
    win32::res::RegisterResourceTable(previous_);
    MemoryImageTest::TearDown();
  }

  std::vector<std::uint8_t> png_;
  std::vector<win32::res::DataResource> data_;
  win32::res::ResourceTable table_{};
  const win32::res::ResourceTable* previous_ = nullptr;
};

TEST_F(ResourceTest, PngResourceDecodes) {
  CMemoryImage holder;
  ASSERT_TRUE(holder.LoadFromResource(134));
  EXPECT_EQ(holder.m_pImage->GetWidth(), 12u);
  EXPECT_EQ(holder.m_pImage->GetHeight(), 4u);
  // The block has exactly the size of the resource, with nothing added.
  EXPECT_EQ(GlobalSize(holder.m_hMemory), png_.size());
}

// Unlike bytes that do not decode, a failed lookup must not touch the holder. Comparing the
// pointers, not just the width, shows that the old image was kept and not rebuilt.
TEST_F(ResourceTest, IdWithNoPngResourceLeavesTheHolderUnchanged) {
  CMemoryImage holder;
  EXPECT_FALSE(holder.LoadFromResource(1010));
  EXPECT_EQ(holder.m_pImage, nullptr);
  EXPECT_EQ(holder.m_hMemory, nullptr);

  ASSERT_TRUE(holder.LoadFromResource(134));
  Gdiplus::Image* const image = holder.m_pImage;
  const HGLOBAL block = holder.m_hMemory;
  EXPECT_FALSE(holder.LoadFromResource(133)) << "an icon is not a PNG resource";
  EXPECT_FALSE(holder.LoadFromResource(1010));
  EXPECT_EQ(holder.m_pImage, image);
  EXPECT_EQ(holder.m_hMemory, block);
  EXPECT_EQ(holder.m_pImage->GetWidth(), 12u);
}

TEST_F(ResourceTest, ReloadingAResourceReleasesTheImageBeforeItsBlock) {
  std::vector<SIZE_T> heldAtDisposal;  // outlives the holder, whose destruction reports too
  CMemoryImage holder;
  ASSERT_TRUE(holder.LoadFromMemory(png_.data(), static_cast<DWORD>(png_.size())));
  // Set after the first load, so the log starts with the disposal that the reload causes.
  gdiplus::testing::SetImageDisposeObserver(
      [&](Gdiplus::GpImage*) { heldAtDisposal.push_back(GlobalSize(holder.m_hMemory)); });
  ASSERT_TRUE(holder.LoadFromResource(134));
  // The braces make a list of one element, so this checks the number of disposals as well as the
  // size.
  EXPECT_EQ(heldAtDisposal, std::vector<SIZE_T>{png_.size()});
  EXPECT_EQ(gdiplus::testing::LiveImageCount(), 1);
}

}  // namespace
