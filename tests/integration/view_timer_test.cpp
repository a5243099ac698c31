// The view's host side: timers on the frame's run loop, resize requests through the
// frame, the view's life and the pairing of every reference it takes.
#include <algorithm>
#include <chrono>

#include "view_fixture.h"

namespace arvexo::itest {
namespace {

using namespace std::chrono_literals;
using vst3::kInvalidArgument;
using vst3::kNoInterface;
using vst3::kResultFalse;
using vst3::kResultOk;
using vst3::kResultTrue;
using vst3::ViewRect;

// Compares whole lines, so "editor tick 0" does not match "editor tick 0 stopped itself".
bool contains(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// The editor asks in nanoseconds and the run loop counts in milliseconds. Rounding up keeps a
// timer from firing early and a very short interval from becoming 0.
TEST_F(ViewTest, TimerIntervalsAreRoundedUpToMilliseconds) {
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  struct Case {
    TimerInterval interval;
    bool emptyTick;
    std::string trace;
    uint64_t ms;  // 0: nothing registered
  };
  // 16000001 ns is just over 16 ms and becomes 17. The longest interval becomes 9223372036855 ms;
  // adding 999999 before dividing would overflow 64 signed bits there. In the trace the first
  // number is the timer's index, with a dash when none was started, so the rejected rows use up no
  // index.
  const Case cases[] = {
      {kOneNano, false, "editor timer 0 1 ok", 1},
      {kOneMilli, false, "editor timer 1 1000000 ok", 1},
      {kSixteenMilli, false, "editor timer 2 16000000 ok", 16},
      {kSixteenMilliAndANano, false, "editor timer 3 16000001 ok", 17},
      {kLongest, false, "editor timer 4 9223372036854775807 ok", 9223372036855},
      {kZero, false, "editor timer - 0 invalid argument", 0},
      {kNegative, false, "editor timer - -1 invalid argument", 0},
      {kOneMilli, true, "editor timer - 1000000 invalid argument", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    ClearTrace();
    // Timers from earlier cases keep running, so each case compares with the number it found.
    size_t before = loop.Timers().size();
    EXPECT_EQ(StartTimer(c.interval, c.emptyTick), kResultTrue);
    // The key is handled in every case; whether the timer started is only visible in this line.
    EXPECT_EQ(TraceLinesWith("editor timer"), std::vector<std::string>{c.trace});
    auto timers = loop.Timers();
    if (c.ms == 0) {
      EXPECT_EQ(timers.size(), before);
    } else {
      ASSERT_EQ(timers.size(), before + 1);
      EXPECT_EQ(timers.back().milliseconds, c.ms);
      EXPECT_TRUE(timers.back().active);
    }
  }
  EXPECT_EQ(Remove(), kResultOk);
  EXPECT_TRUE(loop.ActiveTimers().empty()) << "removed stops every timer";
  // One call for each of the five cases that registered a timer. The three rejected ones must not
  // add any.
  EXPECT_EQ(loop.UnregisterTimerCalls(), 5);
  EXPECT_EQ(loop.UnknownUnregisters(), 0);
}

TEST_F(ViewTest, TimersTickOnTheRunLoopUntilRemoved) {
  OpenView("Arvexo Test Editor Timers");
  // The run loop is reached through the frame, so the frame has to be set before Attach, where
  // this editor starts its timers.
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  auto timers = loop.ActiveTimers();
  ASSERT_EQ(timers.size(), 2u) << "started from inside Attach";
  EXPECT_EQ(timers[0].milliseconds, 1u);
  EXPECT_EQ(timers[1].milliseconds, 16u);

  // Waits for one tick of each timer with a deadline of 2 s, because the exact moment depends on
  // how busy the machine is.
  bool both = loop.RunUntil(
      [&] {
        auto lines = TraceLines();
        return contains(lines, "editor tick 0") && contains(lines, "editor tick 1");
      },
      2s);
  EXPECT_TRUE(both);
  auto ticks = loop.Timers();
  // Compares the two counts with each other and not with fixed numbers, which would depend on
  // scheduling.
  EXPECT_GE(ticks[0].ticks, ticks[1].ticks) << "the 1 ms timer runs at least as often";

  ASSERT_EQ(Remove(), kResultOk);
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(loop.UnregisterTimerCalls(), 2)
      << "the editor's stale stop calls in Remove reach nobody";
  ClearTrace();
  // 40 ms is more than two periods of the slower timer, so one that was still registered would
  // have left a tick line.
  loop.RunFor(40ms);
  EXPECT_TRUE(TraceLinesWith("editor tick").empty());
  // The remaining reference is the host's own.
  EXPECT_EQ(loop.RefCount(), 1u) << "every run-loop reference was given back";
  EXPECT_FALSE(loop.OverReleased());
}

TEST_F(ViewTest, AFailedAttachStopsItsTimers) {
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  // An attach can fail through an error or through a fault, and both ways have to clean up the
  // timers that already started.
  for (uintptr_t parent : {kParentRefuse, kParentThrow}) {
    SCOPED_TRACE(parent);
    // Stopped timers stay in the list, so the second round starts with the first round's two still
    // in it.
    size_t before = loop.Timers().size();
    StderrCapture err;
    EXPECT_EQ(Attach(parent), kResultFalse);
    auto timers = loop.Timers();
    ASSERT_EQ(timers.size(), before + 2) << "both timers were registered inside Attach";
    EXPECT_TRUE(loop.ActiveTimers().empty()) << "and unregistered when it failed";
  }
  // Two timers in each of the two failed attempts, each unregistered once.
  EXPECT_EQ(loop.UnregisterTimerCalls(), 4);
  EXPECT_EQ(Attach(), kResultOk) << "back to detached";
  EXPECT_EQ(loop.ActiveTimers().size(), 2u);
}

TEST_F(ViewTest, NoTimerWithoutTheHostsRunLoop) {
  struct Case {
    const char* name;
    bool setFrame;
    bool offer;
    bool withQuery;
    vst3::tresult registerResult;
  };
  // Each row breaks the way to a timer at another point: no frame, a frame that does not offer the
  // loop, a frame that cannot be queried, and a loop that refuses the registration. The editor
  // sees the same result for all four.
  const Case cases[] = {
      {"no frame", false, true, true, kResultOk},
      {"a frame without a run loop", true, false, true, kResultOk},
      {"a frame without queryInterface", true, true, false, kResultOk},
      {"a run loop that refuses the timer", true, true, true, kResultFalse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop and the frame are local to the round, so the view and the instance have to be gone
    // before the round ends.
    host::RunLoop l;
    l.registerTimerResult = c.registerResult;
    host::PlugFrame f(&l, nullptr, c.withQuery);
    f.offerRunLoop = c.offer;
    ClearTrace();
    OpenView("Arvexo Test Editor Timers");
    if (c.setFrame) {
      ASSERT_EQ(view->lpVtbl->setFrame(view, f.frame()), kResultOk);
    }
    EXPECT_EQ(Attach(), kResultOk) << "the test editor runs without timers";
    // The editor asks for 1 ms and 16 ms, here in nanoseconds. The dash shows that neither request
    // was given an index.
    EXPECT_EQ(TraceLinesWith("editor timer"),
              (std::vector<std::string>{"editor timer - 1000000 not implemented",
                                        "editor timer - 16000000 not implemented"}));
    EXPECT_TRUE(l.ActiveTimers().empty());
    ASSERT_EQ(Remove(), kResultOk);
    // A refused registration must not be followed by an unregister, which the loop would not
    // recognise.
    EXPECT_EQ(l.UnregisterTimerCalls(), 0) << "nothing to stop";
    ReleaseView();
    ec->lpVtbl->setComponentHandler(ec, nullptr);
    inst.reset();
    // Checked after the release of the view, since the view may hold the frame until then. A count
    // of 1 means that failed attempts leak nothing either.
    EXPECT_EQ(l.RefCount(), 1u);
    EXPECT_EQ(f.RefCount(), 1u);
  }
}

TEST_F(ViewTest, StopCallbacksAfterRemovedDoNothing) {
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);  // timers 0 and 1
  ASSERT_EQ(Remove(), kResultOk);
  // Timer indices go on counting across attachments, so the old stop callbacks 0 and 1 can still
  // be called by number.
  ASSERT_EQ(Attach(), kResultOk);  // timers 2 and 3
  ASSERT_EQ(loop.UnregisterTimerCalls(), 2);

  // These callbacks belong to the first attachment. If they found their timer by its position in
  // the view, they would now stop timer 2 or 3.
  EXPECT_EQ(Key('s', 0), kResultTrue);
  EXPECT_EQ(Key('s', 1), kResultTrue);
  EXPECT_EQ(loop.UnregisterTimerCalls(), 2) << "stale callbacks must not stop the new timers";
  EXPECT_EQ(loop.ActiveTimers().size(), 2u);

  EXPECT_EQ(Key('s', 2), kResultTrue);
  EXPECT_EQ(loop.UnregisterTimerCalls(), 3);
  EXPECT_EQ(Key('s', 2), kResultTrue);
  EXPECT_EQ(loop.UnregisterTimerCalls(), 3) << "a stop callback may be called again";
  // Timer 2 was the 1 ms one of the second attachment, so the 16 ms timer is left.
  auto active = loop.ActiveTimers();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].milliseconds, 16u);

  ASSERT_EQ(Remove(), kResultOk);
  // Two from the first Remove, one from the stop callback and one for timer 3. Timer 2 is not
  // unregistered a second time.
  EXPECT_EQ(loop.UnregisterTimerCalls(), 4);
  EXPECT_EQ(loop.UnknownUnregisters(), 0);
}

TEST_F(ViewTest, ATimerStoppedFromItsOwnTick) {
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  // Makes timer 0 call its own stop callback from inside its tick, so the loop has to cope with
  // losing the timer it is calling.
  EXPECT_EQ(Key('S', 0), kResultTrue);
  EXPECT_TRUE(
      loop.RunUntil([&] { return contains(TraceLines(), "editor tick 0 stopped itself"); }, 2s));
  auto active = loop.ActiveTimers();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].milliseconds, 16u);
  ClearTrace();
  loop.RunFor(40ms);
  EXPECT_TRUE(TraceLinesWith("editor tick 0").empty());
  // Timer 1 has a period of 16 ms and must have ticked within the 40 ms, which shows that stopping
  // its neighbour left it alone.
  EXPECT_FALSE(TraceLinesWith("editor tick 1").empty());
}

