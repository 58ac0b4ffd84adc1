// The webcam's preview graph, its frame interval and its picture adjustments.
#include "engine_fixture.h"

namespace {

using WebCamTest = EngineTest;

// Takes a WebCam through building, starting, rebuilding and teardown, then through its frame
// interval and its brightness and contrast. The evidence is the fake world's record of calls, the
// codes thrown or returned, and the engine's own fields. Tests that examine a single step build
// first, then clear the record, because the build itself already makes many of the same calls.
// Failures are forced by call name through world().results and stay in force until erased or
// replaced.
TEST_F(WebCamTest, ANewWebCamUsesTheLegacyRendererAndTheFirstCamera) {
  WebCam& cam = Make();
  EXPECT_EQ(cam.m_nRendererMode, 0);
  EXPECT_EQ(cam.m_nVideoDevice, 0);
  // REFERENCE_TIME counts units of 100 ns, so 400000 is 40 ms, or 25 frames a second.
  EXPECT_EQ(cam.m_rtAvgTimePerFrame, 400000);
}

TEST_F(WebCamTest, TheBuildRunsInItsOrderAndLeavesTheGraphStoppedAndListed) {
  AddCamera();
  WebCam& cam = Make();
  cam.m_nRendererMode = 1;
  cam.m_hVideoWnd = kWindow;
  cam.m_rtAvgTimePerFrame = 400000;
  cam.BuildGraph();
  // The full order matters: the renderer is configured before the preview is connected, and the
  // frame interval is asked for only after that. The media type read by GetFormat is freed at the
  // end. No Graph.Run appears, which is why the graph is still stopped below.
  EXPECT_THAT(world().calls,
              ElementsAre("Create(FilterGraph)", "Create(CaptureGraphBuilder2)", "Builder.SetFiltergraph(set)",
                          "Create(SystemDeviceEnum)", "DevEnum.CreateClassEnumerator(0)", "Enum.Next",
                          "Moniker.BindToObject(0)", "Graph.AddFilter(Source Video)", "Create(VideoRendererDefault)",
                          "Graph.AddFilter(Video Renderer Default)", "VMR7.SetRenderingMode(2)",
                          "VMR7.SetNumberOfStreams(1)", "VMR7.SetVideoClippingWindow(set)", "VMR7.SetBorderColor(0)",
                          "Builder.RenderStream(Preview,Video,set,null,set)", "Builder.FindInterface(Capture,Video)",
                          "Source.GetFormat", "Source.SetFormat", "DeleteMediaType"));
  EXPECT_EQ(world().graphState, State_Stopped);
  EXPECT_EQ(world().requestedInterval, 400000);
  EXPECT_NE(cam.m_dwRotCookie, 0u);

  // Finds the graph in the running object table by the name made from its pointer and this
  // process's id, which shows that the cookie above stands for a usable entry.
  IRunningObjectTable* rot = nullptr;
  ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
  IMoniker* name = nullptr;
  ASSERT_EQ(CreateItemMoniker(L"!", FormatRotItemName(cam.m_pGraph, GetCurrentProcessId()).c_str(), &name), S_OK);
  IUnknown* listed = nullptr;
  ASSERT_EQ(rot->GetObject(name, &listed), S_OK);
  // COM promises one fixed pointer per object only for IUnknown, so the graph is asked for it
  // before comparing; m_pGraph itself is another interface and might differ.
  IUnknown* graph = nullptr;
  cam.m_pGraph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&graph));
  EXPECT_EQ(listed, graph);
  // GetObject and QueryInterface each handed out a reference of their own, so the same graph is
  // released through both pointers.
  listed->Release();
  graph->Release();
  name->Release();
  rot->Release();
}

TEST_F(WebCamTest, StartRunsThenPlacesAndRepaintsTwice) {
  WebCam& cam = Built(1);
  world().calls.clear();
  cam.Start();
  const std::string place = "VMR7.SetVideoPosition(null 10,20,330,260)";
  EXPECT_THAT(world().calls, ElementsAre("Graph.Run", "Graph.GetState(500)", place, "VMR7.RepaintVideo(set)", place,
                                         "VMR7.RepaintVideo(set)"));

  world().calls.clear();
  // The qualified call goes past WebCam's own Start to the base class. It places and repaints
  // once, so the second round above is what WebCam adds.
  cam.DSControl::Start();
  EXPECT_THAT(world().calls, ElementsAre("Graph.Run", "Graph.GetState(500)", place, "VMR7.RepaintVideo(set)"));
}

