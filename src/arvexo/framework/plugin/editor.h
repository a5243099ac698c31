// The editor contract: what a plug-in's editor implements, and what the framework hands it.
// Every call here runs on the host's UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/platform.h"

namespace arvexo::framework {

struct EditorSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

// The host's onKeyDown/onKeyUp arguments, unchanged.
struct EditorKey {
  uint16_t Character = 0;
  int16_t Code = 0;
  int16_t Modifiers = 0;
};

// Parameter access for an editor: values and the host-notified edit gesture.
class EditorParameters {
 public:
  // What the framework plugs in behind the editor's parameter calls.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual std::pair<double, bool> Normalized(uint32_t id) = 0;
    virtual Error BeginEdit(uint32_t id) = 0;
    virtual Error PerformEdit(uint32_t id, double normalized) = 0;
    virtual Error EndEdit(uint32_t id) = 0;
  };

  EditorParameters() = default;
  explicit EditorParameters(std::shared_ptr<Backend> b) : backend_(std::move(b)) {}

  // (value, true), or (0, false) for an unknown ID.
  std::pair<double, bool> Normalized(uint32_t id) const;
  // Unknown ID: "invalid argument". Otherwise the host's beginEdit.
  Error BeginEdit(uint32_t id) const;
  // Unknown ID, NaN or infinite value: "invalid argument". Otherwise clamps, sets the
  // parameter as the host's setParamNormalized does, and reports performEdit.
  Error PerformEdit(uint32_t id, double normalized) const;
  Error EndEdit(uint32_t id) const;

 private:
  std::shared_ptr<Backend> backend_;
};

// What an editor receives when it is created.
class EditorContext {
 public:
  using StopFunc = std::function<void()>;
  using TickFunc = std::function<void()>;
  using ResizeFunc = std::function<Error(EditorSize)>;
  using StartTimerFunc = std::function<Result<StopFunc>(int64_t intervalNanos, TickFunc tick)>;
  using MarkDirtyFunc = std::function<Error()>;

  EditorContext() = default;
  EditorContext(EditorParameters params, ResizeFunc resize, StartTimerFunc startTimer,
                MarkDirtyFunc markDirty)
      : Parameters(std::move(params)),
        resize_(std::move(resize)),
        startTimer_(std::move(startTimer)),
        markDirty_(std::move(markDirty)) {}

  EditorParameters Parameters;

  // Asks the host for a new size; "not implemented" without a resize function.
  Error RequestResize(EditorSize size) const;
  // Starts a UI-thread timer; the stop callback may be called any number of times.
  Result<StopFunc> StartTimer(int64_t intervalNanos, TickFunc tick) const;
  // Asks the host to mark the project dirty.
  Error MarkDirty() const;

 private:
  ResizeFunc resize_;
  StartTimerFunc startTimer_;
  MarkDirtyFunc markDirty_;
};

class EditorView {
 public:
  virtual ~EditorView() = default;
  virtual bool SupportsPlatform(EditorPlatform platform) = 0;
  // For kPlatformX11 the parent is the host's X11 window ID.
  virtual Error Attach(EditorPlatform platform, uintptr_t parent) = 0;
  // Asked once, at creation.
  virtual EditorSize InitialSize() = 0;
  // The host has set a new size.
  virtual Error Resize(EditorSize size) = 0;
  // The host takes the view away.
  virtual void Remove() = 0;
};

// Optional capabilities of an EditorView, found with dynamic_cast.
class EditorInput {
 public:
  virtual ~EditorInput() = default;
  virtual void OnFocus(bool focused) = 0;
  virtual bool OnKey(EditorKey key, bool down) = 0;
  virtual bool OnWheel(float distance) = 0;
};

class ResizableEditor {
 public:
  virtual ~ResizableEditor() = default;
  virtual EditorSize ConstrainSize(EditorSize size) = 0;
};

class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  virtual Error SetScaleFactor(float factor) = 0;
};

}  // namespace arvexo::framework
