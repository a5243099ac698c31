// arvexo-host screenshot: the editor in the host's window, read back with GetImage.
#include "screenshot.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "commands.h"
#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "runloop.h"
#include "xwindow.h"

// The host's only PNG writer; its functions stay private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace arvexo::host {

namespace {

using namespace std::chrono_literals;

// XCB replies are allocated with malloc and belong to the caller, so they need free rather than
// delete.
template <typename T>
struct freeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using xreply = std::unique_ptr<T, freeDeleter<T>>;

// One colour channel of a TrueColor visual: where its bits are and how many.
struct channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the channel's largest value

  // Counts the zero bits below the mask, then shifts the mask down to get the largest value. For
  // 0xF800 the shift is 11 and max is 31. A zero mask returns early, since the loop would never
  // find a set bit.
  explicit channel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // Scales to 0..255, and adding max / 2 rounds to nearest. With max 31, a value of 16 gives (4080
  // + 15) / 31 = 132. A channel with no mask reads as 0, which also avoids dividing by zero.
  uint8_t of(uint32_t pixel) const {
    if (!max) return 0;
    uint32_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Searches each depth of each screen, because a visual id alone does not tell where it is listed.
// The result points into the connection's setup data, so it is valid only while the connection is
// open.
const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto si = xcb_setup_roots_iterator(setup); si.rem; xcb_screen_next(&si)) {
    for (auto di = xcb_screen_allowed_depths_iterator(si.data); di.rem; xcb_depth_next(&di)) {
      for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi)) {
        if (vi.data->visual_id == id) return vi.data;
      }
    }
  }
  return nullptr;
}

// The Kelvo-Swivet editor's logical size and dial centre.
constexpr int kKelvoWidth = 245, kKelvoHeight = 269;
constexpr int kKelvoCentreX = 122, kKelvoCentreY = 134;

// Without a name the first audio class is taken; with one, the name must match exactly and the
// category is not looked at. The returned reference points into `classes`, so the caller has to
// keep that vector alive.
const ClassEntry& chooseClass(const std::vector<ClassEntry>& classes, const std::string& name) {
  for (const auto& c : classes) {
    if (name.empty() ? c.category == "Audio Module Class" : c.name == name) return c;
  }
  throw std::runtime_error(name.empty() ? "the bundle has no plug-in class" : "no class named \"" + name + "\"");
}

// A pointer event as the server would send it to the editor's window, delivered to the
// client that created the window (the plug-in's own connection).
void sendPointer(xcb_connection_t* c, uint32_t window, uint8_t type, WindowPoint p, uint16_t state) {
  xcb_button_press_event_t e{};  // button and motion events share this layout
  e.response_type = type;
  // Motion events carry no button in detail; press and release both report button 1.
  e.detail = type == XCB_MOTION_NOTIFY ? 0 : 1;
  e.time = XCB_CURRENT_TIME;
  e.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  e.event = window;
  e.event_x = static_cast<int16_t>(p.x);
  e.event_y = static_cast<int16_t>(p.y);
  e.root_x = e.event_x;
  e.root_y = e.event_y;
  e.state = state;
  e.same_screen = 1;
  // An X event is 32 bytes on the wire and xcb_send_event reads that many, so the event goes out
  // from a zeroed buffer of that size.
  char buf[32] = {};
  std::memcpy(buf, &e, sizeof e);
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, buf);
  // Without the flush the event could sit in XCB's output buffer while the caller waits for the
  // editor to react.
  xcb_flush(c);
}