TEST_F(ViewTest, AFaultInATickIsContained) {
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  // Prepares a fault for a coming tick; the key itself succeeds.
  EXPECT_EQ(Key('f'), kResultTrue);
  StderrCapture err;
  // Waiting for several tick lines goes past the faulting tick, so the message is in the capture
  // and the timers are seen to go on.
  ASSERT_TRUE(loop.RunUntil([&] { return TraceLinesWith("editor tick").size() >= 4; }, 2s));
  EXPECT_NE(err.Take().find("arvexo: panic in GoPlugViewTimerTick: test fault in tick\n"),
            std::string::npos);
  EXPECT_EQ(loop.ActiveTimers().size(), 2u) << "the timer keeps running";
}

TEST_F(ViewTest, ALateTickOnAStoppedTimerIsHarmless) {
  // The loop holds on to handlers after they are unregistered, so the test can call one later, as
  // a host with a tick already under way might.
  loop.keepUnregistered = true;
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  ASSERT_EQ(Remove(), kResultOk);
  vst3::ITimerHandler* h = loop.KeptHandler(0);
  ASSERT_NE(h, nullptr);
  ClearTrace();
  // The handler is called directly. The timer is stopped and the view detached, so the tick must
  // end before it reaches the editor.
  h->lpVtbl->onTimer(h);
  EXPECT_TRUE(TraceLinesWith("editor tick").empty());

  // The handler's own interface, on a record that only the run loop still holds.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(h->lpVtbl->queryInterface(h, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(obj, reinterpret_cast<void*>(0x1)) << "not touched";
  EXPECT_EQ(h->lpVtbl->queryInterface(h, vst3::tuidPtr(vst3::IID_ITimerHandler), nullptr),
            kInvalidArgument);
  EXPECT_EQ(h->lpVtbl->queryInterface(h, vst3::tuidPtr(vst3::IID_IPlugView), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  for (const auto* iid : {&vst3::IID_FUnknown, &vst3::IID_ITimerHandler}) {
    ASSERT_EQ(h->lpVtbl->queryInterface(h, vst3::tuidPtr(*iid), &obj), kResultOk);
    EXPECT_EQ(obj, h);
  }
  // The kept reference, the two successful queries and this call make 4. The null and unknown
  // queries must not have counted.
  EXPECT_EQ(h->lpVtbl->addRef(h), 4u);
  EXPECT_EQ(h->lpVtbl->release(h), 3u);
  EXPECT_EQ(h->lpVtbl->release(h), 2u);
  EXPECT_EQ(h->lpVtbl->release(h), 1u) << "the run loop's reference is what is left";
}

TEST_F(ViewTest, RequestResize) {
  OpenView("Arvexo Test Editor Resizable");
  ASSERT_EQ(Attach(), kResultOk);
  // With no frame there is nobody to ask, and the editor gets the same error as when a host
  // refuses.
  EXPECT_EQ(Key('r', 500, 400), kResultTrue);
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            std::vector<std::string>{"editor requestResize 500 400 host resizeView returned 1"})
      << "before the host set a frame";

  ASSERT_EQ(SetFrame(), kResultOk);
  // The same 400 by 300 at another origin, so the cases below can tell whether left and top
  // survive a resize.
  ViewRect moved{10, 20, 410, 320};
  ASSERT_EQ(view->lpVtbl->onSize(view, &moved), kResultOk);
  struct Case {
    int16_t w, h;
    std::string result;
    // Cumulative, so a rejected request shows as an unchanged number.
    size_t resizes;  // resizeView calls so far
    ViewRect size;   // getSize afterwards
  };
  // The request sets a size and the origin stays: 500 by 400 at (10, 20) ends at (510, 420), and
  // 4000 by 3000 at (4010, 3020). A zero or negative side is rejected before the host is asked.
  const Case cases[] = {
      {500, 400, "ok", 1, {10, 20, 510, 420}},
      {0, 400, "invalid argument", 1, {10, 20, 510, 420}},
      {500, -1, "invalid argument", 1, {10, 20, 510, 420}},
      {4000, 3000, "ok", 2, {10, 20, 4010, 3020}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    ClearTrace();
    EXPECT_EQ(Key('r', c.w, c.h), kResultTrue);
    EXPECT_EQ(TraceLinesWith("editor requestResize"),
              std::vector<std::string>{"editor requestResize " + std::to_string(c.w) + " " +
                                       std::to_string(c.h) + " " + c.result});
    EXPECT_EQ(frame.Resizes().size(), c.resizes);
    EXPECT_EQ(Size(), c.size);
  }
  auto r = frame.Resizes().front();
  EXPECT_EQ(r.view, view);
  EXPECT_EQ(r.rect, (ViewRect{10, 20, 510, 420})) << "left and top kept";
  EXPECT_EQ(r.result, kResultOk);

  // The stored rectangle follows onSize, not the request.
  frame.callOnSize = false;
  ClearTrace();
  // The host accepts but does not call onSize, so the request succeeds while getSize still gives
  // the earlier rectangle.
  EXPECT_EQ(Key('r', 300, 200), kResultTrue);
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            std::vector<std::string>{"editor requestResize 300 200 ok"});
  EXPECT_EQ(Size(), (ViewRect{10, 20, 4010, 3020}));

  frame.callOnSize = true;
  frame.refuseResize = true;
  ClearTrace();
  // Now the host refuses. Its result is passed on to the editor and the rectangle stays as it was.
  EXPECT_EQ(Key('r', 300, 200), kResultTrue);
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            std::vector<std::string>{"editor requestResize 300 200 host resizeView returned 1"});
  EXPECT_EQ(Size(), (ViewRect{10, 20, 4010, 3020}));
}

