// The framework's ready-made editor for software-rendered plug-in editors. A plug-in
// supplies a Content (logical size, paint, events); the kit opens the child window when
// the host attaches the view, runs a host timer that pumps window events and repaints,
// scales between logical and window pixels, follows the host's resize and content-scale
// requests, and offers ParamDrag for host-notified parameter gestures through the
// context's EditorParameters.
// Everything here runs on the host's UI thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/editor.h"
#include "arvexo/ui/native/pixfmt/image.h"
#include "arvexo/ui/native/window.h"

namespace arvexo::editorkit {

using framework::EditorContext;
using framework::EditorKey;
using framework::EditorParameters;
using framework::EditorPlatform;

inline const Error& ErrInvalidAttachment = FixedError("editorkit: invalid attachment");
inline const Error& ErrRemovedDuringTimer =
    FixedError("editorkit: view removed during timer registration");
inline const Error& ErrRemovedDuringAttach =
    FixedError("editorkit: view removed during attachment");
inline const Error& ErrParentDestroyed =
    FixedError("editorkit: parent destroyed during attachment");
inline const Error& ErrInvalidSize = FixedError("editorkit: invalid size");
inline const Error& ErrFixedSize = FixedError("editorkit: the editor has a fixed size");
inline const Error& ErrScaleOutOfRange = FixedError("editorkit: scale out of range");
inline const Error& ErrScalingUnsupported = FixedError("editorkit: content scaling not supported");
inline const Error& ErrUnknownParameter = FixedError("editorkit: unknown parameter");

inline constexpr int64_t defaultTick = 16'000'000;  // nanoseconds
inline constexpr double defaultMinScale = 0.5;
inline constexpr double defaultMaxScale = 8;
// Window events handled per tick at most, so a burst cannot hold the host's run loop.
inline constexpr int pumpBatch = 256;

struct Options {
  // Platforms accepted besides the window layer's own check; empty accepts them all.
  std::vector<std::string> Platforms;
  std::string Title;
  // Passed to the window; 0 gives button, button-motion, expose, structure and focus events.
  native::InputMask Input = 0;
  // Timer period in nanoseconds; <= 0 means defaultTick.
  int64_t Tick = 0;
  // Whether content-scale factors other than 1 are accepted.
  bool Scalable = false;
  double MinScale = 0;  // <= 0 means defaultMinScale
  double MaxScale = 0;  // <= 0 means defaultMaxScale
  // Present: the view is resizable and this constrains the host's proposed sizes.
  std::function<ui::Size(ui::Size)> Constrain;
  // Paint at the window's backing size instead of its size.
  bool BackingResolution = false;
};

// What Paint receives. The image is reused while its size stays the same and is not
// cleared in between, so Paint must cover every pixel.
struct Frame {
  pixfmt::RGBA RGBA;  // sized in window pixels, origin (0, 0)
  ui::Size Logical;   // the content's logical size at this paint
  double ScaleX = 0;  // window pixels per logical pixel
  double ScaleY = 0;
};

class view;
class Kit;

// What a plug-in implements. [UI thread]
class Content {
 public:
  virtual ~Content() = default;
  // An event in logical coordinates; true when it was used.
  virtual bool Event(Kit& kit, const native::Event& e) = 0;
  virtual ui::Size LogicalSize() = 0;
  virtual void Paint(Frame& frame) = 0;
};

// Optional capabilities of a Content, found with dynamic_cast.
class Attacher {
 public:
  virtual ~Attacher() = default;
  virtual void Attached(Kit& kit) = 0;
  virtual void Detached(Kit& kit) = 0;
};

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Called on every timer tick while attached.
  virtual void Tick(Kit& kit) = 0;
};

class HostKeys {
 public:
  virtual ~HostKeys() = default;
  // A key the host passed on; true when it was used.
  virtual bool HostKey(Kit& kit, EditorKey key, bool down) = 0;
};

// The content's handle on its view. [UI thread]
class Kit {
 public:
  explicit Kit(view* v) : v_(v) {}
  const EditorContext& Context() const;
  // Asks for a repaint at the next flush.
  void Invalidate();
  // Grabs the pointer for the view's window; false without an open window.
  bool Capture();
  void ReleaseCapture();

 private:
  view* v_;
};

// Turns a pointer gesture into a host-notified edit of one parameter. [UI thread]
class ParamDrag {
 public:
  // Where the edits go: usually the context's Parameters.
  std::shared_ptr<EditorParameters> Params;
  double Range = 0;         // for the content; no operation here reads it
  double Fine = 0;          // for the content; no operation here reads it
  bool Horizontal = false;  // drag axis: x when true, y otherwise

  // Closes an open gesture first, then begins one on `id` at (x, y).
  // An unknown parameter gives ErrUnknownParameter with nothing begun.
  Error Begin(uint32_t id, double x, double y);
  // Sends v clamped to [0, 1]; nothing unless a gesture is open and v is a number.
  void Set(double v);
  void End();
  bool Active() const { return active_; }

  uint32_t ID() const { return id_; }
  // The last normalised value sent or read.
  double Value() const { return value_; }
  // The axis position at Begin: x when Horizontal, otherwise -y.
  double Last() const { return last_; }

 private:
  EditorParameters& params() const;

  uint32_t id_ = 0;
  bool active_ = false;
  double value_ = 0;
  double last_ = 0;
};

// The kit's view. The returned object also implements framework::EditorInput and
// framework::ScalableEditor, and framework::ResizableEditor when Options::Constrain is set.
std::unique_ptr<framework::EditorView> New(EditorContext ctx, std::shared_ptr<Content> c,
                                           Options o);

}  // namespace arvexo::editorkit
