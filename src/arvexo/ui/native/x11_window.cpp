/*
 * Puts a child window into a host's X11 window over a connection of its own, shows frames in it
 * and turns X events into the toolkit's events. Open connects, reads the parent's screen and pixel
 * format and creates the child; after that present converts an image into the kept frame and put
 * sends it, while pump feeds queued events to handle, which dispatches them. A passive window
 * selects no events and checks its requests one by one, so a vanished window shows up as
 * ErrParentGone. The dead flag and the display pointer are shared by both paths and make calls
 * return early once the window is lost or closed.
 */
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "arvexo/ui/native/x11.h"

namespace arvexo::native {

namespace {
const Error& errInvalidParentOrSize = FixedError("native: invalid parent or size");
constexpr uint8_t xBadWindow = 3;
constexpr uint8_t xBadDrawable = 9;
// The flag in the second word of _XEMBED_INFO that asks the embedder to keep the client mapped.
constexpr uint32_t embedMapped = 1;
}  // namespace

// Waits for the server's verdict on one request, which costs a round trip. The cookie must come
// from a _checked call. A null error means either success or a broken connection, hence the second
// test.
XStatus xCheck(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  XStatus s;
  if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
    s.code = e->error_code;
    s.major = e->major_code;
    s.resource = e->resource_id;
    std::free(e);
  } else if (xcb_connection_has_error(c)) {
    s.broken = true;
  }
  return s;
}

Error xError(const XStatus& s) {
  if (s.broken) return NewError("native: X11 connection failed");
  return Errorf("native: X11 error %d in request %d (resource 0x%x)", s.code, s.major, s.resource);
}

// A passive display has a reader thread blocked on the connection, so the order here matters: end
// the socket, join, then disconnect. Disconnecting first would free the connection under the
// reader.
X11Display::~X11Display() {
  if (!conn) return;
  if (reader.joinable()) {
    // Wake the reader out of its wait, let it see the connection end, then free it.
    ::shutdown(xcb_get_file_descriptor(conn), SHUT_RDWR);
    reader.join();
  }
  xcb_disconnect(conn);
  conn = nullptr;
}

// The Window is held by plain pointer because it owns this object as its backend.
X11Window::X11Window(std::unique_ptr<X11Display> disp, Window* win, InputMask in, bool pass)
    : d(std::move(disp)), w(win), input(in), passive(pass) {}

// close returns at once when it has already run, so closing explicitly beforehand does no harm.
X11Window::~X11Window() { close(); }

// Sorts the outcome of a request on the child. A bad window or drawable means the server no longer
// has it, as happens when the parent is destroyed, so the window is marked dead for good; other
// errors leave it usable.
Error X11Window::childError(const XStatus& s) {
  if (!s) return {};
  if (s.code == xBadWindow || s.code == xBadDrawable) {
    dead = true;
    return ErrParentGone;
  }
  return xError(s);
}

// The count n is in items of format bits, not bytes: two 32-bit words are n = 2. An active window
// sends unchecked, so an error arrives later as an event that pump skips; a passive one waits for
// the result.
Error X11Window::setProperty(xcb_atom_t prop, xcb_atom_t type, uint8_t format, uint32_t n,
                             const void* data) {
  if (!passive) {
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, id.id(), prop, type, format, n, data);
    return {};
  }
  return childError(xCheck(c(), xcb_change_property_checked(c(), XCB_PROP_MODE_REPLACE, id.id(),
                                                            prop, type, format, n, data)));
}

