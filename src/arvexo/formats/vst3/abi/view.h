// The editor view, the host's frame around it, the Linux run loop the host
// lends for timers and descriptors, platform type strings and key codes.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// ---- Strings ----

// IEditController::createView name.
namespace ViewType {
// View names are C strings, so compare the characters; the host's copy of the name has a different
// address.
inline constexpr char kEditor[] = "editor";
}

// IPlugView platform types. On Linux the parent passed to attached() is an
// X11 window ID carried in the pointer value.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
// These name the window handles of other systems: HWND belongs to Windows, HIView and NSView to
// macOS, and UIView to iOS. The exact spelling matters, because the type reaches the view as text.
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kPlatformTypeHIView[] = "HIView";
inline constexpr char kPlatformTypeNSView[] = "NSView";
inline constexpr char kPlatformTypeUIView[] = "UIView";

// ---- Keyboard ----

// IPlugView::onKeyDown/onKeyUp `modifiers`.
inline constexpr int16 kShiftKey = 1 << 0;
// Each modifier has its own bit, so several can be held at once: Shift with Alternate is 1 | 2 =
// 3. Test with & and not with ==.
inline constexpr int16 kAlternateKey = 1 << 1;
inline constexpr int16 kCommandKey = 1 << 2;  // Ctrl on Windows, Cmd on macOS
// This is a different bit from kCommandKey, which is the one that carries Ctrl on Windows.
inline constexpr int16 kControlKey = 1 << 3;

// IPlugView::onKeyDown/onKeyUp `keyCode`. '0'-'9' and 'A'-'Z' are sent as
// (ASCII - 0x30) + VKEY_FIRST_ASCII; space as KEY_SPACE.
enum VirtualKeyCodes : int16 {
  // Numbering starts at 1, so 0 names no virtual key. Every key up to KEY_SUPER takes the previous
  // value plus one, so inserting or removing a name would shift all the codes after it.
  KEY_BACK = 1,
  KEY_TAB,
  KEY_CLEAR,
  KEY_RETURN,
  KEY_PAUSE,
  KEY_ESCAPE,
  KEY_SPACE,
  KEY_NEXT,
  KEY_END,
  KEY_HOME,
  KEY_LEFT,
  KEY_UP,
  KEY_RIGHT,
  KEY_DOWN,
  KEY_PAGEUP,
  KEY_PAGEDOWN,
  KEY_SELECT,
  KEY_PRINT,
  KEY_ENTER,
  KEY_SNAPSHOT,
  KEY_INSERT,
  KEY_DELETE,
  KEY_HELP,
  // The ten numpad digits are consecutive from 24 to 33, so keyCode - KEY_NUMPAD0 gives the digit:
  // 29 - 24 = 5.
  KEY_NUMPAD0,
  KEY_NUMPAD1,
  KEY_NUMPAD2,
  KEY_NUMPAD3,
  KEY_NUMPAD4,
  KEY_NUMPAD5,
  KEY_NUMPAD6,
  KEY_NUMPAD7,
  KEY_NUMPAD8,
  KEY_NUMPAD9,
  KEY_MULTIPLY,
  KEY_ADD,
  KEY_SEPARATOR,
  KEY_SUBTRACT,
  KEY_DECIMAL,
  KEY_DIVIDE,
  // F1 to F12 run from 40 to 51 without a gap.
  KEY_F1,
  KEY_F2,
  KEY_F3,
  KEY_F4,
  KEY_F5,
  KEY_F6,
  KEY_F7,
  KEY_F8,
  KEY_F9,
  KEY_F10,
  KEY_F11,
  KEY_F12,
  KEY_NUMLOCK,
  KEY_SCROLL,
  KEY_SHIFT,
  KEY_CONTROL,
  KEY_ALT,
  KEY_EQUALS,       // macOS only
  KEY_CONTEXTMENU,  // Windows only
  KEY_MEDIA_PLAY,
  KEY_MEDIA_STOP,
  KEY_MEDIA_PREV,
  KEY_MEDIA_NEXT,
  KEY_VOLUME_UP,
  KEY_VOLUME_DOWN,
  // F13 does not follow F12: it is 65, after the lock, modifier and media keys. The formula
  // keyCode - KEY_F1 + 1 therefore works only up to F12 and would turn F13 into 26.
  KEY_F13,
  KEY_F14,
  KEY_F15,
  KEY_F16,
  KEY_F17,
  KEY_F18,
  KEY_F19,
  KEY_F20,
  KEY_F21,
  KEY_F22,
  KEY_F23,
  KEY_F24,
  KEY_SUPER,

