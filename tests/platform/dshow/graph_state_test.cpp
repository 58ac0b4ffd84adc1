// The filter graph manager's states: Stop, Pause and Run from each state, changes that complete
// late, GetState's wait, and live sources that cannot cue a picture while paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_scripted_filter.h"
#include "internal_interfaces.h"

namespace {

using graph_test::FilterScript;
using graph_test::ScriptedFilter;
using Log = std::vector<std::string>;

// Failure is recorded with EXPECT because GoogleTest's ASSERT macros need a function returning
// void. The returned reference owns what QueryInterface handed out.
template <class I>
com::Ref<I> Query(IUnknown* object, REFIID iid) {
  com::Ref<I> result;
  EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(result.put())), S_OK);
  return result;
}

// Gives each test a fresh graph filled with scripted filters that write the calls they receive
// into one shared log, as "name.Call". Tests drive the graph through control_ and compare the log
// with what the filters should have been told.
class GraphStates : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(graph_.put())),
              S_OK);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
  }

  // The returned pointer is borrowed: the local reference ends here, so it is good only while the
  // filter stays in the graph.
  ScriptedFilter* Add(const char* name, FilterScript script = {}) {
    com::Ref<ScriptedFilter> filter(ScriptedFilter::Create(name, &log_, script));
    EXPECT_EQ(graph_->AddFilter(filter.get(), nullptr), S_OK);
    return filter.get();  // the graph holds it
  }

  OAFilterState State(LONG timeout = 0, HRESULT* result = nullptr) {
    // -1 is none of the filter states, so a GetState that fails to fill in the state cannot pass
    // for State_Stopped, which is 0.
    OAFilterState state = -1;
    const HRESULT hr = control_->GetState(timeout, &state);
    if (result) *result = hr;
    return state;
  }

  // Brings the graph to a state without logging the calls it took.
  void Enter(FILTER_STATE state) {
    // Nothing is done for State_Stopped, so the graph must already be stopped. SUCCEEDED also
    // accepts S_FALSE, a change still under way.
    if (state == State_Paused) {
      ASSERT_TRUE(SUCCEEDED(control_->Pause()));
    } else if (state == State_Running) {
      ASSERT_TRUE(SUCCEEDED(control_->Run()));
    }
    log_.clear();
  }

  // Declared before the graph so that it is destroyed after it: the filters hold a pointer to this
  // log and may still be told things while the graph is released.
  Log log_;
  com::Ref<IGraphBuilder> graph_;
  com::Ref<IMediaControl> control_;
};

struct Transition {
  FILTER_STATE from;
  const char* command;
  FILTER_STATE to;
  Log calls;  // what the filter is told, in order
};

// An empty call list means the graph must not pass on a command for a state it is already in. From
// Stopped, Run logs "f.Pause" and then "f.Run"; from Paused it logs "f.Run" alone.
TEST_F(GraphStates, EveryCommandFromEveryState) {
  const Transition table[] = {
      {State_Stopped, "Stop", State_Stopped, {}},
      {State_Stopped, "Pause", State_Paused, {"f.Pause"}},
      {State_Stopped, "Run", State_Running, {"f.Pause", "f.Run"}},  // through Paused
      {State_Paused, "Stop", State_Stopped, {"f.Stop"}},
      {State_Paused, "Pause", State_Paused, {}},
      {State_Paused, "Run", State_Running, {"f.Run"}},
      {State_Running, "Stop", State_Stopped, {"f.Stop"}},
      {State_Running, "Pause", State_Paused, {"f.Pause"}},
      {State_Running, "Run", State_Running, {}},
  };
  Add("f");
  for (const Transition& t : table) {
    SCOPED_TRACE(testing::Message() << t.from << " " << t.command);
    // All rows share one graph and one filter, so each starts by stopping what the last one left.
    // Enter then clears the log, which drops this Stop as well.
    ASSERT_EQ(control_->Stop(), S_OK);
    Enter(t.from);
    const std::string command = t.command;
    const HRESULT hr = command == "Stop" ? control_->Stop() : command == "Pause" ? control_->Pause() : control_->Run();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(log_, t.calls);
    HRESULT stateResult;
    EXPECT_EQ(State(0, &stateResult), t.to);
    EXPECT_EQ(stateResult, S_OK);
  }
}