TEST_F(WebCamTest, BuildingOverAGraphKeepsItWhenItRunsAndRebuildsOtherwise) {
  WebCam& cam = Built(1);
  IGraphBuilder* first = cam.m_pGraph;
  cam.BuildGraph();
  EXPECT_EQ(cam.m_pGraph, first) << "Run answered S_OK: the graph stays and now runs";
  EXPECT_EQ(world().Count("Create(FilterGraph)"), 1);
  EXPECT_EQ(world().graphState, State_Running);

  // S_FALSE is a success code too, so a check with SUCCEEDED would keep the graph. Only a plain
  // S_OK from Run counts as running.
  world().results["Graph.Run"] = S_FALSE;
  cam.BuildGraph();
  EXPECT_EQ(world().Count("Create(FilterGraph)"), 2) << "not confirmed as running: torn down and built again";
  EXPECT_EQ(world().Count("Graph.Stop"), 1);

  // With Run answering S_OK again, only the missing graph can explain the third build. The counts
  // add up over the whole test: 1 from Built, 1 after S_FALSE, 1 here.
  world().results.erase("Graph.Run");
  cam.Stop();
  cam.DestroyGraph();
  cam.BuildGraph();
  EXPECT_EQ(world().Count("Create(FilterGraph)"), 3) << "after the window's teardown the build always happens";
}

