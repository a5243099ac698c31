/*
 * Connects a host's view calls to the processor's editor, and carries the editor's parameter,
 * resize, timer and dirty requests back to the host. createEditorView builds the bridge and stores
 * it in the handle table; later calls find it by id through editorFromHandle, and
 * destroyEditorView drops the entry. attachment_ decides what is accepted: input reaches the view
 * only while attached, and timers start only while attaching or attached. The resize and timer
 * closures hold the bridge weakly, so the editor it owns cannot keep it alive.
 */
#include "arvexo/engine/view_bridge.h"

#include <cmath>
#include <limits>
#include <utility>

#include "arvexo/core/handles.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/engine/component.h"
#include "arvexo/ui/uitimer/uitimer.h"
#include "arvexo/core/codes.h"

namespace arvexo::engine {

using framework::EditorContext;

namespace {

// Rectangle sums and differences are computed in 64 bits and checked against these limits before
// being narrowed to 32.
constexpr int64_t kMaxCoord = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinCoord = std::numeric_limits<int32_t>::min();

// A tick callback as the handle table holds it. The owner is held weakly: a tick keeps the
// bridge (and so its editor) alive while the editor runs, but a stray entry never does.
struct editorTickCallback {
  EditorContext::TickFunc tick;
  std::weak_ptr<editorViewBridge> owner;
};

// The editor's parameter access over the instance, looked up on each call.
class componentParameters final : public framework::EditorParameters::Backend {
 public:
  explicit componentParameters(InstanceRef instance) : instance_(instance) {}

  std::pair<double, bool> Normalized(uint32_t id) override {
    auto p = find(id).second;
    // The flag separates an unknown parameter from one whose value really is 0.
    if (!p) return {0, false};
    return {p->GetNormalized(), true};
  }

  Error BeginEdit(uint32_t id) override {
    auto [c, p] = find(id);
    if (!p) return arvexo::ErrInvalidArgument;
    // Without a host link the edit still succeeds; there is just nobody to tell.
    if (HostLink* link = c->hostLink()) link->BeginEdit(id);
    return Error();
  }

  // Finite values are clamped, so 1.5 is set as 1 and -0.2 as 0, while NaN and infinities are
  // refused.
  Error PerformEdit(uint32_t id, double normalized) override {
    auto [c, p] = find(id);
    if (!p || !std::isfinite(normalized)) return arvexo::ErrInvalidArgument;
    double v = normalized < 0 ? 0 : (normalized > 1 ? 1 : normalized);
    // The instance takes the value first. The host hears of it only when that succeeded, and gets
    // the clamped value.
    if (auto err = c->SetParamNormalized(id, v); err) return err;
    if (HostLink* link = c->hostLink()) link->PerformEdit(id, v);
    return Error();
  }

  Error EndEdit(uint32_t id) override {
    auto [c, p] = find(id);
    if (!p) return arvexo::ErrInvalidArgument;
    if (HostLink* link = c->hostLink()) link->EndEdit(id);
    return Error();
  }

 private:
  // The instance and the parameter; a null parameter when either is unknown.
  std::pair<componentImpl*, std::shared_ptr<param::Parameter>> find(uint32_t id) const {
    // Resolved on every call because the editor may still hold this object when the instance is
    // gone; callers must check the parameter before using the instance.
    componentImpl* c = instance_.get();
    if (!c) return {c, nullptr};
    auto reg = c->parameterRegistry();
    if (reg.err) return {c, nullptr};
    return {c, reg.value->Get(id)};
  }

