/*
 * Turns the host's CLAP window calls into calls on the engine's editor bridge, and carries the
 * editor's own resize and timer requests back to the host. The table functions reach the
 * instance's Gui, which holds a view handle and looks the bridge up from it when a call comes in.
 * A view must be created, then given a parent window, before it can be shown; hiding detaches it
 * but keeps both. Timers use the host's timer support where it can register and unregister;
 * otherwise a pump thread asks the host for main-thread callbacks, and OnMainThread ticks whatever
 * is due.
 */
#include "arvexo/formats/clap/gui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "arvexo/core/codes.h"
#include "arvexo/formats/clap/plugin.h"
#include "arvexo/framework/plugin/editor.h"

namespace arvexo::clap {

namespace {

// The editor's X11 platform name; CLAP's "x11" window carries the same XID.
const char* const kEngineX11 = framework::kPlatformX11.data();
// The pump asks for a callback about once per this period, so it sets the resolution of fallback
// timers: a 5 ms timer driven by the pump ticks roughly every 16 ms.
constexpr uint64_t kPumpPeriodMs = 16;

int64_t NowMs() {
  using namespace std::chrono;
  // The steady clock does not follow changes to the wall clock, so due times neither jump forward
  // nor stall when the system time is set.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The handle is the PluginInstance address that Gui::Create puts into its InstanceRef, so it holds
// good only while that owner lives.
engine::Instance* LookupInstance(uintptr_t handle) noexcept {
  return handle ? &reinterpret_cast<PluginInstance*>(handle)->GetInstance() : nullptr;
}

// Engine rectangles hold signed 32-bit sizes: a width above 2147483647 would turn negative in the
// cast, and zero is no usable size.
bool Fits(uint32_t v) {
  return v > 0 && v <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
}

}  // namespace

Gui::Gui(PluginInstance& owner) : owner_(owner) {}

Gui::~Gui() { Destroy(); }

// The returned pointer holds the bridge for the length of the caller's work. It can be null, so a
// caller has to test it before use.
std::shared_ptr<engine::EditorBridge> Gui::Bridge() const {
  return engine::EditorFromHandle(view_);
}

bool Gui::Create() {
  if (view_) return false;
  engine::InstanceRef ref{&LookupInstance, reinterpret_cast<uintptr_t>(&owner_)};
  // The view gets this object as its EditorHost, which is how RequestResize and StartTimer are
  // reached. The call also fills scalable_, which SetScale consults later; a zero handle means
  // failure.
  view_ = engine::CreateEditorView(ref, this, &scalable_);
  return view_ != 0;
}

// The early return makes a second call harmless, so the destructor can run this after an explicit
// destroy.
void Gui::Destroy() {
  if (!view_) return;
  const uintptr_t view = view_;
  // The bridge removes an attached editor, which stops its timers through us.
  engine::DestroyEditorView(view);
  // The handle is cleared after the teardown, so calls the editor makes back into this object
  // meanwhile still look up the same view.
  view_ = 0;
  parent_ = 0;
  visible_ = false;
  // Timers the editor left running are still registered with the host and would go on firing;
  // fallback timers have no host ID and just leave the list.
  for (const Timer& t : timers_) {
    const auto* ts = owner_.HostExt().timers;
    if (t.hostID != CLAP_INVALID_ID && ts && ts->unregister_timer)
      ts->unregister_timer(owner_.Host(), t.hostID);
  }
  timers_.clear();
  StopPump();
}

// The value is a factor, so 1.5 stands for 150 percent while 150 itself is refused. An editor not
// marked scalable at creation refuses every factor.
bool Gui::SetScale(double scale) {
  // Some hosts have sent percentages: only a factor a display could have is taken.
  if (!std::isfinite(scale) || scale <= 0 || scale > 16) return false;
  auto b = Bridge();
  if (!b || !scalable_) return false;
  return b->SetScaleFactor(static_cast<float>(scale)) == engine::ViewResult::Ok;
}

bool Gui::GetSize(uint32_t* width, uint32_t* height) {
  auto b = Bridge();
  if (!b || !width || !height) return false;
  auto size = engine::SizeOf(b->Rect());
  // Testing for positive sizes first keeps the unsigned casts from wrapping, and the host's
  // variables stay untouched on failure.
  if (!size || size->Width <= 0 || size->Height <= 0) return false;
  *width = static_cast<uint32_t>(size->Width);
  *height = static_cast<uint32_t>(size->Height);
  return true;
}

bool Gui::CanResize() {
  auto b = Bridge();
  return b && b->CanResize() == engine::ViewResult::Ok;
}

bool Gui::AdjustSize(uint32_t* width, uint32_t* height) {
  auto b = Bridge();
  if (!b || !width || !height || !Fits(*width) || !Fits(*height)) return false;
  // The proposal is a rectangle at the origin that ConstrainSize alters in place. Nothing is
  // resized here; the host gets the adjusted numbers back and applies them through SetSize.
  engine::EditorRect r{0, 0, static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
  if (b->ConstrainSize(r) != engine::ViewResult::Ok) return false;
  auto size = engine::SizeOf(r);
  if (!size || size->Width <= 0 || size->Height <= 0) return false;
  *width = static_cast<uint32_t>(size->Width);
  *height = static_cast<uint32_t>(size->Height);
  return true;
}

bool Gui::SetSize(uint32_t width, uint32_t height) {
  auto b = Bridge();
  if (!b || !Fits(width) || !Fits(height)) return false;
  const engine::EditorRect cur = b->Rect();
  // The new rectangle is derived from the current one, so the view's position is taken into
  // account and not just its size.
  auto r = engine::RectWithSize(cur, {static_cast<int32_t>(width), static_cast<int32_t>(height)});
  if (!r) return false;
  return b->Resize(*r) == engine::ViewResult::Ok;
}

bool Gui::SetParent(clap_xwnd window) {
  auto b = Bridge();
  if (!b || window == 0) return false;
  // Moving to another window needs a detach first. If that fails, parent_ still names the old
  // window, which the editor has not left.
  if (parent_ != 0 && parent_ != window && b->Attachment() != engine::kEditorDetached) {
    if (b->RemoveView() != engine::ViewResult::Ok) return false;
  }
  parent_ = window;
  if (b->Attachment() != engine::kEditorDetached) return true;
  if (b->AttachView(static_cast<uintptr_t>(window), kEngineX11) != engine::ViewResult::Ok) {
    // Forgetting the window makes Show refuse until the host supplies a parent again.
    parent_ = 0;
    return false;
  }
  visible_ = true;
  return true;
}

bool Gui::Show() {
  auto b = Bridge();
  if (!b || parent_ == 0) return false;
  // An editor that is still attached needs no work and counts as shown; one that Hide detached
  // goes back into the remembered window.
  if (b->Attachment() == engine::kEditorDetached &&
      b->AttachView(static_cast<uintptr_t>(parent_), kEngineX11) != engine::ViewResult::Ok) {
    return false;
  }
  visible_ = true;
  return true;
}

bool Gui::Hide() {
  auto b = Bridge();
  if (!b) return false;
  // Hiding takes the editor's window down and with it its redraw timers; the view stays,
  // and show puts it back into the same parent.
  if (b->Attachment() != engine::kEditorDetached && b->RemoveView() != engine::ViewResult::Ok)
    return false;
  visible_ = false;
  return true;
}

Error Gui::RequestResize(const engine::EditorRect& rect) {
  const auto* g = owner_.HostExt().gui;
  auto size = engine::SizeOf(rect);
  // A missing extension, an empty size and a host's refusal below give the editor the same error,
  // and in each case the view keeps its size.
  if (!g || !g->request_resize || !size || size->Width <= 0 || size->Height <= 0) {
    return arvexo::ErrNotImplemented;
  }
  if (!g->request_resize(owner_.Host(), static_cast<uint32_t>(size->Width),
                         static_cast<uint32_t>(size->Height))) {
    return arvexo::ErrNotImplemented;
  }
  // The host took the size and need not call set_size: the view takes it now.
  if (auto b = Bridge()) (void)b->Resize(rect);
  return Error();
}

std::function<void()> Gui::StartTimer(uintptr_t callback, uint64_t milliseconds) {
  Timer t;
  // Serials are not reused within a Gui, so a stop function keeps naming its own timer even after
  // erasures shift the list.
  t.serial = nextSerial_++;
  t.callback = callback;
  t.periodMs = std::max<uint64_t>(milliseconds, 1);
  const auto* ts = owner_.HostExt().timers;
  // Both functions are required, because a host timer that could not be unregistered would outlive
  // the editor's wish to stop it.
  if (ts && ts->register_timer && ts->unregister_timer) {
    // The host takes a 32-bit period, so anything longer is capped at 4294967295 ms instead of
    // wrapping to a short one.
    const uint64_t period = std::min<uint64_t>(t.periodMs, std::numeric_limits<uint32_t>::max());
    clap_id id = CLAP_INVALID_ID;
    if (!ts->register_timer(owner_.Host(), static_cast<uint32_t>(period), &id) ||
        id == CLAP_INVALID_ID) {
      // An empty function tells the editor that no timer runs. A host that has timer support but
      // refuses this one does not get the pump instead.
      return {};
    }
    t.hostID = id;
  } else {
    t.dueMs = NowMs() + static_cast<int64_t>(t.periodMs);
    StartPump();
  }
  timers_.push_back(t);
  const uint64_t serial = t.serial;
  // The closure holds a bare this, so it must not be called once the Gui is gone. Calling it twice
  // is harmless: the second lookup finds no such serial.
  return [this, serial] { StopTimer(serial); };
}

void Gui::StopTimer(uint64_t serial) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.serial == serial; });
  if (it == timers_.end()) return;
  // The copy is needed because erasing invalidates the iterator, while the host ID is still wanted
  // for unregistering.
  const Timer t = *it;
  timers_.erase(it);
  const auto* ts = owner_.HostExt().timers;
  if (t.hostID != CLAP_INVALID_ID && ts && ts->unregister_timer)
    ts->unregister_timer(owner_.Host(), t.hostID);
  // Fallback timers share one pump, so it stops with the last of them; remaining host timers do
  // not keep it running.
  const bool fallbackLeft = std::any_of(timers_.begin(), timers_.end(),
                                        [](const Timer& x) { return x.hostID == CLAP_INVALID_ID; });
  if (!fallbackLeft) StopPump();
}

