/*
 * Serves a plug-in's timers and file descriptors from one poll() wait. Calls through the interface
 * land in RunLoopTable, which passes them to the owning RunLoop, where registrations are stored
 * with one reference held on the handler. RunUntil() repeats RunOnce(), which sleeps until a
 * descriptor is ready or the nearest timer is due, runs descriptor callbacks and then ticks
 * timers. Callbacks may change the registrations while they run, so entries are marked inactive
 * rather than erased, and loops go by index or by a copy.
 */
#include "runloop.h"

#include <poll.h>

#include <algorithm>

#include "call.h"

namespace arvexo::host {

using vst3::tresult;
using Clock = std::chrono::steady_clock;

namespace {

// The wait between ticks; periods beyond a year are served yearly, so that the clock
// arithmetic cannot overflow.
std::chrono::milliseconds periodOf(uint64_t ms) {
  // The lower bound turns a period of 0 into 1 ms, so a due time moves forward with each tick.
  constexpr uint64_t kYear = 365ull * 24 * 3600 * 1000;
  return std::chrono::milliseconds(static_cast<int64_t>(std::clamp<uint64_t>(ms, 1, kYear)));
}

template <typename I>
void addRefOf(I* p) {
  Call(p, &detail::TableOf<I>::addRef);
}
template <typename I>
void releaseOf(I* p) {
  Call(p, &detail::TableOf<I>::release);
}

}  // namespace

namespace detail {

// Adapts the C-style table to member calls. The interface pointer is the address of the loop's
// face_, whose owner field leads back to the RunLoop. One constant table serves all loops.
struct RunLoopTable {
  static RunLoop* of(vst3::IRunLoop* self) { return reinterpret_cast<RunLoop::Face*>(self)->owner; }
  static tresult queryInterface(vst3::IRunLoop* self, const char* iid, void** obj) noexcept {
    return of(self)->query(iid, obj);
  }
  static vst3::uint32 addRef(vst3::IRunLoop* self) noexcept { return of(self)->addRef(); }
  static vst3::uint32 release(vst3::IRunLoop* self) noexcept { return of(self)->release(); }
  static tresult registerEventHandler(vst3::IRunLoop* self, vst3::IEventHandler* h,
                                      vst3::FileDescriptor fd) noexcept {
    return of(self)->registerEventHandler(h, fd);
  }
  static tresult unregisterEventHandler(vst3::IRunLoop* self, vst3::IEventHandler* h) noexcept {
    return of(self)->unregisterEventHandler(h);
  }
  static tresult registerTimer(vst3::IRunLoop* self, vst3::ITimerHandler* h,
                               vst3::TimerInterval ms) noexcept {
    return of(self)->registerTimer(h, ms);
  }
  static tresult unregisterTimer(vst3::IRunLoop* self, vst3::ITimerHandler* h) noexcept {
    return of(self)->unregisterTimer(h);
  }
  static constexpr vst3::IRunLoopVtbl table = {
      .queryInterface = queryInterface,
      .addRef = addRef,
      .release = release,
      .registerEventHandler = registerEventHandler,
      .unregisterEventHandler = unregisterEventHandler,
      .registerTimer = registerTimer,
      .unregisterTimer = unregisterTimer,
  };
};

}  // namespace detail

RunLoop::RunLoop() : face_{&detail::RunLoopTable::table, this} {}

RunLoop::~RunLoop() {
  // References still held: registrations the plug-in never removed, and kept handlers.
  for (auto& e : timers_) {
    // An active entry still holds its registration's reference, and a kept one holds the reference
    // that unregisterTimer did not give back. Other entries were released already, and a second
    // release would take a reference that is not ours.
    if (e.t.active || e.kept) releaseOf(e.t.handler);
  }
  for (auto& e : handlers_) {
    if (e.h.active) releaseOf(e.h.handler);
  }
}

tresult RunLoop::query(const char* iid, void** obj) {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  if (!vst3::iidEquals(iid, vst3::IID_FUnknown) && !vst3::iidEquals(iid, vst3::IID_IRunLoop)) {
    return vst3::kNoInterface;
  }
  // The caller receives its own reference with the pointer and owes one release for it.
  addRef();
  *obj = &face_;
  return vst3::kResultOk;
}

uint32_t RunLoop::addRef() noexcept { return refCount_.fetch_add(1) + 1; }

uint32_t RunLoop::release() noexcept {
  uint32_t n = refCount_.load();
  // The host's own reference is never given up through the interface.
  if (n <= 1) {
    overReleased_ = true;
    return n;
  }
  return refCount_.fetch_sub(1) - 1;
}

// The call is counted before the checks, so refused attempts count too. The reference is taken
// after the last check, so a refusal leaves nothing to release.
tresult RunLoop::registerTimer(vst3::ITimerHandler* h, uint64_t ms) noexcept {
  ++registerTimerCalls_;
  if (!h) return vst3::kInvalidArgument;
  if (registerTimerResult != vst3::kResultOk) return registerTimerResult;
  addRefOf(h);
  TimerEntry e;
  // The entry keeps the interval as the plug-in gave it; the limits of periodOf apply to the due
  // time alone. The first tick comes one full period after registration.
  e.t = {h, ms, true, 0};
  e.due = Clock::now() + periodOf(ms);
  timers_.push_back(e);
  return vst3::kResultOk;
}

tresult RunLoop::unregisterTimer(vst3::ITimerHandler* h) noexcept {
  ++unregisterTimerCalls_;
  for (auto& e : timers_) {
    if (!e.t.active || e.t.handler != h) continue;
    // Marked before the release, so code that runs inside the release no longer finds this entry
    // active. The entry itself stays, which keeps the indexes used by serveTimers and KeptHandler
    // valid.
    e.t.active = false;
    if (keepUnregistered) {
      e.kept = true;
    } else {
      releaseOf(h);
    }
    return vst3::kResultOk;
  }
  // Reached for a handler that was not registered, and for one whose registrations are all removed
  // already.
  ++unknownUnregisters_;
  return vst3::kInvalidArgument;
}

tresult RunLoop::registerEventHandler(vst3::IEventHandler* h, int fd) noexcept {
  if (!h || fd < 0) return vst3::kInvalidArgument;
  addRefOf(h);
  handlers_.push_back({{h, fd, true, 0}});
  return vst3::kResultOk;
}

// Ends one registration per call, the oldest active one. A handler registered on two descriptors
// needs two calls.
tresult RunLoop::unregisterEventHandler(vst3::IEventHandler* h) noexcept {
  for (auto& e : handlers_) {
    if (!e.h.active || e.h.handler != h) continue;
    e.h.active = false;
    releaseOf(h);
    return vst3::kResultOk;
  }
  ++unknownUnregisters_;
  return vst3::kInvalidArgument;
}

// Includes inactive timers, so positions here match the index KeptHandler takes; those of
// ActiveTimers may not.
std::vector<RunLoop::Timer> RunLoop::Timers() const {
  std::vector<Timer> out;
  for (auto& e : timers_) out.push_back(e.t);
  return out;
}

std::vector<RunLoop::Timer> RunLoop::ActiveTimers() const {
  std::vector<Timer> out;
  for (auto& e : timers_) {
    if (e.t.active) out.push_back(e.t);
  }
  return out;
}

std::vector<RunLoop::EventHandler> RunLoop::EventHandlers() const {
  std::vector<EventHandler> out;
  for (auto& e : handlers_) out.push_back(e.h);
  return out;
}

// Adds no reference: the pointer relies on the one the loop kept, which the destructor gives back.
vst3::ITimerHandler* RunLoop::KeptHandler(size_t index) const {
  if (index >= timers_.size() || !timers_[index].kept) return nullptr;
  return timers_[index].t.handler;
}

void RunLoop::Watch(int fd, std::function<void()> onReadable) {
  // One watch per descriptor: a new callback replaces the earlier one.
  Unwatch(fd);
  watches_.push_back({fd, std::move(onReadable)});
}

void RunLoop::Unwatch(int fd) {
  std::erase_if(watches_, [fd](const WatchEntry& w) { return w.fd == fd; });
}

void RunLoop::serveTimers() {
  // By index: a handler may register or unregister timers while it runs.
  auto now = Clock::now();
  // The count is fixed up front, so timers registered by a handler wait for the next round.
  size_t n = timers_.size();
  for (size_t i = 0; i < n; ++i) {
    if (!timers_[i].t.active || timers_[i].due > now) continue;
    auto period = periodOf(timers_[i].t.milliseconds);
    // Moved on before the call, so a handler that runs the loop again is not ticked twice for one
    // due time. With a period of 10 and due at 100, serving at 104 gives 110, which keeps the
    // rhythm; serving at 135 would also give 110, already past, so it becomes 145.
    timers_[i].due += period;
    if (timers_[i].due < now)
      timers_[i].due = now + period;  // fell behind: no burst of catch-up ticks
    ++timers_[i].t.ticks;
    // The pointer is copied out because registering a timer inside the call may move the entries.
    vst3::ITimerHandler* h = timers_[i].t.handler;
    addRefOf(h);  // the handler may unregister itself inside the call
    Call(h, &vst3::ITimerHandlerVtbl::onTimer);
    releaseOf(h);
  }
}

void RunLoop::RunOnce(std::chrono::milliseconds timeout) {
  auto now = Clock::now();
  auto until = now + timeout;
  for (auto& e : timers_) {
    if (e.t.active) until = std::min(until, e.due);
  }
  std::vector<pollfd> fds;
  std::vector<int> kinds;  // index into handlers_ (>= 0) or -1 - index into watches_
  for (size_t i = 0; i < handlers_.size(); ++i) {
    if (!handlers_[i].h.active) continue;
    fds.push_back({handlers_[i].h.fd, POLLIN, 0});
    kinds.push_back(static_cast<int>(i));
  }
  for (size_t i = 0; i < watches_.size(); ++i) {
    fds.push_back({watches_[i].fd, POLLIN, 0});
    // Watch 0 becomes -1 and watch 2 becomes -3, so the sign alone tells the two kinds apart.
    kinds.push_back(-1 - static_cast<int>(i));
  }
  // An overdue timer gives a wait of zero. Rounding up matters: 0.4 ms rounded down would make
  // poll() return at once, and the loop would spin until the timer is due.
  auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Clock::duration::zero()));
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  if (ready > 0) {
    // Descriptors snapshot: callbacks may change the registrations.
    std::vector<std::pair<int, int>> due;
    for (size_t i = 0; i < fds.size(); ++i) {
      // poll() reports hang-ups and errors without being asked; they are passed on so that the
      // callback can notice a closed other end.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) due.push_back({kinds[i], fds[i].fd});
    }
    for (auto [kind, fd] : due) {
      if (kind >= 0) {
        auto& e = handlers_[static_cast<size_t>(kind)];
        // An earlier callback in this round may have unregistered the handler.
        if (!e.h.active || e.h.fd != fd) continue;
        ++e.h.calls;
        vst3::IEventHandler* h = e.h.handler;
        addRefOf(h);
        Call(h, &vst3::IEventHandlerVtbl::onFDIsSet, fd);
        releaseOf(h);
      } else {
        // Looked up by descriptor, not by the stored index, because an earlier callback may have
        // removed watches and shifted the rest.
        auto it = std::find_if(watches_.begin(), watches_.end(),
                               [fd = fd](const WatchEntry& w) { return w.fd == fd; });
        if (it == watches_.end()) continue;
        auto f = it->onReadable;  // a copy: the callback may unwatch
        f();
      }
    }
  }
  // Runs whether or not a descriptor was ready, and reads the clock anew, so timers that came due
  // during the callbacks are served as well.
  serveTimers();
}

void RunLoop::RunFor(std::chrono::milliseconds d) {
  RunUntil([] { return false; }, d);
}

bool RunLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Clears a stop left from before, so a stop takes effect only while a run is under way.
  stopped_ = false;
  auto end = Clock::now() + timeout;
  while (!done()) {
    auto now = Clock::now();
    // The condition is asked once more, so one that came true at the last moment still counts,
    // even after a stop. A timeout of 0 ends here without polling.
    if (stopped_ || now >= end) return done();
    RunOnce(std::chrono::ceil<std::chrono::milliseconds>(end - now));
  }
  return true;
}

}  // namespace arvexo::host
