// The format-neutral side of a plug-in view. One EditorBridge per view keeps the view's
// rectangle and attachment state, runs the editor's timers, gives the editor its context
// and decides the result of every view method. A front-end's view record holds only the
// bridge's number in the handle table and reaches its host through an EditorHost.
//
// Everything here runs on the host's UI thread and takes no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/editor.h"

namespace arvexo::engine {

using framework::EditorKey;
using framework::EditorPlatform;

class Instance;

// The answer of a view method; the front-end maps it to its format's result code.
enum class ViewResult : uint8_t { Ok, False, InvalidArgument };

// A view's rectangle in the host's window, in pixels.
struct EditorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const EditorRect&, const EditorRect&) = default;
};

// The instance that created a view, looked up on each use: a bridge kept alive by a call
// in progress after its view released the instance finds nothing instead of a freed one.
struct InstanceRef {
  Instance* (*lookup)(uintptr_t handle) noexcept = nullptr;
  uintptr_t handle = 0;
  Instance* get() const noexcept { return lookup ? lookup(handle) : nullptr; }
};

// What a view asks of the host's window system. [UI thread]
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // Asks the host to give the view this rectangle; it answers through resize.
  [[nodiscard]] virtual Error RequestResize(const EditorRect& rect) = 0;
  // A host timer that calls TickEditorTimer(callback) every `milliseconds`; the function
  // stops it. Empty when the host has no timers for the view.
  virtual std::function<void()> StartTimer(uintptr_t callback, uint64_t milliseconds) = 0;
};

enum EditorAttachment : uint8_t {
  kEditorDetached = 0,   // created, or removed; attached is accepted
  kEditorAttaching = 1,  // inside the editor's Attach; timers may be started
  kEditorAttached = 2,   // input, focus and timers are live
  kEditorRemoving = 3,   // inside stopTimers and the editor's Remove
};

inline const Error& ErrViewNotDetached = FixedError("plugin: view is not detached");
inline const Error& ErrViewNotAttached = FixedError("plugin: view is not attached");
inline const Error& ErrPlatformNotSupported =
    FixedError("plugin: platform not supported by the editor");

// A timer started through a view and not yet stopped.
struct EditorTimer {
  // Stops the timer at the host and frees its handle-table entry; called once.
  std::function<void()> stop;
};

// `rect` with its size set to `size`: left and top kept. None when a side is below 1 or
// the right or bottom edge would pass 2147483647.
std::optional<EditorRect> RectWithSize(const EditorRect& rect, ui::Size size);
// The width and height of `rect` (64-bit differences); none when either leaves the
// signed 32-bit range.
std::optional<ui::Size> SizeOf(const EditorRect& rect);
// Milliseconds for a run-loop timer: the interval in nanoseconds, rounded up.
uint64_t TimerMilliseconds(int64_t intervalNanos);

class EditorBridge : public std::enable_shared_from_this<EditorBridge> {
 public:
  explicit EditorBridge(InstanceRef instance);
  ~EditorBridge();
  EditorBridge(const EditorBridge&) = delete;
  EditorBridge& operator=(const EditorBridge&) = delete;

  // The view methods, each answering with its result. [UI thread]
  ViewResult SupportsPlatform(const char* type);
  ViewResult AttachView(uintptr_t parent, const char* type);
  ViewResult RemoveView();
  ViewResult Wheel(float distance);
  ViewResult Key(EditorKey key, bool down);
  // The host gives the view a new rectangle; stored when the editor accepts its size.
  ViewResult Resize(const EditorRect& r);
  ViewResult Focus(bool state);
  ViewResult CanResize() const;
  // Right and bottom moved to the nearest size the editor takes.
  ViewResult ConstrainSize(EditorRect& r);
  ViewResult SetScaleFactor(float factor);

  // [UI thread] the operations behind them.
  Error Attach(EditorPlatform platform, uintptr_t parent);
  Error Remove();
  // The view record is being freed: no more host calls through it, and an attached
  // editor is removed.
  void Destroy();

  // Behind EditorContext. [UI thread, from the editor's callbacks]
  Error RequestResize(ui::Size size);
  Result<framework::EditorContext::StopFunc> StartTimer(int64_t intervalNanos,
                                                        framework::EditorContext::TickFunc tick);
  void StopTimer(const EditorTimer* timer);
  void StopTimers();

  EditorAttachment Attachment() const { return attachment_; }
  const EditorRect& Rect() const { return rect_; }

 private:
  friend uintptr_t CreateEditorView(InstanceRef, EditorHost*, bool*);
  // The editor's input capability, only while attached.
  framework::EditorInput* Input() const;
  void Report(std::string_view method) const;

  std::unique_ptr<framework::EditorView> view_;
  InstanceRef instance_;
  EditorHost* host_ = nullptr;  // null once the view is being destroyed
  EditorRect rect_{};
  EditorAttachment attachment_ = kEditorDetached;
  std::vector<std::shared_ptr<EditorTimer>> timers_;
};

// A new view of the instance's editor: reports the call, asks the processor's
// EditorProvider for an editor and enters a new bridge in the handle table. Returns its
// number, or 0 for no view; sets *scalable for a ScalableEditor. The host must outlive the
// bridge's entry (destroyEditorView).
uintptr_t CreateEditorView(InstanceRef instance, EditorHost* host, bool* scalable);
// The bridge entered under id, or null.
std::shared_ptr<EditorBridge> EditorFromHandle(uintptr_t id);
// The view record's count reached 0: clears native, removes an attached editor and
// deletes the bridge's entry (also when Remove faults).
void DestroyEditorView(uintptr_t id);
// A run-loop tick for the callback entered under id; nothing when it is gone.
void TickEditorTimer(uintptr_t id);

}  // namespace arvexo::engine
