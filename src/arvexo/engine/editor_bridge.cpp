/*
 * Carries a host's view calls to a plug-in's editor and the editor's requests back to the host.
 * CreateEditorView builds the bridge, hands the editor a context of callbacks and returns a handle
 * number, which EditorFromHandle later turns back into the bridge. The attachment state decides
 * when attaching, removal, input and new timers are accepted. A parameter edit goes through
 * InstanceParameters to the instance first and to the host second. Timer callbacks sit in the same
 * handle table under numbers of their own and refer to their bridge weakly, so a late tick finds
 * nothing to run.
 */
#include "arvexo/engine/editor_bridge.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "arvexo/core/codes.h"
#include "arvexo/core/handles.h"
#include "arvexo/engine/instance.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/ui/uitimer/uitimer.h"

namespace arvexo::engine {

using framework::EditorContext;

namespace {

constexpr int64_t kMaxCoord = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinCoord = std::numeric_limits<int32_t>::min();

// A tick callback as the handle table holds it. The owner is Held weakly: a tick keeps the
// bridge (and so its editor) alive while the editor runs, but a stray entry never does.
struct TickCallback {
  EditorContext::TickFunc tick;
  std::weak_ptr<EditorBridge> owner;
};

// The editor's parameters: the instance's, looked up on each call.
class InstanceParameters final : public framework::EditorParameters {
 public:
  explicit InstanceParameters(InstanceRef instance) : instance_(instance) {}

  std::optional<double> Normalized(uint32_t id) override {
    auto p = find(id).second;
    if (!p) return std::nullopt;
    return p->GetNormalized();
  }

  std::optional<double> Plain(uint32_t id) override {
    auto p = find(id).second;
    if (!p) return std::nullopt;
    return p->GetPlain();
  }

  std::optional<std::string> Text(uint32_t id) override {
    auto p = find(id).second;
    if (!p) return std::nullopt;
    return p->FormatValue(p->GetNormalized());
  }

  // Succeeds without a host link too: the gesture is then simply not announced. Only an unknown
  // instance or parameter is an error.
  Error BeginEdit(uint32_t id) override {
    auto [c, p] = find(id);
    if (!p) return arvexo::ErrInvalidArgument;
    if (HostLink* link = c->GetHostLink()) link->BeginEdit(id);
    return Error();
  }

  Error PerformEdit(uint32_t id, double normalized) override {
    auto [c, p] = find(id);
    // Non-finite values are refused here because SetParamNormalized would ignore them and report
    // success, and the host would then be told of an edit that never happened.
    if (!p || !std::isfinite(normalized)) return arvexo::ErrInvalidArgument;
    double v = normalized < 0 ? 0 : (normalized > 1 ? 1 : normalized);
    // The instance takes the value before the host hears of it, and an error ends the edit here,
    // so the host is not told of a value the instance refused.
    if (auto err = c->SetParamNormalized(id, v); err) return err;
    if (HostLink* link = c->GetHostLink()) link->PerformEdit(id, v);
    return Error();
  }

  Error EndEdit(uint32_t id) override {
    auto [c, p] = find(id);
    if (!p) return arvexo::ErrInvalidArgument;
    if (HostLink* link = c->GetHostLink()) link->EndEdit(id);
    return Error();
  }

 private:
  // The instance and the parameter; a null parameter when either is unknown.
  std::pair<Instance*, std::shared_ptr<param::Parameter>> find(uint32_t id) const {
    Instance* c = instance_.get();
    // Each lookup may come back empty, since the editor can outlive its instance during a call.
    // The callers test only the parameter, which is null whenever the instance is, so they may use
    // the instance pointer once that test has passed.
    if (!c) return {c, nullptr};
    auto reg = c->ParameterRegistry();
    if (reg.err) return {c, nullptr};
    return {c, reg.value->Get(id)};
  }

