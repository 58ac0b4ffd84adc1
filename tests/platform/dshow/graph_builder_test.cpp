// The capture graph builder and the graph manager's filters and connections: the preview
// rendered through a tee when the source has only a capture output, the stream configuration
// found on the capture output, and every object gone once the graph is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "doubles/graph_fixture.h"
#include "doubles/graph_frames.h"
#include "doubles/graph_scripted_filter.h"

namespace {

using graph_test::FakeSource;
using graph_test::FakeSourceOptions;
using graph_test::Query;

class CaptureGraph : public graph_test::GraphFixture {};

TEST_F(CaptureGraph, PreviewOfASourceWithOnlyACaptureOutputGoesThroughATee) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  // A success code, not a failure: the preview is rendered, but from the capture output because
  // the source has no preview output.
  EXPECT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);

  const com::Ref<IPin> teeInput = dshow::PeerOf(source->CapturePin());
  ASSERT_TRUE(teeInput);
  // Both ends are connected, yet not to each other, which shows that another filter sits between
  // them.
  EXPECT_NE(teeInput.get(), RendererInput());
  const com::Ref<IPin> feedingRenderer = dshow::PeerOf(RendererInput());
  ASSERT_TRUE(feedingRenderer);
  EXPECT_EQ(dshow::CategoryOf(feedingRenderer.get()), PIN_CATEGORY_PREVIEW);
}

TEST_F(CaptureGraph, FramesReachAWindowlessRendererThroughTheTee) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer");
  auto config = Query<IVMRFilterConfig9>(renderer_.get(), IID_IVMRFilterConfig9);
  // The mode has to be chosen before the renderer is connected, so this comes ahead of
  // RenderPreview.
  ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), S_OK);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  ASSERT_EQ(control_->Run(), S_OK);
  // Luma 235 with neutral chroma is white in limited range: 1.164 * (235 - 16) is about 254.9,
  // which rounds to 255, and chroma 128 adds nothing.
  source->Push(graph_test::SolidYuyv(4, 2, 235, 128, 128));

  auto windowless = Query<IVMRWindowlessControl9>(renderer_.get(), IID_IVMRWindowlessControl9);
  ASSERT_TRUE(windowless);
  BYTE* dib = nullptr;
  ASSERT_EQ(windowless->GetCurrentImage(&dib), S_OK);
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  EXPECT_EQ(header.biWidth, 4);
  // The pixels follow the header directly, so this is the first byte of the first stored pixel; in
  // a picture of one colour it does not matter which pixel that is.
  EXPECT_EQ(dib[sizeof header], 255);  // white
  // GetCurrentImage allocates the image with the COM task allocator and leaves it to the caller to
  // free.
  CoTaskMemFree(dib);
}

// A renderer waits for a frame as long as its source waits before declaring a stall: the tee
// between them tells the renderer what the source says, or the layer's default when the source
// says nothing.
TEST_F(CaptureGraph, TheTeeHandsOnTheSourcesStallTimeout) {
  using std::chrono::milliseconds;
  // The first pass must hand on 1234 ms unchanged; the second, where the source says nothing, must
  // give kStallTimeout.
  const std::optional<milliseconds> said[] = {milliseconds(1234), std::nullopt};
  for (const std::optional<milliseconds>& stallTimeout : said) {
    // Each pass needs a fresh graph, so the fixture is taken down and set up by hand. The calls
    // stay paired, because the framework's own SetUp came before the loop and its TearDown follows
    // it.
    TearDown();
    SetUp();
    AddSource({.stallTimeout = stallTimeout});
    AddRenderer(CLSID_VideoRendererDefault);
    ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
    const com::Ref<IPin> feedingRenderer = dshow::PeerOf(RendererInput());
    auto stall = Query<dshow::IStallTimeout>(feedingRenderer.get(), dshow::IID_IStallTimeout);
    ASSERT_TRUE(stall);
    EXPECT_EQ(stall->StallTimeout(), stallTimeout.value_or(dshow::kStallTimeout));
  }
}

