// The framework's window layer: a child window inside a host-given parent window,
// uniform input events delivered to a callback, and software-rendered RGBA frames.
// All operations run on the host's UI thread; nothing here is locked.
//
// Supports and Open come from the back end the binary links: X11 (libxcb) by default, or
// the windowless one for a binary that never opens a window (see CMakeLists.txt).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/platform.h"
#include "arvexo/ui/native/pixfmt/image.h"
#include "arvexo/ui/size.h"

namespace arvexo::native {

using RGBA = pixfmt::RGBA;
using Rect = pixfmt::Rect;

inline constexpr std::string_view PlatformX11 = framework::kPlatformX11;

inline const Error& ErrUnsupported = FixedError("native: unsupported");
inline const Error& ErrParentGone = FixedError("native: parent window is gone");
inline const Error& ErrClosed = FixedError("native: window closed");

// True only for "X11EmbedWindowID" (never in a windowless binary).
bool Supports(std::string_view platform);

// The framework's one size type, under the window layer's name.
using Size = ui::Size;

using InputMask = uint8_t;
inline constexpr InputMask InputHover = 1;
inline constexpr InputMask InputKeyboard = 2;
inline constexpr InputMask InputKeyEquivalents = 4;

enum EventKind : uint8_t {
  EventNone = 0,
  EventExpose = 1,
  EventPointerDown = 2,
  EventPointerUp = 3,
  EventPointerMove = 4,
  EventPointerEnter = 5,
  EventPointerLeave = 6,
  EventWheel = 7,
  EventKeyDown = 8,
  EventKeyUp = 9,
  EventFocusIn = 10,
  EventFocusOut = 11,
  EventCaptureLost = 12,
  EventDestroyed = 13,
  EventClipboard = 14,
  EventBackingChanged = 15,
  EventKeyEquivalent = 16,
};

enum Button : uint8_t {
  ButtonNone = 0,
  ButtonLeft = 1,
  ButtonMiddle = 2,
  ButtonRight = 3,
  ButtonX1 = 4,
  ButtonX2 = 5,
};

// Bit b set for held button b.
using ButtonMask = uint8_t;

using Modifiers = uint8_t;
inline constexpr Modifiers ModShift = 1;
inline constexpr Modifiers ModControl = 2;
inline constexpr Modifiers ModAlt = 4;
inline constexpr Modifiers ModMeta = 8;
inline constexpr Modifiers ModCapsLock = 16;

enum Key : uint8_t {
  KeyNone = 0,
  KeyLeft,
  KeyRight,
  KeyUp,
  KeyDown,
  KeyHome,
  KeyEnd,
  KeyPageUp,
  KeyPageDown,
  KeyTab,
  KeyBackTab,
  KeyEnter,
  KeyEscape,
  KeyBackspace,
  KeyDelete,
  KeyInsert,
  KeySpace,
  KeyF1,
  KeyF2,
  KeyF3,
  KeyF4,
  KeyF5,
  KeyF6,
  KeyF7,
  KeyF8,
  KeyF9,
  KeyF10,
  KeyF11,
  KeyF12,
};

struct Event {
  EventKind Kind = EventNone;
  double X = 0, Y = 0;
  native::Button Button = ButtonNone;
  ButtonMask Buttons = 0;
  Modifiers Mods = 0;
  int Clicks = 0;
  double WheelX = 0, WheelY = 0;
  bool Precise = false;
  native::Key Key = KeyNone;
  int32_t Rune = 0;
  bool Repeat = false;
  uint32_t RawButton = 0;
  uint32_t RawKey = 0;
  uint32_t RawState = 0;
  std::string Text;
  bool Ok = false;
  uint32_t x11Keycode = 0;
};

class Window;

// The event callback; true means the event was used.
using Handler = std::function<bool(Window& w, const Event& e)>;

struct Options {
  native::Size Size;
  std::string Title;
  InputMask Input = 0;
  native::Handler Handler;
  bool X11Passive = false;
};

// The window-system object behind a Window.
class backend {
 public:
  virtual ~backend() = default;
  virtual bool alive() = 0;
  virtual double backingScale() = 0;
  virtual bool capture() = 0;
  virtual void close() = 0;
  virtual Error present(const RGBA& img, Rect r) = 0;
  virtual int pump(int limit) = 0;
  virtual void releaseCapture() = 0;
  virtual Error resize(native::Size s) = 0;
  virtual native::Size size() = 0;
};

// The public window handle. Held by shared pointer so that a handler may drop the
// last outside reference while events are being pumped.
class Window : public std::enable_shared_from_this<Window> {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  Error Resize(native::Size s);
  native::Size Size();
  double BackingScale();
  native::Size BackingSize();
  Error Present(const RGBA& img);
  int Pump(int limit);
  bool Capture();
  void ReleaseCapture();
  bool Alive();
  void Close();
  bool Closed() const { return closed_; }

  // Delivers e to the handler; false when closed or without a handler.
  bool dispatch(const Event& e);

  std::unique_ptr<native::backend> backend;
  native::Handler handler;

 private:
  bool closed_ = false;
};

// Opens a child window of `parent` on `platform`. A windowless binary's layer opens
// nothing and answers ErrUnsupported.
Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options o);

}  // namespace arvexo::native