TEST_F(WebCamTest, BuildFailuresThrowAndLeaveThePartialGraphForTheTeardown) {
  struct Case {
    const char* failing;
    HRESULT thrown;       // a bare code, or the code of the DSException
    const wchar_t* text;  // null: bare
  };
  // These steps all come after the filter graph has been created, so each case has a partial graph
  // to leave behind.
  const Case cases[] = {
      {"Create(CaptureGraphBuilder2)", E_OUTOFMEMORY, nullptr},
      {"Builder.SetFiltergraph", E_OUTOFMEMORY, nullptr},
      {"Graph.AddFilter(Source Video)", VFW_E_DUPLICATE_NAME, L"Can't add the source filter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    world().results = {{c.failing, c.thrown}};
    const Failure thrown = ThrownFailure([&] { Built(1); });
    EXPECT_EQ(thrown.code, c.thrown);
    EXPECT_EQ(thrown.text, c.text ? c.text : L"(bare)");
    // A throw out of the build does not undo it: the engine keeps what it had made, and the caller
    // has to call DestroyGraph.
    EXPECT_NE(Current().m_pGraph, nullptr) << "the graph manager already exists";
    Current().DestroyGraph();
    EXPECT_EQ(Current().m_pGraph, nullptr);
  }
}

TEST_F(WebCamTest, AFailedPreviewConnectionAndARefusedIntervalAreNotReported) {
  world().results = {{"Builder.RenderStream", VFW_E_CANNOT_CONNECT}, {"Source.SetFormat", VFW_E_NOT_STOPPED}};
  EXPECT_EQ(ThrownCode([&] { Built(1); }), S_OK);
  // The build goes on to the frame interval even though the preview connection failed before it.
  EXPECT_TRUE(world().Called("Source.SetFormat"));
}

TEST_F(WebCamTest, TheFrameIntervalIsAskedThroughVideoOrInterleavedMediaAndOnlyForVideoInfo) {
  struct Case {
    const char* what;
    // The media type under which the fake camera offers its stream configuration; null when it
    // offers none.
    const GUID* configOn;
    GUID format;
    HRESULT result;
    std::vector<std::string> calls;
    // 0 when the camera was never asked to change its format.
    REFERENCE_TIME requested;
  };
  // Video is tried first and interleaved media only when that fails. A format block other than
  // VideoInfo is left as it is and still answers S_OK, and the media type is freed there as well.
  const Case cases[] = {
      {"video",
       &MEDIATYPE_Video,
       FORMAT_VideoInfo,
       S_OK,
       {"Builder.FindInterface(Capture,Video)", "Source.GetFormat", "Source.SetFormat", "DeleteMediaType"},
       666666},
      {"interleaved only",
       &MEDIATYPE_Interleaved,
       FORMAT_VideoInfo,
       S_OK,
       {"Builder.FindInterface(Capture,Video)", "Builder.FindInterface(Capture,Interleaved)", "Source.GetFormat",
        "Source.SetFormat", "DeleteMediaType"},
       666666},
      {"another format block",
       &MEDIATYPE_Video,
       FORMAT_None,
       S_OK,
       {"Builder.FindInterface(Capture,Video)", "Source.GetFormat", "DeleteMediaType"},
       0},
      {"no stream configuration",
       nullptr,
       FORMAT_VideoInfo,
       E_NOINTERFACE,
       {"Builder.FindInterface(Capture,Video)", "Builder.FindInterface(Capture,Interleaved)"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the new camera would be listed behind those of earlier cases, while the engine
    // opens the first one.
    world().cameras.clear();
    fake::Camera& camera = AddCamera();
    camera.streamConfigMedia = c.configOn;
    camera.formatType = c.format;
    WebCam& cam = Built(1);
    // Differs from the default 400000 and is set after the build, which has already asked once, so
    // the request checked below can only come from the direct call. 666666 units are about 66.7
    // ms, or 15 frames a second.
    cam.m_rtAvgTimePerFrame = 666666;
    world().calls.clear();
    world().requestedInterval = 0;
    EXPECT_EQ(cam.ApplyFrameInterval(), c.result);
    EXPECT_THAT(world().calls, ElementsAreArray(c.calls));
    EXPECT_EQ(world().requestedInterval, c.requested);
  }
}

TEST_F(WebCamTest, TheFrameIntervalNeedsTheBuilderAndTheSourceAndPassesFormatFailuresOn) {
  EXPECT_EQ(Make().ApplyFrameInterval(), E_INVALIDARG);
  WebCam& cam = Built(1);
  world().results["Source.GetFormat"] = VFW_E_NOT_CONNECTED;
  EXPECT_EQ(cam.ApplyFrameInterval(), VFW_E_NOT_CONNECTED);
  // A GetFormat failure left in place would end the call before SetFormat is reached.
  world().results.clear();
  world().results["Source.SetFormat"] = VFW_E_INVALID_MEDIA_TYPE;
  EXPECT_EQ(cam.ApplyFrameInterval(), VFW_E_INVALID_MEDIA_TYPE);
}

TEST_F(WebCamTest, TheRendererIsConfiguredBeforeThePreviewIsConnectedExceptInMode0) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    world().calls.clear();
    Built(mode);
    const auto& calls = world().calls;
    const auto render = std::find(calls.begin(), calls.end(), "Builder.RenderStream(Preview,Video,set,null,set)");
    const auto configured = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      // Modes 1 and 2 are recognised by their rendering mode, mode 0 by the owner given to its
      // window.
      return call.find("SetRenderingMode") != std::string::npos || call.find("put_Owner") != std::string::npos;
    });
    // Both must be found first: a missing call would be the end iterator, and the comparison below
    // could then hold by accident.
    ASSERT_NE(render, calls.end());
    ASSERT_NE(configured, calls.end());
    EXPECT_EQ(configured < render, mode != 0);
  }
}

// ---- picture adjustments ---------------------------------------------------------------------------

TEST_F(WebCamTest, RangesAreReadIntoTheRecordBrightnessThenContrast) {
  WebCam& cam = Built(1);
  world().calls.clear();
  // Only the property is given; the remaining fields start at zero and are filled by the call.
  ProcAmpRange brightness{VideoProcAmp_Brightness};
  ProcAmpRange contrast{VideoProcAmp_Contrast};
  cam.GetProcAmpRange(brightness);
  cam.GetProcAmpRange(contrast);
  EXPECT_EQ(brightness.minimum, -64);
  EXPECT_EQ(brightness.maximum, 64);
  EXPECT_EQ(brightness.step, 1);
  EXPECT_EQ(brightness.defaultValue, 0);
  EXPECT_EQ(brightness.capsFlags, VideoProcAmp_Flags_Manual);
  EXPECT_EQ(contrast.maximum, 95);
  EXPECT_EQ(contrast.step, 5);
  EXPECT_EQ(contrast.defaultValue, 32);
  EXPECT_EQ(contrast.capsFlags, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual);
  EXPECT_THAT(world().calls,
              ElementsAre("Source.QueryProcAmp", "Source.GetRange(0)", "Source.QueryProcAmp", "Source.GetRange(1)"))
      << "the interface is asked for anew every time";
}

