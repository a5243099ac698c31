// A test-side X11 client: it owns a parent window, opens the child in it and looks at
// what the server sees.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arvexo/ui/native/window.h"
#include "arvexo/ui/native/x11.h"
#include "support/xvfb.h"

namespace arvexo::native::testing {

template <typename T>
using xp = std::unique_ptr<T, FreeDeleter>;

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X server";
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = screen->root;
    parent = makeWindow(root, 400, 300, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  void TearDown() override {
    win.reset();
    if (c) xcb_disconnect(c);
  }

  uint32_t makeWindow(uint32_t in, int w, int h, uint32_t mask,
                      uint16_t cls = XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    uint32_t id = xcb_generate_id(c);
    uint32_t values[] = {mask};
    xcb_create_window(c, cls == XCB_WINDOW_CLASS_INPUT_ONLY ? 0 : XCB_COPY_FROM_PARENT, id, in, 0,
                      0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, cls,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, id);
    sync();
    return id;
  }

  // A round trip on the window's own connection first (Pump(0) makes one and handles no
  // event), so the server has processed what the window sent before the test looks.
  void sync() {
    if (win) win->Pump(0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  Options options(int w = 120, int h = 80, InputMask input = InputKeyboard) {
    Options o;
    o.Size = {w, h};
    o.Title = "Test Editor";
    o.Input = input;
    o.Handler = [this](Window&, const Event& e) {
      events.push_back(e);
      return use ? use(e) : false;
    };
    return o;
  }

  void open(Options o, uint32_t in = 0) {
    auto r = Open(PlatformX11, in ? in : parent, std::move(o));
    ASSERT_FALSE(r.err) << r.err.Message();
    win = r.value;
  }

  X11Window* xw() { return static_cast<X11Window*>(win->backend.get()); }
  uint32_t child() { return xw()->id.id(); }

  // Pumps until `done` holds or a second passes; true when it held.
  bool pumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      win->Pump(256);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const auto& e : events) {
      ADD_FAILURE() << "had event kind " << int(e.Kind) << " code " << e.x11Keycode << " sym 0x"
                    << std::hex << e.RawKey;
    }
    return false;
  }
  // Pumps a few rounds so that anything pending has surely arrived.
  void settle() {
    sync();
    for (int i = 0; i < 3; ++i) {
      win->Pump(256);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  int count(EventKind k) const {
    int n = 0;
    for (const auto& e : events) n += e.Kind == k;
    return n;
  }

  // Sends a raw 32-byte event to the child; an empty mask reaches the child's creator.
  template <typename E>
  void send(const E* ev, uint32_t to = 0, uint32_t mask = 0) {
    static_assert(sizeof(E) <= 32);
    char buf[32] = {};
    std::memcpy(buf, ev, sizeof(E));
    xcb_send_event(c, 0, to ? to : child(), mask, buf);
    sync();
  }

  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  uint32_t root = 0;
  uint32_t parent = 0;
  std::shared_ptr<Window> win;
  std::vector<Event> events;
  std::function<bool(const Event&)> use;
};

}  // namespace arvexo::native::testing
