/*
 * Runs a plug-in's editor inside an LV2 host by joining the C callbacks of the UI descriptor to
 * one PluginUI object per open editor. UIDescriptor hands out a table entry per registered class;
 * UIInstantiate then finds the class by URI, builds a private instance and port layout, and lets
 * Open attach the editor. Host values come in through PortEvent and are normalized for the
 * instance, while editor edits leave through PerformEdit as port values. Timers advance solely
 * when the host calls Idle. UICleanup ends the object, and the editor must go before the instance
 * it reads.
 */
#include "arvexo/formats/lv2/ui.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/lv2/names.h"
#include "arvexo/framework/param/parameter.h"

namespace arvexo::lv2 {

namespace {

// The handle is the instance's own address, not a table key, so it is valid just as long as the
// PluginUI that owns the instance. Open passes this function to the editor as its way back to the
// model.
engine::Instance* LookupInstance(uintptr_t handle) noexcept {
  return reinterpret_cast<engine::Instance*>(handle);
}

// The newest child of the host's parent: the window the editor just created in it.
uintptr_t NewestChild(uintptr_t parent) {
  // This is a separate connection to the default display. xcb reports failure through an error
  // object rather than a null pointer, and that object also has to be disconnected, so the
  // disconnect below sits outside the success branch.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  uintptr_t child = 0;
  if (c && !xcb_connection_has_error(c)) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(parent)), nullptr);
    if (tree) {
      const int n = xcb_query_tree_children_length(tree);
      // X lists children from bottom to top of the stack, and a new window starts on top, so the
      // last entry is taken: with 3 children that is index 2. With no children the result stays 0.
      if (n > 0) child = xcb_query_tree_children(tree)[n - 1];
      // xcb replies are allocated with malloc and belong to the caller.
      std::free(tree);
    }
  }
  if (c) xcb_disconnect(c);
  return child;
}

}  // namespace

PluginUI::PluginUI(std::unique_ptr<engine::Instance> instance, PortLayout layout,
                   LV2UI_Write_Function write, LV2UI_Controller controller)
    : instance_(std::move(instance)),
      layout_(std::move(layout)),
      write_(write),
      controller_(controller) {
  // From here the instance reports edits to this object, so the destructor must unhook it again
  // before the object is gone.
  instance_->ConnectHost(this);
}

PluginUI::~PluginUI() {
  // The editor goes first: it may still call back into the link while it is removed.
  if (view_) engine::DestroyEditorView(view_);
  view_ = 0;
  // Unhooked before Terminate, so that nothing the instance does while shutting down reaches a
  // half-destroyed UI.
  instance_->ConnectHost(nullptr);
  if (auto err = instance_->Terminate(); err) {
    Log("arvexo: terminate component on final release: " + err.Message() + "\n");
  }
}

// May fail at several points after view_ is set. No cleanup is done here: the caller drops the
// object and the destructor removes whatever was created.
Error PluginUI::Open(const LV2_Feature* const* features, LV2UI_Widget* widget) {
  uintptr_t parent = 0;
  bool hasParent = false;
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  // The feature array ends with a null pointer. A null array is accepted too and ends in the
  // missing-parent error below.
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    const char* uri = (*f)->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0) {
      // The data field holds the X window ID itself, not a pointer to it.
      parent = reinterpret_cast<uintptr_t>((*f)->data);
      hasParent = true;
    } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
      resize_ = static_cast<const LV2UI_Resize*>((*f)->data);
    } else if (std::strcmp(uri, LV2_UI__touch) == 0) {
      touch_ = static_cast<const LV2UI_Touch*>((*f)->data);
    } else if (std::strcmp(uri, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>((*f)->data);
    } else if (std::strcmp(uri, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
  }
  if (!hasParent || parent == 0)
    return Errorf("lv2: the host does not provide the required feature %s", LV2_UI__parent);

  bool scalable = false;
  view_ = engine::CreateEditorView({&LookupInstance, reinterpret_cast<uintptr_t>(instance_.get())},
                                   this, &scalable);
  if (!view_) return NewError("lv2: the plug-in gives no editor");
  auto bridge = engine::EditorFromHandle(view_);
  if (!bridge) return NewError("lv2: the plug-in gives no editor");

  // Option keys and types are integers the host assigns, so they can be compared only after
  // mapping the URIs through the host's own map. The scale is set before Attach and before the
  // size is read.
  if (scalable && options && map) {
    const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key; ++o) {
      if (o->key == scaleKey && o->type == floatType && o->value) {
        (void)bridge->SetScaleFactor(*static_cast<const float*>(o->value));
      }
    }
  }
  if (auto err = bridge->Attach(framework::kPlatformX11, parent); err)
    return Errorf("lv2: attach the editor: %w", err);
  const engine::EditorRect r = bridge->Rect();
  // The rectangle holds edges, so the size is a difference: left 10 and right 810 give a width of
  // 810 - 10 = 800. A host without the resize feature is simply not told.
  if (resize_ && resize_->ui_resize)
    resize_->ui_resize(resize_->handle, r.right - r.left, r.bottom - r.top);
  *widget = reinterpret_cast<LV2UI_Widget>(NewestChild(parent));
  return Error();
}

