// The view record: creation, its query and count, destruction, the host's frame and the
// content-scale interface.
#include "arvexo/formats/vst3/view.h"

#include <new>
#include <utility>

#include "arvexo/core/fault.h"
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/engine/classes.h"

namespace arvexo::vst3 {

using vst3::tresult;

namespace {

// Host references: the table and its slot are tested before each call.
template <typename I>
void addRefHost(I* p) {
  if (p && p->lpVtbl && p->lpVtbl->addRef) p->lpVtbl->addRef(p);
}
template <typename I>
void releaseHost(I* p) {
  if (p && p->lpVtbl && p->lpVtbl->release) p->lpVtbl->release(p);
}

void destroyPlugView(PlugView* v) noexcept {
  engine::awaitStartup();
  ContainVoid("GoPlugViewDestroy", [&] { engine::destroyEditorView(v->goView); });
  releaseHost(std::exchange(v->frame, nullptr));
  releaseHost(std::exchange(v->owner, nullptr));
  delete v->host;
  delete v;
}

PlugView* viewOfScale(vst3::IPlugViewContentScaleSupport* self) {
  return reinterpret_cast<ViewScale*>(self)->view;
}

tresult view_scale_query_interface(vst3::IPlugViewContentScaleSupport* self, const char* iid,
                                   void** obj) {
  return view_query_interface(asPlugView(viewOfScale(self)), iid, obj);
}
uint32_t view_scale_add_ref(vst3::IPlugViewContentScaleSupport* self) {
  return view_add_ref(asPlugView(viewOfScale(self)));
}
uint32_t view_scale_release(vst3::IPlugViewContentScaleSupport* self) {
  return view_release(asPlugView(viewOfScale(self)));
}

tresult view_scale_set(vst3::IPlugViewContentScaleSupport* self, vst3::ScaleFactor factor) {
  PlugView* v = viewOfScale(self);
  engine::awaitStartup();
  return Contain("GoPlugViewScale", vst3::kResultFalse, [&]() -> tresult {
    auto b = engine::editorFromHandle(v->goView);
    if (!b) return vst3::kResultFalse;
    return resultOf(b->setScaleFactor(factor));
  });
}

}  // namespace

const vst3::IPlugViewContentScaleSupportVtbl view_scale_vtable = {
    view_scale_query_interface, view_scale_add_ref, view_scale_release, view_scale_set};

Error PlugViewHost::RequestResize(const engine::EditorRect& rect) {
  const tresult res =
      requestPlugViewResize(view_, vst3::ViewRect{rect.left, rect.top, rect.right, rect.bottom});
  if (res == vst3::kResultOk) return Error();
  return Errorf("host resizeView returned %d", res);
}

std::function<void()> PlugViewHost::StartTimer(uintptr_t callback, uint64_t milliseconds) {
  PlugViewTimer* t = startPlugViewTimer(view_, callback, milliseconds);
  if (!t) return {};
  return [t] { stopPlugViewTimer(t); };
}

vst3::IPlugView* createPlugView(uintptr_t component, vst3::IEditController* owner) noexcept {
  auto* v = new (std::nothrow) PlugView{};
  if (!v) return nullptr;
  v->host = new (std::nothrow) PlugViewHost(v);
  if (!v->host) {
    delete v;
    return nullptr;
  }
  uintptr_t id = Contain("GoEditControllerCreateView", uintptr_t{0}, [&] {
    bool scalable = false;
    const uintptr_t view = engine::createEditorView(instanceRef(component), v->host, &scalable);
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
  addRefHost(owner);
  return asPlugView(v);
}

tresult view_query_interface(vst3::IPlugView* self, const char* iid, void** obj) {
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

uint32_t view_add_ref(vst3::IPlugView* self) { return viewOf(self)->references.fetch_add(1) + 1; }

uint32_t view_release(vst3::IPlugView* self) {
  PlugView* v = viewOf(self);
  uint32_t n = v->references.fetch_sub(1) - 1;
  if (n == 0) destroyPlugView(v);
  return n;
}

tresult view_set_frame(vst3::IPlugView* self, vst3::IPlugFrame* frame) {
  PlugView* v = viewOf(self);
  if (frame == v->frame) return vst3::kResultOk;
  addRefHost(frame);
  releaseHost(std::exchange(v->frame, frame));
  return vst3::kResultOk;
}

tresult requestPlugViewResize(PlugView* v, const vst3::ViewRect& rect) {
  vst3::IPlugFrame* frame = v->frame;
  if (!frame) return vst3::kResultFalse;
  if (!frame->lpVtbl || !frame->lpVtbl->resizeView) return vst3::kResultFalse;
  // The host may drop the frame or its last reference on the view inside resizeView: both
  // stay alive until the call is back. The view goes last, since releasing it may free it.
  struct held {
    vst3::IPlugFrame* frame;
    PlugView* view;
    held(vst3::IPlugFrame* f, PlugView* v) : frame(f), view(v) {
      addRefHost(frame);
      view_add_ref(asPlugView(view));
    }
    ~held() {
      releaseHost(frame);
      view_release(asPlugView(view));
    }
  } keep(frame, v);
  vst3::ViewRect r = rect;
  return frame->lpVtbl->resizeView(frame, asPlugView(v), &r);
}

}  // namespace arvexo::vst3
