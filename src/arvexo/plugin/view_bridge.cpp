/*
 * Connects the host's calls on a plug-in view to the editor that a processor supplies.
 * createEditorView builds the bridge, gives the editor a context whose resize and timer callbacks
 * hold the bridge weakly, and returns a handle-table number by which later calls find it.
 * Attachment runs from detached through attaching, attached and removing back to detached, and
 * decides whether input is forwarded and timers may start. Host ticks come back through a second
 * handle, entered by startTimer. destroyEditorView clears the host pointer, removes the editor and
 * deletes the bridge's entry.
 */
#include "arvexo/plugin/view_bridge.h"

#include <cmath>
#include <limits>
#include <utility>

#include "arvexo/core/handles.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/plugin/wrapper.h"
#include "arvexo/ui/uitimer/uitimer.h"
#include "arvexo/vst3/errors.h"

namespace arvexo::plugin {

using framework::EditorContext;

namespace {

constexpr int64_t kMaxCoord = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinCoord = std::numeric_limits<int32_t>::min();

// A tick callback as the handle table holds it. The owner is held weakly: a tick keeps the
// bridge (and so its editor) alive while the editor runs, but a stray entry never does.
struct editorTickCallback {
  EditorContext::TickFunc tick;
  std::weak_ptr<editorViewBridge> owner;
};

// The editor's parameter access over the component's wrapper, found by handle on each call.
class componentParameters final : public framework::EditorParameters::Backend {
 public:
  explicit componentParameters(uintptr_t component) : component_(component) {}

  std::pair<double, bool> Normalized(uint32_t id) override {
    auto p = find(id).second;
    // The false flag tells an unknown parameter from one whose value is 0.
    if (!p) return {0, false};
    return {p->GetNormalized(), true};
  }

  Error BeginEdit(uint32_t id) override {
    auto [w, p] = find(id);
    if (!p) return vst3::ErrInvalidArgument;
    w->notifyParamBeginEdit(id);
    return Error();
  }

  Error PerformEdit(uint32_t id, double normalized) override {
    auto [w, p] = find(id);
    // NaN must be refused here: it fails both comparisons of the clamp below and would pass
    // through unchanged. A finite 1.2 goes on as 1.
    if (!p || !std::isfinite(normalized)) return vst3::ErrInvalidArgument;
    double v = normalized < 0 ? 0 : (normalized > 1 ? 1 : normalized);
    // The component takes the value before the notification goes out, so a refused set returns its
    // error and notifies nobody.
    if (auto err = w->component()->SetParamNormalized(id, v); err) return err;
    w->notifyParamPerformEdit(id, v);
    return Error();
  }

  Error EndEdit(uint32_t id) override {
    auto [w, p] = find(id);
    if (!p) return vst3::ErrInvalidArgument;
    w->notifyParamEndEdit(id);
    return Error();
  }

 private:
  // The wrapper and the parameter; a null parameter when either is unknown.
  std::pair<componentWrapper*, std::shared_ptr<param::Parameter>> find(uint32_t id) const {
    componentWrapper* w = getComponent(component_);
    if (!w || !w->component()) return {w, nullptr};
    auto reg = w->component()->parameterRegistry();
    if (reg.err) return {w, nullptr};
    return {w, reg.value->Get(id)};
  }