// A port's position in the layout is its LV2 port index, so the loop counter is the answer. On a
// miss the result is null and *index is left unchanged.
const PortInfo* PluginUI::ParameterPort(uint32_t id, uint32_t* index) const {
  for (uint32_t i = 0; i < layout_.ports.size(); ++i) {
    const PortInfo& p = layout_.ports[i];
    if (p.param && p.param->ID() == id) {
      *index = i;
      return &p;
    }
  }
  return nullptr;
}

void PluginUI::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  // Format 0 is LV2's plain float control value; other formats, wrong sizes and out-of-range ports
  // are dropped before the buffer is read.
  if (format != 0 || size != sizeof(float) || !buffer || port >= layout_.ports.size()) return;
  const PortInfo& p = layout_.ports[port];
  if (!p.param) return;
  (void)instance_->SetParamNormalized(p.param->ID(),
                                      NormalizedFromPort(p, *static_cast<const float*>(buffer)));
}

// Does nothing when the host lacks ui:touch or the parameter has no port. The lookup is needed
// because the host knows port indices, not parameter IDs.
void PluginUI::Touch(uint32_t id, bool grabbed) {
  uint32_t index = 0;
  if (!touch_ || !touch_->touch || !ParameterPort(id, &index)) return;
  touch_->touch(touch_->handle, index, grabbed);
}

void PluginUI::BeginEdit(uint32_t id) { Touch(id, true); }
void PluginUI::EndEdit(uint32_t id) { Touch(id, false); }

// The reverse of PortEvent: PortValue turns the normalized value into the port's own range before
// it is written as a float with format 0.
void PluginUI::PerformEdit(uint32_t id, double valueNormalized) {
  uint32_t index = 0;
  const PortInfo* port = ParameterPort(id, &index);
  if (!port || !write_) return;
  const float value = PortValue(*port, valueNormalized);
  write_(controller_, index, sizeof value, 0, &value);
}

Error PluginUI::MarkDirty() { return arvexo::ErrNotImplemented; }

Error PluginUI::RequestResize(const engine::EditorRect& rect) {
  if (!resize_ || !resize_->ui_resize) return arvexo::ErrNotImplemented;
  // A non-zero result means the host declined, and the editor then keeps its current size.
  if (resize_->ui_resize(resize_->handle, rect.right - rect.left, rect.bottom - rect.top) != 0) {
    return NewError("lv2: the host refused the size");
  }
  // The host has taken the size; the editor follows at once, as a VST 3 host's onSize.
  if (auto bridge = engine::EditorFromHandle(view_)) (void)bridge->Resize(rect);
  return Error();
}

// Shares the timer between timers_ and, weakly, the returned stop function. Stopping just clears
// live, and calling stop after the UI is gone does nothing because the weak pointer no longer
// locks.
std::function<void()> PluginUI::StartTimer(uintptr_t callback, uint64_t milliseconds) {
  auto timer = std::make_shared<Timer>();
  timer->callback = callback;
  timer->interval = std::chrono::milliseconds(milliseconds);
  timer->due = std::chrono::steady_clock::now() + timer->interval;
  timers_.push_back(timer);
  std::weak_ptr<Timer> weak = timer;
  return [weak] {
    if (auto t = weak.lock()) t->live = false;
  };
}

int PluginUI::Idle() {
  const auto now = std::chrono::steady_clock::now();
  // A tick may start or stop timers: run over a copy, sweep the stopped ones afterwards.
  const auto timers = timers_;
  for (const auto& t : timers) {
    // The live check also catches a timer that an earlier tick in this same pass has stopped.
    if (!t->live || now < t->due) continue;
    // Counted from now rather than from the missed due time, so a late host causes one tick and no
    // burst: with a 30 ms interval due at 100, an Idle at 175 ticks once and sets 205.
    t->due = now + t->interval;
    engine::TickEditorTimer(t->callback);
  }
  std::erase_if(timers_, [](const std::shared_ptr<Timer>& t) { return !t->live; });
  return 0;
}

// Keeps the top left corner and moves the other two edges: left 10 with width 400 gives right 410.
// Returns 0 on success and 1 on failure.
int PluginUI::HostResized(int width, int height) {
  auto bridge = engine::EditorFromHandle(view_);
  if (!bridge) return 1;
  engine::EditorRect r = bridge->Rect();
  r.right = r.left + width;
  r.bottom = r.top + height;
  return bridge->Resize(r) == engine::ViewResult::Ok ? 0 : 1;
}

