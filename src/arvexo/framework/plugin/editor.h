// The editor contract: what a plug-in's editor implements, and what the framework hands it.
// Every call here runs on the host's UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/platform.h"
#include "arvexo/ui/size.h"

namespace arvexo::framework {

// The host's onKeyDown/onKeyUp arguments, unchanged.
struct EditorKey {
  uint16_t Character = 0;
  int16_t Code = 0;
  int16_t Modifiers = 0;
};

// How an editor reads and edits its plug-in's parameters: the one interface behind
// EditorContext::Parameters and the editor kit's ParamDrag. The framework implements it
// over the instance's parameters; an editor's tests may implement it over their own.
// [UI thread] every method.
class EditorParameters {
 public:
  virtual ~EditorParameters() = default;
  // The parameter's current normalised value; none for an unknown ID.
  virtual std::optional<double> Normalized(uint32_t id) = 0;
  // The current value in the parameter's own units; none for an unknown ID.
  virtual std::optional<double> Plain(uint32_t id) = 0;
  // The current value as the host shows it (the parameter's formatter); none for an
  // unknown ID.
  virtual std::optional<std::string> Text(uint32_t id) = 0;
  // Unknown ID: "invalid argument". Otherwise the host's beginEdit.
  virtual Error BeginEdit(uint32_t id) = 0;
  // Unknown ID, NaN or infinite value: "invalid argument". Otherwise clamps, sets the
  // parameter as the host's setParamNormalized does, and reports performEdit.
  virtual Error PerformEdit(uint32_t id, double normalized) = 0;
  // Unknown ID: "invalid argument". Otherwise the host's endEdit.
  virtual Error EndEdit(uint32_t id) = 0;
};

// What an editor receives when it is created.
class EditorContext {
 public:
  using StopFunc = std::function<void()>;
  using TickFunc = std::function<void()>;
  using ResizeFunc = std::function<Error(ui::Size)>;
  using StartTimerFunc = std::function<Result<StopFunc>(int64_t intervalNanos, TickFunc tick)>;
  using MarkDirtyFunc = std::function<Error()>;

  // Without parameters every ID is unknown; without a function its call answers
  // "not implemented".
  EditorContext();
  EditorContext(std::shared_ptr<EditorParameters> params, ResizeFunc resize,
                StartTimerFunc startTimer, MarkDirtyFunc markDirty);

  // The plug-in's parameters. Never null as constructed: a context made without any gets
  // parameters that know no ID.
  std::shared_ptr<EditorParameters> Parameters;

  // Asks the host for a new size; "not implemented" without a resize function.
  Error RequestResize(ui::Size size) const;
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
  virtual ui::Size InitialSize() = 0;
  // The host has set a new size.
  virtual Error Resize(ui::Size size) = 0;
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
  virtual ui::Size ConstrainSize(ui::Size size) = 0;
};

class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  virtual Error SetScaleFactor(float factor) = 0;
};

}  // namespace arvexo::framework
