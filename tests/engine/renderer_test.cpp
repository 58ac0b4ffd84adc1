// The video renderer of each mode: which one is added, how it is configured and when, where the
// video is placed and how it is repainted.
#include "engine_fixture.h"

namespace {

using RendererTest = EngineTest;

// Drives the engine against a fake world that records calls as text, and compares the recorded
// renderer calls with expected sequences. The table from ModeCases feeds the first test, which
// builds an engine per row, filters the record through RendererCalls, then checks placement and
// repainting on an emptied record. Later tests force a failure by writing a code into
// world().results under a call's name. Record and results outlast an engine, so they have to be
// cleared or replaced between cases.
struct ModeCase {
  const char* what;
  int mode;
  HWND window;
  std::vector<std::string> build;      // renderer calls of the build, with the preview connection
  std::vector<std::string> placement;  // UpdateVideoPosition then Repaint
};

std::vector<ModeCase> ModeCases() {
  // The last argument is the renderer handed to the graph builder: "set" for the modes that add
  // one, "null" in the unknown-mode row, where the preview is still connected.
  const std::string render = "Builder.RenderStream(Preview,Video,set,null,set)";
  // The legacy window is placed during the build by position and size, the windowless renderers
  // later by edges: left 10 plus width 320 gives the right edge 330, top 20 plus height 240 the
  // bottom edge 260.
  return {
      {"legacy renderer in its own window",
       0,
       kWindow,
       {"Graph.AddFilter(Video Renderer)", render, "Window.put_Owner(set)", "Window.put_WindowStyle(1073741824)",
        "Window.put_Left(10)", "Window.put_Width(320)", "Window.put_Top(20)", "Window.put_Height(240)"},
       {}},
      {"default renderer, windowless",
       1,
       kWindow,
       {"Graph.AddFilter(Video Renderer Default)", "VMR7.SetRenderingMode(2)", "VMR7.SetNumberOfStreams(1)",
        "VMR7.SetVideoClippingWindow(set)", "VMR7.SetBorderColor(0)", render},
       {"VMR7.SetVideoPosition(null 10,20,330,260)", "VMR7.RepaintVideo(set)"}},
      {"default renderer without a window is windowed",
       1,
       nullptr,
       {"Graph.AddFilter(Video Renderer Default)", "VMR7.SetRenderingMode(1)", "VMR7.SetNumberOfStreams(1)", render},
       {}},
      {"VMR-9, windowless",
       2,
       kWindow,
       {"Graph.AddFilter(Video Mixing Renderer)", "VMR9.SetRenderingMode(2)", "VMR9.SetNumberOfStreams(1)",
        "VMR9.SetVideoClippingWindow(set)", "VMR9.SetBorderColor(0)", render},
       {"VMR9.SetVideoPosition(null 10,20,330,260)", "VMR9.RepaintVideo(set)"}},
      {"VMR-9 without a window is still windowless",
       2,
       nullptr,
       {"Graph.AddFilter(Video Mixing Renderer)", "VMR9.SetRenderingMode(2)", "VMR9.SetNumberOfStreams(1)",
        "VMR9.SetVideoClippingWindow(null)", "VMR9.SetBorderColor(0)", render},
       {}},
      {"no renderer for an unknown mode", 7, kWindow, {"Builder.RenderStream(Preview,Video,set,null,null)"}, {}},
  };
}

bool IsRendererCall(const std::string& call) {
  // "Graph.AddFilter(Video" runs on past the parenthesis so that the camera's
  // "Graph.AddFilter(Source Video)" stays out.
  for (const char* prefix : {"Graph.AddFilter(Video", "VMR", "Window.", "Builder.RenderStream"})
    if (call.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> RendererCalls() {
  std::vector<std::string> calls;
  for (const auto& call : fake::TheWorld().calls)
    if (IsRendererCall(call)) calls.push_back(call);
  return calls;
}

TEST_F(RendererTest, EachModeAddsConfiguresPlacesAndRepaintsItsRenderer) {
  for (const ModeCase& c : ModeCases()) {
    SCOPED_TRACE(c.what);
    world().calls.clear();
    WebCam& cam = Built(c.mode, c.window);
    EXPECT_THAT(RendererCalls(), ElementsAreArray(c.build));
    // Mode 1 holds its windowless interface only when it has a window; mode 2 holds its own with
    // or without one.
    EXPECT_EQ(cam.m_pWindowless7 != nullptr, c.mode == 1 && c.window != nullptr);
    EXPECT_EQ(cam.m_pWindowless9 != nullptr, c.mode == 2);
    EXPECT_EQ(cam.m_pVideoWindow != nullptr, c.mode == 0);

    // From here the whole record is compared, not a filtered one, so an empty placement means no
    // call at all. Mode 2 without a window is such a row: the interface is held, yet nothing is
    // placed and Repaint still answers S_OK.
    world().calls.clear();
    cam.UpdateVideoPosition();
    EXPECT_EQ(cam.Repaint(), S_OK);
    EXPECT_THAT(world().calls, ElementsAreArray(c.placement));
  }
}

TEST_F(RendererTest, RepaintGivesTheRenderersAnswer) {
  WebCam& cam = Built(1);
  world().results["VMR7.RepaintVideo"] = E_UNEXPECTED;
  EXPECT_EQ(cam.Repaint(), E_UNEXPECTED);
}

TEST_F(RendererTest, AddingARendererWithoutAGraphThrowsTheRendererTextWithEFail) {
  DSControl& control = Make<DSControl>();
  for (void (DSControl::*add)() :
       {&DSControl::AddVideoRenderer, &DSControl::AddDefaultVideoRenderer, &DSControl::AddVMR9Renderer}) {
    const DSException e = ThrownException([&] { (control.*add)(); });
    EXPECT_EQ(e.m_hr, E_FAIL);
    // Russian for "Error adding the video renderer"; the three adders share this text.
    EXPECT_EQ(e.m_text, L"Ошибка при добавлении видео рендерера");
  }
  EXPECT_THAT(world().calls, IsEmpty()) << "nothing was created";
}

TEST_F(RendererTest, ARendererThatCannotBeCreatedOrAddedIsOneDSException) {
  struct Case {
    const char* failing;
    bool rendererKept;
  };
  for (const Case& c :
       {Case{"Create(VideoRendererDefault)", false}, Case{"Graph.AddFilter(Video Renderer Default)", true}}) {
    SCOPED_TRACE(c.failing);
    // Assigning the whole map drops the failure of the case before. Left in, the failed creation
    // would strike first and hide the second case.
    world().results = {{c.failing, VFW_E_CANNOT_RENDER}};
    const DSException e = ThrownException([&] { Built(1); });
    EXPECT_EQ(e.m_hr, VFW_E_CANNOT_RENDER);
    EXPECT_EQ(e.m_text, L"Ошибка при добавлении видео рендерера");
    // A renderer that was made but not added waits in its field for the teardown.
    EXPECT_EQ(Current().m_pRenderer != nullptr, c.rendererKept);
    EXPECT_FALSE(world().Called("Builder.RenderStream(Preview,Video,set,null,set)"));
  }
}

struct ConfigFailure {
  const char* failing;
  int mode;
  HWND window;
  const wchar_t* text;  // null: a bare code
};

TEST_F(RendererTest, ConfigurationFailuresCarryTheirTextOrAreBare) {
  // The clipping window fails once with and once without a window because mode 2 sets it even to
  // null. The stream count of mode 1 is tried without a window to reach the windowed path.
  const ConfigFailure cases[] = {
      {"VMR9.QueryInterface(IVMRFilterConfig9)", 2, kWindow, L"Query IID_IVMRFilterConfig9"},
      {"VMR9.SetRenderingMode", 2, kWindow, L"Set Windowless mode"},
      {"VMR9.SetNumberOfStreams", 2, kWindow, nullptr},
      {"VMR9.QueryInterface(IVMRWindowlessControl9)", 2, kWindow, L"Query IID_IVMRWindowlessControl9"},
      {"VMR9.SetVideoClippingWindow", 2, kWindow, nullptr},
      {"VMR9.SetVideoClippingWindow", 2, nullptr, nullptr},
      {"VMR9.SetBorderColor", 2, kWindow, nullptr},
      {"VMR7.QueryInterface(IVMRFilterConfig)", 1, kWindow, nullptr},
      {"VMR7.SetRenderingMode", 1, kWindow, nullptr},
      {"VMR7.SetNumberOfStreams", 1, nullptr, nullptr},
      {"VMR7.QueryInterface(IVMRWindowlessControl)", 1, kWindow, nullptr},
      {"VMR7.SetVideoClippingWindow", 1, kWindow, nullptr},
      {"VMR7.SetBorderColor", 1, kWindow, nullptr},
      {"Window.put_Owner", 0, kWindow, nullptr},
      {"Window.put_WindowStyle", 0, kWindow, nullptr},
  };
  for (const ConfigFailure& c : cases) {
    SCOPED_TRACE(c.failing);
    world().results = {{c.failing, E_ACCESSDENIED}};
    const Failure thrown = ThrownFailure([&] { Built(c.mode, c.window); });
    EXPECT_EQ(thrown.code, E_ACCESSDENIED);
    EXPECT_EQ(thrown.text, c.text ? c.text : L"(bare)");
    // Each engine is replaced by the next one here; the fixture then checks that no
    // configuration interface was left behind by a throw.
  }
}

TEST_F(RendererTest, PlacementFailuresThrowButTheLegacyWindowsPlacementIsIgnored) {
  WebCam& cam = Built(1);
  world().results["VMR7.SetVideoPosition"] = E_INVALIDARG;
  EXPECT_EQ(ThrownCode([&] { cam.UpdateVideoPosition(); }), E_INVALIDARG);

  // The legacy window is placed inside the build, so these failures must be in force before
  // Built(0) runs; S_OK then stands for "nothing was thrown".
  for (const char* call : {"Window.put_Left", "Window.put_Width", "Window.put_Top", "Window.put_Height"})
    world().results[call] = E_FAIL;
  EXPECT_EQ(ThrownCode([&] { Built(0); }), S_OK);
}

}  // namespace