TEST_F(ViewTest, RequestResizePastTheCoordinateRange) {
  OpenView("Arvexo Test Editor Resizable");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  // Left is 647 below the largest coordinate, 2147483647. A width of 647 ends exactly on it and is
  // allowed; 648 would end one past it and is rejected.
  ViewRect far{2147483000, 0, 2147483600, 100};
  ASSERT_EQ(view->lpVtbl->onSize(view, &far), kResultOk);
  EXPECT_EQ(Key('r', 647, 100), kResultTrue);
  EXPECT_EQ(Key('r', 648, 100), kResultTrue);
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            (std::vector<std::string>{"editor requestResize 647 100 ok",
                                      "editor requestResize 648 100 invalid argument"}));
  // The rectangle is the one from the first request, so the rejected request changed nothing.
  EXPECT_EQ(Size(), (ViewRect{2147483000, 0, 2147483647, 100}));
}

TEST_F(ViewTest, AFixedEditorRefusingTheHostsAnswer) {
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  EXPECT_EQ(Key('r', 310, 210), kResultTrue);
  // The size itself is valid and the request reaches the host. The frame's call to onSize is then
  // refused by the fixed-size editor, and that failure comes back as the result of resizeView.
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            std::vector<std::string>{"editor requestResize 310 210 host resizeView returned 1"})
      << "the host's onSize met the editor's refusal";
  EXPECT_EQ(Size(), (ViewRect{0, 0, 300, 200}));
}