namespace {

// Joins two server tables: the screen's visuals give the colour masks, the setup's pixmap formats
// give the bits per pixel and row padding for the depth. Frame conversion needs both.
Result<pixfmt::Visual> findVisual(const xcb_setup_t* setup, xcb_screen_t* screen,
                                  xcb_visualid_t vid, uint8_t depth) {
  const xcb_visualtype_t* found = nullptr;
  for (auto di = xcb_screen_allowed_depths_iterator(screen); di.rem && !found;
       xcb_depth_next(&di)) {
    if (di.data->depth != depth) continue;
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi)) {
      if (vi.data->visual_id == vid) {
        found = vi.data;
        break;
      }
    }
  }
  if (!found) return NewError("native: X11 parent visual not found");
  // Only TrueColor has fixed masks from which a pixel value can be built directly; the other
  // classes go through a colormap.
  if (found->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
    return NewError("native: X11 visual is not TrueColor");
  pixfmt::Visual v;
  v.Depth = depth;
  v.Red = found->red_mask;
  v.Green = found->green_mask;
  v.Bl = found->blue_mask;
  v.MSBFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  bool any = false;
  // Depth is not the storage size: a depth of 24 is commonly stored in 32 bits per pixel, so the
  // row size must come from this table.
  for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi)) {
    if (fi.data->depth != depth) continue;
    v.BitsPerPixel = fi.data->bits_per_pixel;
    v.ScanlinePad = fi.data->scanline_pad;
    any = true;
  }
  if (!any) return NewError("native: X11 depth has no pixmap format");
  return v;
}

// Steps of opening that need only the connection: the parent's screen and visual,
// the request size, the keymap and the atoms.
Error describeDisplay(X11Display& d, uint32_t parent, bool passive) {
  xcb_connection_t* c = d.conn;
  // Both requests go out before either reply is awaited, so the two answers cost one wait.
  auto ac = xcb_get_window_attributes(c, parent);
  auto gcookie = xcb_get_geometry(c, parent);
  auto attrs =
      xReply<xcb_get_window_attributes_reply_t>(c, ac, xcb_get_window_attributes_reply, nullptr);
  auto geom = xReply<xcb_get_geometry_reply_t>(c, gcookie, xcb_get_geometry_reply, nullptr);
  if (!attrs || !geom) return ErrParentGone;
  // The server refuses an InputOutput child inside an InputOnly parent.
  if (attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return NewError("native: X11 parent is not an InputOutput window");
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto si = xcb_setup_roots_iterator(setup); si.rem; xcb_screen_next(&si)) {
    // A connection can have several screens; the root reported with the parent's geometry tells
    // which one it is on.
    if (si.data->root == geom->root) {
      d.screen = si.data;
      break;
    }
  }
  if (!d.screen) return NewError("native: X11 parent's screen not found");
  auto v = findVisual(setup, d.screen, attrs->visual, geom->depth);
  if (v.err) return v.err;
  d.visual = v.value;
  d.depth = geom->depth;
  // The request limit is in units of 4 bytes, and a PutImage header takes 24 bytes. A limit of
  // 65535 units gives 65535 * 4 - 24 = 262116 bytes of pixels per request.
  d.maxRows = static_cast<int>(setup->maximum_request_length) * 4 - 24;
  // A passive window receives no key events and so needs no keymap.
  if (!passive) {
    if (Error err = d.loadKeymap()) return err;
  }
  // Names, cookies and slots are matched by index, so their order must stay the same in all three
  // arrays.
  static constexpr const char* names[] = {"_XEMBED", "_XEMBED_INFO", "CLIPBOARD", "UTF8_STRING",
                                          "ARVEXO_NATIVE_PASTE"};
  xcb_intern_atom_cookie_t cookies[5];
  for (int i = 0; i < 5; ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  xcb_atom_t* slots[5] = {&d.atoms.embed, &d.atoms.embedInfo, &d.atoms.clipboard, &d.atoms.utf8,
                          &d.atoms.paste};
  // An atom that could not be interned becomes 0, so code comparing against it must rule out 0
  // first, as the client message case in handle does.
  for (int i = 0; i < 5; ++i) {
    auto r = xReply<xcb_intern_atom_reply_t>(c, cookies[i], xcb_intern_atom_reply, nullptr);
    *slots[i] = r ? r->atom : 0;
  }
  return {};
}

}  // namespace