  InstanceRef instance_;
};

}  // namespace

// The sums are made in 64 bits so that a large offset cannot wrap: left 2147483600 with width 100
// gives 2147483700, which is past the limit, so there is no rectangle. Only the upper limit needs
// a test, because adding at least 1 to a 32-bit left or top cannot fall below the lower one.
std::optional<EditorRect> RectWithSize(const EditorRect& rect, ui::Size size) {
  if (size.Width < 1 || size.Height < 1) return std::nullopt;
  int64_t right = int64_t{rect.left} + size.Width;
  int64_t bottom = int64_t{rect.top} + size.Height;
  if (right > kMaxCoord || bottom > kMaxCoord) return std::nullopt;
  return EditorRect{rect.left, rect.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

// A reversed rectangle yields a negative size rather than none; Resize tests for that itself. Left
// -2147483648 with right 2147483647 would be 4294967295 wide, which does not fit, so the result is
// none.
std::optional<ui::Size> SizeOf(const EditorRect& rect) {
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  if (w < kMinCoord || w > kMaxCoord || h < kMinCoord || h > kMaxCoord) return std::nullopt;
  return ui::Size{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Expects an interval above 0, which StartTimer ensures, and then never returns 0: 1 ns becomes 1
// ms, 1,000,000 ns stays 1 ms and 16,666,667 ns becomes 17 ms.
uint64_t TimerMilliseconds(int64_t intervalNanos) {
  // Divided first so that the largest intervals cannot overflow the rounding.
  auto n = static_cast<uint64_t>(intervalNanos);
  return n / 1'000'000 + (n % 1'000'000 != 0 ? 1 : 0);
}

EditorBridge::EditorBridge(InstanceRef instance) : instance_(instance) {}

EditorBridge::~EditorBridge() {
  // Normally empty: removing the view stops its timers. A view destroyed from inside its
  // own Attach is never removed; its timers must not outlive it at the host.
  StopTimers();
}

void EditorBridge::Report(std::string_view method) const {
  if (Instance* c = instance_.get()) c->Trace(method);
}

// Gives null while attaching and removing as well as when detached, so Wheel, Key and Focus answer
// False until Attach has finished and again as soon as Remove begins.
framework::EditorInput* EditorBridge::Input() const {
  if (attachment_ != kEditorAttached) return nullptr;
  return dynamic_cast<framework::EditorInput*>(view_.get());
}

ViewResult EditorBridge::SupportsPlatform(const char* type) {
  if (!type) return ViewResult::False;
  return view_->SupportsPlatform(type) ? ViewResult::Ok : ViewResult::False;
}

ViewResult EditorBridge::AttachView(uintptr_t parent, const char* type) {
  if (parent == 0 || !type) return ViewResult::InvalidArgument;
  return Attach(type, parent) ? ViewResult::False : ViewResult::Ok;
}

ViewResult EditorBridge::RemoveView() { return Remove() ? ViewResult::False : ViewResult::Ok; }

ViewResult EditorBridge::Wheel(float distance) {
  auto* in = Input();
  if (!in) return ViewResult::False;
  return in->OnWheel(distance) ? ViewResult::Ok : ViewResult::False;
}

ViewResult EditorBridge::Key(EditorKey k, bool down) {
  auto* in = Input();
  if (!in) return ViewResult::False;
  return in->OnKey(k, down) ? ViewResult::Ok : ViewResult::False;
}

ViewResult EditorBridge::Resize(const EditorRect& given) {
  auto size = SizeOf(given);
  if (!size || size->Width <= 0 || size->Height <= 0) return ViewResult::InvalidArgument;
  // An error converts to true, so this branch is the editor's refusal. The stored rectangle then
  // keeps its old value, and RequestResize goes on working from the last one accepted.
  if (view_->Resize(*size)) return ViewResult::False;
  rect_ = given;
  return ViewResult::Ok;
}

ViewResult EditorBridge::Focus(bool state) {
  auto* in = Input();
  if (!in) return ViewResult::False;
  in->OnFocus(state);
  return ViewResult::Ok;
}

ViewResult EditorBridge::CanResize() const {
  return dynamic_cast<framework::ResizableEditor*>(view_.get()) ? ViewResult::Ok
                                                                : ViewResult::False;
}

// Changes r only on success and keeps its left and top. For {10, 20, 410, 320} the editor is
// offered 400 by 300; if it answers 500 by 300, right becomes 510 and bottom stays 320.
ViewResult EditorBridge::ConstrainSize(EditorRect& r) {
  auto size = SizeOf(r);
  if (!size) return ViewResult::InvalidArgument;
  auto* resizable = dynamic_cast<framework::ResizableEditor*>(view_.get());
  if (!resizable) return ViewResult::False;
  ui::Size c = resizable->ConstrainSize(*size);
  auto out = RectWithSize(r, c);
  if (!out) return ViewResult::False;
  r.right = out->right;
  r.bottom = out->bottom;
  return ViewResult::Ok;
}

ViewResult EditorBridge::SetScaleFactor(float factor) {
  // Written as a negated comparison so that NaN fails along with 0 and negative factors; isfinite
  // then turns away infinity.
  if (!(factor > 0) || !std::isfinite(factor)) return ViewResult::InvalidArgument;
  auto* scalable = dynamic_cast<framework::ScalableEditor*>(view_.get());
  if (!scalable) return ViewResult::False;
  return scalable->SetScaleFactor(factor) ? ViewResult::False : ViewResult::Ok;
}

Error EditorBridge::Attach(EditorPlatform platform, uintptr_t parent) {
  Report("IPlugView.attached");
  if (attachment_ != kEditorDetached) return ErrViewNotDetached;
  if (!view_->SupportsPlatform(platform)) return ErrPlatformNotSupported;
  // Set before the editor's Attach runs, because StartTimer accepts this state and an editor may
  // start its timers from there. A nested Attach or Remove is refused meanwhile.
  attachment_ = kEditorAttaching;
  // However Attach ends, a view still attaching goes back to detached without timers.
  auto abandon = [this] {
    if (attachment_ != kEditorAttaching) return;
    StopTimers();
    attachment_ = kEditorDetached;
  };
  Error err;
  try {
    err = view_->Attach(platform, parent);
  } catch (...) {
    abandon();
    throw;
  }
  if (err) {
    abandon();
    return err;
  }
  attachment_ = kEditorAttached;
  return Error();
}

Error EditorBridge::Remove() {
  Report("IPlugView.removed");
  if (attachment_ != kEditorAttached) return ErrViewNotAttached;
  // Leaving the attached state first cuts off input, makes StartTimer refuse and turns a nested
  // Remove into ErrViewNotAttached while the editor takes itself down.
  attachment_ = kEditorRemoving;
  // Detached afterwards also when Remove faults.
  struct DetachOnExit {
    EditorAttachment& state;
    ~DetachOnExit() { state = kEditorDetached; }
  } done{attachment_};
  // Timers stop before the editor's Remove, so that no tick started by the host reaches an editor
  // whose view is already gone.
  StopTimers();
  view_->Remove();
  return Error();
}

void EditorBridge::Destroy() {
  // Cleared before Remove, so an editor that asks for a resize or a timer while being removed gets
  // ErrNotImplemented. Running timers can still be stopped, since each one keeps its own stop
  // function.
  host_ = nullptr;
  (void)Remove();
}

Error EditorBridge::RequestResize(ui::Size size) {
  if (!host_) return arvexo::ErrNotImplemented;
  auto r = RectWithSize(rect_, size);
  if (!r) return arvexo::ErrInvalidArgument;
  // rect_ stays as it is: the host answers with resize, which stores what the editor accepted.
  return host_->RequestResize(*r);
}

// Tries a host timer first and the platform's own timer second; ErrNotImplemented means that
// neither is to be had, or that the view is not attaching or attached. The returned function may
// be called again or after the bridge has gone: it then finds no timer, or no bridge, and does
// nothing.
Result<EditorContext::StopFunc> EditorBridge::StartTimer(int64_t intervalNanos,
                                                         EditorContext::TickFunc tick) {
  if (!tick || intervalNanos <= 0) return arvexo::ErrInvalidArgument;
  if (!host_ || (attachment_ != kEditorAttaching && attachment_ != kEditorAttached)) {
    return arvexo::ErrNotImplemented;
  }
  uint64_t ms = TimerMilliseconds(intervalNanos);
  auto callback = std::make_shared<TickCallback>(TickCallback{std::move(tick), weak_from_this()});
  // The entry has to exist before the host is asked, because its number is what the host passes
  // back to TickEditorTimer. Without a host timer it is deleted again below, and the fallback
  // holds the callback directly.
  uintptr_t id = Handles().Insert(callback);
  auto timer = std::make_shared<EditorTimer>();
  if (auto stop = host_->StartTimer(id, ms)) {
    timer->stop = [stop = std::move(stop), id] {
      stop();
      Handles().Delete(id);
    };
  } else {
    Handles().Delete(id);
    // The platform's own timer, where there is one; Linux has none.
    auto fallback = uitimer::Start(intervalNanos, [callback] {
      if (auto owner = callback->owner.lock()) callback->tick();
    });
    if (fallback.err || !fallback.value) return arvexo::ErrNotImplemented;
    timer->stop = std::move(fallback.value);
  }
  timers_.push_back(timer);
  // Holding the timer here keeps its address from being reused, so the pointer comparison in
  // StopTimer cannot match a later timer by accident. The bridge is held weakly, so a stop
  // function kept by the editor does not keep the bridge alive.
  return EditorContext::StopFunc([self = weak_from_this(), timer] {
    if (auto b = self.lock()) b->StopTimer(timer.get());
  });
}

void EditorBridge::StopTimer(const EditorTimer* timer) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->get() != timer) continue;
    // Moved out and erased before the stop runs. A stop that re-enters the bridge then no longer
    // finds this timer, and changes it makes to the list cannot disturb the loop, which returns
    // straight after.
    std::shared_ptr<EditorTimer> t = std::move(*it);
    timers_.erase(it);
    if (t->stop) t->stop();
    return;
  }
}

void EditorBridge::StopTimers() {
  // Taken out first: a stop may re-enter the bridge through the host.
  auto taken = std::exchange(timers_, {});
  for (auto& t : taken) {
    if (t->stop) t->stop();
  }
}

uintptr_t CreateEditorView(InstanceRef instance, EditorHost* host, bool* scalable) {
  Instance* impl = instance.get();
  if (!impl) return 0;
  impl->Trace("IEditController.createView");
  auto* provider = dynamic_cast<framework::EditorProvider*>(impl->GetProcessor());
  if (!provider) return 0;

  auto b = std::make_shared<EditorBridge>(instance);
  // The bridge owns the editor, and the editor may keep the context. Strong references in these
  // callbacks would close that circle, and neither would ever be freed.
  std::weak_ptr<EditorBridge> weak = b;
  EditorContext ctx(
      std::make_shared<InstanceParameters>(instance),
      [weak](ui::Size s) -> Error {
        auto self = weak.lock();
        if (!self) return arvexo::ErrNotImplemented;
        return self->RequestResize(s);
      },
      [weak](int64_t interval, EditorContext::TickFunc tick) -> Result<EditorContext::StopFunc> {
        auto self = weak.lock();
        if (!self) return arvexo::ErrNotImplemented;
        return self->StartTimer(interval, std::move(tick));
      },
      [instance]() -> Error {
        Instance* c = instance.get();
        if (!c || !c->GetHostLink()) return arvexo::ErrNotImplemented;
        return c->GetHostLink()->MarkDirty();
      });

  // The bridge has no host yet while the editor is being created, so resize and timer requests
  // from inside CreateEditor get ErrNotImplemented. Parameter access already works.
  std::unique_ptr<framework::EditorView> view = provider->CreateEditor(std::move(ctx));
  if (!view) return 0;
  // An editor whose initial size has a side below 1 gets no view: 0 is returned before the bridge
  // enters the handle table, and both bridge and editor are freed.
  auto rect = RectWithSize(EditorRect{0, 0, 0, 0}, view->InitialSize());
  if (!rect) return 0;
  b->rect_ = *rect;
  if (scalable) *scalable = dynamic_cast<framework::ScalableEditor*>(view.get()) != nullptr;
  b->view_ = std::move(view);
  b->host_ = host;
  return Handles().Insert(std::move(b));
}

std::shared_ptr<EditorBridge> EditorFromHandle(uintptr_t id) {
  if (id == 0) return nullptr;
  return Handles().Get<EditorBridge>(id);
}

void DestroyEditorView(uintptr_t id) {
  auto b = EditorFromHandle(id);
  if (!b) return;
  // Deletes the entry after Destroy, even when that throws. The local pointer b outlives this
  // guard, so the bridge is not freed in the middle of its own Destroy.
  struct DeleteOnExit {
    uintptr_t id;
    ~DeleteOnExit() { Handles().Delete(id); }
  } entry{id};
  b->Destroy();
}

void TickEditorTimer(uintptr_t id) {
  // The callback and its owner are held for the whole tick, because the tick may stop its own
  // timer and so delete this entry, or lead to the view being destroyed.
  auto callback = Handles().Get<TickCallback>(id);
  if (!callback) return;
  auto owner = callback->owner.lock();
  if (!owner) return;
  callback->tick();
}

}  // namespace arvexo::engine