TEST_F(ViewTest, TheHostReleasesTheViewInsideResizeView) {
  OpenView("Arvexo Test Editor Resizable");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  // Gives the view a running timer, so the check for active timers at the end has something to
  // prove.
  ASSERT_EQ(StartTimer(kOneMilli), kResultTrue);
  // Runs inside resizeView, while the view's key handler and the editor's request are still on the
  // call stack. The view has to stay alive until those calls have returned.
  frame.duringResize = [&](vst3::IPlugView* v, const ViewRect&) {
    EXPECT_EQ(v, view);
    ReleaseView();  // the host's last reference
  };
  ClearTrace();
  // ReleaseView empties the fixture's pointer during the call, so the call is made through a copy.
  vst3::IPlugView* v = view;
  EXPECT_EQ(v->lpVtbl->onKeyDown(v, 'r', 500, 400), kResultTrue);
  EXPECT_EQ(view, nullptr);
  auto lines = TraceLinesWith("editor");
  // The order matters: the resize still arrives, then the editor is removed, then its request
  // returns with success, and only after that is the editor destroyed.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "editor key down 114 500 400", "editor resize 500 400 ok", "editor remove",
                       "editor requestResize 500 400 ok", "editor destroyed"}))
      << "onSize reached the view after the host let go; the view went when the call was back";
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(frame.RefCount(), 1u);
}

