// arvexo-host screenshot: the editor in the host's window, read back with GetImage.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "editor_session.h"
#include "window_image.h"

namespace arvexo::host {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

bool viewable(xcb_connection_t* c, uint32_t window) {
  auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return yes;
}

// The handler's calls so far, to wait for the next one.
size_t callCount(const ComponentHandler& h) { return h.Calls().size(); }

}  // namespace

int ScreenshotCommand(const ScreenshotOptions& o, std::ostream& out) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) fail("screenshot needs an X display, and DISPLAY is not set");
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  const bool unreachable = xcb_connection_has_error(probe) != 0;
  xcb_disconnect(probe);
  if (unreachable)
    fail("screenshot cannot connect to the X display \"" + std::string(display) + "\"");

  EditorSession editor(o.bundle, o.className, o.scale);
  const vst3::tresult attached = editor.Attach();
  if (attached != vst3::kResultOk)
    fail("attached() failed with result " + std::to_string(attached));
  ComponentHandler& handler = editor.Handler();
  RunLoop& loop = editor.Loop();
  XWindow& win = editor.Window();

  // The view's final size (a scaled editor asks for it while attaching), its window on
  // the server at that size, and the host window on the screen.
  int width = 0, height = 0;
  uint32_t child = 0;
  const bool shown = loop.RunUntil(
      [&] {
        const vst3::ViewRect now = editor.Size();
        width = now.right - now.left;
        height = now.bottom - now.top;
        auto kids = win.Children();
        if (kids.size() != 1 || !viewable(win.connection(), win.id())) return false;
        auto g = win.GeometryOf(kids[0]);
        child = kids[0];
        return g && g->width == width && g->height == height;
      },
      3s);
  if (!shown)
    fail("the editor's window did not appear at " + std::to_string(width) + "x" +
         std::to_string(height));

  // Each drag: a press, a move with the button held and a release, delivered to the
  // editor's window; after each event the loop runs until the editor answers with a host
  // call (or a moment has passed) and then for two more ticks.
  for (const auto& d : o.drags) {
    const size_t before = callCount(handler);
    auto settle = [&] {
      const size_t seen = callCount(handler);
      loop.RunUntil([&] { return callCount(handler) > seen; }, 250ms);
      loop.RunFor(40ms);
    };
    SendPointer(win.connection(), child, XCB_BUTTON_PRESS, {d.x0, d.y0}, 0);
    settle();
    SendPointer(win.connection(), child, XCB_MOTION_NOTIFY, {d.x1, d.y1}, XCB_BUTTON_MASK_1);
    settle();
    SendPointer(win.connection(), child, XCB_BUTTON_RELEASE, {d.x1, d.y1}, XCB_BUTTON_MASK_1);
    settle();
    const auto calls = handler.Calls();
    size_t begins = 0, performs = 0, ends = 0;
    std::map<uint32_t, double> last;
    for (size_t i = before; i < calls.size(); ++i) {
      if (calls[i].method == "beginEdit") ++begins;
      if (calls[i].method == "endEdit") ++ends;
      if (calls[i].method == "performEdit") {
        ++performs;
        last[static_cast<uint32_t>(calls[i].a)] = calls[i].value;
      }
    }
    out << "drag " << d.x0 << "," << d.y0 << " to " << d.x1 << "," << d.y1 << ": " << begins
        << " begin, " << performs << " perform, " << ends << " end edit";
    for (auto [id, value] : last) {
      out << "; parameter " << id << " at " << value;
      if (auto text = editor.Plugin().ParamText(id, value)) out << " (" << *text << ")";
    }
    out << "\n";
  }

  // A few ticks for the last paint to reach the server, then the same picture twice.
  loop.RunFor(100ms);
  WindowImage img = GrabWindow(win.connection(), win.id());
  for (int i = 0; i < 20; ++i) {
    loop.RunFor(50ms);
    WindowImage again = GrabWindow(win.connection(), win.id());
    const bool same = again.rgb == img.rgb;
    img = std::move(again);
    if (same) break;
  }
  if (!WritePNG(o.output, img)) fail("cannot write \"" + o.output + "\"");
  out << "editor of \"" << editor.Name() << "\" at " << img.width << "x" << img.height
      << ", saved to " << o.output << "\n";
  return 0;
}

}  // namespace arvexo::host