  uintptr_t component_;
};

}  // namespace

std::optional<vst3::ViewRect> editorRect(const vst3::ViewRect& rect, EditorSize size) {
  if (size.Width < 1 || size.Height < 1) return std::nullopt;
  // Added in 64 bits, so left 2147483600 with width 100 gives 2147483700 and is refused instead of
  // overflowing. No lower check is needed, as a side of at least 1 puts the edge beyond left or
  // top.
  int64_t right = int64_t{rect.left} + size.Width;
  int64_t bottom = int64_t{rect.top} + size.Height;
  if (right > kMaxCoord || bottom > kMaxCoord) return std::nullopt;
  return vst3::ViewRect{rect.left, rect.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

std::optional<EditorSize> editorSize(const vst3::ViewRect& rect) {
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  // Negative sizes pass: left 10 and right 4 give -6. A caller that needs a positive size tests
  // for it, as resize does.
  if (w < kMinCoord || w > kMaxCoord || h < kMinCoord || h > kMaxCoord) return std::nullopt;
  return EditorSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

uint64_t timerMilliseconds(int64_t intervalNanos) {
  // Divided first so that the largest intervals cannot overflow the rounding.
  auto n = static_cast<uint64_t>(intervalNanos);
  // Rounding up keeps a positive interval from becoming 0: 1 ns gives 1 ms and 16'000'001 ns gives
  // 17. A negative interval would have become a huge unsigned number, so startTimer rejects it
  // beforehand.
  return n / 1'000'000 + (n % 1'000'000 != 0 ? 1 : 0);
}

editorViewBridge::editorViewBridge(uintptr_t component, const plugViewCalls& calls)
    : component_(component), calls_(&calls) {}

editorViewBridge::~editorViewBridge() {
  // Normally empty: removing the view stops its timers. A view destroyed from inside its
  // own Attach is never removed; its timers must not outlive it at the host.
  stopTimers();
}

void editorViewBridge::report(std::string_view method) const {
  if (componentWrapper* w = getComponent(component_); w && w->component()) {
    w->component()->trace(method);
  }
}

framework::EditorInput* editorViewBridge::input() const {
  if (attachment_ != editorAttached) return nullptr;
  // Null also when the editor has no input capability, so one null test in the callers covers both
  // cases.
  return dynamic_cast<framework::EditorInput*>(view_.get());
}

int32_t editorViewBridge::supportsPlatform(const char* type) {
  if (!type) return editorFalse;
  return view_->SupportsPlatform(type) ? editorOK : editorFalse;
}

int32_t editorViewBridge::attachView(uintptr_t parent, const char* type) {
  if (parent == 0 || !type) return vst3::kInvalidArgument;
  // An Error tests true when it holds a failure, hence editorFalse on the true branch. The host
  // gets only the code, not the reason.
  return attach(type, parent) ? editorFalse : editorOK;
}

int32_t editorViewBridge::removeView() { return remove() ? editorFalse : editorOK; }

int32_t editorViewBridge::wheel(float distance) {
  auto* in = input();
  if (!in) return editorFalse;
  return in->OnWheel(distance) ? editorOK : editorFalse;
}

int32_t editorViewBridge::key(EditorKey k, bool down) {
  auto* in = input();
  if (!in) return editorFalse;
  return in->OnKey(k, down) ? editorOK : editorFalse;
}

int32_t editorViewBridge::getSize(vst3::ViewRect* out) const {
  if (!out) return vst3::kInvalidArgument;
  *out = rect_;
  return editorOK;
}

int32_t editorViewBridge::resize(const vst3::ViewRect* r) {
  if (!r) return vst3::kInvalidArgument;
  vst3::ViewRect given = *r;
  auto size = editorSize(given);
  if (!size || size->Width <= 0 || size->Height <= 0) return vst3::kInvalidArgument;
  // rect_ changes only after the editor has accepted the size, so getSize and requestResize keep
  // working from the last accepted rectangle after a refusal.
  if (view_->Resize(*size)) return editorFalse;
  rect_ = given;
  return editorOK;
}

int32_t editorViewBridge::focus(bool state) {
  auto* in = input();
  if (!in) return editorFalse;
  in->OnFocus(state);
  return editorOK;
}

int32_t editorViewBridge::canResize() const {
  return dynamic_cast<framework::ResizableEditor*>(view_.get()) ? editorOK : editorFalse;
}

int32_t editorViewBridge::constrainSize(vst3::ViewRect* r) {
  if (!r) return vst3::kInvalidArgument;
  auto size = editorSize(*r);
  if (!size) return vst3::kInvalidArgument;
  auto* resizable = dynamic_cast<framework::ResizableEditor*>(view_.get());
  if (!resizable) return editorFalse;
  EditorSize c = resizable->ConstrainSize(*size);
  auto out = editorRect(*r, c);
  if (!out) return editorFalse;
  // Written only after each check has passed, so a refusal leaves *r untouched. The origin stays:
  // left 10, right 210 and a constrained width of 150 give right 160.
  r->right = out->right;
  r->bottom = out->bottom;
  return editorOK;
}

int32_t editorViewBridge::setScaleFactor(float factor) {
  // Phrased as a negation so that NaN is refused too, since comparing it with 0 gives false.
  if (!(factor > 0) || !std::isfinite(factor)) return vst3::kInvalidArgument;
  auto* scalable = dynamic_cast<framework::ScalableEditor*>(view_.get());
  if (!scalable) return editorFalse;
  return scalable->SetScaleFactor(factor) ? editorFalse : editorOK;
}

Error editorViewBridge::attach(EditorPlatform platform, uintptr_t parent) {
  report("IPlugView.attached");
  if (attachment_ != editorDetached) return ErrViewNotDetached;
  if (!view_->SupportsPlatform(platform)) return ErrPlatformNotSupported;
  // Set before the call because editors start their timers from inside Attach, which startTimer
  // allows in this state. A nested attach or remove is refused meanwhile.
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
    // Left at attaching, the bridge would refuse every later attach and remove, so the state is
    // reset before the exception travels on.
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
  if (attachment_ != editorAttached) return ErrViewNotAttached;
  // From here input() gives null, startTimer refuses new timers and a nested remove returns
  // ErrViewNotAttached, so the editor's Remove runs once per attachment.
  attachment_ = editorRemoving;
  // Detached afterwards also when Remove faults.
  struct detachOnExit {
    editorAttachment& state;
    // Writes into the bridge after Remove returns, so the caller must keep the bridge alive;
    // destroyEditorView holds a shared_ptr for this.
    ~detachOnExit() { state = editorDetached; }
  } done{attachment_};
  // Stopped before the editor's Remove, so that no timer is left to tick into an editor that has
  // been taken down.
  stopTimers();
  view_->Remove();
  return Error();
}

void editorViewBridge::destroy() {
  // Cleared first, so a resize or timer request made from inside the editor's Remove is refused
  // instead of reaching the record being freed.
  native_ = nullptr;
  (void)remove();
}

Error editorViewBridge::requestResize(EditorSize size) {
  // Also null while CreateEditor runs, because createEditorView sets it last.
  if (!native_) return vst3::ErrNotImplemented;
  auto r = editorRect(rect_, size);
  if (!r) return vst3::ErrInvalidArgument;
  // rect_ stays as it is: the host answers with onSize, which stores what the editor accepted.
  vst3::tresult res = calls_->requestResize(native_, *r);
  if (res == vst3::kResultOk) return Error();
  return Errorf("host resizeView returned %d", res);
}

Result<EditorContext::StopFunc> editorViewBridge::startTimer(int64_t intervalNanos,
                                                             EditorContext::TickFunc tick) {
  if (!tick || intervalNanos <= 0) return vst3::ErrInvalidArgument;
  if (!native_ || (attachment_ != editorAttaching && attachment_ != editorAttached)) {
    return vst3::ErrNotImplemented;
  }
  uint64_t ms = timerMilliseconds(intervalNanos);
  auto callback = std::make_shared<editorTickCallback>(editorTickCallback{std::move(tick), weak_from_this()});
  // Entered before the timer exists because the host needs the number to start it. The entry keeps
  // the callback alive until the timer's stop deletes it.
  uintptr_t id = Handles().Insert(callback);
  auto timer = std::make_shared<editorTimer>();
  if (bridge::PlugViewTimer* t = calls_->startTimer(native_, id, ms)) {
    timer->stop = [stop = calls_->stopTimer, t, id] {
      // The host timer goes first, so the number stays valid for as long as that timer can use it.
      stop(t);
      Handles().Delete(id);
    };
  } else {
    // The fallback captures the callback itself and needs no handle.
    Handles().Delete(id);
    // The platform's own timer, where there is one; Linux has none.
    auto fallback = uitimer::Start(intervalNanos, [callback] {
      if (auto owner = callback->owner.lock()) callback->tick();
    });
    if (fallback.err || !fallback.value) return vst3::ErrNotImplemented;
    timer->stop = std::move(fallback.value);
  }
  timers_.push_back(timer);
  // Holding the timer keeps its address from being reused, so stopTimer cannot match a newer timer
  // by mistake. A second call finds no match and does nothing.
  return EditorContext::StopFunc([self = weak_from_this(), timer] {
    if (auto b = self.lock()) b->stopTimer(timer.get());
  });
}

void editorViewBridge::stopTimer(const editorTimer* timer) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->get() != timer) continue;
    std::shared_ptr<editorTimer> t = std::move(*it);
    // Erased before the stop runs, because a stop that re-enters the bridge could change timers_
    // and invalidate the iterator. The local pointer keeps the timer alive meanwhile.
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

uintptr_t createEditorView(uintptr_t component, bridge::PlugView* native, vst3::TBool* scalable,
                           const plugViewCalls& calls) {
  componentWrapper* w = getComponent(component);
  if (!w || !w->component()) return 0;
  componentImpl* impl = w->component();
  impl->trace("IEditController.createView");
  auto* provider = dynamic_cast<framework::EditorProvider*>(impl->processor());
  if (!provider) return 0;

  auto b = std::make_shared<editorViewBridge>(component, calls);
  // Weak because the bridge owns the editor and the editor may keep its context: a strong pointer
  // would close a cycle and neither would be freed.
  std::weak_ptr<editorViewBridge> weak = b;
  EditorContext ctx(
      framework::EditorParameters(std::make_shared<componentParameters>(component)),
      [weak](EditorSize s) -> Error {
        auto self = weak.lock();
        if (!self) return vst3::ErrNotImplemented;
        return self->requestResize(s);
      },
      [weak](int64_t interval, EditorContext::TickFunc tick) -> Result<EditorContext::StopFunc> {
        auto self = weak.lock();
        if (!self) return vst3::ErrNotImplemented;
        return self->startTimer(interval, std::move(tick));
      },
      [component]() -> Error {
        componentWrapper* cw = getComponent(component);
        if (!cw) return vst3::ErrNotImplemented;
        return cw->markEditorDirty();
      });

  // The bridge has no native_ and is still detached here, so a resize or timer requested during
  // creation gets ErrNotImplemented.
  std::unique_ptr<framework::EditorView> view = provider->CreateEditor(std::move(ctx));
  if (!view) return 0;
  auto rect = editorRect(vst3::ViewRect{0, 0, 0, 0}, view->InitialSize());
  // An initial size with a side below 1 yields no view. Returning here frees the bridge and
  // editor, and *scalable has not been written.
  if (!rect) return 0;
  b->rect_ = *rect;
  if (scalable) *scalable = dynamic_cast<framework::ScalableEditor*>(view.get()) ? 1 : 0;
  b->view_ = std::move(view);
  b->native_ = native;
  // The table takes over the only strong reference, so the bridge lives until destroyEditorView
  // deletes the entry and calls in progress let go.
  return Handles().Insert(std::move(b));
}

std::shared_ptr<editorViewBridge> editorFromHandle(uintptr_t id) {
  if (id == 0) return nullptr;
  return Handles().Get<editorViewBridge>(id);
}

void destroyEditorView(uintptr_t id) {
  auto b = editorFromHandle(id);
  if (!b) return;
  // Declared after b and so destroyed before it: the entry goes while b still holds the bridge,
  // and the editor is not freed in the middle of destroy.
  struct deleteOnExit {
    uintptr_t id;
    ~deleteOnExit() { Handles().Delete(id); }
  } entry{id};
  b->destroy();
}

void tickEditorTimer(uintptr_t id) {
  // This reference keeps the function alive when a tick stops its own timer and so deletes the
  // entry; the owner lock below does the same for the bridge.
  auto callback = Handles().Get<editorTickCallback>(id);
  if (!callback) return;
  auto owner = callback->owner.lock();
  if (!owner) return;
  callback->tick();
}

}  // namespace arvexo::plugin