TEST_F(ViewTest, ReleasingAnAttachedView) {
  OpenView("Arvexo Test Editor");
  // Includes the view's own reference, so exactly one less is expected once the view is gone.
  uint32_t refs = InstanceRefs();
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  ASSERT_EQ(StartTimer(kOneMilli), kResultTrue);
  ASSERT_EQ(StartTimer(kSixteenMilli), kResultTrue);
  ClearTrace();
  // The last release of an attached view has to do the work of removed itself. While it does, the
  // editor tries to resize and to start a timer, and both attempts are turned down because the
  // view is going away.
  ReleaseView();
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"observe IPlugView.removed", "editor remove",
                                      "editor remove requestResize not implemented",
                                      "editor remove timer not implemented", "editor destroyed"}));
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(loop.UnregisterTimerCalls(), 2);
  EXPECT_TRUE(frame.Resizes().empty()) << "no host call from a view being destroyed";
  EXPECT_EQ(frame.RefCount(), 1u);
  EXPECT_EQ(loop.RefCount(), 1u);
  EXPECT_EQ(InstanceRefs(), refs - 1) << "the owner reference is given back";
}

TEST_F(ViewTest, RemovedWhileTheHostStillListens) {
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  ClearTrace();
  ASSERT_EQ(Remove(), kResultOk);
  // The view is still alive: the request goes to the host (which the fixed editor then
  // refuses in onSize); new timers are refused while removing.
  EXPECT_EQ(TraceLinesWith("editor remove"),
            (std::vector<std::string>{"editor remove",
                                      "editor remove requestResize host resizeView returned 1",
                                      "editor remove timer not implemented"}));
  // The resize request made during Remove reached the host, unlike the one made when the last
  // release removes the view.
  EXPECT_EQ(frame.Resizes().size(), 1u);
}

