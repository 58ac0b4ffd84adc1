// The frame grab: the renderer's picture as a complete BMP file image in the caller's buffer.
#include <cstring>

#include "engine_fixture.h"

namespace {

using FrameGrabTest = EngineTest;

constexpr size_t kSeriesBuffer = 6220800;  // 1920 x 1080 x 3, as the capture command makes it

DWORD Dword(const std::vector<BYTE>& bytes, size_t at) {
  // The fields are little-endian. The top byte is widened to DWORD first, because shifting a
  // promoted int by 24 could run into its sign bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<DWORD>(bytes[at + 3]) << 24;
}

// The expected offset is 14 bytes of file header, 40 of bitmap header, then table and masks: 14 +
// 40 + 256 * 4 = 1078 for a full 8-bit table, and 54 + 12 = 66 with masks.
struct LayoutCase {
  const char* what;
  LONG width, height;
  WORD bitCount;
  DWORD sizeImage;  // as the header states it
  DWORD colours;    // entries of the colour table present
  DWORD compression;
  DWORD pixelOffset;
  DWORD length;
};

const LayoutCase kLayouts[] = {
    {"8 bits with a full table", 640, 480, 8, 307200, 256, BI_RGB, 1078, 1078 + 307200},
    {"16 bits", 640, 480, 16, 614400, 0, BI_RGB, 54, 54 + 614400},
    {"24 bits", 640, 480, 24, 921600, 0, BI_RGB, 54, 54 + 921600},
    {"32 bits, 640 x 480", 640, 480, 32, 1228800, 0, BI_RGB, 54, 1228854},
    {"32 bits, 1920 x 1080", 1920, 1080, 32, 8294400, 0, BI_RGB, 54, 8294454},
    // Layouts the fixed offsets do not describe: the offset follows what is really there.
    {"8 bits with a 16-entry table", 64, 4, 8, 256, 16, BI_RGB, 14 + 40 + 64, 14 + 40 + 64 + 256},
    {"32 bits with bit-field masks", 64, 4, 32, 1024, 0, BI_BITFIELDS, 66, 66 + 1024},
    {"24 bits without a stated image size", 640, 480, 24, 0, 0, BI_RGB, 54, 54 + 921600},
    {"24 bits, rows padded to four bytes, no stated size", 3, 2, 24, 0, 0, BI_RGB, 54, 54 + 2 * 12},
};

TEST_F(FrameGrabTest, TheFileImageHasTheHeaderTheBitmapAndThePixelsWhereTheOffsetSays) {
  WebCam& cam = Built(1);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.what);
    world().currentImage = fake::MakeBitmap(c.width, c.height, c.bitCount, c.sizeImage, c.colours, c.compression);
    // Larger than all the images but the 1920 x 1080 one, so most cases have to shrink it. The
    // filler makes bytes the grab did not write stand out.
    std::vector<BYTE> buffer(kSeriesBuffer, 0xEE);

    const DWORD length = cam.GrabFrame(buffer);
    // Assertions, because the checks below index the buffer by these lengths.
    ASSERT_EQ(length, c.length);
    ASSERT_EQ(buffer.size(), c.length);
    EXPECT_EQ(buffer[0], 'B');
    EXPECT_EQ(buffer[1], 'M');
    EXPECT_EQ(Dword(buffer, 2), c.length) << "file size";
    EXPECT_EQ(Dword(buffer, 6), 0u) << "reserved";
    EXPECT_EQ(Dword(buffer, 10), c.pixelOffset);
    // The renderer's bitmap must follow the 14-byte file header unchanged, including a header that
    // states no image size.
    EXPECT_EQ(std::memcmp(buffer.data() + 14, world().currentImage.data(), world().currentImage.size()), 0);
    // Comparing the bytes does not prove the offset right; the marker at the offset does.
    EXPECT_EQ(buffer[c.pixelOffset], 0xC5) << "the first pixel byte is at the offset";
    EXPECT_EQ(buffer[length - 1], 0x5C) << "the last pixel byte ends the file";
  }
  EXPECT_EQ(world().Count("VMR7.GetCurrentImage"), static_cast<int>(std::size(kLayouts)));
  EXPECT_FALSE(world().Called("Graph.Pause")) << "the windowless grab leaves the graph running";
}

TEST_F(FrameGrabTest, TheBufferGrowsAndShrinksToEachImage) {
  WebCam& cam = Built(2);
  std::vector<BYTE> buffer(kSeriesBuffer);
  // At 32 bits this picture needs more than the starting buffer, so the first grab has to grow it.
  world().currentImage = fake::MakeBitmap(1920, 1080, 32, 8294400);
  EXPECT_EQ(cam.GrabFrame(buffer), 8294454u);
  EXPECT_EQ(buffer.size(), 8294454u);

  world().currentImage = fake::MakeBitmap(640, 480, 32, 1228800);
  // Byte 40 is the first one after the bitmap header, so the second picture's first pixel byte
  // differs from the first one's.
  world().currentImage[40] = 0x77;
  EXPECT_EQ(cam.GrabFrame(buffer), 1228854u);
  EXPECT_EQ(buffer.size(), 1228854u);
  EXPECT_EQ(Dword(buffer, 2), 1228854u);
  EXPECT_EQ(std::memcmp(buffer.data() + 14, world().currentImage.data(), world().currentImage.size()), 0)
      << "nothing of the first image is left in the second one's bytes";

  world().currentImage = fake::MakeBitmap(1280, 720, 32, 3686400);
  EXPECT_EQ(cam.GrabFrame(buffer), 3686454u);
  EXPECT_EQ(buffer.size(), 3686454u);
}

