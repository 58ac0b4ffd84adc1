// The graph controller: run, stop, the state polls, the teardown and the running-object table.
#include <windows.h>

#include "engine_fixture.h"

namespace {

using ControllerTest = EngineTest;

// Whether the running-object table lists the graph under the controller's item name.
bool ListedInRot(IUnknown* graph) {
  // The lookup goes by name alone: it rebuilds the item name from the graph's address and this
  // process id. The pointer serves only as a number, so the tests may also ask after the graph has
  // been released.
  IRunningObjectTable* rot = nullptr;
  EXPECT_EQ(GetRunningObjectTable(0, &rot), S_OK);
  IMoniker* name = nullptr;
  EXPECT_EQ(CreateItemMoniker(L"!", FormatRotItemName(graph, GetCurrentProcessId()).c_str(), &name), S_OK);
  // IsRunning answers S_FALSE for an unlisted name, which is a success code too, so only a
  // comparison with S_OK tells the two apart.
  const bool listed = rot->IsRunning(name) == S_OK;
  name->Release();
  rot->Release();
  return listed;
}

TEST_F(ControllerTest, AFreshControllerHasTheDefaultConfiguration) {
  DSControl& control = Make<DSControl>();
  EXPECT_EQ(control.m_nRendererMode, 1);
  EXPECT_EQ(control.m_rtAvgTimePerFrame, 400000);
  EXPECT_EQ(control.m_rcVideo.left, 0);
  EXPECT_EQ(control.m_rcVideo.top, 0);
  EXPECT_EQ(control.m_rcVideo.right, 720);
  EXPECT_EQ(control.m_rcVideo.bottom, 576);
  EXPECT_EQ(control.m_dwRotCookie, 0u);
  EXPECT_EQ(control.m_hVideoWnd, nullptr);
  EXPECT_EQ(control.m_pGraph, nullptr);
  // BuildGraph can be called on the base without harm; the graph pointer stays null because only a
  // derived engine such as WebCam has something to build.
  control.BuildGraph();
  EXPECT_EQ(control.m_pGraph, nullptr) << "the base builds nothing";
}

TEST_F(ControllerTest, WithoutAGraphNothingIsCalledAndNothingThrows) {
  DSControl& control = Make<DSControl>();
  EXPECT_FALSE(control.EnsureRunning());
  control.Run();
  control.Stop();
  control.Pause();
  control.WaitForState(State_Running);
  control.Start();
  control.RemoveFilters();
  // Called twice on purpose: a teardown must accept a controller that has no graph, however often
  // it is repeated.
  control.DestroyGraph();
  control.DestroyGraph();
  EXPECT_EQ(control.m_dwRotCookie, 0u);
  EXPECT_THAT(world().calls, IsEmpty());
}

// Three outcomes are kept apart: S_OK gives true, another success code gives false, and a failure
// is thrown as a bare HRESULT. S_FALSE would pass a SUCCEEDED check, so the answer has to be
// compared with S_OK itself.
TEST_F(ControllerTest, EnsureRunningIsTrueOnlyWhenRunAnswersSOk) {
  struct Case {
    HRESULT runAnswer;
    bool running;
    HRESULT thrown;
  };
  const Case cases[] = {
      {S_OK, true, S_OK},
      {S_FALSE, false, S_OK},  // still on its way to running
      {VFW_S_STATE_INTERMEDIATE, false, S_OK},
      {E_FAIL, false, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runAnswer);
    WebCam& cam = Built();
    // Built replaces the previous case's engine, whose teardown also writes to the log. Clearing
    // afterwards leaves only the calls of EnsureRunning.
    world().calls.clear();
    world().results["Graph.Run"] = c.runAnswer;
    bool running = false;
    EXPECT_EQ(ThrownCode([&] { running = cam.EnsureRunning(); }), c.thrown);
    EXPECT_EQ(running, c.running);
    EXPECT_THAT(world().calls, ElementsAre("Graph.Run")) << "no wait for the state";
    world().results.erase("Graph.Run");
  }
}

// The state value decides only when the query itself succeeded. An intermediate answer with
// State_Running counts as running, while E_FAIL with the same state does not.
TEST_F(ControllerTest, IsRunningAsksTheGraphOnceWithoutChangingIt) {
  struct Case {
    const char* name;
    HRESULT stateAnswer;
    OAFilterState state;
    bool running;
  };
  const Case cases[] = {
      {"running", S_OK, State_Running, true},
      {"still on its way to running", VFW_S_STATE_INTERMEDIATE, State_Running, true},
      {"stopped", S_OK, State_Stopped, false},
      {"paused", S_OK, State_Paused, false},
      {"camera ended its stream", E_FAIL, State_Running, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebCam& cam = Built();
    world().calls.clear();
    world().stateAnswers.push_back({c.stateAnswer, c.state});
    EXPECT_EQ(cam.IsRunning(), c.running);
    EXPECT_THAT(world().calls, ElementsAre("Graph.GetState(0)")) << "a query: no run, no wait";
  }
  // Making the bare controller destroys the last WebCam and logs its teardown, so the log is
  // cleared after Make and not before.
  DSControl& bare = Make<DSControl>();
  world().calls.clear();
  EXPECT_FALSE(bare.IsRunning()) << "no graph";
  EXPECT_THAT(world().calls, IsEmpty());
}

TEST_F(ControllerTest, RunPollsUntilTheGraphReportsRunning) {
  WebCam& cam = Built();
  world().calls.clear();
  // Queued answers are used up one per GetState call: three intermediate ones and the first S_OK
  // make the four polls expected below. The 500 in the log is the timeout in milliseconds handed
  // to each poll.
  for (int i = 0; i < 3; ++i) world().stateAnswers.push_back({VFW_S_STATE_INTERMEDIATE, State_Paused});
  world().stateAnswers.push_back({S_OK, State_Running});
  world().stateAnswers.push_back({S_OK, State_Running});  // one too many: must stay unasked
  cam.Run();
  EXPECT_THAT(world().calls, ElementsAre("Graph.Run", "Graph.GetState(500)", "Graph.GetState(500)",
                                         "Graph.GetState(500)", "Graph.GetState(500)"));
}

TEST_F(ControllerTest, AFailingPollEndsTheWaitQuietly) {
  WebCam& cam = Built();
  world().calls.clear();
  world().stateAnswers.push_back({VFW_S_STATE_INTERMEDIATE, State_Paused});
  world().stateAnswers.push_back({E_FAIL, State_Paused});
  // ThrownCode gives S_OK when nothing was thrown, so the E_FAIL of the second poll ends the loop
  // without reaching the caller.
  EXPECT_EQ(ThrownCode([&] { cam.Run(); }), S_OK);
  EXPECT_EQ(world().getStateCalls, 2);
}

TEST_F(ControllerTest, StatePollsGiveUpAfterABoundedNumberAndGoOn) {
  WebCam& cam = Built();
  world().getStateCalls = 0;
  world().calls.clear();
  // Unlike the queued answers, an entry in results stays until it is erased. Each poll therefore
  // hears "intermediate", and only the limit on the number of polls can end the wait.
  world().results["Graph.GetState"] = VFW_S_STATE_INTERMEDIATE;
  world().results["Graph.Run"] = S_FALSE;  // a camera that never delivers a frame
  world().results["Graph.Pause"] = S_FALSE;

  cam.Start();
  // The exact count also shows that Start waits through one full round of polls, not one round for
  // each state change.
  EXPECT_EQ(world().getStateCalls, DSControl::kMaxStatePolls);
  EXPECT_EQ(world().Count("VMR7.RepaintVideo(set)"), 2) << "Start goes on after the polls";

  world().getStateCalls = 0;
  cam.WaitForState(State_Paused);
  EXPECT_EQ(world().getStateCalls, DSControl::kMaxStatePolls) << "the graph is still stopped";
}

// A failing call throws before any waiting begins, so the poll count stays at zero. ThrownCode
// catches only an HRESULT; a DSException would escape it and fail the test.
TEST_F(ControllerTest, RunPauseAndStopThrowTheirFailures) {
  WebCam& cam = Built();
  struct Case {
    const char* call;
    void (DSControl::*operation)();
  };
  const Case cases[] = {
      {"Graph.Run", &DSControl::Run}, {"Graph.Pause", &DSControl::Pause}, {"Graph.Stop", &DSControl::Stop}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    world().results[c.call] = VFW_E_WRONG_STATE;
    world().getStateCalls = 0;
    EXPECT_EQ(ThrownCode([&] { (cam.*c.operation)(); }), VFW_E_WRONG_STATE);
    EXPECT_EQ(world().getStateCalls, 0);
    world().results.erase(c.call);
  }
}

TEST_F(ControllerTest, CreateGraphThrowsEachFailingStepAndKeepsWhatItGot) {
  struct Case {
    const char* failing;
    // The video window is requested only in renderer mode 0, so the row that makes that query fail
    // needs mode 0 to reach it.
    int mode;
    bool graphKept;
  };
  const Case cases[] = {
      {"Create(FilterGraph)", 1, false},
      {"Graph.QueryInterface(IMediaControl)", 1, true},
      {"Graph.QueryInterface(IMediaEvent)", 1, true},
      {"Graph.QueryInterface(IVideoWindow)", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Assigning the whole map drops the previous row's failure, so exactly one step fails in each
    // round.
    world().results = {{c.failing, E_NOINTERFACE}};
    DSControl& control = Make<DSControl>();
    control.m_nRendererMode = c.mode;
    EXPECT_EQ(ThrownCode([&] { control.CreateGraph(); }), E_NOINTERFACE);
    EXPECT_EQ(control.m_pGraph != nullptr, c.graphKept);
    // The teardown has to cope with a half-built graph: after a failed IMediaControl query, for
    // example, the graph exists but there is no control interface to stop it with.
    control.DestroyGraph();
    EXPECT_EQ(control.m_pGraph, nullptr);
    EXPECT_EQ(control.m_pMediaControl, nullptr);
    EXPECT_EQ(control.m_pMediaEvent, nullptr);
  }
  world().results.clear();
  DSControl& control = Make<DSControl>();
  control.CreateGraph();
  EXPECT_EQ(control.m_pVideoWindow, nullptr) << "only mode 0 asks for the video window";
}

TEST_F(ControllerTest, DestroyGraphStopsUnhooksRemovesTheTwoFiltersAndReleasesEverything) {
  WebCam& cam = Built();
  cam.Start();
  // No reference is taken, since an extra one would keep the graph alive past the teardown. After
  // DestroyGraph the pointer is only used as an address for the name lookup.
  IUnknown* graph = cam.m_pGraph;
  ASSERT_TRUE(ListedInRot(graph));
  world().calls.clear();

  cam.DestroyGraph();
  // ElementsAre checks the order and that nothing else was called: the graph is stopped first,
  // then the notify window is unhooked, then the filters are removed.
  EXPECT_THAT(world().calls,
              ElementsAre("Graph.Stop", "Graph.SetNotifyWindow(0,0,0)", "Graph.RemoveFilter(Source Video)",
                          "Graph.RemoveFilter(Video Renderer Default)"));
  EXPECT_FALSE(ListedInRot(graph));
  for (void* field : {static_cast<void*>(cam.m_pGraph), static_cast<void*>(cam.m_pCaptureBuilder),
                      static_cast<void*>(cam.m_pMediaControl), static_cast<void*>(cam.m_pMediaEvent),
                      static_cast<void*>(cam.m_pVideoWindow), static_cast<void*>(cam.m_pWindowless7),
                      static_cast<void*>(cam.m_pWindowless9), static_cast<void*>(cam.m_pSourceFilter),
                      static_cast<void*>(cam.m_pRenderer)})
    EXPECT_EQ(field, nullptr);

  // The window's configuration survives for the next build.
  EXPECT_EQ(cam.m_nRendererMode, 1);
  EXPECT_EQ(cam.m_hVideoWnd, kWindow);
  EXPECT_EQ(cam.m_rtAvgTimePerFrame, 400000);
  EXPECT_EQ(cam.m_rcVideo.right, 330);
  // A nonzero cookie is therefore no sign that the graph is still listed; the table itself has to
  // be asked.
  EXPECT_NE(cam.m_dwRotCookie, 0u) << "the cookie keeps its value";

  world().calls.clear();
  cam.DestroyGraph();
  EXPECT_THAT(world().calls, IsEmpty()) << "a second teardown finds nothing left";
}

// The teardown revokes the table entry, then stops the graph, and only then lets go of anything.
// If the stop throws, the pointers stay set, so a later DestroyGraph can finish the work.
TEST_F(ControllerTest, AStopThatFailsEndsTheTeardownAndTheNextOneTriesAgain) {
  WebCam& cam = Built();
  IUnknown* graph = cam.m_pGraph;
  world().results["Graph.Stop"] = E_FAIL;
  EXPECT_EQ(ThrownCode([&] { cam.DestroyGraph(); }), E_FAIL);
  EXPECT_FALSE(ListedInRot(graph)) << "the entry was revoked before the stop";
  EXPECT_NE(cam.m_pGraph, nullptr);
  EXPECT_NE(cam.m_pMediaControl, nullptr);
  EXPECT_NE(cam.m_pSourceFilter, nullptr);
  EXPECT_FALSE(world().Called("Graph.SetNotifyWindow(0,0,0)"));

  world().results.erase("Graph.Stop");
  cam.DestroyGraph();
  EXPECT_EQ(cam.m_pGraph, nullptr);
  EXPECT_EQ(cam.m_pSourceFilter, nullptr);
}

// Where DestroyGraph passes a failed stop on to its caller, the destructor swallows it and still
// removes the filters. An exception leaving a destructor would normally end the process.
TEST_F(ControllerTest, AStopThatFailsInTheDestructorIsDroppedAndTheGraphStillGoes) {
  Built();
  world().results["Graph.Stop"] = E_FAIL;
  EXPECT_NO_THROW(DestroyEngine());
  EXPECT_EQ(world().Count("Graph.Stop"), 1);
  EXPECT_TRUE(world().Called("Graph.RemoveFilter(Source Video)"));
  // The fixture checks that every object is gone.
}

TEST_F(ControllerTest, TheDestructorTearsTheGraphDown) {
  IUnknown* graph = Built().m_pGraph;
  ASSERT_TRUE(ListedInRot(graph));
  DestroyEngine();
  EXPECT_FALSE(ListedInRot(graph));
  // The log runs from the start of the test, so the single stop is the destructor's and building
  // makes none.
  EXPECT_EQ(world().Count("Graph.Stop"), 1);
}

TEST(RotItemNameTest, BothNumbersAreEightLowercaseHexDigits) {
  // The process id is written in hex as well: 18 is 0x12, padded to 00000012.
  EXPECT_EQ(FormatRotItemName(reinterpret_cast<const void*>(0xAB), 18), L"FilterGraph 000000ab pid 00000012");
  EXPECT_EQ(FormatRotItemName(reinterpret_cast<const void*>(0xDEADBEEF), 0xFFFFFFFF),
            L"FilterGraph deadbeef pid ffffffff");
}

TEST_F(ControllerTest, RegisterInRotListsTheObjectUntilRevokedAndHoldsIt) {
  DSControl& control = Make<DSControl>();
  control.CreateGraph();
  IUnknown* graph = control.m_pGraph;
  // AddRef followed by Release leaves the count as it was, and Release returns it. Comparing this
  // value before and after the registration reveals the reference held by the table.
  const ULONG refsBefore = (graph->AddRef(), graph->Release());
  DWORD cookie = 0;
  ASSERT_EQ(RegisterInRot(graph, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_TRUE(ListedInRot(graph));
  EXPECT_EQ((graph->AddRef(), graph->Release()), refsBefore + 1) << "the table keeps the graph alive";

  IRunningObjectTable* rot = nullptr;
  ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
  // The cookie lives in a local variable, so the controller's teardown cannot know it. Without
  // this Revoke the table would go on holding the graph, and the fixture would report an object
  // that outlived its engine.
  EXPECT_EQ(rot->Revoke(cookie), S_OK);
  rot->Release();
  EXPECT_FALSE(ListedInRot(graph));
}

}  // namespace
