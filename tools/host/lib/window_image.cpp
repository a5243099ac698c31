/*
 * Reads a window's pixels back from the X server as packed RGB, stores such an image as PNG, and
 * sends made-up pointer events. GrabWindow asks for the geometry first, since GetImage needs the
 * size, and then interprets the raw bytes with the connection's setup data: the visual gives the
 * channel masks, the pixmap format gives the pixel size and row padding. Its result can go
 * straight to WritePNG, which expects rows without padding. Failures while grabbing are
 * exceptions, while a failed PNG write is a false return.
 */
#include "window_image.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

// The host's only PNG writer; its functions stay private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace arvexo::host {

namespace {

template <typename T>
struct FreeDeleter {
  // xcb allocates replies with malloc, so they must go back through free and not delete.
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter<T>>;

// One colour channel of a TrueColor visual: where its bits are and how many.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the channel's largest value

  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask has no set bit, so the search loop below would never find one; max stays 0 and
    // of() then returns 0.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    // The mask bits are taken to be contiguous. For mask 0xF800 the shift is 11 and max is 31.
    max = m >> shift;
  }
  uint8_t of(uint32_t pixel) const {
    if (!max) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Scales to 0..255, and adding max / 2 rounds to the nearest value: for max 31, v = 16 gives
    // (4080 + 15) / 31 = 132, and 31 gives 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// The setup data nests visuals in depths and depths in screens, so all three levels are walked.
// The returned pointer points into the setup data, which belongs to the connection and must not be
// freed.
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

}  // namespace

WindowImage GrabWindow(xcb_connection_t* c, uint32_t window) {
  XReply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!g) throw std::runtime_error("the window is gone");
  xcb_generic_error_t* err = nullptr;
  XReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u),
      &err));
  if (!r) {
    // There is no error object when the connection itself broke, which is reported as code 0.
    // Otherwise the caller owns the error and has to free it.
    int code = err ? err->error_code : 0;
    std::free(err);
    throw std::runtime_error("the X server refused GetImage (error " + std::to_string(code) +
                             "): the window must be mapped and lie wholly on the screen");
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_visualtype_t* v = findVisual(setup, r->visual);
  if (!v ||
      (v->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    throw std::runtime_error("the window's visual is not TrueColor");
  }
  int bpp = 0, pad = 0;
  for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi)) {
    // Depth is not the storage size: pixels of depth 24 are commonly stored in 32 bits, so the
    // server's format list decides.
    if (fi.data->depth == r->depth) {
      bpp = fi.data->bits_per_pixel;
      pad = fi.data->scanline_pad;
    }
  }
  // This also catches a depth without a format, where bpp and pad are still 0, before the stride
  // division by pad.
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    throw std::runtime_error("unsupported pixel size of " + std::to_string(bpp) + " bits");
  }
  const int w = g->width, h = g->height;
  // Rows are padded to a multiple of pad bits: 3 pixels of 24 bits with pad 32 take 72 bits,
  // rounded up to 96, so 12 bytes.
  const size_t stride = ((static_cast<size_t>(w) * bpp + pad - 1) / pad) * pad / 8;
  const auto* data = xcb_get_image_data(r.get());
  if (static_cast<size_t>(xcb_get_image_data_length(r.get())) < stride * h) {
    throw std::runtime_error("GetImage returned too few bytes");
  }
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const Channel red(v->red_mask), green(v->green_mask), blue(v->blue_mask);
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
        // Bytes are taken from most to least significant, whatever the host's own byte order: the
        // LSB-first bytes 11 22 33 00 (hex) become 0x00332211.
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
  return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(),
                        image.width * 3) != 0;
}

// Button and motion events share one layout; the event goes to the clients that selected
// it on the window (the plug-in's own connection for an editor window).
void SendPointer(xcb_connection_t* c, uint32_t window, uint8_t type, WindowPoint p,
                 uint16_t state) {
  xcb_button_press_event_t e{};  // button and motion events share this layout
  e.response_type = type;
  // For motion the detail field is a hint, not a button number, so it is 0 there.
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
  char buf[32] = {};
  std::memcpy(buf, &e, sizeof e);
  // With an empty event mask the X protocol delivers the event to the client that created the
  // window, whatever events that client selected.
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, buf);
  // xcb queues requests, so without the flush the event could sit unsent in the buffer.
  xcb_flush(c);
}

}  // namespace arvexo::host
