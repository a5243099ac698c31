/*
 * Turns a plug-in's calls on the IPlugFrame interface into calls on the PlugFrame that owns it,
 * and records what was asked. The static table functions recover the owner from the interface
 * pointer and forward to it. Queries for the run loop are passed on to the loop's own interface,
 * while resize requests go to the window and then back to the view.
 */
#include "frame.h"

#include "call.h"
#include "runloop.h"
#include "xwindow.h"

namespace arvexo::host {

using vst3::tresult;

namespace detail {

struct FrameTable {
  static PlugFrame* of(vst3::IPlugFrame* self) {
    return reinterpret_cast<PlugFrame::Face*>(self)->owner;
  }
  static tresult queryInterface(vst3::IPlugFrame* self, const char* iid, void** obj) noexcept {
    return of(self)->query(iid, obj);
  }
  static vst3::uint32 addRef(vst3::IPlugFrame* self) noexcept { return of(self)->addRef(); }
  static vst3::uint32 release(vst3::IPlugFrame* self) noexcept { return of(self)->release(); }
  static tresult resizeView(vst3::IPlugFrame* self, vst3::IPlugView* view,
                            vst3::ViewRect* rect) noexcept {
    return of(self)->resizeView(view, rect);
  }
  static constexpr vst3::IPlugFrameVtbl table = {
      .queryInterface = queryInterface,
      .addRef = addRef,
      .release = release,
      .resizeView = resizeView,
  };
  // Same table with an empty queryInterface slot, chosen when the frame is built without query
  // support.
  static constexpr vst3::IPlugFrameVtbl noQuery = {
      .queryInterface = nullptr,
      .addRef = addRef,
      .release = release,
      .resizeView = resizeView,
  };
};

}  // namespace detail

PlugFrame::PlugFrame(RunLoop* loop, XWindow* window, bool withQueryInterface)
    : face_{withQueryInterface ? &detail::FrameTable::table : &detail::FrameTable::noQuery, this},
      loop_(loop),
      window_(window) {}

// The count does not go below 1 here. From 2 a release returns 1; the next one leaves the count
// alone, sets overReleased_ and returns 1 again.
uint32_t PlugFrame::release() noexcept {
  uint32_t n = refCount_.load();
  if (n <= 1) {
    overReleased_ = true;
    return n;
  }
  return refCount_.fetch_sub(1) - 1;
}

tresult PlugFrame::query(const char* iid, void** obj) {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IPlugFrame)) {
    addRef();
    *obj = &face_;
    return vst3::kResultOk;
  }
  if (vst3::iidEquals(iid, vst3::IID_IRunLoop)) {
    // Counted before the refusal, so the tally includes queries that get no run loop.
    ++runLoopQueries_;
    if (!loop_ || !offerRunLoop) return vst3::kNoInterface;
    return Call(loop_->runLoop(), &vst3::IRunLoopVtbl::queryInterface, iid, obj);
  }
  return vst3::kNoInterface;
}

// Each request is recorded with its result, even one with null arguments. The window is resized
// before onSize is called, and the view's answer becomes the result. A rect from (10, 20) to (410,
// 320) makes the window 400 by 300.
tresult PlugFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) noexcept {
  Resize r;
  r.view = view;
  if (rect) r.rect = *rect;
  if (!view || !rect) {
    r.result = vst3::kInvalidArgument;
  } else if (refuseResize) {
    r.result = vst3::kResultFalse;
  } else {
    vst3::ViewRect given = *rect;
    if (duringResize) duringResize(view, given);
    if (window_) window_->Resize(given.right - given.left, given.bottom - given.top);
    r.result = callOnSize ? Call(view, &vst3::IPlugViewVtbl::onSize, &given) : vst3::kResultOk;
  }
  // Added last, so a request made from inside onSize is listed before the one that caused it.
  resizes_.push_back(r);
  return r.result;
}

}  // namespace arvexo::host