TEST_F(FrameGrabTest, NoPictureGivesZeroAndLeavesTheBuffer) {
  struct Case {
    const char* what;
    int mode;
    HWND window;
    const char* failing;
  };
  const Case cases[] = {
      {"no windowless control without a window", 1, nullptr, nullptr},
      {"the renderer has no picture", 1, kWindow, "VMR7.GetCurrentImage"},
      {"the VMR-9 has no picture", 2, kWindow, "VMR9.GetCurrentImage"},
      {"unknown mode", 5, kWindow, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before building, so that the previous case's failure cannot disturb the new engine.
    // The new one is scripted only after the build.
    world().results.clear();
    WebCam& cam = Built(c.mode, c.window);
    // There is a picture in each case, so the zero comes from the condition under test and not
    // from an empty World.
    world().currentImage = fake::MakeBitmap(64, 4, 24, 768);
    if (c.failing) world().results[c.failing] = E_FAIL;
    std::vector<BYTE> buffer(100, 0xAB);
    EXPECT_EQ(cam.GrabFrame(buffer), 0u);
    EXPECT_EQ(buffer, std::vector<BYTE>(100, 0xAB));
  }
}

TEST_F(FrameGrabTest, TheLegacyGrabPausesReadsTheImageAndStartsAgain) {
  WebCam& cam = Built(0);
  cam.Start();
  world().currentImage = fake::MakeBitmap(320, 240, 24, 230400);
  // Drops the calls made by building and starting, so the list below is the grab's alone.
  world().calls.clear();
  std::vector<BYTE> buffer(kSeriesBuffer);

  const DWORD length = cam.GrabFrame(buffer);
  EXPECT_EQ(length, 14 + world().currentImage.size());
  EXPECT_EQ(buffer.size(), length);
  EXPECT_EQ(Dword(buffer, 2), 54u + 230400u);
  EXPECT_EQ(Dword(buffer, 10), 54u);
  EXPECT_EQ(buffer[54], 0xC5);
  // The picture is read only after the pause and its state checks, with the size asked before the
  // copy.
  EXPECT_THAT(world().calls, ElementsAre("Graph.Pause", "Graph.GetState(500)", "Graph.GetState(500)",
                                         "VideoRenderer.GetCurrentImage(size)", "VideoRenderer.GetCurrentImage(copy)",
                                         "Graph.Run", "Graph.GetState(500)"));
}

// In the table S_OK stands for no exception. Failures up to the IBasicVideo query throw and leave
// the graph without a new Run; once the read has begun, a failure gives 0 and the graph is started
// again.
TEST_F(FrameGrabTest, TheLegacyGrabThrowsBeforeTheReadAndGivesZeroWhenTheReadFails) {
  struct Case {
    const char* failing;
    HRESULT thrown;
    bool startedAgain;
  };
  const Case cases[] = {
      {"Graph.Pause", VFW_E_WRONG_STATE, false},
      {"VideoRenderer.QueryInterface(IBasicVideo)", VFW_E_WRONG_STATE, false},
      {"VideoRenderer.GetCurrentImage(size)", S_OK, true},
      {"VideoRenderer.GetCurrentImage(copy)", S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    world().results.clear();
    WebCam& cam = Built(0);
    world().currentImage = fake::MakeBitmap(32, 2, 24, 192);
    world().results[c.failing] = VFW_E_WRONG_STATE;
    world().calls.clear();
    std::vector<BYTE> buffer(10, 0);
    // A value the grab would not return, so the 0 checked below must come from the call.
    DWORD length = 99;
    EXPECT_EQ(ThrownCode([&] { length = cam.GrabFrame(buffer); }), c.thrown);
    if (c.thrown == S_OK) {
      EXPECT_EQ(length, 0u);
    }
    EXPECT_EQ(world().Called("Graph.Run"), c.startedAgain);
  }

  // The bare name also covers "Graph.GetState(500)", since a result without a detail applies to
  // the calls of that name.
  world().results = {{"Graph.GetState", E_FAIL}};
  WebCam& cam = Built(0);
  std::vector<BYTE> buffer;
  EXPECT_EQ(ThrownCode([&] { cam.GrabFrame(buffer); }), E_FAIL) << "the state read after the pause";
}

TEST_F(FrameGrabTest, TheLegacyGrabWithoutARendererGivesZero) {
  DSControl& control = Make<DSControl>();
  control.m_nRendererMode = 0;
  std::vector<BYTE> buffer(3, 1);
  EXPECT_EQ(control.GrabFrame(buffer), 0u);
  // The empty log shows that the grab returned before it touched any DirectShow object.
  EXPECT_THAT(world().calls, IsEmpty());
}

}  // namespace