// Here the result is plain S_OK rather than VFW_S_NOPREVIEWPIN, and the renderer's peer is the
// source's own preview pin, so no tee was put in between.
TEST_F(CaptureGraph, APreviewOutputIsConnectedDirectly) {
  FakeSource* source = AddSource({.previewPin = true});
  AddRenderer(CLSID_VideoRendererDefault);
  EXPECT_EQ(RenderPreview(), S_OK);
  EXPECT_EQ(dshow::PeerOf(RendererInput()).get(), source->PreviewPin());
  EXPECT_FALSE(dshow::PeerOf(source->CapturePin()));  // nothing on the capture output is fine
}

TEST_F(CaptureGraph, AFailedConnectionLeavesNoTeeBehind) {
  // Y800, 8-bit greyscale: a format no renderer here shows
  const GUID greySubtype = {0x30303859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  FakeSource* source = AddSource({.subtype = greySubtype});
  AddRenderer(CLSID_VideoRendererDefault);
  EXPECT_EQ(RenderPreview(), VFW_E_TYPE_NOT_ACCEPTED);
  // A tee left over from the attempt would still be the capture output's peer, so both ends must
  // be free again after the renderer refuses the format.
  EXPECT_FALSE(dshow::PeerOf(source->CapturePin()));
  EXPECT_FALSE(dshow::PeerOf(RendererInput()));
}

TEST_F(CaptureGraph, RenderStreamNeedsAGraphAndASource) {
  // This builder is never given a graph, so it must refuse even though the source and renderer
  // passed to it are valid.
  auto lonely = graph_test::Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  EXPECT_EQ(lonely->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source_.get(), nullptr, renderer_.get()),
            E_UNEXPECTED);
  EXPECT_EQ(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, nullptr, nullptr, renderer_.get()),
            E_POINTER);
  // The builder already has this graph, and even setting the same one again is refused.
  EXPECT_EQ(builder_->SetFiltergraph(graph_.get()), E_UNEXPECTED);  // one graph per builder

  com::Ref<IGraphBuilder> back;
  EXPECT_EQ(builder_->GetFiltergraph(back.put()), S_OK);
  EXPECT_EQ(back.get(), graph_.get());
}

// ---- FindInterface ---------------------------------------------------------------------------------
struct FindCase {
  // Also the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits or underscores.
  const char* name;
  FakeSourceOptions source;
  const GUID* category;
  // Null accepts any media type, as in the AnyType case.
  const GUID* type;
  HRESULT expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindStreamConfig : public graph_test::GraphFixture, public testing::WithParamInterface<FindCase> {};

TEST_P(FindStreamConfig, OnTheMatchingOutput) {
  const FindCase& c = GetParam();
  FakeSource* source = AddSource(c.source);
  IAMStreamConfig* config = nullptr;
  EXPECT_EQ(builder_->FindInterface(c.category, c.type, source, IID_IAMStreamConfig, reinterpret_cast<void**>(&config)),
            c.expected);
  // The pointer starts out null and must stay so on failure, so a caller can test either the
  // result or the pointer.
  EXPECT_EQ(config != nullptr, c.expected == S_OK);
  if (config) {
    // It is the capture output's own interface.
    const auto direct = Query<IAMStreamConfig>(source->CapturePin(), IID_IAMStreamConfig);
    EXPECT_EQ(config, direct.get());
    // FindInterface returned a reference of its own; keeping it would leave the source alive when
    // the fixture counts objects at teardown.
    config->Release();
  }
}

// The failures differ on purpose: E_FAIL when no output has the category and type asked for,
// E_NOINTERFACE when an output matches but lacks the interface. An empty source entry means the
// default options, a video capture output with stream configuration.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindStreamConfig,
    testing::Values(
        FindCase{"VideoCapture", {}, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, S_OK},
        FindCase{"VideoAskedAsInterleaved", {}, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, E_FAIL},
        FindCase{"InterleavedAskedAsVideo",
                 {.majorType = MEDIATYPE_Interleaved},
                 &PIN_CATEGORY_CAPTURE,
                 &MEDIATYPE_Video,
                 E_FAIL},
        FindCase{
            "Interleaved", {.majorType = MEDIATYPE_Interleaved}, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, S_OK},
        FindCase{"AnyType", {}, &PIN_CATEGORY_CAPTURE, nullptr, S_OK},
        FindCase{"NoPreviewOutput", {}, &PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, E_FAIL},
        FindCase{"OutputWithoutTheInterface",
                 {.streamConfig = false},
                 &PIN_CATEGORY_CAPTURE,
                 &MEDIATYPE_Video,
                 E_NOINTERFACE}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine's way: video first, then interleaved.
TEST_F(CaptureGraph, TheEnginesRetryWithInterleavedFindsADvStyleOutput) {
  FakeSource* source = AddSource({.majorType = MEDIATYPE_Interleaved});
  com::Ref<IAMStreamConfig> config;
  HRESULT hr = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig,
                                       reinterpret_cast<void**>(config.put()));
  // The video search finds no matching output and leaves config empty, so the same holder can be
  // filled by the second search.
  if (hr != S_OK) {
    hr = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, source, IID_IAMStreamConfig,
                                 reinterpret_cast<void**>(config.put()));
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(config);
}

// By now the capture output feeds the tee, so the search has to succeed on an output that is
// already connected and return the source's interface, not one from further downstream.
TEST_F(CaptureGraph, FindInterfaceAfterTheTeeStillFindsTheSourcesCaptureOutput) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  com::Ref<IAMStreamConfig> config;
  EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig,
                                    reinterpret_cast<void**>(config.put())),
            S_OK);
  EXPECT_EQ(config.get(), Query<IAMStreamConfig>(source->CapturePin(), IID_IAMStreamConfig).get());
}