TEST_F(WebCamTest, ACameraWithBrightnessButNoContrastFillsOneAndThrowsForTheOther) {
  AddCamera().ranges.erase(VideoProcAmp_Contrast);
  WebCam& cam = Built(1);
  ProcAmpRange brightness{VideoProcAmp_Brightness};
  ProcAmpRange contrast{VideoProcAmp_Contrast};
  cam.GetProcAmpRange(brightness);
  EXPECT_EQ(brightness.maximum, 64);
  // Failure codes are negative as HRESULTs, so this asks for some failure without fixing which
  // one.
  EXPECT_LT(ThrownCode([&] { cam.GetProcAmpRange(contrast); }), 0);
  EXPECT_EQ(contrast.maximum, 0);
  EXPECT_EQ(contrast.step, 0);
}

TEST_F(WebCamTest, ACameraWithoutPictureControlsThrowsAndLeavesTheRecord) {
  AddCamera().hasProcAmp = false;
  WebCam& cam = Built(1);
  // Values that no call here would produce, so any write to the record before the throw would
  // show.
  ProcAmpRange range{VideoProcAmp_Brightness, 1, 2, 3, 4, 5};
  EXPECT_EQ(ThrownCode([&] { cam.GetProcAmpRange(range); }), E_NOINTERFACE);
  EXPECT_EQ(range.minimum, 1);
  EXPECT_EQ(range.capsFlags, 5);
  EXPECT_EQ(ThrownCode([&] { cam.SetProcAmp({VideoProcAmp_Brightness, 0, 2}); }), E_NOINTERFACE);
}

TEST_F(WebCamTest, ValuesAndFlagsGoToTheCameraUnchangedAndItsRefusalIsThrown) {
  WebCam& cam = Built(1);
  // 500 lies far above the contrast maximum of 95, and both flags are passed at once (1 | 2 = 3).
  // The recorded call shows that the engine neither limits the value nor picks a flag.
  cam.SetProcAmp({VideoProcAmp_Contrast, 500, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual});
  EXPECT_TRUE(world().Called("Source.Set(1,500,3)"));
  EXPECT_EQ(world().procAmpValues[VideoProcAmp_Contrast], 500);

  world().results["Source.Set"] = E_INVALIDARG;
  EXPECT_EQ(ThrownCode([&] { cam.SetProcAmp({VideoProcAmp_Brightness, -1000, 2}); }), E_INVALIDARG);
  world().results["Source.GetRange"] = E_FAIL;
  ProcAmpRange range{VideoProcAmp_Brightness};
  EXPECT_EQ(ThrownCode([&] { cam.GetProcAmpRange(range); }), E_FAIL);
}

TEST_F(WebCamTest, WithoutACameraFilterTheAdjustmentsThrowNotConnected) {
  WebCam& fresh = Make();
  ProcAmpRange range{VideoProcAmp_Brightness};
  EXPECT_EQ(ThrownCode([&] { fresh.GetProcAmpRange(range); }), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(ThrownCode([&] { fresh.SetProcAmp({VideoProcAmp_Brightness, 1, 2}); }), VFW_E_NOT_CONNECTED);

  world().cameras.clear();
  AddCamera().bindsAsFilter = false;  // the last start failed before the camera's filter was added
  EXPECT_THROW(Built(1), DSException);
  EXPECT_EQ(ThrownCode([&] { Current().GetProcAmpRange(range); }), VFW_E_NOT_CONNECTED);

  world().cameras.clear();
  AddCamera();
  WebCam& cam = Built(1);
  // The teardown must also forget the camera's filter; a pointer kept after DestroyGraph would be
  // used here instead of giving the not-connected code.
  cam.Stop();
  cam.DestroyGraph();
  EXPECT_EQ(ThrownCode([&] { cam.SetProcAmp({VideoProcAmp_Brightness, 1, 2}); }), VFW_E_NOT_CONNECTED);
}

}  // namespace
