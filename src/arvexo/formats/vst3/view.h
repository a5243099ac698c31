// The plug-in view records: PlugView behind one IPlugView (with its embedded
// IPlugViewContentScaleSupport), and PlugViewTimer behind one Linux ITimerHandler that the
// host's run loop calls. The records hold no framework objects, only handle-table numbers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "arvexo/engine/editor_bridge.h"
#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

struct PlugView;

// The view's side of the editor host: resize requests through the Held frame, timers on
// the frame's run loop.
class PlugViewHost final : public engine::EditorHost {
 public:
  explicit PlugViewHost(PlugView* view) : view_(view) {}
  [[nodiscard]] Error RequestResize(const engine::EditorRect& rect) override;
  std::function<void()> StartTimer(uintptr_t callback, uint64_t milliseconds) override;

 private:
  PlugView* view_;
};

struct ViewScale {
  const vst3::IPlugViewContentScaleSupportVtbl* iface;
  PlugView* view;  // the owning view
};

// Allocated zero-filled; a pointer to the record is the IPlugView pointer.
struct PlugView {
  const vst3::IPlugViewVtbl* iface;
  ViewScale scale;                   // a pointer to it is the content-scale interface
  std::atomic<uint32_t> references;  // 1 at creation
  uintptr_t goView;                  // the bridge's number in the handle table
  vst3::IEditController* owner;      // counted for the view's whole life
  vst3::IPlugFrame* frame;           // counted; null until setFrame
  vst3::TBool scalable;              // 1: the content-scale interface is offered
  PlugViewHost* host;                // owned; what the editor bridge asks of the host
};
static_assert(offsetof(PlugView, iface) == 0);
static_assert(offsetof(PlugView, scale) == 8);
static_assert(offsetof(PlugView, references) == 24);
static_assert(offsetof(PlugView, goView) == 32);
static_assert(offsetof(PlugView, owner) == 40);
static_assert(offsetof(PlugView, frame) == 48);
static_assert(offsetof(PlugView, scalable) == 56);
static_assert(sizeof(std::atomic<uint32_t>) == 4);

// Allocated zero-filled; a pointer to the record is the ITimerHandler pointer.
struct PlugViewTimer {
  const vst3::ITimerHandlerVtbl* iface;
  vst3::IRunLoop* loop;              // the query's reference, released when the timer stops
  std::atomic<uint32_t> references;  // 1 at creation
  std::atomic<uintptr_t> id;         // the tick callback's number; 0 once stopped
};
static_assert(offsetof(PlugViewTimer, loop) == 8);
static_assert(offsetof(PlugViewTimer, references) == 16);
static_assert(offsetof(PlugViewTimer, id) == 24);
static_assert(sizeof(std::atomic<uintptr_t>) == 8);

extern const vst3::IPlugViewVtbl view_vtable;
extern const vst3::IPlugViewContentScaleSupportVtbl view_scale_vtable;
extern const vst3::ITimerHandlerVtbl timer_vtable;

inline vst3::IPlugView* asPlugView(PlugView* v) { return reinterpret_cast<vst3::IPlugView*>(v); }
inline PlugView* viewOf(vst3::IPlugView* self) { return reinterpret_cast<PlugView*>(self); }
inline vst3::ITimerHandler* AsTimerHandler(PlugViewTimer* t) {
  return reinterpret_cast<vst3::ITimerHandler*>(t);
}
inline PlugViewTimer* timerOf(vst3::ITimerHandler* self) {
  return reinterpret_cast<PlugViewTimer*>(self);
}

// After createView accepted the name: a new view with count 1 holding a reference on
// owner, or null when the plug-in offers no editor.
vst3::IPlugView* CreatePlugView(uintptr_t component, vst3::IEditController* owner) noexcept;

// resizeView on the Held frame, with the frame and the view kept alive across the call;
// kResultFalse without a frame.
vst3::tresult RequestPlugViewResize(PlugView* view, const vst3::ViewRect& rect);
// A timer registered with the frame's run loop, or null (no frame, no run loop, refused).
PlugViewTimer* StartPlugViewTimer(PlugView* view, uintptr_t callback, uint64_t milliseconds);
// Clears the timer's id, unregisters it, releases the run loop and the timer's own count.
void StopPlugViewTimer(PlugViewTimer* timer);

// Slots 0-2 and setFrame of the view table (view.cpp).
vst3::tresult ViewQueryInterface(vst3::IPlugView* self, const char* iid, void** obj) noexcept;
uint32_t ViewAddRef(vst3::IPlugView* self) noexcept;
uint32_t ViewRelease(vst3::IPlugView* self) noexcept;
vst3::tresult ViewSetFrame(vst3::IPlugView* self, vst3::IPlugFrame* frame) noexcept;

}  // namespace arvexo::vst3