  // The FIRST and LAST names are aliases that bound the named keys, 1 to 77. A key added after
  // KEY_SUPER would need VKEY_LAST_CODE moved with it.
  VKEY_FIRST_CODE = KEY_BACK,
  VKEY_LAST_CODE = KEY_SUPER,
  // Character keys start well above the named ones, so the two ranges cannot overlap. '0' is sent
  // as 128 and 'A' as 65 - 48 + 128 = 145; subtract 128 and add 48 to get the character back.
  VKEY_FIRST_ASCII = 128,
};
// These checks sit at the start of later groups, so a name added or lost earlier in the list shows
// up as a shifted value.
static_assert(KEY_F1 == 40 && KEY_NUMLOCK == 52 && KEY_MEDIA_PLAY == 59 && KEY_F13 == 65);
static_assert(VKEY_LAST_CODE == 77);

// ---- Records ----

// View bounds; on Linux in physical pixels. Width = right - left.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

// ---- IPlugView ----

struct IPlugFrame;

struct IPlugView;
// The host drives the view through this table: it checks the platform type, passes a parent window
// to attached, and ends with removed. Size, focus and input calls concern the time in between.
struct IPlugViewVtbl {
  tresult (*queryInterface)(IPlugView* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPlugView* self) noexcept;
  uint32 (*release)(IPlugView* self) noexcept;
  // Compare the type by its characters, and return kResultTrue, which is 0, for a supported one.
  // Returning a C++ true would convert to 1, which is kResultFalse.
  tresult (*isPlatformTypeSupported)(IPlugView* self, FIDString type) noexcept;
  // For the X11 type, convert the pointer value back to an integer window ID. It is not an address
  // and must not be dereferenced.
  tresult (*attached)(IPlugView* self, void* parent, FIDString type) noexcept;
  tresult (*removed)(IPlugView* self) noexcept;
  tresult (*onWheel)(IPlugView* self, float distance) noexcept;
  // kResultTrue only when the key was consumed.
  tresult (*onKeyDown)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers) noexcept;
  tresult (*onKeyUp)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers) noexcept;
  tresult (*getSize)(IPlugView* self, ViewRect* size) noexcept;
  tresult (*onSize)(IPlugView* self, ViewRect* newSize) noexcept;
  // Any nonzero TBool means true, so test against 0 and not against 1.
  tresult (*onFocus)(IPlugView* self, TBool state) noexcept;
  // The frame is the view's way back to the host, both for resizeView and for querying the run
  // loop.
  tresult (*setFrame)(IPlugView* self, IPlugFrame* frame) noexcept;
  // The answer is carried by the result code alone: kResultTrue for resizable, kResultFalse for
  // fixed.
  tresult (*canResize)(IPlugView* self) noexcept;
  // The proposed rectangle is adjusted in place, so the caller must read it again after the call.
  tresult (*checkSizeConstraint)(IPlugView* self, ViewRect* rect) noexcept;  // [in/out]
};
struct IPlugView {
  const IPlugViewVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPlugView = makeTuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
// Fifteen slots make 120 bytes. The offsets below pin selected slots, so neighbours with the same
// signature, such as onKeyDown and onKeyUp, still need care; onKeyDown is pinned for that reason
// among others.
static_assert(sizeof(IPlugViewVtbl) == 8 * 15);
static_assert(offsetof(IPlugViewVtbl, isPlatformTypeSupported) == 8 * 3);
static_assert(offsetof(IPlugViewVtbl, attached) == 8 * 4);
static_assert(offsetof(IPlugViewVtbl, onKeyDown) == 8 * 7);
static_assert(offsetof(IPlugViewVtbl, getSize) == 8 * 9);
static_assert(offsetof(IPlugViewVtbl, setFrame) == 8 * 12);
static_assert(offsetof(IPlugViewVtbl, checkSizeConstraint) == 8 * 14);

// ---- IPlugFrame (host side) ----

struct IPlugFrameVtbl {
  tresult (*queryInterface)(IPlugFrame* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPlugFrame* self) noexcept;
  uint32 (*release)(IPlugFrame* self) noexcept;
  // The direction is reversed here: the view calls the host and passes itself along with the
  // wanted bounds. The host may refuse, so check the result before assuming the new size.
  tresult (*resizeView)(IPlugFrame* self, IPlugView* view, ViewRect* newSize) noexcept;
};
struct IPlugFrame {
  const IPlugFrameVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPlugFrame = makeTuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
static_assert(sizeof(IPlugFrameVtbl) == 8 * 4);
static_assert(offsetof(IPlugFrameVtbl, resizeView) == 8 * 3);

// ---- IPlugViewContentScaleSupport (implemented by the view) ----

struct IPlugViewContentScaleSupport;
// This is a separate interface, which the host finds by querying the view for its identifier.
struct IPlugViewContentScaleSupportVtbl {
  tresult (*queryInterface)(IPlugViewContentScaleSupport* self, const char* iid,
                            void** obj) noexcept;
  uint32 (*addRef)(IPlugViewContentScaleSupport* self) noexcept;
  uint32 (*release)(IPlugViewContentScaleSupport* self) noexcept;
  tresult (*setContentScaleFactor)(IPlugViewContentScaleSupport* self, ScaleFactor factor) noexcept;
};
struct IPlugViewContentScaleSupport {
  const IPlugViewContentScaleSupportVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPlugViewContentScaleSupport =
    makeTuid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
static_assert(sizeof(IPlugViewContentScaleSupportVtbl) == 8 * 4);
static_assert(offsetof(IPlugViewContentScaleSupportVtbl, setContentScaleFactor) == 8 * 3);

// ---- IParameterFinder (implemented by the view) ----

struct IParameterFinder;
// A position in the view goes in, and the ParamID found there comes back through resultTag. The
// result code is needed to report a miss, because 0 is itself a valid ParamID.
struct IParameterFinderVtbl {
  tresult (*queryInterface)(IParameterFinder* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IParameterFinder* self) noexcept;
  uint32 (*release)(IParameterFinder* self) noexcept;
  tresult (*findParameter)(IParameterFinder* self, int32 xPos, int32 yPos,
                           ParamID* resultTag) noexcept;
};
struct IParameterFinder {
  const IParameterFinderVtbl* lpVtbl;
};
inline constexpr Tuid IID_IParameterFinder =
    makeTuid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);
static_assert(sizeof(IParameterFinderVtbl) == 8 * 4);
static_assert(offsetof(IParameterFinderVtbl, findParameter) == 8 * 3);

// ---- Linux run loop ----
// The host's IRunLoop is queried on the IPlugFrame or on the factory's host
// context. Timers repeat until unregistered; an event handler is called when
// its descriptor becomes readable. Both calls arrive on the UI thread.

struct ITimerHandler;
// The plug-in implements this table and the host calls it, so the handler must stay alive while it
// is registered.
struct ITimerHandlerVtbl {
  tresult (*queryInterface)(ITimerHandler* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(ITimerHandler* self) noexcept;
  uint32 (*release)(ITimerHandler* self) noexcept;
  // The call carries nothing but self, so any state a timer needs must be reachable from the
  // handler's own record.
  void (*onTimer)(ITimerHandler* self) noexcept;
};
struct ITimerHandler {
  const ITimerHandlerVtbl* lpVtbl;
};
inline constexpr Tuid IID_ITimerHandler = makeTuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
static_assert(sizeof(ITimerHandlerVtbl) == 8 * 4);
static_assert(offsetof(ITimerHandlerVtbl, onTimer) == 8 * 3);

struct IEventHandler;
struct IEventHandlerVtbl {
  tresult (*queryInterface)(IEventHandler* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IEventHandler* self) noexcept;
  uint32 (*release)(IEventHandler* self) noexcept;
  // The descriptor is passed in, so one handler can tell apart several sources that it was
  // registered for.
  void (*onFDIsSet)(IEventHandler* self, FileDescriptor fd) noexcept;
};
struct IEventHandler {
  const IEventHandlerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IEventHandler = makeTuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
static_assert(sizeof(IEventHandlerVtbl) == 8 * 4);
static_assert(offsetof(IEventHandlerVtbl, onFDIsSet) == 8 * 3);

struct IRunLoop;
// The two pairs of methods manage descriptors and timers separately. Each registration should be
// matched by its unregister call before the handler is destroyed, or the run loop could call a
// dead object.
struct IRunLoopVtbl {
  tresult (*queryInterface)(IRunLoop* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IRunLoop* self) noexcept;
  uint32 (*release)(IRunLoop* self) noexcept;
  tresult (*registerEventHandler)(IRunLoop* self, IEventHandler* handler,
                                  FileDescriptor fd) noexcept;
  // Only the handler is given and no descriptor, so pass the same pointer that was registered.
  tresult (*unregisterEventHandler)(IRunLoop* self, IEventHandler* handler) noexcept;
  // The period is in milliseconds: 20 asks for about 50 calls per second.
  tresult (*registerTimer)(IRunLoop* self, ITimerHandler* handler,
                           TimerInterval milliseconds) noexcept;
  tresult (*unregisterTimer)(IRunLoop* self, ITimerHandler* handler) noexcept;
};
struct IRunLoop {
  const IRunLoopVtbl* lpVtbl;
};
inline constexpr Tuid IID_IRunLoop = makeTuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
// Seven slots make 56 bytes. Since unregisterTimer is fixed at 48 and registerTimer at 40,
// unregisterEventHandler must occupy 32.
static_assert(sizeof(IRunLoopVtbl) == 8 * 7);
static_assert(offsetof(IRunLoopVtbl, registerEventHandler) == 8 * 3);
static_assert(offsetof(IRunLoopVtbl, registerTimer) == 8 * 5);
static_assert(offsetof(IRunLoopVtbl, unregisterTimer) == 8 * 6);

}  // namespace arvexo::vst3
