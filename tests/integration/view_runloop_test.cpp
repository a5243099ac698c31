// The test host's run loop on its own, with handlers written here: descriptor handlers and
// timers on one poll loop, registrations changed from inside callbacks, and references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "runloop.h"

namespace arvexo::itest {
namespace {

using namespace std::chrono_literals;

// One object that is both a timer handler and an event handler, counting what it gets.
struct probe {
  // The vtable pointer comes first, as in the interface structs, so the address of a face can
  // stand in for an interface pointer; owner leads from there back to the probe.
  struct face {
    const void* vtbl;
    probe* owner;
  };
  static probe* of(void* self) { return static_cast<face*>(self)->owner; }
  // Answers every query with no interface, so the loop has to work with the pointers it was
  // registered with.
  template <typename I>
  static vst3::tresult qi(I*, const char*, void** obj) noexcept {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  template <typename I>
  static vst3::uint32 addRef(I* self) noexcept {
    // Both faces count in the same refs, so a timer and an event registration add up. Nothing is
    // freed at zero, because the tests keep their probes on the stack.
    return ++of(self)->refs;
  }
  template <typename I>
  static vst3::uint32 release(I* self) noexcept {
    return --of(self)->refs;
  }
  static void onTimer(vst3::ITimerHandler* self) noexcept {
    auto* p = of(self);
    ++p->ticks;
    // Runs after the tick is counted, so a callback that unregisters its own timer still leaves
    // ticks at 1.
    if (p->onTick) p->onTick();
  }
  static void onFD(vst3::IEventHandler* self, vst3::FileDescriptor fd) noexcept {
    auto* p = of(self);
    ++p->reads;
    // The tests write single bytes, so one read empties the pipe. Left unread, a byte would keep
    // the descriptor readable and the handler would be called again.
    char buf[64];
    (void)!::read(fd, buf, sizeof buf);
  }
  static constexpr vst3::ITimerHandlerVtbl timerTable = {
      .queryInterface = qi<vst3::ITimerHandler>,
      .addRef = addRef<vst3::ITimerHandler>,
      .release = release<vst3::ITimerHandler>,
      .onTimer = onTimer,
  };
  static constexpr vst3::IEventHandlerVtbl eventTable = {
      .queryInterface = qi<vst3::IEventHandler>,
      .addRef = addRef<vst3::IEventHandler>,
      .release = release<vst3::IEventHandler>,
      .onFDIsSet = onFD,
  };

  vst3::ITimerHandler* timer() { return reinterpret_cast<vst3::ITimerHandler*>(&timerFace); }
  vst3::IEventHandler* events() { return reinterpret_cast<vst3::IEventHandler*>(&eventFace); }

  // Both faces store the probe's address, so a copied probe would still count into the one it was
  // copied from.
  face timerFace{&timerTable, this};
  face eventFace{&eventTable, this};
  // Starts at the test's own reference: two registrations make 3, and 1 means that the loop has
  // given everything back.
  int refs = 1;
  int ticks = 0;
  int reads = 0;
  std::function<void()> onTick;
};

TEST(HostRunLoop, DescriptorHandlersAndTimersShareOneLoop) {
  host::RunLoop loop;
  vst3::IRunLoop* rl = loop.runLoop();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  probe p;
  ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, p.events(), fds[0]), vst3::kResultOk);
  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, p.timer(), 5), vst3::kResultOk);
  EXPECT_EQ(p.refs, 3) << "the loop holds each registration";

  loop.RunOnce(0ms);
  EXPECT_EQ(p.reads, 0) << "nothing to read yet";
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_TRUE(loop.RunUntil([&] { return p.reads == 1; }, 1s));
  EXPECT_TRUE(loop.RunUntil([&] { return p.ticks >= 2; }, 1s));
  // The wait for ticks kept the same loop polling, so an undrained byte would have raised this
  // count.
  EXPECT_EQ(p.reads, 1) << "the descriptor was drained";

  EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, p.events()), vst3::kResultOk);
  EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, p.events()), vst3::kInvalidArgument);
  // Leaves the descriptor readable with nobody registered, so a handler that was still being
  // polled would show up in reads.
  ASSERT_EQ(::write(fds[1], "y", 1), 1);
  loop.RunFor(20ms);
  EXPECT_EQ(p.reads, 1) << "unregistered";
  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, p.timer()), vst3::kResultOk);
  EXPECT_EQ(p.refs, 1);
  EXPECT_EQ(loop.UnknownUnregisters(), 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(HostRunLoop, ATimerUnregisteringItselfAndAddingAnother) {
  host::RunLoop loop;
  vst3::IRunLoop* rl = loop.runLoop();
  probe first, second;
  // Changes the timer list while the loop is in the middle of calling a timer from it.
  first.onTick = [&] {
    rl->lpVtbl->unregisterTimer(rl, first.timer());
    rl->lpVtbl->registerTimer(rl, second.timer(), 1);
  };
  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, first.timer(), 1), vst3::kResultOk);
  EXPECT_TRUE(loop.RunUntil([&] { return second.ticks >= 3; }, 1s));
  EXPECT_EQ(first.ticks, 1);
  EXPECT_EQ(first.refs, 1) << "given back after the tick that unregistered it";
  // Stopped timers stay in this list in the order of registration, so index 0 is first and index 1
  // is second.
  auto timers = loop.Timers();
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_FALSE(timers[0].active);
  EXPECT_TRUE(timers[1].active);
  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, second.timer()), vst3::kResultOk);
  EXPECT_EQ(second.refs, 1);
}

TEST(HostRunLoop, QueriesAndReferences) {
  host::RunLoop loop;
  vst3::IRunLoop* rl = loop.runLoop();
  void* obj = nullptr;
  ASSERT_EQ(rl->lpVtbl->queryInterface(rl, vst3::tuidPtr(vst3::IID_IRunLoop), &obj),
            vst3::kResultOk);
  EXPECT_EQ(obj, rl);
  EXPECT_EQ(rl->lpVtbl->queryInterface(rl, vst3::tuidPtr(vst3::IID_IPlugFrame), &obj),
            vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(loop.RefCount(), 2u);
  // Gives back the reference that the successful query added; the refused query added none. The
  // next release is therefore one too many.
  EXPECT_EQ(rl->lpVtbl->release(rl), 1u);
  EXPECT_FALSE(loop.OverReleased());
  rl->lpVtbl->release(rl);
  EXPECT_TRUE(loop.OverReleased()) << "the host's own reference is not the plug-in's to drop";
  EXPECT_EQ(rl->lpVtbl->registerTimer(rl, nullptr, 1), vst3::kInvalidArgument);
}

}  // namespace
}  // namespace arvexo::itest