// ---- the graph's filters and connections -----------------------------------------------------------
TEST_F(CaptureGraph, FilterNamesAreMadeUnique) {
  std::vector<std::string> log;
  // Create returns the filter with one reference, which the holder takes over and releases at the
  // end of the test.
  com::Ref<graph_test::ScriptedFilter> first(graph_test::ScriptedFilter::Create("a", &log));
  com::Ref<graph_test::ScriptedFilter> second(graph_test::ScriptedFilter::Create("b", &log));
  com::Ref<graph_test::ScriptedFilter> third(graph_test::ScriptedFilter::Create("c", &log));
  EXPECT_EQ(graph_->AddFilter(first.get(), L"Video Renderer"), S_OK);
  EXPECT_EQ(graph_->AddFilter(second.get(), L"Video Renderer"), S_OK);
  EXPECT_EQ(graph_->AddFilter(third.get(), L"Video Renderer"), S_OK);
  EXPECT_EQ(first->NameInGraph(), L"Video Renderer");
  // The first filter keeps the plain name; each later duplicate gets a space and a four-digit
  // number, counted from 0001.
  EXPECT_EQ(second->NameInGraph(), L"Video Renderer 0001");
  EXPECT_EQ(third->NameInGraph(), L"Video Renderer 0002");
  // Refused because the filter is already in the graph; a new name does not help.
  EXPECT_TRUE(FAILED(graph_->AddFilter(first.get(), L"Again")));
  EXPECT_EQ(graph_->AddFilter(nullptr, L"Nothing"), E_POINTER);

  EXPECT_EQ(graph_->RemoveFilter(second.get()), S_OK);
  // InGraph turns false only when JoinFilterGraph is called with a null graph, so this shows that
  // removal told the filter.
  EXPECT_FALSE(second->InGraph());
  EXPECT_EQ(graph_->RemoveFilter(second.get()), VFW_E_NOT_FOUND);
}