  InstanceRef instance_;
};

}  // namespace

// Left 10 with width 300 gives right 310; left 2147483647 with width 1 has no 32-bit right edge
// and gives nothing. Sizes are at least 1 by then, so the lower limit needs no test.
std::optional<EditorRect> editorRect(const EditorRect& rect, EditorSize size) {
  if (size.Width < 1 || size.Height < 1) return std::nullopt;
  int64_t right = int64_t{rect.left} + size.Width;
  int64_t bottom = int64_t{rect.top} + size.Height;
  if (right > kMaxCoord || bottom > kMaxCoord) return std::nullopt;
  return EditorRect{rect.left, rect.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

// An inverted rectangle is not refused here: left 100 and right 40 give a width of -60. Callers
// that need a positive size test for it themselves.
std::optional<EditorSize> editorSize(const EditorRect& rect) {
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  if (w < kMinCoord || w > kMaxCoord || h < kMinCoord || h > kMaxCoord) return std::nullopt;
  return EditorSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Rounds up, so 1,500,000 ns becomes 2 ms and 1 ns becomes 1 ms; a positive interval never turns
// into 0. The cast expects a non-negative value, which startTimer ensures.
uint64_t timerMilliseconds(int64_t intervalNanos) {
  // Divided first so that the largest intervals cannot overflow the rounding.
  auto n = static_cast<uint64_t>(intervalNanos);
  return n / 1'000'000 + (n % 1'000'000 != 0 ? 1 : 0);
}

editorViewBridge::editorViewBridge(InstanceRef instance) : instance_(instance) {}

editorViewBridge::~editorViewBridge() {
  // Normally empty: removing the view stops its timers. A view destroyed from inside its
  // own Attach is never removed; its timers must not outlive it at the host.
  stopTimers();
}

void editorViewBridge::report(std::string_view method) const {
  if (componentImpl* c = instance_.get()) c->trace(method);
}

// Null when the view is not attached or takes no input; the wheel, key and focus calls then answer
// False.
framework::EditorInput* editorViewBridge::input() const {
  if (attachment_ != editorAttached) return nullptr;
  return dynamic_cast<framework::EditorInput*>(view_.get());
}

ViewResult editorViewBridge::supportsPlatform(const char* type) {
  if (!type) return ViewResult::False;
  return view_->SupportsPlatform(type) ? ViewResult::Ok : ViewResult::False;
}

ViewResult editorViewBridge::attachView(uintptr_t parent, const char* type) {
  if (parent == 0 || !type) return ViewResult::InvalidArgument;
  // An Error tests true on failure, hence False on the true branch.
  return attach(type, parent) ? ViewResult::False : ViewResult::Ok;
}

ViewResult editorViewBridge::removeView() { return remove() ? ViewResult::False : ViewResult::Ok; }

ViewResult editorViewBridge::wheel(float distance) {
  auto* in = input();
  if (!in) return ViewResult::False;
  return in->OnWheel(distance) ? ViewResult::Ok : ViewResult::False;
}

ViewResult editorViewBridge::key(EditorKey k, bool down) {
  auto* in = input();
  if (!in) return ViewResult::False;
  return in->OnKey(k, down) ? ViewResult::Ok : ViewResult::False;
}

ViewResult editorViewBridge::resize(const EditorRect& given) {
  auto size = editorSize(given);
  if (!size || size->Width <= 0 || size->Height <= 0) return ViewResult::InvalidArgument;
  if (view_->Resize(*size)) return ViewResult::False;
  // Stored only once the view has accepted the size, because requestResize builds its next request
  // from this rectangle's origin.
  rect_ = given;
  return ViewResult::Ok;
}

ViewResult editorViewBridge::focus(bool state) {
  auto* in = input();
  if (!in) return ViewResult::False;
  in->OnFocus(state);
  return ViewResult::Ok;
}

ViewResult editorViewBridge::canResize() const {
  return dynamic_cast<framework::ResizableEditor*>(view_.get()) ? ViewResult::Ok : ViewResult::False;
}

// Keeps the top-left corner and moves only the other two edges. For 10, 20, 110, 70 the editor is
// asked about 100 by 50; if it answers 120 by 60, right becomes 130 and bottom 80. On failure the
// rectangle is left untouched.
ViewResult editorViewBridge::constrainSize(EditorRect& r) {
  auto size = editorSize(r);
  if (!size) return ViewResult::InvalidArgument;
  auto* resizable = dynamic_cast<framework::ResizableEditor*>(view_.get());
  if (!resizable) return ViewResult::False;
  EditorSize c = resizable->ConstrainSize(*size);
  auto out = editorRect(r, c);
  if (!out) return ViewResult::False;
  r.right = out->right;
  r.bottom = out->bottom;
  return ViewResult::Ok;
}

ViewResult editorViewBridge::setScaleFactor(float factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!(factor > 0) || !std::isfinite(factor)) return ViewResult::InvalidArgument;
  auto* scalable = dynamic_cast<framework::ScalableEditor*>(view_.get());
  if (!scalable) return ViewResult::False;
  return scalable->SetScaleFactor(factor) ? ViewResult::False : ViewResult::Ok;
}

Error editorViewBridge::attach(EditorPlatform platform, uintptr_t parent) {
  report("IPlugView.attached");
  if (attachment_ != editorDetached) return ErrViewNotDetached;
  if (!view_->SupportsPlatform(platform)) return ErrPlatformNotSupported;
  // Set before the call into the view so that the editor can start timers from within Attach,
  // while input is still held back.
  attachment_ = editorAttaching;
  // However Attach ends, a view still attaching goes back to detached without timers.
  auto abandon = [this] {
    if (attachment_ != editorAttaching) return;
    stopTimers();
    attachment_ = editorDetached;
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
  attachment_ = editorAttached;
  return Error();
}

Error editorViewBridge::remove() {
  report("IPlugView.removed");
  // A second removal, or one made during Attach or Remove, ends here without touching the view.
  if (attachment_ != editorAttached) return ErrViewNotAttached;
  attachment_ = editorRemoving;
  // Detached afterwards also when Remove faults.
  struct detachOnExit {
    editorAttachment& state;
    ~detachOnExit() { state = editorDetached; }
  } done{attachment_};
  // Timers go before the view is taken down, so their ticks do not reach an editor being
  // dismantled. The removing state already keeps Remove from starting new ones.
  stopTimers();
  view_->Remove();
  return Error();
}

void editorViewBridge::destroy() {
  // Cleared first so that the editor can no longer request a resize or a timer while it is
  // removed. Stopping existing timers still works, since each holds its own stop function.
  host_ = nullptr;
  (void)remove();
}

Error editorViewBridge::requestResize(EditorSize size) {
  if (!host_) return arvexo::ErrNotImplemented;
  auto r = editorRect(rect_, size);
  if (!r) return arvexo::ErrInvalidArgument;
  // rect_ stays as it is: the host answers with resize, which stores what the editor accepted.
  return host_->RequestResize(*r);
}

Result<EditorContext::StopFunc> editorViewBridge::startTimer(int64_t intervalNanos,
                                                             EditorContext::TickFunc tick) {
  if (!tick || intervalNanos <= 0) return arvexo::ErrInvalidArgument;
  if (!host_ || (attachment_ != editorAttaching && attachment_ != editorAttached)) {
    return arvexo::ErrNotImplemented;
  }
  uint64_t ms = timerMilliseconds(intervalNanos);
  auto callback = std::make_shared<editorTickCallback>(editorTickCallback{std::move(tick), weak_from_this()});
  // The host is given only this id, and its ticks come back through tickEditorTimer, which looks
  // the callback up again.
  uintptr_t id = Handles().Insert(callback);
  auto timer = std::make_shared<editorTimer>();
  if (auto stop = host_->StartTimer(id, ms)) {
    timer->stop = [stop = std::move(stop), id] {
      stop();
      // After this a late tick for the id finds no entry and does nothing.
      Handles().Delete(id);
    };
  } else {
    // The fallback timer captures the callback directly, so it needs no table entry. It also takes
    // the interval in nanoseconds, not the rounded milliseconds.
    Handles().Delete(id);
    // The platform's own timer, where there is one; Linux has none.
    auto fallback = uitimer::Start(intervalNanos, [callback] {
      if (auto owner = callback->owner.lock()) callback->tick();
    });
    if (fallback.err || !fallback.value) return arvexo::ErrNotImplemented;
    timer->stop = std::move(fallback.value);
  }
  timers_.push_back(timer);
  // Holding the timer keeps its address from being reused, so a repeated stop finds no match in
  // the list instead of hitting a newer timer. Once the bridge is gone, calling this does nothing.
  return EditorContext::StopFunc([self = weak_from_this(), timer] {
    if (auto b = self.lock()) b->stopTimer(timer.get());
  });
}

void editorViewBridge::stopTimer(const editorTimer* timer) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->get() != timer) continue;
    // Moved out and erased before the stop runs, so a re-entrant call cannot stop it twice or
    // disturb the iteration.
    std::shared_ptr<editorTimer> t = std::move(*it);
    timers_.erase(it);
    if (t->stop) t->stop();
    return;
  }
}

void editorViewBridge::stopTimers() {
  // Taken out first: a stop may re-enter the bridge through the host.
  auto taken = std::exchange(timers_, {});
  for (auto& t : taken) {
    if (t->stop) t->stop();
  }
}

// Returns 0 when the instance is gone, the processor offers no editor, or the view or its initial
// size is unusable. `scalable` is written only when a view is usable. A nonzero id is to be given
// up through destroyEditorView.
uintptr_t createEditorView(InstanceRef instance, EditorHost* host, bool* scalable) {
  componentImpl* impl = instance.get();
  if (!impl) return 0;
  impl->trace("IEditController.createView");
  auto* provider = dynamic_cast<framework::EditorProvider*>(impl->processor());
  if (!provider) return 0;

  auto b = std::make_shared<editorViewBridge>(instance);
  // The context is needed to create the view, yet the bridge must own that view, so the bridge
  // comes first and the closures refer to it weakly.
  std::weak_ptr<editorViewBridge> weak = b;
  EditorContext ctx(
      framework::EditorParameters(std::make_shared<componentParameters>(instance)),
      [weak](EditorSize s) -> Error {
        auto self = weak.lock();
        if (!self) return arvexo::ErrNotImplemented;
        return self->requestResize(s);
      },
      [weak](int64_t interval, EditorContext::TickFunc tick) -> Result<EditorContext::StopFunc> {
        auto self = weak.lock();
        if (!self) return arvexo::ErrNotImplemented;
        return self->startTimer(interval, std::move(tick));
      },
      [instance]() -> Error {
        componentImpl* c = instance.get();
        if (!c || !c->hostLink()) return arvexo::ErrNotImplemented;
        return c->hostLink()->MarkDirty();
      });

  std::unique_ptr<framework::EditorView> view = provider->CreateEditor(std::move(ctx));
  if (!view) return 0;
  // An initial width or height below 1 fails here, and both view and bridge are released on
  // return.
  auto rect = editorRect(EditorRect{0, 0, 0, 0}, view->InitialSize());
  if (!rect) return 0;
  b->rect_ = *rect;
  if (scalable) *scalable = dynamic_cast<framework::ScalableEditor*>(view.get()) != nullptr;
  b->view_ = std::move(view);
  b->host_ = host;
  // The table takes over the last local reference, so its entry keeps the bridge alive between
  // calls.
  return Handles().Insert(std::move(b));
}

std::shared_ptr<editorViewBridge> editorFromHandle(uintptr_t id) {
  if (id == 0) return nullptr;
  return Handles().Get<editorViewBridge>(id);
}

void destroyEditorView(uintptr_t id) {
  auto b = editorFromHandle(id);
  if (!b) return;
  // The entry goes even if destroy throws. The guard is declared after `b` and so runs before it
  // is released, which keeps the bridge alive until the id is invalid.
  struct deleteOnExit {
    uintptr_t id;
    ~deleteOnExit() { Handles().Delete(id); }
  } entry{id};
  b->destroy();
}

void tickEditorTimer(uintptr_t id) {
  auto callback = Handles().Get<editorTickCallback>(id);
  if (!callback) return;
  // Held through the tick because the callback may destroy its own view; the bridge is then freed
  // only after the tick returns.
  auto owner = callback->owner.lock();
  if (!owner) return;
  callback->tick();
}

}  // namespace arvexo::engine