bool Gui::OnTimer(clap_id id) {
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hostID == id; });
  if (it == timers_.end()) return false;
  // The tick may stop timers (erasing from the list): take the callback first.
  engine::TickEditorTimer(it->callback);
  return true;
}

void Gui::OnMainThread() {
  const int64_t now = NowMs();
  std::vector<uintptr_t> due;
  // Due callbacks are gathered before any is run, since a tick may start or stop timers and so
  // change the list under the loop.
  for (Timer& t : timers_) {
    if (t.hostID != CLAP_INVALID_ID || t.dueMs > now) continue;
    // Counting from now drops missed ticks: a 20 ms timer due at 100 but seen at 150 ticks once
    // and is next due at 170.
    t.dueMs = now + static_cast<int64_t>(t.periodMs);
    due.push_back(t.callback);
  }
  for (uintptr_t cb : due) engine::TickEditorTimer(cb);
}

void Gui::StartPump() {
  if (pump_.joinable()) return;
  {
    std::lock_guard lock(pumpMu_);
    // StopPump leaves the flag set, and a restarted thread would quit at once if it were not
    // cleared here.
    pumpStop_ = false;
  }
  const clap_host* host = owner_.Host();
  pump_ = std::thread([this, host] {
    std::unique_lock lock(pumpMu_);
    // A timeout with the flag clear returns false and runs the body; a set flag returns true and
    // ends the thread without waiting out the period.
    while (!pumpCv_.wait_for(lock, std::chrono::milliseconds(kPumpPeriodMs),
                             [this] { return pumpStop_; })) {
      if (host && host->request_callback) host->request_callback(host);
    }
  });
}

