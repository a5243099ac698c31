// The framework side of a plug-in view. One editorViewBridge per view keeps the view's
// rectangle and attachment state, runs the editor's timers, gives the editor its context
// and decides the result code of every view method. The interface-level records
// (bridge/view.h) hold only the bridge's number in the handle table.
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
#include "arvexo/vst3/abi/view.h"

namespace arvexo::bridge {
struct PlugView;
struct PlugViewTimer;
}  // namespace arvexo::bridge

namespace arvexo::plugin {

using framework::EditorKey;
using framework::EditorPlatform;
using framework::EditorSize;

// Results the view entries answer with besides kInvalidArgument.
inline constexpr int32_t editorOK = 0;     // kResultOk and kResultTrue
inline constexpr int32_t editorFalse = 1;  // kResultFalse

enum editorAttachment : uint8_t {
  editorDetached = 0,   // created, or removed; attached is accepted
  editorAttaching = 1,  // inside the editor's Attach; timers may be started
  editorAttached = 2,   // input, focus and timers are live
  editorRemoving = 3,   // inside stopTimers and the editor's Remove
};

inline const Error ErrViewNotDetached = NewError("plugin: view is not detached");
inline const Error ErrViewNotAttached = NewError("plugin: view is not attached");
inline const Error ErrPlatformNotSupported = NewError("plugin: platform not supported by the editor");

// The interface-layer functions the bridge calls on its view record. The bridge package
// hands them in when it creates the view, so this package needs no link to it.
struct plugViewCalls {
  vst3::tresult (*requestResize)(bridge::PlugView* view, const vst3::ViewRect& rect);
  bridge::PlugViewTimer* (*startTimer)(bridge::PlugView* view, uintptr_t callback,
                                       uint64_t milliseconds);
  void (*stopTimer)(bridge::PlugViewTimer* timer);
};

// A timer started through a view and not yet stopped.
struct editorTimer {
  // Stops the timer at the host and frees its handle-table entry; called once.
  std::function<void()> stop;
};

// `rect` with its size set to `size`: left and top kept. None when a side is below 1 or
// the right or bottom edge would pass 2147483647.
std::optional<vst3::ViewRect> editorRect(const vst3::ViewRect& rect, EditorSize size);
// The width and height of `rect` (64-bit differences); none when either leaves the
// signed 32-bit range.
std::optional<EditorSize> editorSize(const vst3::ViewRect& rect);
// Milliseconds for a run-loop timer: the interval in nanoseconds, rounded up.
uint64_t timerMilliseconds(int64_t intervalNanos);

class editorViewBridge : public std::enable_shared_from_this<editorViewBridge> {
 public:
  editorViewBridge(uintptr_t component, const plugViewCalls& calls);
  ~editorViewBridge();
  editorViewBridge(const editorViewBridge&) = delete;
  editorViewBridge& operator=(const editorViewBridge&) = delete;

  // The view methods, each answering with its result code. [UI thread]
  int32_t supportsPlatform(const char* type);
  int32_t attachView(uintptr_t parent, const char* type);
  int32_t removeView();
  int32_t wheel(float distance);
  int32_t key(EditorKey key, bool down);
  int32_t getSize(vst3::ViewRect* out) const;
  int32_t resize(const vst3::ViewRect* r);
  int32_t focus(bool state);
  int32_t canResize() const;
  int32_t constrainSize(vst3::ViewRect* r);
  int32_t setScaleFactor(float factor);

  // [UI thread] the operations behind them.
  Error attach(EditorPlatform platform, uintptr_t parent);
  Error remove();
  // The view record is being freed: no more host calls through it, and an attached
  // editor is removed.
  void destroy();

  // Behind EditorContext. [UI thread, from the editor's callbacks]
  Error requestResize(EditorSize size);
  Result<framework::EditorContext::StopFunc> startTimer(int64_t intervalNanos,
                                                        framework::EditorContext::TickFunc tick);
  void stopTimer(const editorTimer* timer);
  void stopTimers();

  editorAttachment attachment() const { return attachment_; }
  const vst3::ViewRect& rect() const { return rect_; }

 private:
  friend uintptr_t createEditorView(uintptr_t, bridge::PlugView*, vst3::TBool*,
                                    const plugViewCalls&);
  // The editor's input capability, only while attached.
  framework::EditorInput* input() const;
  void report(std::string_view method) const;

  std::unique_ptr<framework::EditorView> view_;
  // The handle of the component that created the view. It is looked up on each use, so a
  // bridge kept alive by a call in progress after its view released the instance finds
  // nothing instead of a freed component.
  uintptr_t component_;
  bridge::PlugView* native_ = nullptr;  // null once the view is being destroyed
  vst3::ViewRect rect_{};
  editorAttachment attachment_ = editorDetached;
  std::vector<std::shared_ptr<editorTimer>> timers_;
  const plugViewCalls* calls_;
};

// The framework side of IEditController::createView("editor"): reports the call, asks the
// processor's EditorProvider for an editor and enters a new bridge in the handle table.
// Returns its number, or 0 for no view; sets *scalable to 1 for a ScalableEditor.
uintptr_t createEditorView(uintptr_t component, bridge::PlugView* native, vst3::TBool* scalable,
                           const plugViewCalls& calls);
// The bridge entered under id, or null.
std::shared_ptr<editorViewBridge> editorFromHandle(uintptr_t id);
// The view record's count reached 0: clears native, removes an attached editor and
// deletes the bridge's entry (also when Remove faults).
void destroyEditorView(uintptr_t id);
// A run-loop tick for the callback entered under id; nothing when it is gone.
void tickEditorTimer(uintptr_t id);

}  // namespace arvexo::plugin
