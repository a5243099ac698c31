/*
 * Builds an editor in stages: module, class, initialised instance, view, scale factor, window, and
 * last the run loop and frame that join view and window. A stage that fails throws, so a
 * constructed session has a view with its frame set, but not yet attached. Attach records whether
 * it succeeded, and Close uses that record to undo only what was done.
 */
#include "editor_session.h"

#include <stdexcept>

#include "application.h"

namespace arvexo::host {

namespace {
using V = vst3::IPlugViewVtbl;
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }
}  // namespace

// If this throws, the destructor does not run and Close is not called. The members made so far are
// destroyed in reverse order, so the view goes before the instance and the module.
EditorSession::EditorSession(const std::string& bundle, const std::string& className, double scale)
    : module_(Module::Load(bundle)) {
  auto chosen = ChooseClass(module_->Describe(), className);
  if (!chosen) {
    Fail(className.empty() ? "the bundle has no plug-in class"
                           : "no class named \"" + className + "\"");
  }
  name_ = chosen->name;
  instance_.emplace(*module_, chosen->cid);
  vst3::IEditController* ec = instance_->controller();
  if (!ec) Fail("the class has no edit controller");
  if (auto err = instance_->Initialize(HostApplication())) Fail(err.Message());
  if (auto err = instance_->SetHandler(handler_.handler())) Fail(err.Message());

  view_ = Ref<vst3::IPlugView>::adopt(
      Call(ec, &vst3::IEditControllerVtbl::createView, vst3::ViewType::kEditor));
  if (!view_) Fail("\"" + name_ + "\" has no editor");
  if (view_.Call(&V::isPlatformTypeSupported, vst3::kPlatformTypeX11EmbedWindowID) !=
      vst3::kResultTrue) {
    Fail("the editor does not support X11 embedding");
  }
  // Applied before Size is read, so the window opens at the size the view reports after scaling.
  if (scale > 0) {
    auto scaling =
        view_.query<vst3::IPlugViewContentScaleSupport>(vst3::IID_IPlugViewContentScaleSupport);
    const vst3::tresult r =
        scaling ? scaling.Call(&vst3::IPlugViewContentScaleSupportVtbl::setContentScaleFactor,
                               static_cast<float>(scale))
                : vst3::kNoInterface;
    if (r != vst3::kResultOk) {
      Fail("the editor refused the scale factor " + std::to_string(scale) + " (result " +
           std::to_string(r) + ")");
    }
  }
  const vst3::ViewRect r = Size();
  window_.emplace(r.right - r.left, r.bottom - r.top, name_);
  // The window's events are handled inside the same loop that the view gets through the frame.
  loop_.Watch(window_->fd(), [this] { window_->Pump(); });
  frame_.emplace(&loop_, &*window_);
  view_.Call(&V::setFrame, frame_->frame());
}

vst3::tresult EditorSession::Attach() {
  const vst3::tresult r =
      view_.Call(&V::attached, reinterpret_cast<void*>(uintptr_t{window_->id()}),
                 vst3::kPlatformTypeX11EmbedWindowID);
  attached_ = r == vst3::kResultOk;
  return r;
}

vst3::ViewRect EditorSession::Size() {
  vst3::ViewRect r{};
  view_.Call(&V::getSize, &r);
  return r;
}

// The released view marks the session as closed, so the destructor's second call returns at once.
// removed() is paired with a successful attached() and comes while the frame is still set.
void EditorSession::Close() {
  if (!view_) return;
  if (attached_) view_.Call(&V::removed);
  attached_ = false;
  view_.Call(&V::setFrame, nullptr);
  view_.reset();
}

}  // namespace arvexo::host
