// The X11 implementation of the window layer on libxcb. Internal to this package
// (tests include it to reach the keyboard tables and the paste request).
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "arvexo/ui/native/pixfmt/pixfmt.h"
#include "arvexo/ui/native/window.h"

namespace arvexo::native {

inline constexpr uint32_t x11BaseEvents = 0x22A00C;
inline constexpr uint32_t x11InputEvents = 0x73;
inline constexpr uint32_t x11SizeMask = 12;
inline constexpr int x11EchoLimit = 8;
inline constexpr uint32_t maxClipboardBytes = 65536;

// Frees a reply or event from libxcb.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// The outcome of one request: the X error, if the server sent one.
struct XStatus {
  uint8_t code = 0;   // X error code, 0 for success
  uint8_t major = 0;  // request opcode
  uint32_t resource = 0;
  bool broken = false;  // the connection failed instead
  explicit operator bool() const { return code != 0 || broken; }
};

// Waits for a checked request's answer.
XStatus xCheck(xcb_connection_t* c, xcb_void_cookie_t cookie);
// An error value for a failed request.
Error xError(const XStatus& s);

// Reads a reply; on failure the status says why and the pointer is null.
template <typename R, typename C, typename F>
XPtr<R> xReply(xcb_connection_t* c, C cookie, F replyFn, XStatus* st) {
  xcb_generic_error_t* e = nullptr;
  R* r = replyFn(c, cookie, &e);
  XStatus s;
  if (e) {
    s.code = e->error_code;
    s.major = e->major_code;
    s.resource = e->resource_id;
    std::free(e);
  } else if (!r) {
    s.broken = true;
  }
  if (st) *st = s;
  if (s) {
    std::free(r);
    return nullptr;
  }
  return XPtr<R>(r);
}

// One X resource (window, GC, pixmap) and the request that frees it.
class XResource {
 public:
  using FreeFn = xcb_void_cookie_t (*)(xcb_connection_t*, uint32_t);
  XResource() = default;
  XResource(xcb_connection_t* c, uint32_t id, FreeFn fn) : c_(c), id_(id), free_(fn) {}
  XResource(const XResource&) = delete;
  XResource& operator=(const XResource&) = delete;
  XResource(XResource&& o) noexcept { *this = std::move(o); }
  XResource& operator=(XResource&& o) noexcept {
    if (this != &o) {
      reset();
      c_ = o.c_;
      id_ = o.id_;
      free_ = o.free_;
      o.id_ = 0;
    }
    return *this;
  }
  ~XResource() { reset(); }
  uint32_t id() const { return id_; }
  // Frees the resource (unchecked).
  void reset() {
    if (id_ && c_ && free_) free_(c_, id_);
    id_ = 0;
  }
  // Forgets the resource without freeing it (it is gone, or freed elsewhere).
  uint32_t release() noexcept {
    uint32_t id = id_;
    id_ = 0;
    return id;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  uint32_t id_ = 0;
  FreeFn free_ = nullptr;
};

// The server's keyboard mapping.
struct X11Keymap {
  int minKeycode = 0;
  int perCode = 0;
  std::vector<uint32_t> syms;
  uint16_t numLock = 0;
  uint16_t modeSwitch = 0;
  bool lockIsCaps = false;
  bool lockIsShift = false;

  // Stores the modifier rows (8 rows of `perRow` keycodes: Shift, Lock, Control, Mod1..Mod5).
  void setModifiers(const uint8_t* codes, int perRow);
  uint32_t symbol(int code, int col) const;
  uint32_t lookup(int code, uint32_t state) const;
};

struct X11HeldKey {
  bool forwarded = false;
  bool down = false;
  uint32_t target = 0;
  uint32_t child = 0;
  uint32_t mask = 0;
};

struct X11KeyID {
  bool press = false;
  uint8_t code = 0;
  uint32_t time = 0;
  friend bool operator==(const X11KeyID&, const X11KeyID&) = default;
};

std::pair<uint32_t, uint32_t> convertCase(uint32_t sym);
bool isKeypad(uint32_t sym);
Key keysymKey(uint32_t sym);
int32_t keysymRune(uint32_t sym);
Modifiers modsFromState(uint32_t state);

class X11Window;

// One X11 connection and what is known about its server. Destroying it stops the
// passive reader thread (if any) and then disconnects.
struct X11Display {
  X11Display() = default;
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  pixfmt::Visual visual;
  uint8_t depth = 0;
  int maxRows = 0;
  X11Keymap keymap;
  struct {
    xcb_atom_t embed = 0, embedInfo = 0, clipboard = 0, utf8 = 0, paste = 0,
               wmName = XCB_ATOM_WM_NAME;
  } atoms;
  std::map<uint32_t, X11Window*> windows;
  std::array<X11HeldKey, 256> keys{};
  X11KeyID lastKey;
  std::deque<X11KeyID> echoes;
  std::thread reader;  // passive mode: drains events until the connection ends

  Error loadKeymap();
  void resetKeys();
  bool takeEcho(const X11KeyID& id);
  void addEcho(const X11KeyID& id);
};

class X11Window final : public backend {
 public:
  X11Window(std::unique_ptr<X11Display> d, Window* w, InputMask input, bool passive);
  ~X11Window() override;

  bool alive() override;
  double backingScale() override { return 1; }
  bool capture() override;
  void close() override;
  Error present(const RGBA& img, Rect r) override;
  int pump(int limit) override;
  void releaseCapture() override;
  Error resize(native::Size s) override;
  native::Size size() override { return {width, height}; }

  // Asks the CLIPBOARD owner for its text; the answer arrives as EventClipboard.
  Error requestPaste();

  // Opening steps after the connection and display facts are in place.
  Error openChild(uint32_t parent, native::Size s, const std::string& title);

  std::unique_ptr<X11Display> d;
  Window* w;
  XResource id;
  XResource gc;
  int width = 0, height = 0;
  InputMask input = 0;
  bool dead = false;
  bool passive = false;
  std::vector<uint8_t> frame;
  bool frameOK = false;
  XResource pasteRequestor;
  xcb_atom_t pasteTarget = 0;

  void handle(xcb_generic_event_t* ev);
  void key(const xcb_key_press_event_t* ev, bool press);

 private:
  xcb_connection_t* c() const { return d ? d->conn : nullptr; }
  bool lost();
  Error childError(const XStatus& s);
  Error setProperty(xcb_atom_t prop, xcb_atom_t type, uint8_t format, uint32_t n, const void* data);
  Error put(uint32_t dst, int y0, int y1);
  Error presentBackground();
  void button(const xcb_button_press_event_t* ev, bool press);
  void embedMessage(const xcb_client_message_event_t* ev);
  void receiveClipboard(const xcb_selection_notify_event_t* ev);
  void discardPaste();
  bool dispatch(const Event& e) { return w && w->dispatch(e); }
  struct target {
    uint32_t window = 0, child = 0, mask = 0;
  };
  target keyTarget();
  void forwardKey(const xcb_key_press_event_t* ev, bool press, const X11HeldKey& held);
};

}  // namespace arvexo::native