namespace {

// The handle must have been made from a PluginUI pointer exactly. The class has two bases, so a
// void pointer made from a base pointer could carry a different address.
PluginUI* Self(LV2UI_Handle h) { return static_cast<PluginUI*>(h); }

// The UI's own copy of the class the host names by URI, with its port layout.
const engine::RegisteredClass* FindByURI(const char* uri) {
  const auto* classes = engine::LoadFactoryClasses();
  if (!classes || !uri) return nullptr;
  for (const engine::RegisteredClass& cls : *classes) {
    if (PluginURI(cls.plugin->GetInfo().ID) == uri) return &cls;
  }
  return nullptr;
}

// Builds instance, layout and UI in that order, and a null result tells the host that no UI was
// made. The unique_ptr owns the UI until Open succeeds, so an early return destroys it.
LV2UI_Handle UIInstantiate(const LV2UI_Descriptor*, const char* pluginURI, const char*,
                           LV2UI_Write_Function write, LV2UI_Controller controller,
                           LV2UI_Widget* widget, const LV2_Feature* const* features) noexcept {
  engine::AwaitStartup();
  return Contain("lv2ui.instantiate", LV2UI_Handle{nullptr}, [&]() -> LV2UI_Handle {
    const engine::RegisteredClass* cls = FindByURI(pluginURI);
    if (!cls) {
      Log(std::string("arvexo: lv2: no plug-in ") + (pluginURI ? pluginURI : "(null)") +
          " in this UI\n");
      return nullptr;
    }
    auto instance = engine::CreateInstance(*cls);
    if (!instance || instance->Initialize(nullptr)) {
      Log("arvexo: lv2: " + cls->name + " gives no instance for its UI\n");
      return nullptr;
    }
    auto layout = BuildPortLayout(*instance);
    if (layout.err) {
      Log("arvexo: lv2: " + layout.err.Message() + "\n");
      return nullptr;
    }
    auto ui =
        std::make_unique<PluginUI>(std::move(instance), std::move(layout.value), write, controller);
    MustNotBeNull(widget, "widget");
    if (auto err = ui->Open(features, widget); err) {
      Log("arvexo: " + err.Message() + " (" + cls->name + ")\n");
      return nullptr;
    }
    // Ownership passes to the host here and comes back through UICleanup.
    return ui.release();
  });
}

void UICleanup(LV2UI_Handle h) noexcept {
  ContainVoid("lv2ui.cleanup", [&] { delete Self(h); });
}

void UIPortEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format,
                 const void* buffer) noexcept {
  ContainVoid("lv2ui.port_event", [&] { Self(h)->PortEvent(port, size, format, buffer); });
}

int UIIdle(LV2UI_Handle h) noexcept {
  return Contain("lv2ui.idle", 1, [&] { return Self(h)->Idle(); });
}

int UIResize(LV2UI_Feature_Handle h, int width, int height) noexcept {
  return Contain("lv2ui.resize", 1, [&] { return Self(h)->HostResized(width, height); });
}

const LV2UI_Idle_Interface kIdle = {UIIdle};
// The host passes the UI's handle to ui_resize when it resizes the parent.
const LV2UI_Resize kResize = {nullptr, UIResize};

const void* UIExtensionData(const char* uri) noexcept {
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
  return nullptr;
}

}  // namespace

// Hosts count the index up from 0 until they get null. With two classes, 0 and 1 give descriptors
// and 2 gives null.
const LV2UI_Descriptor* UIDescriptor(uint32_t index) noexcept {
  engine::AwaitStartup();
  // One UI type serves every class of the bundle; its URI is the first class's UI. The
  // table is never destroyed, as hosts may call in from their exit handlers.
  return Contain("lv2ui_descriptor", static_cast<const LV2UI_Descriptor*>(nullptr),
                 [&]() -> const LV2UI_Descriptor* {
                   static const auto* table = [] {
                     auto* t = new std::vector<std::pair<std::string, LV2UI_Descriptor>>();
                     const auto* classes = engine::LoadFactoryClasses();
                     if (!classes) return t;
                     // Each descriptor points at the characters of the string beside it. Without
                     // the reserve, growth would move the strings and leave the URI pointers of
                     // earlier entries dangling.
                     t->reserve(classes->size());
                     for (const engine::RegisteredClass& cls : *classes) {
                       auto& e = t->emplace_back(UIURI(PluginURI(cls.plugin->GetInfo().ID)),
                                                 LV2UI_Descriptor{});
                       e.second = LV2UI_Descriptor{e.first.c_str(), UIInstantiate, UICleanup,
                                                   UIPortEvent, UIExtensionData};
                     }
                     return t;
                   }();
                   return index < table->size() ? &(*table)[index].second : nullptr;
                 });
}

}  // namespace arvexo::lv2
