// IEditController::createView and the IPlugView methods that reach the editor. Each entry
// finds the view's bridge by number, contains faults (logged; kResultFalse) and returns
// the result code the bridge decided.
#include <cstring>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/view.h"
#include "arvexo/framework/plugin/platform.h"

namespace arvexo::vst3 {

using vst3::tresult;

namespace {

// The shared path of the editor methods below: body runs only when the number still finds a
// bridge, and its ViewResult is turned into a tresult by ResultOf. Looking the bridge up on each
// call means the record holds no pointer to it that could go stale. The label names the call to
// Contain.
template <typename F>
tresult ViewEntry(vst3::IPlugView* self, const char* label, F&& body) noexcept {
  engine::AwaitStartup();
  return Contain(label, vst3::kResultFalse, [&]() -> tresult {
    auto b = engine::EditorFromHandle(viewOf(self)->goView);
    if (!b) return vst3::kResultFalse;
    return ResultOf(body(*b));
  });
}

engine::EditorRect toEditorRect(const vst3::ViewRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// The host's platform type reaches the editor unchanged, so the framework's name for X11
// must be the ABI's.
static_assert(framework::kPlatformX11 == vst3::kPlatformTypeX11EmbedWindowID);

tresult ViewSupportsPlatform(vst3::IPlugView* self, vst3::FIDString type) noexcept {
  return ViewEntry(self, "GoPlugViewSupportsPlatform",
                   [&](engine::EditorBridge& b) { return b.SupportsPlatform(type); });
}

// The parent window is passed on as a plain integer; type tells the editor which kind of window it
// stands for.
tresult ViewAttach(vst3::IPlugView* self, void* parent, vst3::FIDString type) noexcept {
  return ViewEntry(self, "GoPlugViewAttach", [&](engine::EditorBridge& b) {
    return b.AttachView(reinterpret_cast<uintptr_t>(parent), type);
  });
}

tresult ViewRemove(vst3::IPlugView* self) noexcept {
  return ViewEntry(self, "GoPlugViewRemove",
                   [&](engine::EditorBridge& b) { return b.RemoveView(); });
}

tresult ViewWheel(vst3::IPlugView* self, float distance) noexcept {
  return ViewEntry(self, "GoPlugViewWheel",
                   [&](engine::EditorBridge& b) { return b.Wheel(distance); });
}

// Key down and key up share one bridge call and one label; the last argument, true here and false
// in ViewKeyUp, tells them apart.
tresult ViewKeyDown(vst3::IPlugView* self, vst3::char16 key, vst3::int16 keyCode,
                    vst3::int16 modifiers) noexcept {
  return ViewEntry(self, "GoPlugViewKey", [&](engine::EditorBridge& b) {
    return b.Key({static_cast<uint16_t>(key), keyCode, modifiers}, true);
  });
}

tresult ViewKeyUp(vst3::IPlugView* self, vst3::char16 key, vst3::int16 keyCode,
                  vst3::int16 modifiers) noexcept {
  return ViewEntry(self, "GoPlugViewKey", [&](engine::EditorBridge& b) {
    return b.Key({static_cast<uint16_t>(key), keyCode, modifiers}, false);
  });
}

tresult ViewGetSize(vst3::IPlugView* self, vst3::ViewRect* size) noexcept {
  return ViewEntry(self, "GoPlugViewGetSize", [&](engine::EditorBridge& b) {
    // Tested inside the body, after the lookup: a null size on a view without a bridge therefore
    // gives kResultFalse, not the invalid-argument result. ViewResize and ViewConstrainSize keep
    // the same order.
    if (!size) return engine::ViewResult::InvalidArgument;
    const engine::EditorRect r = b.Rect();
    *size = vst3::ViewRect{r.left, r.top, r.right, r.bottom};
    return engine::ViewResult::Ok;
  });
}

tresult ViewResize(vst3::IPlugView* self, vst3::ViewRect* newSize) noexcept {
  return ViewEntry(self, "GoPlugViewResize", [&](engine::EditorBridge& b) {
    if (!newSize) return engine::ViewResult::InvalidArgument;
    return b.Resize(toEditorRect(*newSize));
  });
}

tresult ViewFocus(vst3::IPlugView* self, vst3::TBool state) noexcept {
  // TBool is an integer type, so each nonzero value counts as focus gained.
  return ViewEntry(self, "GoPlugViewFocus",
                   [&](engine::EditorBridge& b) { return b.Focus(state != 0); });
}

tresult ViewCanResize(vst3::IPlugView* self) noexcept {
  return ViewEntry(self, "GoPlugViewCanResize",
                   [&](engine::EditorBridge& b) { return b.CanResize(); });
}

// The rectangle is both input and output. The bridge works on a copy, and its right and bottom
// edges are written back whatever result it gives; left and top stay as the host sent them. If
// {10, 20, 110, 70} is constrained to a right edge of 210, the host sees {10, 20, 210, 70}.
tresult ViewConstrainSize(vst3::IPlugView* self, vst3::ViewRect* rect) noexcept {
  return ViewEntry(self, "GoPlugViewConstrainSize", [&](engine::EditorBridge& b) {
    if (!rect) return engine::ViewResult::InvalidArgument;
    engine::EditorRect r = toEditorRect(*rect);
    const engine::ViewResult res = b.ConstrainSize(r);
    rect->right = r.right;
    rect->bottom = r.bottom;
    return res;
  });
}

}  // namespace

// CreatePlugView stores this table in the record's first field, which is where the host looks for
// it. The first three slots and setFrame come from view.cpp and bypass ViewEntry: they work on the
// record's counts and pointers and need no bridge lookup.
const vst3::IPlugViewVtbl view_vtable = {
    .queryInterface = ViewQueryInterface,
    .addRef = ViewAddRef,
    .release = ViewRelease,
    .isPlatformTypeSupported = ViewSupportsPlatform,
    .attached = ViewAttach,
    .removed = ViewRemove,
    .onWheel = ViewWheel,
    .onKeyDown = ViewKeyDown,
    .onKeyUp = ViewKeyUp,
    .getSize = ViewGetSize,
    .onSize = ViewResize,
    .onFocus = ViewFocus,
    .setFrame = ViewSetFrame,
    .canResize = ViewCanResize,
    .checkSizeConstraint = ViewConstrainSize,
};

// Gives a view with count 1 that the caller must release, or null for another name or when no view
// could be made. The component's number selects the instance, while self becomes the view's owner
// and is counted there, so the controller outlives the view.
vst3::IPlugView* ControllerCreateView(vst3::IEditController* self, vst3::FIDString name) noexcept {
  // Only the one view type the standard defines, byte for byte.
  if (!name || std::strcmp(name, vst3::ViewType::kEditor) != 0) return nullptr;
  engine::AwaitStartup();
  return CreatePlugView(handleOf(FromFace(self)), self);
}

}  // namespace arvexo::vst3
