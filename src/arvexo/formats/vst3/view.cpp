// The view record: creation, its query and count, destruction, the host's frame and the
// content-scale interface.
#include "arvexo/formats/vst3/view.h"

#include <new>
#include <utility>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/entries.h"

namespace arvexo::vst3 {

using vst3::tresult;

namespace {

// Host references: the table and its slot are tested before each call.
template <typename I>
void AddRefHost(I* p) {
  if (p && p->lpVtbl && p->lpVtbl->addRef) p->lpVtbl->addRef(p);
}
template <typename I>
void ReleaseHost(I* p) {
  if (p && p->lpVtbl && p->lpVtbl->release) p->lpVtbl->release(p);
}

// Runs once the count is 0. The editor view goes first, while the frame and the host object it may
// call are still there; the record goes last, since the steps before read it. Containing a fault
// in the editor's teardown lets the releases below still happen.
void DestroyPlugView(PlugView* v) noexcept {
  engine::AwaitStartup();
  ContainVoid("GoPlugViewDestroy", [&] { engine::DestroyEditorView(v->goView); });
  ReleaseHost(std::exchange(v->frame, nullptr));
  ReleaseHost(std::exchange(v->owner, nullptr));
  delete v->host;
  delete v;
}

// The host's pointer is the address of the embedded ViewScale, not of the PlugView, so the way
// back is the stored view pointer rather than a cast to PlugView.
PlugView* ViewOfScale(vst3::IPlugViewContentScaleSupport* self) {
  return reinterpret_cast<ViewScale*>(self)->view;
}

// Query and counting go to the owning view: both interfaces share one count, and asking either of
// them for FUnknown gives the same pointer.
tresult ViewScaleQueryInterface(vst3::IPlugViewContentScaleSupport* self, const char* iid,
                                void** obj) noexcept {
  return ViewQueryInterface(asPlugView(ViewOfScale(self)), iid, obj);
}
uint32_t ViewScaleAddRef(vst3::IPlugViewContentScaleSupport* self) noexcept {
  return ViewAddRef(asPlugView(ViewOfScale(self)));
}
uint32_t ViewScaleRelease(vst3::IPlugViewContentScaleSupport* self) noexcept {
  return ViewRelease(asPlugView(ViewOfScale(self)));
}

tresult ViewScaleSet(vst3::IPlugViewContentScaleSupport* self, vst3::ScaleFactor factor) noexcept {
  PlugView* v = ViewOfScale(self);
  engine::AwaitStartup();
  return Contain("GoPlugViewScale", vst3::kResultFalse, [&]() -> tresult {
    auto b = engine::EditorFromHandle(v->goView);
    if (!b) return vst3::kResultFalse;
    return ResultOf(b->SetScaleFactor(factor));
  });
}

}  // namespace

const vst3::IPlugViewContentScaleSupportVtbl view_scale_vtable = {
    .queryInterface = ViewScaleQueryInterface,
    .addRef = ViewScaleAddRef,
    .release = ViewScaleRelease,
    .setContentScaleFactor = ViewScaleSet,
};

Error PlugViewHost::RequestResize(const engine::EditorRect& rect) {
  const tresult res =
      RequestPlugViewResize(view_, vst3::ViewRect{rect.left, rect.top, rect.right, rect.bottom});
  if (res == vst3::kResultOk) return Error();
  return Errorf("host resizeView returned %d", res);
}

std::function<void()> PlugViewHost::StartTimer(uintptr_t callback, uint64_t milliseconds) {
  PlugViewTimer* t = StartPlugViewTimer(view_, callback, milliseconds);
  // An empty function tells the caller that no timer was started.
  if (!t) return {};
  // To be called at most once: stopping gives up the timer's own count, which may free the record
  // t points to.
  return [t] { StopPlugViewTimer(t); };
}

// The record becomes visible to the host just at the return, so the failure paths delete it
// directly instead of going through ViewRelease. The owner is counted after the last of those
// paths, and they have no reference to give back.
vst3::IPlugView* CreatePlugView(uintptr_t component, vst3::IEditController* owner) noexcept {
  auto* v = new (std::nothrow) PlugView{};
  if (!v) return nullptr;
  v->host = new (std::nothrow) PlugViewHost(v);
  if (!v->host) {
    delete v;
    return nullptr;
  }
  // A fault gives 0, the same as a plug-in without an editor. The frame is still null here, so a
  // resize requested during creation gets kResultFalse and a timer request gets an empty function.
  uintptr_t id = Contain("GoEditControllerCreateView", uintptr_t{0}, [&] {
    bool scalable = false;
    const uintptr_t view = engine::CreateEditorView(instanceRef(component), v->host, &scalable);
    v->scalable = scalable ? 1 : 0;
    return view;
  });
  if (id == 0) {
    delete v->host;
    delete v;
    return nullptr;
  }
  v->iface = &view_vtable;
  v->scale = {&view_scale_vtable, v};
  v->goView = id;
  v->owner = owner;
  v->references.store(1);
  AddRefHost(owner);
  return asPlugView(v);
}

// The result is nulled before iid is tested, so a failed query leaves no stale pointer in obj. The
// content-scale interface is found just when the editor reported itself scalable at creation;
// otherwise the host gets kNoInterface.
tresult ViewQueryInterface(vst3::IPlugView* self, const char* iid, void** obj) noexcept {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  PlugView* v = viewOf(self);
  void* face = nullptr;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IPlugView)) {
    face = v;
  } else if (vst3::iidEquals(iid, vst3::IID_IPlugViewContentScaleSupport) && v->scalable == 1) {
    face = &v->scale;
  }
  if (!face) return vst3::kNoInterface;
  v->references.fetch_add(1);
  *obj = face;
  return vst3::kResultOk;
}