// Viewable means that the window and all its ancestors are mapped. A failed request, such as for a
// window already destroyed, counts as not viewable.
bool viewable(xcb_connection_t* c, uint32_t window) {
  xreply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

// Asks for the current geometry first so that the image covers the whole window, then decodes the
// raw pixels using the server's own description of their layout: the visual gives the colour
// masks, the pixmap format the pixel size and row padding, and the setup the byte order.
WindowImage GrabWindow(xcb_connection_t* c, uint32_t window) {
  xreply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!g) throw std::runtime_error("the window is gone");
  xcb_generic_error_t* err = nullptr;
  xreply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u), &err));
  if (!r) {
    // A refusal supplies an error that has to be freed by hand. If the connection itself broke
    // there may be none, and the code is reported as 0.
    int code = err ? err->error_code : 0;
    std::free(err);
    throw std::runtime_error("the X server refused GetImage (error " + std::to_string(code) +
                             "): the window must be mapped and lie wholly on the screen");
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_visualtype_t* v = findVisual(setup, r->visual);
  if (!v || (v->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    throw std::runtime_error("the window's visual is not TrueColor");
  }
  // Depth and pixel size differ: a 24-bit depth is commonly stored in 32 bits per pixel. The
  // formats list translates one into the other.
  int bpp = 0, pad = 0;
  for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi)) {
    if (fi.data->depth == r->depth) {
      bpp = fi.data->bits_per_pixel;
      pad = fi.data->scanline_pad;
    }
  }
  // This also catches a depth that had no format, where bpp and pad are still 0 and the stride
  // below would divide by zero.
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    throw std::runtime_error("unsupported pixel size of " + std::to_string(bpp) + " bits");
  }
  const int w = g->width, h = g->height;
  // Rows are padded up to a multiple of `pad` bits. A width of 245 at 24 bits with 32-bit padding
  // is 5880 bits, rounded up to 184 units, or 736 bytes instead of 735.
  const size_t stride = ((static_cast<size_t>(w) * bpp + pad - 1) / pad) * pad / 8;
  const auto* data = xcb_get_image_data(r.get());
  // The loops below read stride * h bytes without further checks, so the length is settled here.
  if (static_cast<size_t>(xcb_get_image_data_length(r.get())) < stride * h) {
    throw std::runtime_error("GetImage returned too few bytes");
  }
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const channel red(v->red_mask), green(v->green_mask), blue(v->blue_mask);
  const int bytes = bpp / 8;

  WindowImage img;
  img.width = w;
  img.height = h;
  img.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride;
    uint8_t* out = img.rgb.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytes;
      uint32_t pixel = 0;
      for (int k = 0; k < bytes; ++k) {
        // Builds the pixel from its most significant byte down, whatever the server's order. The
        // bytes 33 22 11 00 from an LSB-first server become 0x00112233, and the masks then apply
        // unchanged.
        uint32_t b = msb ? p[k] : p[bytes - 1 - k];
        pixel = (pixel << 8) | b;
      }
      out[3 * x] = red.of(pixel);
      out[3 * x + 1] = green.of(pixel);
      out[3 * x + 2] = blue.of(pixel);
    }
  }
  return img;
}