// Creates the child, its properties and its graphics context, in that order because the later
// steps name the window. On failure the caller closes the object, which releases whatever was
// already stored.
Error X11Window::openChild(uint32_t parent, native::Size s, const std::string& title) {
  xcb_connection_t* cn = c();
  uint32_t wid = xcb_generate_id(cn);
  // xcb returns all ones instead of an ID when the connection has failed.
  if (wid == static_cast<uint32_t>(-1)) return NewError("native: X11 connection: EOF");
  uint32_t mask = 0;
  if (!passive) mask = x11BaseEvents | (input != 0 ? x11InputEvents : 0);
  // The values must follow the bit order of the mask below: background pixel, border pixel, event
  // mask.
  const uint32_t values[] = {0, 0, mask};
  auto ck = xcb_create_window_checked(
      cn, XCB_COPY_FROM_PARENT, wid, parent, 0, 0, static_cast<uint16_t>(s.Width),
      static_cast<uint16_t>(s.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
  if (xCheck(cn, ck)) return ErrParentGone;
  id = XResource(cn, wid, xcb_destroy_window);
  // Registered before mapping, so that the first events for the window are already recognised by
  // handle.
  d->windows[wid] = this;

  if (!title.empty()) {
    if (Error err = setProperty(d->atoms.wmName, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(title.size()), title.data())) {
      return err;
    }
  }
  // Version 0 of the XEMBED protocol, followed by the flags.
  const uint32_t info[] = {0, embedMapped};
  if (Error err = setProperty(d->atoms.embedInfo, d->atoms.embedInfo, 32, 2, info)) return err;

  uint32_t gid = xcb_generate_id(cn);
  if (gid == static_cast<uint32_t>(-1)) return NewError("native: X11 connection: EOF");
  // Turns off the exposure events that copy operations would otherwise send; nothing here handles
  // them.
  const uint32_t gcValues[] = {0};
  XStatus gs = xCheck(cn, xcb_create_gc_checked(cn, gid, wid, XCB_GC_GRAPHICS_EXPOSURES, gcValues));
  if (gs) return passive ? childError(gs) : xError(gs);
  gc = XResource(cn, gid, xcb_free_gc);

  width = s.Width;
  height = s.Height;
  // A passive window stays unmapped until presentBackground has a picture for it.
  if (!passive) {
    xcb_map_window(cn, wid);
    // One round trip: the server has mapped the child when Open returns, so the host (another
    // client, whose requests the server may serve between ours) finds it viewable at once.
    std::free(xcb_get_input_focus_reply(cn, xcb_get_input_focus(cn), nullptr));
  }
  xcb_flush(cn);
  return {};
}

bool Supports(std::string_view platform) { return platform == PlatformX11; }

// Checks the arguments before touching the display: a zero parent or an empty size is reported
// even for an unsupported platform, and a parent wider than 32 bits takes precedence over an
// oversized window.
Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options o) {
  if (parent == 0 || o.Size.Width <= 0 || o.Size.Height <= 0) return errInvalidParentOrSize;
  // libxcb writes no log of its own, so there is no client logging to switch off.
  if (!Supports(platform)) return ErrUnsupported;
  // X11 resource IDs are 32 bits; a wider value cannot name a window.
  if (parent > UINT32_MAX || o.Size.Width > 32767 || o.Size.Height > 32767) {
    return parent > UINT32_MAX ? ErrParentGone : errInvalidParentOrSize;
  }

  auto disp = std::make_unique<X11Display>();
  disp->conn = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, so the error is asked for separately, and the
  // display's destructor still disconnects it.
  if (int e = xcb_connection_has_error(disp->conn)) {
    return Errorf("native: cannot connect to the X11 display (error %d)", e);
  }
  // Nobody pumps a passive window, so a thread drains its connection. It may hold the raw pointer
  // because X11Display joins it before disconnecting.
  if (o.X11Passive) {
    xcb_connection_t* c = disp->conn;
    disp->reader = std::thread([c] {
      // Events and unchecked errors are dropped; the wait ends with the connection.
      while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) std::free(ev);
    });
  }
  auto win = std::make_shared<Window>();
  win->handler = std::move(o.Handler);
  auto uparent = static_cast<uint32_t>(parent);
  // On any failure below the display (and with it the connection) is closed.
  if (Error err = describeDisplay(*disp, uparent, o.X11Passive)) return err;
  // From here the X11Window owns the connection; the Window receives it as backend only after
  // openChild has succeeded.
  auto xw = std::make_unique<X11Window>(std::move(disp), win.get(), o.Input, o.X11Passive);
  if (Error err = xw->openChild(uparent, o.Size, o.Title)) {
    xw->close();
    return err;
  }
  win->backend = std::move(xw);
  return win;
}

