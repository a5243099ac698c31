// The timer record: a Linux ITimerHandler registered with the host's run loop for one
// editor timer. It lives while the run loop or a tick in progress holds a reference; its
// id is cleared when the timer stops, so a tick the host had already queued does nothing.
#include <new>
#include <utility>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/view.h"

namespace arvexo::vst3 {

using vst3::tresult;

namespace {

void ReleaseLoop(vst3::IRunLoop* loop) {
  if (loop && loop->lpVtbl && loop->lpVtbl->release) loop->lpVtbl->release(loop);
}

tresult TimerQuery(vst3::ITimerHandler* self, const char* iid, void** obj) noexcept {
  if (!obj || !iid) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!vst3::iidEquals(iid, vst3::IID_FUnknown) && !vst3::iidEquals(iid, vst3::IID_ITimerHandler)) {
    return vst3::kNoInterface;
  }
  timerOf(self)->references.fetch_add(1);
  *obj = self;
  return vst3::kResultOk;
}

uint32_t TimerAddRef(vst3::ITimerHandler* self) noexcept {
  return timerOf(self)->references.fetch_add(1) + 1;
}

uint32_t TimerRelease(vst3::ITimerHandler* self) noexcept {
  PlugViewTimer* t = timerOf(self);
  uint32_t n = t->references.fetch_sub(1) - 1;
  if (n == 0) delete t;
  return n;
}

// [UI thread, from the host's run loop]
void TimerTick(vst3::ITimerHandler* self) noexcept {
  PlugViewTimer* t = timerOf(self);
  uintptr_t id = t->id.load();
  if (id == 0) return;
  // The editor may stop this timer from its own tick; the record outlives the call.
  t->references.fetch_add(1);
  engine::AwaitStartup();
  ContainVoid("GoPlugViewTimerTick", [&] { engine::TickEditorTimer(id); });
  TimerRelease(self);
}

}  // namespace

const vst3::ITimerHandlerVtbl timer_vtable = {
    .queryInterface = TimerQuery,
    .addRef = TimerAddRef,
    .release = TimerRelease,
    .onTimer = TimerTick,
};

PlugViewTimer* StartPlugViewTimer(PlugView* view, uintptr_t callback, uint64_t milliseconds) {
  vst3::IPlugFrame* frame = view->frame;
  if (!frame || !frame->lpVtbl || !frame->lpVtbl->queryInterface) return nullptr;
  void* obj = nullptr;
  if (frame->lpVtbl->queryInterface(frame, vst3::tuidPtr(vst3::IID_IRunLoop), &obj) !=
          vst3::kResultOk ||
      !obj) {
    return nullptr;
  }
  auto* loop = static_cast<vst3::IRunLoop*>(obj);
  auto* t = new (std::nothrow) PlugViewTimer{};
  if (!t) {
    ReleaseLoop(loop);
    return nullptr;
  }
  t->iface = &timer_vtable;
  t->id.store(callback);
  t->loop = loop;
  t->references.store(1);
  tresult r = vst3::kResultFalse;
  if (loop->lpVtbl && loop->lpVtbl->registerTimer) {
    r = loop->lpVtbl->registerTimer(loop, AsTimerHandler(t), milliseconds);
  }
  if (r == vst3::kResultOk) return t;
  // Refused: a reference the host may still hold finds a stopped timer.
  t->id.store(0);
  t->loop = nullptr;
  TimerRelease(AsTimerHandler(t));
  ReleaseLoop(loop);
  return nullptr;
}

void StopPlugViewTimer(PlugViewTimer* t) {
  t->id.store(0);
  if (vst3::IRunLoop* loop = std::exchange(t->loop, nullptr)) {
    if (loop->lpVtbl && loop->lpVtbl->unregisterTimer) {
      loop->lpVtbl->unregisterTimer(loop, AsTimerHandler(t));
    }
    ReleaseLoop(loop);
  }
  TimerRelease(AsTimerHandler(t));
}

}  // namespace arvexo::vst3