TEST_F(CaptureGraph, ConnectDirectChecksThePinsAndTheState) {
  FakeSource* source = AddSource();
  // Created directly, not with AddRenderer, so that it is still outside the graph for the first
  // check.
  renderer_ = graph_test::Create<IBaseFilter>(CLSID_VideoRendererDefault, IID_IBaseFilter);
  EXPECT_EQ(graph_->ConnectDirect(source->CapturePin(), RendererInput(), nullptr), VFW_E_NOT_IN_GRAPH);
  ASSERT_EQ(graph_->AddFilter(renderer_.get(), L"Renderer"), S_OK);
  // The pins are swapped: an input is given where the output belongs.
  EXPECT_EQ(graph_->ConnectDirect(RendererInput(), source->CapturePin(), nullptr), VFW_E_CANNOT_CONNECT);
  ASSERT_EQ(control_->Run(), S_OK);
  // The same pins connect once the graph is stopped, so the running state alone causes this
  // refusal.
  EXPECT_EQ(graph_->ConnectDirect(source->CapturePin(), RendererInput(), nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(graph_->ConnectDirect(source->CapturePin(), RendererInput(), nullptr), S_OK);
  EXPECT_EQ(graph_->ConnectDirect(source->CapturePin(), RendererInput(), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(CaptureGraph, RemoveFilterUnplugsBothEnds) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  ASSERT_EQ(graph_->ConnectDirect(source->CapturePin(), RendererInput(), nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // Removed while the graph is running, with no Stop or Disconnect first; RemoveFilter itself has
  // to free both pins.
  EXPECT_EQ(graph_->RemoveFilter(renderer_.get()), S_OK);
  EXPECT_FALSE(dshow::PeerOf(source->CapturePin()));
  EXPECT_FALSE(dshow::PeerOf(RendererInput()));
}

TEST_F(CaptureGraph, StateChangesReachDownstreamFiltersFirst) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);  // source -> tee -> renderer
  source->Watch(renderer_.get());
  ASSERT_EQ(control_->Run(), S_OK);
  // The source notes the renderer's state when its own changes. Had the source been told first, it
  // would have seen the previous state, here State_Stopped.
  EXPECT_EQ(source->WatchedStateAtLastChange(), State_Running);
  ASSERT_EQ(control_->Pause(), S_OK);
  EXPECT_EQ(source->WatchedStateAtLastChange(), State_Paused);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(source->WatchedStateAtLastChange(), State_Stopped);
  source->Watch(nullptr);
}

TEST_F(CaptureGraph, ReleasingTheGraphReleasesEveryFilterItHolds) {
  FakeSource* source = AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  ASSERT_EQ(control_->Run(), S_OK);
  source->Push(graph_test::SolidYuyv(4, 2, 16, 128, 128));
  // Running, connected through a tee the test never saw: the graph alone must undo it all
  // (TearDown checks the count after releasing the graph without removing anything).
  source_.reset();
  // With the test's own references gone, the filters are kept alive only from within the graph.
  renderer_.reset();
}

TEST_F(CaptureGraph, TheEnginesTeardownOrderLeavesNothingAlive) {
  AddSource();
  AddRenderer(CLSID_VideoRendererDefault);
  ASSERT_EQ(RenderPreview(), VFW_S_NOPREVIEWPIN);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(control_->Stop(), S_OK);
  auto events = Query<IMediaEventEx>(graph_.get(), IID_IMediaEvent);
  ASSERT_TRUE(events);
  // A null window ends event notification before the filters are taken out.
  EXPECT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);
  // Each filter leaves the graph before the test drops its own reference, source first, then
  // renderer.
  EXPECT_EQ(graph_->RemoveFilter(source_.get()), S_OK);
  source_.reset();
  EXPECT_EQ(graph_->RemoveFilter(renderer_.get()), S_OK);
  renderer_.reset();
}

TEST_F(CaptureGraph, TheGraphsVideoWindowNeedsARendererWithOne) {
  auto window = Query<IVideoWindow>(graph_.get(), IID_IVideoWindow);
  ASSERT_TRUE(window);
  // The graph offers the interface even without a renderer; only the calls on it fail.
  EXPECT_EQ(window->put_Left(0), E_NOINTERFACE);
  AddRenderer(CLSID_VideoRenderer, L"Video Renderer");
  // The pointer obtained before the renderer was added now works, so the graph must look for the
  // renderer's window at the time of the call.
  EXPECT_EQ(window->put_Left(5), S_OK);
  EXPECT_EQ(window->put_Width(-1), E_INVALIDARG);
  EXPECT_EQ(window->put_WindowStyle(WS_CHILD), S_OK);
}

}  // namespace
