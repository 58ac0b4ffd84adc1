// Damaged MJPEG frames, as USB cameras send them when a transfer loses data: the screen shows
// whatever decodes, but a current image is only ever made of a frame that arrived whole and
// decodes without a warning. Frames without Huffman tables (the decoder's standard ones apply,
// as for most UVC cameras) are whole frames like any other.
#include <gtest/gtest.h>

#include <dshow_test_hooks.h>

#include <QColor>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"
#include "doubles/graph_window.h"
#include "render/frame_converter.h"
#include "render/whole_frame.h"

namespace {

using graph_test::FakeSource;
using graph_test::Query;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// A 64 x 32 picture: fine texture in the top half (most of the compressed data), one flat colour
// in the bottom half, so a frame cut in its first half decodes grey below where a whole one is
// coloured. The seed makes pictures that differ everywhere.
Bytes EncodePicture(int seed) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const std::uint8_t bottom[3] = {static_cast<std::uint8_t>(seed * 90), static_cast<std::uint8_t>(200 - seed * 70),
                                  static_cast<std::uint8_t>(255 - seed * 40)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      for (int c = 0; c < 3; ++c) {
        px[c] = y < kHeight / 2 ? static_cast<std::uint8_t>(((x * 37) ^ (y * 91)) + c * 85 + seed * 29) : bottom[c];
      }
    }
  }
  tjhandle compressor = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(compressor, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422, 95, 0),
            0);
  Bytes bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(compressor);
  return bytes;
}

// One marker segment before the scan: where it starts (its 0xFF) and where the next one does.
struct Segment {
  std::uint8_t marker;
  std::size_t begin;
  std::size_t end;
};

// The segments from the start-of-image marker up to and including the scan header, as the test
// encoder writes them (no fill bytes).
std::vector<Segment> HeaderSegments(const Bytes& jpeg) {
  std::vector<Segment> segments{{0xD8, 0, 2}};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    const std::size_t end = at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    segments.push_back({marker, at, end});
    if (marker == 0xDA) break;
    at = end;
  }
  EXPECT_EQ(segments.back().marker, 0xDA) << "no scan found";
  return segments;
}

std::size_t ScanStart(const Bytes& jpeg) { return HeaderSegments(jpeg).back().end; }

Bytes WithoutHuffmanTables(const Bytes& jpeg) {
  Bytes stripped;
  const std::vector<Segment> segments = HeaderSegments(jpeg);
  for (const Segment& s : segments) {
    if (s.marker != 0xC4) stripped.insert(stripped.end(), jpeg.begin() + s.begin, jpeg.begin() + s.end);
  }
  stripped.insert(stripped.end(), jpeg.begin() + segments.back().end, jpeg.end());
  return stripped;
}

Bytes CutAt(const Bytes& jpeg, std::size_t size) { return Bytes(jpeg.begin(), jpeg.begin() + size); }