// One late filter is enough to hold back the whole graph's answer, although the other one is done
// at once.
TEST_F(GraphStates, RunAnswersSFalseUntilALateFilterCompletesThenSOk) {
  ScriptedFilter* late = Add("late", {.completesLate = true});
  Add("prompt");
  EXPECT_EQ(control_->Run(), S_FALSE);

  HRESULT hr;
  EXPECT_EQ(State(0, &hr), State_Running);  // the state it is on its way to
  EXPECT_EQ(hr, VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(State(20, &hr), State_Running);  // waits, then gives up
  EXPECT_EQ(hr, VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(control_->Run(), S_FALSE);  // asking again does not pretend it is done

  // Completing the filter is all it takes: the next GetState reports S_OK even with a zero
  // timeout, with no further command to the graph.
  late->Complete();
  EXPECT_EQ(State(0, &hr), State_Running);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(control_->Run(), S_OK);
}

// A change that completes late, on another thread, while GetState waits for it.
struct LateCompletion {
  const char* name;
  // A pointer to the interface method lets one test body cover both Pause and Run.
  HRESULT (IMediaControl::*change)();
  OAFilterState target;
  LONG timeout;
  std::chrono::milliseconds completesAfter;
};

void PrintTo(const LateCompletion& c, std::ostream* os) { *os << c.name; }

class GraphStateWaits : public GraphStates, public testing::WithParamInterface<LateCompletion> {};

TEST_P(GraphStateWaits, GetStateWaitsUntilTheChangeCompletes) {
  ScriptedFilter* late = Add("late", {.completesLate = true});
  EXPECT_EQ((control_.get()->*GetParam().change)(), S_FALSE);
  // The thread uses the borrowed filter pointer, so it must be joined before the fixture releases
  // the graph.
  std::thread completer([late, delay = GetParam().completesAfter] {
    std::this_thread::sleep_for(delay);
    late->Complete();
  });
  HRESULT hr;
  // EXPECT rather than ASSERT: returning early would destroy a thread not yet joined, which ends
  // the whole program.
  EXPECT_EQ(State(GetParam().timeout, &hr), GetParam().target);
  EXPECT_EQ(hr, S_OK);
  completer.join();
}

// In the first case completion comes after 30 ms of an allowed 60000, so GetState must answer S_OK
// and not time out, even on a slow machine.
INSTANTIATE_TEST_SUITE_P(Timeouts, GraphStateWaits,
                         testing::Values(LateCompletion{"CompletionWithinTheTimeout", &IMediaControl::Pause,
                                                        State_Paused, 60000, std::chrono::milliseconds(30)},
                                         LateCompletion{"InfiniteTimeout", &IMediaControl::Run, State_Running,
                                                        -1 /* INFINITE */, std::chrono::milliseconds(10)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The renderer alone would make Pause answer S_FALSE, as the next test shows. The live source
// turns that into S_OK, and GetState tells the difference with VFW_S_CANT_CUE, which goes away
// again once stopped.
TEST_F(GraphStates, ALiveSourceKeepsThePauseFromWaitingForAPictureItCannotCue) {
  Add("renderer", {.completesLate = true});  // waits for a first picture while paused
  Add("camera", {.live = true});
  EXPECT_EQ(control_->Pause(), S_OK);
  HRESULT hr;
  EXPECT_EQ(State(0, &hr), State_Paused);
  EXPECT_EQ(hr, VFW_S_CANT_CUE);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(State(0, &hr), State_Stopped);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(GraphStates, WithoutALiveSourceThePauseWaitsForTheLateFilter) {
  Add("renderer", {.completesLate = true});
  Add("file");
  EXPECT_EQ(control_->Pause(), S_FALSE);
  HRESULT hr;
  EXPECT_EQ(State(0, &hr), State_Paused);
  EXPECT_EQ(hr, VFW_S_STATE_INTERMEDIATE);
}

// The refusal is returned unchanged, and the filters are all told to stop, including the one that
// refused, whose Stop comes last.
TEST_F(GraphStates, AFilterThatRefusesToRunLeavesTheWholeGraphStopped) {
  Add("good");
  Add("bad", {.runResult = dshow::E_CAMERA_IN_USE});
  EXPECT_EQ(control_->Run(), dshow::E_CAMERA_IN_USE);
  EXPECT_EQ(State(), State_Stopped);
  EXPECT_EQ(log_.back(), "bad.Stop");
  EXPECT_NE(std::find(log_.begin(), log_.end(), "good.Stop"), log_.end());
}

// The first failure must not end the round of Stop calls. The caller gets E_FAIL, yet the graph
// counts as stopped.
TEST_F(GraphStates, StopReachesEveryFilterEvenWhenOneRefuses) {
  Add("stubborn", {.stopResult = E_FAIL});
  Add("other");
  Enter(State_Running);
  EXPECT_EQ(control_->Stop(), E_FAIL);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "other.Stop"), log_.end());
  EXPECT_EQ(State(), State_Stopped);
}

// Unlike a filter that refuses Run, this one reports its failure through its state while running.
// The graph is not rolled back, so the error can be read repeatedly until Stop, which itself
// succeeds.
TEST_F(GraphStates, AFilterThatFailedWhileRunningFailsTheNextRunAndGetState) {
  Add("renderer");
  Add("camera", {.live = true, .runningStateResult = dshow::E_CAMERA_UNPLUGGED});
  EXPECT_EQ(control_->Run(), dshow::E_CAMERA_UNPLUGGED);
  HRESULT hr;
  State(0, &hr);
  EXPECT_EQ(hr, dshow::E_CAMERA_UNPLUGGED);
  EXPECT_EQ(control_->Run(), dshow::E_CAMERA_UNPLUGGED);  // asked again while running: still told
  EXPECT_EQ(control_->Stop(), S_OK);
}

TEST_F(GraphStates, RemovingAFilterFromARunningGraphStopsIt) {
  ScriptedFilter* f = Add("f");
  Enter(State_Running);
  // The graph's reference goes with the removal, so the pointer must not be used after this call.
  EXPECT_EQ(graph_->RemoveFilter(f), S_OK);
  EXPECT_EQ(log_, Log{"f.Stop"});
}

// With no filters there is nothing to wait for, so each change completes at once. A null state
// pointer is still refused while running.
TEST_F(GraphStates, AnEmptyGraphRunsAtOnce) {
  EXPECT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(State(), State_Running);
  OAFilterState state;
  EXPECT_EQ(control_->GetState(0, nullptr), E_POINTER);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
}

}  // namespace