uint32_t ViewAddRef(vst3::IPlugView* self) noexcept {
  return viewOf(self)->references.fetch_add(1) + 1;
}

// fetch_sub gives the count before the call: 1 becomes n = 0, and that caller destroys the view.
// After that v is gone, so just the local n is returned.
uint32_t ViewRelease(vst3::IPlugView* self) noexcept {
  PlugView* v = viewOf(self);
  uint32_t n = v->references.fetch_sub(1) - 1;
  if (n == 0) DestroyPlugView(v);
  return n;
}

tresult ViewSetFrame(vst3::IPlugView* self, vst3::IPlugFrame* frame) noexcept {
  PlugView* v = viewOf(self);
  // Setting the same frame again changes no count.
  if (frame == v->frame) return vst3::kResultOk;
  // The new frame is counted and stored before the old one is released, so a host that calls back
  // during that release finds the new frame in place. A null frame clears the field.
  AddRefHost(frame);
  ReleaseHost(std::exchange(v->frame, frame));
  return vst3::kResultOk;
}

tresult RequestPlugViewResize(PlugView* v, const vst3::ViewRect& rect) {
  // Kept in a local because setFrame may replace v->frame during the call; the reference released
  // afterwards must be the one taken here.
  vst3::IPlugFrame* frame = v->frame;
  if (!frame) return vst3::kResultFalse;
  if (!frame->lpVtbl || !frame->lpVtbl->resizeView) return vst3::kResultFalse;
  // The host may drop the frame or its last reference on the view inside resizeView: both
  // stay alive until the call is back. The view goes last, since releasing it may free it.
  struct Held {
    vst3::IPlugFrame* frame;
    PlugView* view;
    Held(vst3::IPlugFrame* f, PlugView* v) : frame(f), view(v) {
      AddRefHost(frame);
      ViewAddRef(asPlugView(view));
    }
    ~Held() {
      ReleaseHost(frame);
      ViewRelease(asPlugView(view));
    }
  } keep(frame, v);
  // The host gets a pointer to a copy, so it can't change the caller's rectangle.
  vst3::ViewRect r = rect;
  return frame->lpVtbl->resizeView(frame, asPlugView(v), &r);
}

}  // namespace arvexo::vst3