void Gui::StopPump() {
  if (!pump_.joinable()) return;
  {
    std::lock_guard lock(pumpMu_);
    // Setting the flag under the mutex keeps the thread from testing it just before the change and
    // then missing the wake-up.
    pumpStop_ = true;
  }
  pumpCv_.notify_all();
  // Joining ensures that the thread no longer touches this object's mutex or flag when the Gui is
  // destroyed.
  pump_.join();
}

// ---- the gui and timer-support tables ----

namespace {

// PluginEntry gets false as the result for a call that cannot run its body. The thread check
// merely logs, so a call from the wrong thread still goes through.
template <typename F>
bool GuiEntry(const clap_plugin* plugin, const char* label, F&& body) noexcept {
  return PluginEntry(plugin, label, false, [&](PluginInstance& self) -> bool {
    self.CheckMainThread(label);
    return body(self);
  });
}

bool IsX11Embedded(const char* api, bool floating) {
  return api && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

bool GuiIsApiSupported(const clap_plugin* plugin, const char* api, bool floating) noexcept {
  return GuiEntry(plugin, "ClapGuiIsApiSupported",
                  [&](PluginInstance&) { return IsX11Embedded(api, floating); });
}

bool GuiGetPreferredApi(const clap_plugin* plugin, const char** api, bool* floating) noexcept {
  return GuiEntry(plugin, "ClapGuiGetPreferredApi", [&](PluginInstance&) {
    if (!api || !floating) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
  });
}

bool GuiCreate(const clap_plugin* plugin, const char* api, bool floating) noexcept {
  return GuiEntry(plugin, "ClapGuiCreate", [&](PluginInstance& self) {
    if (!IsX11Embedded(api, floating)) return false;
    // The Gui object outlasts a failed Create, but without a view; a second create without a
    // destroy is refused by Gui::Create.
    Gui& g = self.EnsureGui();
    return g.Create();
  });
}

void GuiDestroy(const clap_plugin* plugin) noexcept {
  PluginEntryVoid(plugin, "ClapGuiDestroy", [](PluginInstance& self) {
    self.CheckMainThread("gui.destroy");
    // Dropping the object runs Gui::Destroy through its destructor, so a later create starts with
    // fresh state.
    self.DropGui();
  });
}

bool GuiSetScale(const clap_plugin* plugin, double scale) noexcept {
  return GuiEntry(plugin, "ClapGuiSetScale", [&](PluginInstance& self) {
    return self.GetGui() && self.GetGui()->SetScale(scale);
  });
}

bool GuiGetSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept {
  return GuiEntry(plugin, "ClapGuiGetSize", [&](PluginInstance& self) {
    return self.GetGui() && self.GetGui()->GetSize(width, height);
  });
}

bool GuiCanResize(const clap_plugin* plugin) noexcept {
  return GuiEntry(plugin, "ClapGuiCanResize", [&](PluginInstance& self) {
    return self.GetGui() && self.GetGui()->CanResize();
  });
}

bool GuiGetResizeHints(const clap_plugin* plugin, clap_gui_resize_hints* hints) noexcept {
  return GuiEntry(plugin, "ClapGuiGetResizeHints", [&](PluginInstance& self) {
    if (!hints || !self.GetGui()) return false;
    // One answer serves both directions and no aspect ratio is promised; finer limits reach the
    // host through AdjustSize.
    const bool resizable = self.GetGui()->CanResize();
    *hints = clap_gui_resize_hints{resizable, resizable, false, 0, 0};
    return true;
  });
}

bool GuiAdjustSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept {
  return GuiEntry(plugin, "ClapGuiAdjustSize", [&](PluginInstance& self) {
    return self.GetGui() && self.GetGui()->AdjustSize(width, height);
  });
}

bool GuiSetSize(const clap_plugin* plugin, uint32_t width, uint32_t height) noexcept {
  return GuiEntry(plugin, "ClapGuiSetSize", [&](PluginInstance& self) {
    return self.GetGui() && self.GetGui()->SetSize(width, height);
  });
}

bool GuiSetParent(const clap_plugin* plugin, const clap_window* window) noexcept {
  return GuiEntry(plugin, "ClapGuiSetParent", [&](PluginInstance& self) {
    // The window handle is a union selected by api, so x11 may be read only after the name has
    // matched.
    if (!window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0) return false;
    return self.GetGui() && self.GetGui()->SetParent(window->x11);
  });
}

// A transient parent and a suggested title concern floating windows, which IsX11Embedded turns
// down.
bool GuiSetTransient(const clap_plugin*, const clap_window*) noexcept { return false; }

void GuiSuggestTitle(const clap_plugin*, const char*) noexcept {}

bool GuiShow(const clap_plugin* plugin) noexcept {
  return GuiEntry(plugin, "ClapGuiShow",
                  [&](PluginInstance& self) { return self.GetGui() && self.GetGui()->Show(); });
}

bool GuiHide(const clap_plugin* plugin) noexcept {
  return GuiEntry(plugin, "ClapGuiHide",
                  [&](PluginInstance& self) { return self.GetGui() && self.GetGui()->Hide(); });
}

void TimerOnTimer(const clap_plugin* plugin, clap_id id) noexcept {
  PluginEntryVoid(plugin, "ClapTimerOnTimer", [&](PluginInstance& self) {
    // A tick that arrives after the Gui was dropped, or for an ID it does not know, is ignored.
    if (self.GetGui()) self.GetGui()->OnTimer(id);
  });
}

}  // namespace

// The functions are matched to the ABI's slots by position. Several share a signature, such as
// show and hide, so swapping them would still compile.
const clap_plugin_gui kGuiExtension = {
    GuiIsApiSupported, GuiGetPreferredApi, GuiCreate,         GuiDestroy,    GuiSetScale,
    GuiGetSize,        GuiCanResize,       GuiGetResizeHints, GuiAdjustSize, GuiSetSize,
    GuiSetParent,      GuiSetTransient,    GuiSuggestTitle,   GuiShow,       GuiHide,
};

const clap_plugin_timer_support kTimerExtension = {TimerOnTimer};

void OnMainThread(PluginInstance& self) {
  if (Gui* g = self.GetGui()) g->OnMainThread();
}

}  // namespace arvexo::clap