// Releases the server objects while the connection is still open and drops the display last. A
// second call finds no display and does nothing.
void X11Window::close() {
  if (!d) return;
  xcb_connection_t* cn = c();
  discardPaste();
  gc.reset();
  // A dead window no longer exists on the server, so only its ID is forgotten below, without a
  // destroy request.
  if (!dead && id.id()) {
    if (passive) {
      xCheck(cn, xcb_destroy_window_checked(cn, id.release()));
    } else {
      id.reset();
      // The round trip makes the server carry out the destroy before close returns; the checked
      // request of the passive branch has the same effect.
      std::free(xcb_get_input_focus_reply(cn, xcb_get_input_focus(cn), nullptr));
    }
  }
  id.release();
  dead = true;
  d->windows.clear();
  d.reset();
}

// Asks the server with a round trip and does not update the dead flag.
bool X11Window::alive() {
  if (dead || !d) return false;
  auto r = xReply<xcb_get_window_attributes_reply_t>(c(), xcb_get_window_attributes(c(), id.id()),
                                                     xcb_get_window_attributes_reply, nullptr);
  return r != nullptr;
}

// While the grab lasts, button releases and drags reach the child even when the pointer is outside
// it. The server can refuse, for example when another client holds the pointer, so only a success
// status counts.
bool X11Window::capture() {
  if (passive || !d) return false;
  auto r = xReply<xcb_grab_pointer_reply_t>(
      c(),
      xcb_grab_pointer(
          c(), 0, id.id(), XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      xcb_grab_pointer_reply, nullptr);
  return r && r->status == XCB_GRAB_STATUS_SUCCESS;
}

void X11Window::releaseCapture() {
  if (!d) return;
  xcb_ungrab_pointer(c(), XCB_CURRENT_TIME);
  // An ungrab has no reply to wait for, so without the flush it could stay in the output buffer.
  xcb_flush(c());
}

// Records the new size and drops the kept frame. An active window is resized at once; a passive
// one changes only with the next frame, in presentBackground.
Error X11Window::resize(native::Size s) {
  if (lost()) return ErrParentGone;
  // The query serves only to notice a vanished window, since nothing else is sent here in passive
  // mode.
  if (passive) {
    XStatus st;
    xReply<xcb_get_window_attributes_reply_t>(c(), xcb_get_window_attributes(c(), id.id()),
                                              xcb_get_window_attributes_reply, &st);
    if (Error err = childError(st)) return err;
  }
  if (s.Width == width && s.Height == height) return {};
  width = s.Width;
  height = s.Height;
  frameOK = false;
  if (!passive) {
    const uint32_t v[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(c(), id.id(), x11SizeMask, v);
    xcb_flush(c());
  }
  return {};
}

// A connection that failed (the server went away) leaves nothing to draw on.
bool X11Window::lost() {
  if (!dead && d && xcb_connection_has_error(d->conn)) dead = true;
  return dead || !d;
}

// Converts the changed rows into the kept frame and shows them. An active window gets just those
// rows, a passive one the whole frame as a new background.
Error X11Window::present(const RGBA& img, Rect r) {
  if (lost()) return ErrParentGone;
  int stride = d->visual.Stride(width);
  // put divides a frame into whole rows, so a single row must fit into one request.
  if (passive && stride > d->maxRows) return NewError("native: X11 frame row exceeds request size");
  size_t need = static_cast<size_t>(stride) * static_cast<size_t>(height);
  if (frame.size() != need) {
    frame.assign(need, 0);
    frameOK = false;
  }
  int y0 = 0, y1 = height;
  // A partial update relies on the other rows of the frame being current, so it needs an unchanged
  // size and a valid frame. With bounds starting at 10, a height of 200 and a rectangle from 30 to
  // 50, rows 20 to 40 are converted.
  if (img.Width() == width && img.Height() == height && r != img.Bounds && frameOK) {
    y0 = std::clamp(r.Y0 - img.Bounds.Y0, 0, height);
    y1 = std::clamp(r.Y1 - img.Bounds.Y0, y0, height);
  }
  if (Error err = d->visual.Convert(frame, img, width, height, y0, y1)) return err;
  if (passive) {
    Error err = presentBackground();
    frameOK = !err;
    return err;
  }
  frameOK = true;
  return put(id.id(), y0, y1);
}

// Sends rows y0 up to but not including y1 in strips that fit the request limit. With 262116 bytes
// and a stride of 3200, a strip holds 81 rows, so 200 rows go out as 81, 81 and 38.
Error X11Window::put(uint32_t dst, int y0, int y1) {
  int stride = d->visual.Stride(width);
  if (stride <= 0) return {};
  int perRequest = std::max(d->maxRows / stride, 1);
  std::vector<xcb_void_cookie_t> sent;
  for (int y = y0; y < y1;) {
    int n = std::min(perRequest, y1 - y);
    const uint8_t* data = frame.data() + static_cast<size_t>(y) * stride;
    auto len = static_cast<uint32_t>(n * stride);
    if (passive) {
      sent.push_back(xcb_put_image_checked(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, dst, gc.id(),
                                           static_cast<uint16_t>(width), static_cast<uint16_t>(n),
                                           0, static_cast<int16_t>(y), 0, d->depth, len, data));
    } else {
      xcb_put_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, dst, gc.id(), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, d->depth, len, data);
    }
    y += n;
  }
  xcb_flush(c());
  // Passive strips are all sent before any is checked, which avoids a wait per strip. Every cookie
  // is checked, but the first error is the one returned.
  Error first;
  for (auto ck : sent) {
    XStatus s = xCheck(c(), ck);
    if (s && !first) first = childError(s);
  }
  return first;
}

// Makes the frame the window's background, so the server repaints exposed areas by itself and no
// event handling is needed. The new size is applied only after the background is set, just before
// mapping and clearing.
Error X11Window::presentBackground() {
  xcb_connection_t* cn = c();
  uint32_t pid = xcb_generate_id(cn);
  if (pid == static_cast<uint32_t>(-1)) return NewError("native: X11 connection: EOF");
  XStatus s =
      xCheck(cn, xcb_create_pixmap_checked(cn, d->depth, pid, id.id(), static_cast<uint16_t>(width),
                                           static_cast<uint16_t>(height)));
  // The owner below is declared only after this test, so a pixmap that was never created is not
  // freed.
  if (s) return childError(s);
  // The pixmap is freed when this owner goes, with a checked request whose error is ignored.
  struct PixmapOwner {
    xcb_connection_t* c;
    uint32_t id;
    ~PixmapOwner() { xCheck(c, xcb_free_pixmap_checked(c, id)); }
  } pixmap{cn, pid};
  if (Error err = put(pid, 0, height)) return err;
  // The server keeps the background contents for as long as the window uses them, so the pixmap ID
  // may be freed when this method returns.
  const uint32_t back[] = {pid};
  if (Error err = childError(xCheck(
          cn, xcb_change_window_attributes_checked(cn, id.id(), XCB_CW_BACK_PIXMAP, back)))) {
    return err;
  }
  const uint32_t sz[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (Error err =
          childError(xCheck(cn, xcb_configure_window_checked(cn, id.id(), x11SizeMask, sz))))
    return err;
  if (Error err = childError(xCheck(cn, xcb_map_window_checked(cn, id.id())))) return err;
  // A width and height of 0 extend the area to the window's edges; the clear paints the new
  // background without producing Expose events.
  return childError(xCheck(cn, xcb_clear_area_checked(cn, 0, id.id(), 0, 0, 0, 0)));
}

// Handles at most limit events and returns how many it took off the queue, skipped errors
// included.
int X11Window::pump(int limit) {
  if (passive || !d) return 0;
  if (xcb_connection_has_error(d->conn)) {
    dead = true;
    return 0;
  }
  xcb_connection_t* cn = c();
  // One round trip, so that every event caused by the requests sent so far is queued.
  std::free(xcb_get_input_focus_reply(cn, xcb_get_input_focus(cn), nullptr));
  int n = 0;
  // A handler may close the window during dispatch, so the closed state and the display are tested
  // again before each event.
  while (n < limit && !w->Closed() && d) {
    // Takes only what is already queued and does not read the socket; later arrivals wait for the
    // next call.
    xcb_generic_event_t* raw = xcb_poll_for_queued_event(d->conn);
    if (!raw) break;
    XPtr<xcb_generic_event_t> ev(raw);
    ++n;
    if (ev->response_type == 0) continue;  // an error of an unchecked request
    handle(ev.get());
  }
  return n;
}

// Shift, Control and Lock have fixed bits in X11; reading Mod1 as Alt and Mod4 as Meta follows the
// usual keyboard setup. A state of 0x5 gives Shift and Control.
Modifiers modsFromState(uint32_t state) {
  Modifiers m = 0;
  if (state & XCB_MOD_MASK_SHIFT) m |= ModShift;
  if (state & XCB_MOD_MASK_CONTROL) m |= ModControl;
  if (state & XCB_MOD_MASK_1) m |= ModAlt;
  if (state & XCB_MOD_MASK_4) m |= ModMeta;
  if (state & XCB_MOD_MASK_LOCK) m |= ModCapsLock;
  return m;
}

namespace {
ButtonMask buttonsFromState(uint32_t state) {
  ButtonMask b = 0;
  if (state & XCB_BUTTON_MASK_1) b |= 1 << ButtonLeft;
  if (state & XCB_BUTTON_MASK_2) b |= 1 << ButtonMiddle;
  if (state & XCB_BUTTON_MASK_3) b |= 1 << ButtonRight;
  return b;
}

// X reports the state from just before the event: a pressed button is not yet in Buttons, and a
// released one still is.
Event pointerEvent(EventKind k, int16_t x, int16_t y, uint16_t state) {
  Event e;
  e.Kind = k;
  e.X = x;
  e.Y = y;
  e.Buttons = buttonsFromState(state);
  e.Mods = modsFromState(state);
  e.RawState = state;
  return e;
}

// Buttons 8 and 9 are by custom the side buttons. Other numbers give ButtonNone, and the caller
// keeps the original in RawButton.
Button mapButton(uint32_t b) {
  switch (b) {
    case 1:
      return ButtonLeft;
    case 2:
      return ButtonMiddle;
    case 3:
      return ButtonRight;
    case 8:
      return ButtonX1;
    case 9:
      return ButtonX2;
    default:
      return ButtonNone;
  }
}
}  // namespace

void X11Window::button(const xcb_button_press_event_t* ev, bool press) {
  Event e = pointerEvent(EventNone, ev->event_x, ev->event_y, ev->state);
  e.Clicks = 1;
  e.RawButton = ev->detail;
  // X11 reports the wheel as buttons 4 to 7, with a press and a release for each notch; counting
  // only the press avoids scrolling twice.
  if (ev->detail >= 4 && ev->detail <= 7) {
    if (!press) return;
    e.Kind = EventWheel;
    switch (ev->detail) {
      case 4:
        e.WheelY = 1;
        break;
      case 5:
        e.WheelY = -1;
        break;
      case 6:
        e.WheelX = -1;
        break;
      default:
        e.WheelX = 1;
        break;
    }
  } else {
    e.Kind = press ? EventPointerDown : EventPointerUp;
    e.Button = mapButton(ev->detail);
  }
  dispatch(e);
}

void X11Window::handle(xcb_generic_event_t* ev) {
  // Filters out events for windows not registered here, such as the paste requestor, and for the
  // child once it is destroyed.
  auto known = [this](uint32_t win) { return d && d->windows.count(win) != 0; };
  // The top bit marks events sent by another client. Masking it lets 161 be handled as 33, a
  // client message.
  switch (ev->response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
      if (known(b->event)) button(b, (ev->response_type & 0x7F) == XCB_BUTTON_PRESS);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
      if (known(m->event))
        dispatch(pointerEvent(EventPointerMove, m->event_x, m->event_y, m->state));
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      auto* m = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
      bool enter = (ev->response_type & 0x7F) == XCB_ENTER_NOTIFY;
      if (known(m->event)) {
        dispatch(pointerEvent(enter ? EventPointerEnter : EventPointerLeave, m->event_x, m->event_y,
                              m->state));
      }
      break;
    }
    case XCB_EXPOSE: {
      auto* x = reinterpret_cast<xcb_expose_event_t*>(ev);
      // count tells how many Expose events of the same series follow. The whole frame is redrawn,
      // so acting on the last one is enough.
      if (!known(x->window) || x->count != 0) break;
      // The kept frame repairs the window without asking the editor.
      if (frameOK && !dead)
        (void)put(id.id(), 0, height);  // a failed repair waits for the next frame
      Event e;
      e.Kind = EventExpose;
      dispatch(e);
      break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      auto* f = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      // Focus changes caused by grabs, or by focus moving to or from a child of this window, are
      // not real changes for the editor.
      if (!known(f->event) || f->mode != XCB_NOTIFY_MODE_NORMAL ||
          f->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        break;
      Event e;
      if ((ev->response_type & 0x7F) == XCB_FOCUS_IN) {
        if (input == 0 || f->detail == XCB_NOTIFY_DETAIL_POINTER) break;
        e.Kind = EventFocusIn;
      } else {
        if (input != 0 && f->detail == XCB_NOTIFY_DETAIL_POINTER) break;
        e.Kind = EventFocusOut;
      }
      dispatch(e);
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      // Accepts only the notice delivered to the window itself, not one reported through another
      // window.
      if (u->window != id.id() || u->event != id.id()) break;
      // An unmapped window no longer sees key releases, so held keys would otherwise appear stuck.
      d->resetKeys();
      Event e;
      e.Kind = EventFocusOut;
      dispatch(e);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* x = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (x->window != id.id() || x->event != id.id()) break;
      d->resetKeys();
      // Set before the dispatch, so that a handler calling back finds the window already lost.
      dead = true;
      d->windows.erase(x->window);
      Event e;
      e.Kind = EventDestroyed;
      dispatch(e);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (m->type == d->atoms.embed && m->type != 0 && m->format == 32 && known(m->window))
        embedMessage(m);
      break;
    }
    case XCB_SELECTION_NOTIFY: {
      auto* s = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
      // Each paste has its own requestor window, so a late answer to an abandoned request does not
      // match.
      if (s->requestor != 0 && s->requestor == pasteRequestor.id()) receiveClipboard(s);
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      key(reinterpret_cast<xcb_key_press_event_t*>(ev),
          (ev->response_type & 0x7F) == XCB_KEY_PRESS);
      break;
    case XCB_MAPPING_NOTIFY: {
      auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
      if (m->request == XCB_MAPPING_MODIFIER || m->request == XCB_MAPPING_KEYBOARD) {
        (void)d->loadKeymap();  // on failure the previous keymap stays in use
      }
      break;
    }
    default:
      break;
  }
}

// Gives the host's XEMBED focus messages the same events as real X focus changes. The opcode is
// the second data word; opcodes not listed are ignored.
void X11Window::embedMessage(const xcb_client_message_event_t* m) {
  Event e;
  switch (m->data.data32[1]) {
    case 2:  // XEMBED_WINDOW_DEACTIVATE
    case 5:  // XEMBED_FOCUS_OUT
      e.Kind = EventFocusOut;
      break;
    case 4:  // XEMBED_FOCUS_IN
      if (input == 0) return;
      e.Kind = EventFocusIn;
      break;
    default:
      return;
  }
  dispatch(e);
}

// Only starts the paste: the answer arrives as a SelectionNotify through pump and ends in
// receiveClipboard. An earlier paste still pending is dropped.
Error X11Window::requestPaste() {
  if (dead || !d) return ErrParentGone;
  discardPaste();
  xcb_connection_t* cn = c();
  uint32_t rid = xcb_generate_id(cn);
  if (rid == static_cast<uint32_t>(-1)) return NewError("native: X11 connection: EOF");
  // An unmapped InputOnly window is enough to receive the property; for that class depth and
  // border width must be 0.
  XStatus s = xCheck(
      cn, xcb_create_window_checked(cn, 0, rid, d->screen->root, 0, 0, 1, 1, 0,
                                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr));
  if (s) return xError(s);
  pasteRequestor = XResource(cn, rid, xcb_destroy_window);
  pasteTarget = d->atoms.utf8;
  xcb_convert_selection(cn, rid, d->atoms.clipboard, pasteTarget, d->atoms.paste, XCB_CURRENT_TIME);
  xcb_flush(cn);
  return {};
}

// A target of 0 means that no paste is pending.
void X11Window::discardPaste() {
  pasteRequestor.reset();
  pasteTarget = 0;
}

// Finishes a paste, or asks once more for plain STRING when UTF-8 was refused. Unless it retries,
// it dispatches an EventClipboard even on failure, and sets Ok only when the complete text was
// read.
void X11Window::receiveClipboard(const xcb_selection_notify_event_t* ev) {
  if (pasteTarget == 0) return;
  if (ev->selection != d->atoms.clipboard || ev->target != pasteTarget) return;
  xcb_connection_t* cn = c();
  // An empty property means the conversion failed. The changed target keeps a second refusal from
  // starting another retry.
  if (ev->property == XCB_NONE && pasteTarget == d->atoms.utf8) {
    pasteTarget = XCB_ATOM_STRING;
    xcb_convert_selection(cn, pasteRequestor.id(), d->atoms.clipboard, XCB_ATOM_STRING,
                          d->atoms.paste, XCB_CURRENT_TIME);
    xcb_flush(cn);
    return;
  }
  Event e;
  e.Kind = EventClipboard;
  if (ev->property == d->atoms.paste && ev->property != XCB_NONE) {
    // The length is in units of 4 bytes, hence the division. The delete flag removes the property
    // once it has been read to the end.
    auto r = xReply<xcb_get_property_reply_t>(
        cn,
        xcb_get_property(cn, 1, pasteRequestor.id(), ev->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         maxClipboardBytes / 4),
        xcb_get_property_reply, nullptr);
    // Bytes left over mean the text exceeds the limit; it is rejected rather than cut. The type
    // test also rejects transfers in pieces, which carry a different type.
    if (r && r->type == pasteTarget && r->format == 8 && r->bytes_after == 0) {
      const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
      int n = xcb_get_property_value_length(r.get());
      if (pasteTarget == XCB_ATOM_STRING) {
        // Latin-1: each byte is the character of that code, written as UTF-8.
        for (int i = 0; i < n; ++i) {
          // For example, 0xE9 becomes the two bytes 0xC3 0xA9.
          uint8_t b = bytes[i];
          if (b < 0x80) {
            e.Text.push_back(static_cast<char>(b));
          } else {
            e.Text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            e.Text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
          }
        }
      } else {
        e.Text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
      }
      e.Ok = true;
    }
  }
  // Cleared before the dispatch, so a handler may request the next paste without it being
  // discarded here.
  discardPaste();
  xcb_flush(cn);
  dispatch(e);
}

}  // namespace arvexo::native
