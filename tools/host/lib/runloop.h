// The host's Linux run loop as plug-in views get it from the plug frame: timers and
// descriptor handlers served by one poll loop on the thread that runs it (the host's UI
// thread). It is a real host object with our own interface table and a reference count,
// and it records every registration so tests can check what a plug-in asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

namespace detail {
// The interface table's functions, in the .cpp file.
struct RunLoopTable;
}  // namespace detail

class RunLoop {
 public:
  struct Timer {
    vst3::ITimerHandler* handler = nullptr;
    uint64_t milliseconds = 0;
    bool active = false;  // registered and not yet unregistered
    int ticks = 0;        // onTimer calls made
  };
  struct EventHandler {
    vst3::IEventHandler* handler = nullptr;
    int fd = -1;
    bool active = false;
    int calls = 0;  // onFDIsSet calls made
  };

  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The interface a frame hands out. The host owns one reference (the count starts at 1).
  vst3::IRunLoop* runLoop() { return reinterpret_cast<vst3::IRunLoop*>(&face_); }

  // The answer of registerTimer for a valid handler (kResultOk unless a test refuses).
  vst3::tresult registerTimerResult = vst3::kResultOk;
  // Keep the reference on handlers after unregisterTimer, so a test can still call them
  // (a tick the host had already queued). Released when the loop goes.
  bool keepUnregistered = false;

  // Every timer registration, in order, including the ones since unregistered.
  std::vector<Timer> Timers() const;
  std::vector<Timer> ActiveTimers() const;
  std::vector<EventHandler> EventHandlers() const;
  int RegisterTimerCalls() const { return registerTimerCalls_; }
  int UnregisterTimerCalls() const { return unregisterTimerCalls_; }
  // unregisterTimer and unregisterEventHandler calls for handlers that were not registered.
  int UnknownUnregisters() const { return unknownUnregisters_; }
  // A handler kept after unregistering (keepUnregistered), by registration index.
  vst3::ITimerHandler* KeptHandler(size_t index) const;

  // The host's own descriptors (its X connection), served by the same loop.
  void Watch(int fd, std::function<void()> onReadable);
  void Unwatch(int fd);

  // One round: waits up to timeout for a descriptor or the next timer, then serves what is
  // ready. Timers and handlers registered meanwhile are seen in the next round.
  void RunOnce(std::chrono::milliseconds timeout);
  // Runs rounds until the time is up or Stop is called.
  void RunFor(std::chrono::milliseconds d);
  // Runs rounds until done() holds (true) or the time is up (false).
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void Stop() { stopped_ = true; }

  uint32_t RefCount() const { return refCount_.load(); }
  // A release that would have dropped the count below the host's own reference.
  bool OverReleased() const { return overReleased_.load(); }

 private:
  struct Face {
    const vst3::IRunLoopVtbl* vtbl;
    RunLoop* owner;
  };
  struct TimerEntry {
    Timer t;
    std::chrono::steady_clock::time_point due;
    bool kept = false;  // holds a reference after unregistering
  };
  struct HandlerEntry {
    EventHandler h;
  };
  struct WatchEntry {
    int fd;
    std::function<void()> onReadable;
  };
  friend struct detail::RunLoopTable;

  vst3::tresult registerTimer(vst3::ITimerHandler* h, uint64_t ms) noexcept;
  vst3::tresult unregisterTimer(vst3::ITimerHandler* h) noexcept;
  vst3::tresult registerEventHandler(vst3::IEventHandler* h, int fd) noexcept;
  vst3::tresult unregisterEventHandler(vst3::IEventHandler* h) noexcept;
  vst3::tresult query(const char* iid, void** obj);
  uint32_t addRef() noexcept;
  uint32_t release() noexcept;
  void serveTimers();

  Face face_;
  std::atomic<uint32_t> refCount_{1};
  std::atomic<bool> overReleased_{false};
  std::vector<TimerEntry> timers_;
  std::vector<HandlerEntry> handlers_;
  std::vector<WatchEntry> watches_;
  int registerTimerCalls_ = 0;
  int unregisterTimerCalls_ = 0;
  int unknownUnregisters_ = 0;
  bool stopped_ = false;
};

}  // namespace arvexo::host
