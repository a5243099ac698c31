// A real top-level X11 window, on its own libxcb connection, that a host embeds plug-in
// views in: its ID is the parent given to IPlugView::attached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace arvexo::host {

class XWindow {
 public:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };

  // Connects to the default display and creates the window; mapped when `map` is set.
  // Throws std::runtime_error without an X server.
  XWindow(int width, int height, const std::string& title, bool map = true);
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  uint32_t id() const { return window_; }
  // The connection's descriptor, for the run loop.
  int fd() const;
  xcb_connection_t* connection() const { return c_; }

  void Resize(int width, int height);
  // A window's geometry (a round trip); none when it does not exist.
  std::optional<Geometry> GeometryOf(uint32_t window) const;
  std::optional<Geometry> Size() const { return GeometryOf(window_); }
  // The window's children (a round trip).
  std::vector<uint32_t> Children() const;
  // Handles the queued events; a close request from the window manager sets Closed.
  void Pump();
  bool Closed() const { return closed_; }

 private:
  xcb_connection_t* c_ = nullptr;
  uint32_t window_ = 0;
  uint32_t wmProtocols_ = 0;
  uint32_t wmDelete_ = 0;
  bool closed_ = false;
};

}  // namespace arvexo::host