// Cut halfway through its data, as a transfer that lost packets in the middle of a frame, but
// still ending in the end-of-image marker of the last packet: whole to look at, but the decoder
// meets the marker long before the last block.
Bytes CutButEndMarked(const Bytes& jpeg) {
  Bytes cut = CutAt(jpeg, (ScanStart(jpeg) + jpeg.size()) / 2);
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

Bytes Garbage(std::size_t size, std::uint32_t state) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

dshow::FramePtr Mjpeg(Bytes bytes, std::uint64_t sequence = 0) {
  return graph_test::MakeFrame(dshow::PixelFormat::MJPEG, kWidth, kHeight, 0, std::move(bytes), sequence);
}

// The frame's current image from a converter of its own; nothing when it gives none.
std::optional<Bytes> DibOf(const dshow::MediaFrame& frame) {
  dshow::FrameConverter converter;
  BYTE* dib = nullptr;
  if (converter.NewDib(frame, &dib) != S_OK) return std::nullopt;
  Bytes copy(dib, dib + graph_test::HeaderOf(dib).biSizeImage + sizeof(BITMAPINFOHEADER));
  CoTaskMemFree(dib);
  return copy;
}

// ---- one frame: whole or not, and what the converter makes of it ------------------------------
struct FrameCase {
  const char* name;
  std::function<Bytes(const Bytes& picture)> make;
  bool whole;     // may be kept for a capture
  bool captured;  // gives a current image: the picture's own pixels
  bool shown;     // gives something to draw
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

const FrameCase kFrames[] = {
    {"Whole", [](const Bytes& p) { return p; }, true, true, true},
    {"PaddedWithZerosAfterTheEnd",
     [](const Bytes& p) {
       Bytes padded = p;
       padded.resize(p.size() + 300, 0);
       return padded;
     },
     true, true, true},
    {"PaddedToALargeBuffer",
     [](const Bytes& p) {
       Bytes padded = p;
       padded.resize(200'003, 0);
       return padded;
     },
     true, true, true},
    {"WithoutHuffmanTables", WithoutHuffmanTables, true, true, true},
    {"WithoutHuffmanTablesPadded",
     [](const Bytes& p) {
       Bytes padded = WithoutHuffmanTables(p);
       padded.resize(padded.size() + 7, 0);
       return padded;
     },
     true, true, true},
    {"CutInTheHeaders", [](const Bytes& p) { return CutAt(p, ScanStart(p) / 2); }, false, false, false},
    {"CutAfterTheScanHeader", [](const Bytes& p) { return CutAt(p, ScanStart(p)); }, false, false, true},
    {"CutInTheFirstRows", [](const Bytes& p) { return CutAt(p, ScanStart(p) + 40); }, false, false, true},
    {"CutHalfway", [](const Bytes& p) { return CutAt(p, (ScanStart(p) + p.size()) / 2); }, false, false, true},
    {"CutBeforeTheEndMarker", [](const Bytes& p) { return CutAt(p, p.size() - 2); }, false, false, true},
    {"CutInTheEndMarker", [](const Bytes& p) { return CutAt(p, p.size() - 1); }, false, false, true},
    {"CutHalfwayThenPadded",
     [](const Bytes& p) {
       Bytes cut = CutAt(p, (ScanStart(p) + p.size()) / 2);
       cut.resize(p.size(), 0);  // a driver that reports the whole buffer
       return cut;
     },
     false, false, true},
    {"CutHalfwayThenPaddedToALargeBuffer",
     [](const Bytes& p) {
       Bytes cut = CutAt(p, (ScanStart(p) + p.size()) / 2);
       cut.resize(200'003, 0);
       return cut;
     },
     false, false, true},
    {"WithoutHuffmanTablesCutHalfway",
     [](const Bytes& p) {
       const Bytes stripped = WithoutHuffmanTables(p);
       return CutAt(stripped, (ScanStart(stripped) + stripped.size()) / 2);
     },
     false, false, true},
    {"CutButEndMarked", CutButEndMarked, true, false, true},
    {"Garbage", [](const Bytes&) { return Garbage(2000, 7); }, false, false, false},
    {"GarbageAfterAStartMarker",
     [](const Bytes&) {
       Bytes bytes = Garbage(2000, 11);
       bytes[0] = 0xFF;
       bytes[1] = 0xD8;
       return bytes;
     },
     false, false, false},
    {"GarbageEndingInAnEndMarker",
     [](const Bytes&) {
       Bytes bytes = Garbage(2000, 13);
       bytes[1998] = 0xFF;
       bytes[1999] = 0xD9;
       return bytes;
     },
     false, false, false},
    {"Empty", [](const Bytes&) { return Bytes{}; }, false, false, false},
};

class DamagedFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(DamagedFrame, IsKeptForACaptureOnlyWhenWhole) {
  const dshow::FramePtr frame = Mjpeg(GetParam().make(EncodePicture(1)));
  EXPECT_EQ(dshow::IsWholeFrame(*frame), GetParam().whole);
}

TEST_P(DamagedFrame, GivesACurrentImageOnlyWhenItDecodesWithoutAWarning) {
  const Bytes picture = EncodePicture(1);
  const dshow::FramePtr frame = Mjpeg(GetParam().make(picture));
  const std::optional<Bytes> dib = DibOf(*frame);
  ASSERT_EQ(dib.has_value(), GetParam().captured);
  if (dib) {
    EXPECT_TRUE(*dib == *DibOf(*Mjpeg(picture))) << "not the picture's own pixels";
  }
}

TEST_P(DamagedFrame, IsShownWheneverItDecodesAtAll) {
  const dshow::FramePtr frame = Mjpeg(GetParam().make(EncodePicture(1)));
  dshow::FrameConverter converter;
  EXPECT_EQ(converter.Scale(frame, kWidth / 2, kHeight / 2).has_value(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Mjpeg, DamagedFrame, testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeFrame, EveryFormatButMjpegArrivesWhole) {
  const graph_test::YuvPicture picture;
  for (const dshow::FramePtr& frame :
       {graph_test::ToYuyv(picture, 12), graph_test::ToNv12(picture, 6), graph_test::ToYu12(picture, 6)}) {
    EXPECT_TRUE(dshow::IsWholeFrame(*frame)) << static_cast<int>(frame->layout.format);
  }
}

// ---- the renderers: what a grab takes after damaged frames --------------------------------------
struct WindowlessMode {
  const char* name;
  const CLSID* clsid;
  std::function<HRESULT(IUnknown*)> makeWindowless;
  std::function<HRESULT(IUnknown*, BYTE**)> getCurrentImage;
};

template <class Config, class Control>
WindowlessMode MakeMode(const char* name, const CLSID* clsid, REFIID configIid, REFIID controlIid) {
  return {name, clsid,
          [configIid](IUnknown* r) {
            auto config = Query<Config>(r, configIid);
            return config ? config->SetRenderingMode(VMRMode_Windowless) : E_NOINTERFACE;
          },
          [controlIid](IUnknown* r, BYTE** dib) {
            auto control = Query<Control>(r, controlIid);
            return control ? control->GetCurrentImage(dib) : E_NOINTERFACE;
          }};
}

void PrintTo(const WindowlessMode& mode, std::ostream* os) { *os << mode.name; }

const WindowlessMode kModes[] = {
    MakeMode<IVMRFilterConfig, IVMRWindowlessControl>("Vmr7", &CLSID_VideoRendererDefault, IID_IVMRFilterConfig,
                                                      IID_IVMRWindowlessControl),
    MakeMode<IVMRFilterConfig9, IVMRWindowlessControl9>("Vmr9", &CLSID_VideoMixingRenderer9, IID_IVMRFilterConfig9,
                                                        IID_IVMRWindowlessControl9),
};

// Frames of three different pictures, in the shapes a camera may send them.
enum class Shape { Whole, Cut, NoHuffman, CutButEndMarked };

dshow::FramePtr Frame(int picture, Shape shape, std::uint64_t sequence) {
  const Bytes p = EncodePicture(picture);
  switch (shape) {
    case Shape::Whole: return Mjpeg(p, sequence);
    case Shape::Cut: return Mjpeg(CutAt(p, (ScanStart(p) + p.size()) / 2), sequence);
    case Shape::NoHuffman: return Mjpeg(WithoutHuffmanTables(p), sequence);
    case Shape::CutButEndMarked: return Mjpeg(CutButEndMarked(p), sequence);
  }
  return nullptr;
}

struct Arrival {
  int picture;
  Shape shape;
};

struct GrabCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::optional<int> taken;  // the picture the grab gives; nothing: the grab fails
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

// A windowless renderer of the mode the parameter's first part names, behind an MJPEG source.
template <class Case>
class DamagedFrameGrabIn : public graph_test::GraphFixture,
                           public testing::WithParamInterface<std::tuple<WindowlessMode, Case>> {
 protected:
  FakeSource* Build(REFERENCE_TIME frameInterval, std::chrono::milliseconds stallTimeout) {
    FakeSource* source =
        AddSource({.subtype = MEDIASUBTYPE_MJPG, .frameInterval = frameInterval, .stallTimeout = stallTimeout});
    AddRenderer(*Mode().clsid);
    EXPECT_EQ(Mode().makeWindowless(renderer_.get()), S_OK);
    EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    EXPECT_EQ(control_->Run(), S_OK);
    return source;
  }

  const WindowlessMode& Mode() const { return std::get<0>(this->GetParam()); }
  HRESULT CurrentImage(BYTE** dib) { return Mode().getCurrentImage(renderer_.get(), dib); }

  // Grabs and checks the result against the given picture's own current image.
  void ExpectGrab(std::optional<int> picture) {
    BYTE* dib = nullptr;
    const HRESULT hr = CurrentImage(&dib);
    if (!picture) {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
      EXPECT_EQ(dib, nullptr);
      return;
    }
    ASSERT_EQ(hr, S_OK);
    const Bytes taken(dib, dib + graph_test::HeaderOf(dib).biSizeImage + sizeof(BITMAPINFOHEADER));
    CoTaskMemFree(dib);
    for (int other = 1; other <= 3; ++other) {
      EXPECT_EQ(taken == *DibOf(*Frame(other, Shape::Whole, 0)), other == *picture) << "picture " << other;
    }
  }
};
using DamagedFrameGrab = DamagedFrameGrabIn<GrabCase>;

// Frames that arrive before a grab: the grab takes the newest one that decodes cleanly, or
// fails once it has waited for one in vain.
class DamagedFramesBeforeAGrab : public DamagedFrameGrab {};

TEST_P(DamagedFramesBeforeAGrab, TakesTheNewestCleanFrame) {
  // A grab that finds no clean frame gives up soon: the camera sends nothing more.
  FakeSource* source = Build(333333, std::chrono::milliseconds(20));
  const GrabCase& c = std::get<1>(GetParam());
  std::uint64_t sequence = 0;
  for (const Arrival& a : c.arrivals) source->Push(Frame(a.picture, a.shape, ++sequence));
  ExpectGrab(c.taken);
}

const GrabCase kBeforeAGrab[] = {
    {"CutAfterWhole", {{1, Shape::Whole}, {2, Shape::Cut}}, 1},
    {"SeveralCutAfterWhole", {{1, Shape::Whole}, {2, Shape::Cut}, {3, Shape::Cut}}, 1},
    {"WholeAfterCut", {{1, Shape::Cut}, {2, Shape::Whole}}, 2},
    {"WithoutHuffmanTables", {{1, Shape::NoHuffman}}, 1},
    {"WithoutHuffmanTablesAfterWhole", {{1, Shape::Whole}, {2, Shape::NoHuffman}}, 2},
    {"CutAfterWithoutHuffmanTables", {{1, Shape::NoHuffman}, {2, Shape::Cut}}, 1},
    {"OnlyCut", {{1, Shape::Cut}, {2, Shape::Cut}}, std::nullopt},
    {"CutButEndMarkedAfterWhole", {{1, Shape::Whole}, {2, Shape::CutButEndMarked}}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFramesBeforeAGrab,
                         testing::Combine(testing::ValuesIn(kModes), testing::ValuesIn(kBeforeAGrab)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A grab after the last clean frame was handed out waits for the camera's next one; damaged
// frames that come meanwhile are not taken.
class DamagedFramesDuringAWait : public DamagedFrameGrab {};

TEST_P(DamagedFramesDuringAWait, TakesTheNextCleanFrame) {
  // Frames ten seconds apart, and a stall declared after an hour: the grab waits long after the
  // camera has sent what it sends.
  FakeSource* source = Build(100'000'000, std::chrono::hours(1));
  source->Push(Frame(1, Shape::Whole, 1));
  ExpectGrab(1);

  const GrabCase& c = std::get<1>(GetParam());
  std::thread camera;
  std::atomic<int> waits{0};
  dshow::testing::OnWaitForNextFrame([&] {
    if (waits++ > 0) return;  // a damaged frame found on the way makes the grab wait again
    camera = std::thread([&c, source] {
      std::uint64_t sequence = 1;
      for (const Arrival& a : c.arrivals) source->Push(Frame(a.picture, a.shape, ++sequence));
    });
  });
  ExpectGrab(c.taken);
  dshow::testing::OnWaitForNextFrame(nullptr);
  ASSERT_TRUE(camera.joinable()) << "the grab did not wait for the next frame";
  camera.join();
}

const GrabCase kDuringAWait[] = {
    {"CutThenWhole", {{2, Shape::Cut}, {3, Shape::Whole}}, 3},
    {"SeveralCutThenWithoutHuffmanTables", {{2, Shape::Cut}, {2, Shape::Cut}, {3, Shape::NoHuffman}}, 3},
    {"CutButEndMarkedThenWhole", {{2, Shape::CutButEndMarked}, {3, Shape::Whole}}, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFramesDuringAWait,
                         testing::Combine(testing::ValuesIn(kModes), testing::ValuesIn(kDuringAWait)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A camera that keeps sending frames none of which can be taken (cut, or whole to look at but
// undecodable) keeps its source content, so no stall ends the grab: the grab itself gives up once
// the stall timeout has passed, however many frames it dropped on the way.
class OnlyDamagedFramesDuringAWait : public DamagedFrameGrabIn<Shape> {};

TEST_P(OnlyDamagedFramesDuringAWait, TheGrabFailsOnceTheStallTimeoutHasPassed) {
  FakeSource* source = Build(333333, std::chrono::milliseconds(100));
  source->Push(Frame(1, Shape::Whole, 1));
  ExpectGrab(1);

  const Shape shape = std::get<1>(GetParam());
  std::atomic<bool> grabbed{false};
  std::thread camera([&] {
    for (std::uint64_t sequence = 2; !grabbed; ++sequence) {
      source->Push(Frame(2, shape, sequence));
      std::this_thread::yield();
    }
  });
  BYTE* dib = nullptr;
  EXPECT_EQ(CurrentImage(&dib), E_FAIL);  // no stall to name: the camera went on sending
  EXPECT_EQ(dib, nullptr);
  grabbed = true;
  camera.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlyDamagedFramesDuringAWait,
                         testing::Combine(testing::ValuesIn(kModes),
                                          testing::Values(Shape::Cut, Shape::CutButEndMarked)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Shape::Cut ? "_Cut" : "_CutButEndMarked");
                         });

// The legacy renderer reads the current image while the graph is paused: the newest clean frame.
class DamagedFrameLegacy : public graph_test::GraphFixture {};

TEST_F(DamagedFrameLegacy, TheCurrentImageIsTheFrameBeforeACutOne) {
  FakeSource* source = AddSource({.subtype = MEDIASUBTYPE_MJPG});
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  auto basic = Query<IBasicVideo>(renderer_.get(), IID_IBasicVideo);
  ASSERT_TRUE(basic);
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(Frame(1, Shape::Whole, 1));
  source->Push(Frame(2, Shape::Cut, 2));
  ASSERT_EQ(control_->Pause(), S_OK);
  LONG size = 0;
  ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
  Bytes dib(size);
  ASSERT_EQ(basic->GetCurrentImage(&size, reinterpret_cast<LONG*>(dib.data())), S_OK);
  EXPECT_TRUE(dib == *DibOf(*Frame(1, Shape::Whole, 0)));
}

// ---- the screen shows the cut frame all the same ---------------------------------------------------
class DamagedFrameOnScreen : public graph_test::GraphFixture {
 protected:
  void SetUp() override {
    graph_test::EnsureApplication();
    GraphFixture::SetUp();
    window_ = std::make_unique<graph_test::TestWindow>();
  }
  void TearDown() override {
    window_.reset();
    GraphFixture::TearDown();
  }
  std::unique_ptr<graph_test::TestWindow> window_;
};

QRgb ScaledPixel(const dshow::FramePtr& frame, int width, int height, int x, int y) {
  dshow::FrameConverter converter;
  const auto scaled = converter.Scale(frame, width, height);
  EXPECT_TRUE(scaled.has_value());
  if (!scaled) return 0;
  const std::uint8_t* px = scaled->pixels + y * scaled->stride + x * 4;
  return qRgb(px[2], px[1], px[0]);
}

bool Near(QRgb a, QRgb b, int tolerance = 8) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(DamagedFrameOnScreen, TheCutFrameIsShownWhileTheCaptureTakesTheOneBefore) {
  FakeSource* source = AddSource({.subtype = MEDIASUBTYPE_MJPG});
  AddRenderer(CLSID_VideoRendererDefault);
  auto config = Query<IVMRFilterConfig>(renderer_.get(), IID_IVMRFilterConfig);
  ASSERT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
  auto control = Query<IVMRWindowlessControl>(renderer_.get(), IID_IVMRWindowlessControl);
  ASSERT_EQ(control->SetVideoClippingWindow(window_->hwnd()), S_OK);
  RECT video{20, 40, 180, 120};  // exactly the 2:1 picture's shape: 160 x 80, no border
  ASSERT_EQ(control->SetVideoPosition(nullptr, &video), S_OK);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  ASSERT_EQ(control_->Run(), S_OK);

  const dshow::FramePtr good = Frame(1, Shape::Whole, 1), cut = Frame(2, Shape::Cut, 2);
  source->Push(good);
  source->Push(cut);
  graph_test::TestWindow::Settle();

  // Low in the picture, where the cut frame has no data left.
  const int x = 100, y = 70;
  const QRgb shown = window_->Grab().pixel(video.left + x, video.top + y);
  const QRgb cutPixel = ScaledPixel(cut, 160, 80, x, y), goodPixel = ScaledPixel(good, 160, 80, x, y);
  ASSERT_FALSE(Near(cutPixel, goodPixel, 40)) << "the two frames do not differ there";
  EXPECT_TRUE(Near(shown, cutPixel)) << std::hex << shown << " " << cutPixel;

  BYTE* dib = nullptr;
  ASSERT_EQ(control->GetCurrentImage(&dib), S_OK);
  const Bytes taken(dib, dib + graph_test::HeaderOf(dib).biSizeImage + sizeof(BITMAPINFOHEADER));
  CoTaskMemFree(dib);
  EXPECT_TRUE(taken == *DibOf(*good));
  control.reset();
}

}  // namespace
