// IEditController::createView and the IPlugView methods that reach the editor. Each entry
// finds the view's bridge by number, contains faults (logged; kResultFalse) and returns
// the result code the bridge decided.
#include <cstring>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/view.h"

namespace arvexo::vst3 {

using vst3::tresult;

namespace {

template <typename F>
tresult viewEntry(vst3::IPlugView* self, const char* label, F&& body) noexcept {
  engine::awaitStartup();
  return Contain(label, vst3::kResultFalse, [&]() -> tresult {
    auto b = engine::editorFromHandle(viewOf(self)->goView);
    if (!b) return vst3::kResultFalse;
    return resultOf(body(*b));
  });
}

engine::EditorRect toEditorRect(const vst3::ViewRect& r) { return {r.left, r.top, r.right, r.bottom}; }

tresult view_supports_platform(vst3::IPlugView* self, vst3::FIDString type) {
  return viewEntry(self, "GoPlugViewSupportsPlatform",
                   [&](engine::editorViewBridge& b) { return b.supportsPlatform(type); });
}

tresult view_attach(vst3::IPlugView* self, void* parent, vst3::FIDString type) {
  return viewEntry(self, "GoPlugViewAttach", [&](engine::editorViewBridge& b) {
    return b.attachView(reinterpret_cast<uintptr_t>(parent), type);
  });
}

tresult view_remove(vst3::IPlugView* self) {
  return viewEntry(self, "GoPlugViewRemove",
                   [&](engine::editorViewBridge& b) { return b.removeView(); });
}

tresult view_wheel(vst3::IPlugView* self, float distance) {
  return viewEntry(self, "GoPlugViewWheel",
                   [&](engine::editorViewBridge& b) { return b.wheel(distance); });
}

tresult view_key_down(vst3::IPlugView* self, vst3::char16 key, vst3::int16 keyCode,
                      vst3::int16 modifiers) {
  return viewEntry(self, "GoPlugViewKey", [&](engine::editorViewBridge& b) {
    return b.key({static_cast<uint16_t>(key), keyCode, modifiers}, true);
  });
}

tresult view_key_up(vst3::IPlugView* self, vst3::char16 key, vst3::int16 keyCode,
                    vst3::int16 modifiers) {
  return viewEntry(self, "GoPlugViewKey", [&](engine::editorViewBridge& b) {
    return b.key({static_cast<uint16_t>(key), keyCode, modifiers}, false);
  });
}

tresult view_get_size(vst3::IPlugView* self, vst3::ViewRect* size) {
  return viewEntry(self, "GoPlugViewGetSize",
                   [&](engine::editorViewBridge& b) {
    if (!size) return engine::ViewResult::InvalidArgument;
    const engine::EditorRect r = b.rect();
    *size = vst3::ViewRect{r.left, r.top, r.right, r.bottom};
    return engine::ViewResult::Ok;
  });
}

tresult view_resize(vst3::IPlugView* self, vst3::ViewRect* newSize) {
  return viewEntry(self, "GoPlugViewResize",
                   [&](engine::editorViewBridge& b) {
    if (!newSize) return engine::ViewResult::InvalidArgument;
    return b.resize(toEditorRect(*newSize));
  });
}

tresult view_focus(vst3::IPlugView* self, vst3::TBool state) {
  return viewEntry(self, "GoPlugViewFocus",
                   [&](engine::editorViewBridge& b) { return b.focus(state != 0); });
}

tresult view_can_resize(vst3::IPlugView* self) {
  return viewEntry(self, "GoPlugViewCanResize",
                   [&](engine::editorViewBridge& b) { return b.canResize(); });
}

tresult view_constrain_size(vst3::IPlugView* self, vst3::ViewRect* rect) {
  return viewEntry(self, "GoPlugViewConstrainSize",
                   [&](engine::editorViewBridge& b) {
    if (!rect) return engine::ViewResult::InvalidArgument;
    engine::EditorRect r = toEditorRect(*rect);
    const engine::ViewResult res = b.constrainSize(r);
    rect->right = r.right;
    rect->bottom = r.bottom;
    return res;
  });
}

}  // namespace

const vst3::IPlugViewVtbl view_vtable = {
    view_query_interface, view_add_ref,        view_release,    view_supports_platform,
    view_attach,          view_remove,         view_wheel,      view_key_down,
    view_key_up,          view_get_size,       view_resize,     view_focus,
    view_set_frame,       view_can_resize,     view_constrain_size,
};

vst3::IPlugView* controller_createView(vst3::IEditController* self, vst3::FIDString name) {
  // Only the one view type the standard defines, byte for byte.
  if (!name || std::strcmp(name, vst3::ViewType::kEditor) != 0) return nullptr;
  engine::awaitStartup();
  return createPlugView(handleOf(fromFace(self)), self);
}

}  // namespace arvexo::vst3