TEST_F(ViewTest, FramesAreCountedOnce) {
  host::PlugFrame other;
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(SetFrame(), kResultOk);
  // If every setFrame added a reference without dropping the old one, the count would now be 3.
  ASSERT_EQ(SetFrame(), kResultOk);
  EXPECT_EQ(frame.RefCount(), 2u) << "the same frame again keeps one reference";
  // Changing the frame takes a reference on the new one and drops the old one, and null only
  // drops. The counts after each step show both halves.
  ASSERT_EQ(view->lpVtbl->setFrame(view, other.frame()), kResultOk);
  EXPECT_EQ(frame.RefCount(), 1u);
  EXPECT_EQ(other.RefCount(), 2u);
  ASSERT_EQ(view->lpVtbl->setFrame(view, nullptr), kResultOk);
  EXPECT_EQ(other.RefCount(), 1u);
  // Sets a frame once more so that the release of the view has one to give back.
  ASSERT_EQ(SetFrame(), kResultOk);
  ReleaseView();
  EXPECT_EQ(frame.RefCount(), 1u) << "the view's last release drops its frame";
  EXPECT_FALSE(frame.OverReleased());
  EXPECT_FALSE(other.OverReleased());
}

TEST_F(ViewTest, TheInstanceOutlivesItsView) {
  OpenView("Arvexo Test Editor Timers");
  ASSERT_EQ(SetFrame(), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  // The host lets go of the instance first; the view still holds the controller.
  ec->lpVtbl->setComponentHandler(ec, nullptr);
  // From here the view's reference is what keeps the controller alive, so the ticks and the key
  // below have to work on an instance the host has already given up.
  inst->Release();
  ASSERT_TRUE(loop.RunUntil([&] { return !TraceLinesWith("editor tick").empty(); }, 2s));
  EXPECT_EQ(Key('n', 1), kResultTrue);
  // The parameter still answers with its value of 0.25, which no call in this test has changed.
  EXPECT_EQ(TraceLinesWith("editor normalized"),
            std::vector<std::string>{"editor normalized 1 0.25 1"});
  ClearTrace();
  ReleaseView();
  EXPECT_EQ(TraceLinesWith("editor"),
            (std::vector<std::string>{"editor remove", "editor destroyed"}));
  EXPECT_TRUE(loop.ActiveTimers().empty());
  // Emptied here because TearDown would otherwise call the controller through inst, after the last
  // references have been given back.
  inst.reset();
}

}  // namespace
}  // namespace arvexo::itest