bool WritePNG(const std::string& path, const WindowImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  // The rows are packed without padding, so the stride is exactly three bytes per pixel. stb
  // returns 0 on failure.
  return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

// Adding 0.5 aims at the middle of the logical pixel before scaling. At 245 wide the result is
// 122, and at 490 wide it is 122.5 * 2 = 245.
WindowPoint KelvoDialCentre(int width, int height) {
  // The middle of the centre's logical pixel, in the window pixel that covers it.
  return {static_cast<int>(std::floor((kKelvoCentreX + 0.5) * width / kKelvoWidth)),
          static_cast<int>(std::floor((kKelvoCentreY + 0.5) * height / kKelvoHeight))};
}

WindowPoint KelvoDialPoint(int degrees, int width, int height) {
  // Far from the centre an integer point's direction is within a hundredth of a degree,
  // so the dial rounds it to `degrees`; 8000 window pixels still fit X11's coordinates.
  constexpr double kReach = 8000;
  double a = degrees * std::numbers::pi / 180;
  WindowPoint c = KelvoDialCentre(width, height);
  // Window y grows downward, so straight up is minus the cosine. For an unscaled editor 0 degrees
  // gives (122, -7866) and 90 degrees gives (8122, 134), both within the signed 16-bit event
  // fields.
  return {static_cast<int>(std::lround(c.x + kReach * std::sin(a))),
          static_cast<int>(std::lround(c.y - kReach * std::cos(a)))};
}

// Loads the class, attaches its editor to a host window, optionally turns the dial, waits for a
// steady picture and saves it. Conditions it tests for itself are mostly reported on standard
// error with a return of 1, while others surface as exceptions. The order of the locals matters,
// since their destructors undo the set-up in reverse.
int ScreenshotCommand(const ScreenshotOptions& o, std::ostream& out) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::cerr << "arvexo-host: screenshot needs an X display, and DISPLAY is not set\n";
    return 1;
  }
  // A trial connection, made before any plug-in code is loaded. xcb_connect returns an object even
  // on failure, so the error is asked for separately and the object is disconnected either way.
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  bool unreachable = xcb_connection_has_error(probe) != 0;
  xcb_disconnect(probe);
  if (unreachable) {
    std::cerr << "arvexo-host: screenshot cannot connect to the X display \"" << display << "\"\n";
    return 1;
  }

  auto module = Module::Load(o.bundle);
  // Kept as a named local because `chosen` refers to an element of it until the end of the
  // function.
  const auto classes = module->Describe().classes;
  const ClassEntry& chosen = chooseClass(classes, o.className);
  // The handler outlives the instance, which holds a reference on it until it goes.
  ComponentHandler handler;
  Instance inst(*module, chosen.cid);
  vst3::IComponent* comp = inst.component();
  vst3::IEditController* ec = inst.controller();
  if (!ec) throw std::runtime_error("the class has no edit controller");
  comp->lpVtbl->initialize(comp, nullptr);
  ec->lpVtbl->setComponentHandler(ec, handler.handler());
  // Runs after the view below is released.
  struct shutdown {
    vst3::IComponent* comp;
    vst3::IEditController* ec;
    ~shutdown() {
      // The handler is taken away before terminate, so the controller no longer points at it while
      // shutting down.
      ec->lpVtbl->setComponentHandler(ec, nullptr);
      comp->lpVtbl->terminate(comp);
    }
  } done{comp, ec};

  std::optional<uint32_t> angleID;
  if (o.angle) {
    for (const auto& p : inst.Parameters()) {
      if (p.title == "Angle") angleID = p.id;
    }
    if (!angleID) throw std::runtime_error("--angle: the plug-in has no \"Angle\" parameter");
  }

  // createView hands over a reference that the caller owns, hence adopt. An editor-less class
  // gives null and so an empty Ref.
  auto view = Ref<vst3::IPlugView>::adopt(ec->lpVtbl->createView(ec, vst3::ViewType::kEditor));
  if (!view) {
    std::cerr << "arvexo-host: \"" << chosen.name << "\" has no editor\n";
    return 1;
  }
  if (view->lpVtbl->isPlatformTypeSupported(view.get(), vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultTrue) {
    std::cerr << "arvexo-host: the editor does not support X11 embedding\n";
    return 1;
  }
  // A scale of 0 leaves the editor at its own default. When a factor was asked for, a missing
  // scaling interface counts as a refusal, so no picture at the wrong size is saved.
  if (o.scale > 0) {
    auto scaling = view.query<vst3::IPlugViewContentScaleSupport>(vst3::IID_IPlugViewContentScaleSupport);
    vst3::tresult r = scaling ? scaling->lpVtbl->setContentScaleFactor(scaling.get(), static_cast<float>(o.scale))
                              : vst3::kNoInterface;
    if (r != vst3::kResultOk) {
      std::cerr << "arvexo-host: the editor refused the scale factor " << o.scale << " (result " << r << ")\n";
      return 1;
    }
  }
  vst3::ViewRect r{};
  view->lpVtbl->getSize(view.get(), &r);

  XWindow win(r.right - r.left, r.bottom - r.top, chosen.name);
  RunLoop loop;
  // The host window's events are handled only while the loop runs, so each wait below goes through
  // the loop and not a plain sleep.
  loop.Watch(win.fd(), [&] { win.Pump(); });
  PlugFrame frame(&loop, &win);
  // Set before attaching, because an editor may already need the frame's run loop or ask for a
  // resize inside attached().
  view->lpVtbl->setFrame(view.get(), frame.frame());
  // Everything after a successful attach takes the view away again, also on errors.
  struct detach {
    Ref<vst3::IPlugView>& v;
    bool attached = false;
    // removed() is owed only after a successful attach, but the frame was set in either case and
    // is always cleared. As the last of these locals, the guard runs while the frame, loop and
    // window still exist.
    ~detach() {
      if (attached) v->lpVtbl->removed(v.get());
      v->lpVtbl->setFrame(v.get(), nullptr);
    }
  } guard{view};
  vst3::tresult attached =
      view->lpVtbl->attached(view.get(), reinterpret_cast<void*>(uintptr_t{win.id()}), vst3::kPlatformTypeX11EmbedWindowID);
  if (attached != vst3::kResultOk) {
    std::cerr << "arvexo-host: attached() failed with result " << attached << "\n";
    return 1;
  }
  guard.attached = true;

  // The view's final size (a scaled editor asks for it while attaching), its window on
  // the server at that size, and the host window on the screen.
  int width = 0, height = 0, childID = 0;
  // The condition refreshes width, height and childID on each try, so after success they hold the
  // values that the pointer events below use. It insists on exactly one child window.
  bool shown = loop.RunUntil(
      [&] {
        vst3::ViewRect now{};
        view->lpVtbl->getSize(view.get(), &now);
        width = now.right - now.left;
        height = now.bottom - now.top;
        auto kids = win.Children();
        if (kids.size() != 1 || !viewable(win.connection(), win.id())) return false;
        auto g = win.GeometryOf(kids[0]);
        childID = static_cast<int>(kids[0]);
        return g && g->width == width && g->height == height;
      },
      3s);
  if (!shown) {
    std::cerr << "arvexo-host: the editor's window did not appear at " << width << "x" << height << "\n";
    return 1;
  }

  // For position 0 no pointer events are sent.
  if (o.angle && *o.angle != 0) {
    // A press on the portrait (upright at dial position 0) grabs it; the move turns it.
    const auto child = static_cast<uint32_t>(childID);
    // The parameter is normalized over a full turn: 90 degrees is 0.25.
    const double want = *o.angle / 360.0;
    auto performed = [&] {
      auto edits = handler.CallsOf("performEdit");
      return !edits.empty() && std::abs(edits.back().value - want) < 1e-12;
    };
    // The state field describes the buttons before the event, so it is 0 for the press and holds
    // button 1 for the move and the release.
    sendPointer(win.connection(), child, XCB_BUTTON_PRESS, KelvoDialCentre(width, height), 0);
    // The move waits until the editor has reported beginEdit, which shows that the press took hold
    // of the dial.
    bool ok = loop.RunUntil([&] { return !handler.CallsOf("beginEdit").empty(); }, 2s);
    if (ok) {
      sendPointer(win.connection(), child, XCB_MOTION_NOTIFY, KelvoDialPoint(*o.angle, width, height),
                  XCB_BUTTON_MASK_1);
      ok = loop.RunUntil(performed, 2s);
    }
    // Sent even when an earlier step failed, so that a drag already begun is ended.
    sendPointer(win.connection(), child, XCB_BUTTON_RELEASE, KelvoDialPoint(*o.angle, width, height),
                XCB_BUTTON_MASK_1);
    // The wait comes before `&& ok`, so it still runs after an earlier failure.
    ok = loop.RunUntil([&] { return !handler.CallsOf("endEdit").empty(); }, 2s) && ok;
    // The reported edits are not enough: the controller must hold the new value too.
    double now = ec->lpVtbl->getParamNormalized(ec, *angleID);
    if (!ok || std::abs(now - want) > 1e-9) {
      std::cerr << "arvexo-host: the editor did not turn its dial to " << *o.angle << " (Angle is " << now * 360
                << ")\n";
      return 1;
    }
  }

  // A few ticks for the last paint to reach the server, then the same picture twice.
  loop.RunFor(100ms);
  WindowImage img = GrabWindow(win.connection(), win.id());
  // Compares successive grabs up to 20 times, about one second of waiting. An editor that keeps
  // animating never matches, and the last grab is then saved.
  for (int i = 0; i < 20; ++i) {
    loop.RunFor(50ms);
    WindowImage again = GrabWindow(win.connection(), win.id());
    bool same = again.rgb == img.rgb;
    img = std::move(again);
    if (same) break;
  }
  if (!WritePNG(o.output, img)) {
    std::cerr << "arvexo-host: cannot write \"" << o.output << "\"\n";
    return 1;
  }
  out << "editor of \"" << chosen.name << "\" at " << img.width << "x" << img.height;
  if (o.angle) out << ", dial at " << *o.angle;
  out << ", saved to " << o.output << "\n";
  return 0;
}

}  // namespace arvexo::host
