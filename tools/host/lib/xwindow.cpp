/*
 * Owns one X connection and one top-level window on it, in which plug-in views are embedded. The
 * constructor does all the setup and ends with a round trip, so the ID is valid on the server for
 * other connections too. Afterwards fd() lets a poll loop notice traffic and Pump drains the
 * events, which can turn closed_ on but never off again.
 */
#include "xwindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace arvexo::host {

namespace {

uint32_t internAtom(xcb_connection_t* c, const char* name) {
  // The 0 means the atom is created if it does not exist yet. A failed request yields 0, which is
  // no valid atom.
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!r) return 0;
  uint32_t atom = r->atom;
  std::free(r);
  return atom;
}

}  // namespace

XWindow::XWindow(int width, int height, const std::string& title, bool map) {
  c_ = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, so the error has to be queried, and
  // the object still needs xcb_disconnect.
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    throw std::runtime_error("cannot connect to the X server (is DISPLAY set?)");
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  window_ = xcb_generate_id(c_);
  const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                    static_cast<uint16_t>(width > 0 ? width : 1),
                    static_cast<uint16_t>(height > 0 ? height : 1), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  wmProtocols_ = internAtom(c_, "WM_PROTOCOLS");
  wmDelete_ = internAtom(c_, "WM_DELETE_WINDOW");
  // Announcing WM_DELETE_WINDOW makes the window manager send a message on a close request, which
  // Pump turns into closed_.
  if (wmProtocols_ && wmDelete_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, wmProtocols_, XCB_ATOM_ATOM, 32, 1,
                        &wmDelete_);
  }
  if (map) xcb_map_window(c_, window_);
  // A round trip: the window exists on the server before its ID is handed to a plug-in.
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

XWindow::~XWindow() {
  if (!c_) return;
  xcb_destroy_window(c_, window_);
  xcb_flush(c_);
  xcb_disconnect(c_);
}

int XWindow::fd() const { return xcb_get_file_descriptor(c_); }

void XWindow::Resize(int width, int height) {
  // The values must follow the order of the mask bits, width before height.
  const uint32_t values[] = {static_cast<uint32_t>(width > 0 ? width : 1),
                             static_cast<uint32_t>(height > 0 ? height : 1)};
  xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c_);
}

std::optional<XWindow::Geometry> XWindow::GeometryOf(uint32_t window) const {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
  if (!g) return std::nullopt;
  // The position is relative to the window's parent, not to the screen.
  Geometry out{g->x, g->y, g->width, g->height};
  std::free(g);
  return out;
}

std::vector<uint32_t> XWindow::Children() const {
  std::vector<uint32_t> out;
  xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window_), nullptr);
  if (!t) return out;
  const xcb_window_t* kids = xcb_query_tree_children(t);
  // The child list lies inside the reply, so it is copied out before the reply is freed. An empty
  // result can mean no children or a failed query.
  out.assign(kids, kids + xcb_query_tree_children_length(t));
  std::free(t);
  return out;
}

void XWindow::Pump() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    // The top bit marks events sent by another client with SendEvent, as close requests are, so it
    // is masked off before comparing.
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (m->type == wmProtocols_ && m->data.data32[0] == wmDelete_) closed_ = true;
    } else if ((e->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
      closed_ = true;
    }
    std::free(e);
  }
  // Polling also returns null on a broken connection, so the loss is checked after the loop and
  // treated as closed.
  if (xcb_connection_has_error(c_)) closed_ = true;
}

}  // namespace arvexo::host
