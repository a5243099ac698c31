/*
 * Checks the embedded X11 window against a running server, from opening and drawing through input,
 * focus and resizing to capture, passive mode and paste. The fixture's own connection plays host
 * and onlooker: it creates parents, queries the child, reads its pixels back, sends or injects
 * events and answers clipboard requests. A typical test acts on that connection, syncs so the
 * server has handled the requests, then pumps or settles the window and looks at the recorded
 * events or the pixels. Readback and expectShows do the pixel comparison, and PasteTest adds a
 * clipboard owner.
 */
#include <cmath>

#include "ui/native/x11_fixture.h"

namespace arvexo::native::testing {
namespace {

// Reads the child's pixels back and decodes each into 8-bit-scale channel values.
struct Readback {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // raw pixel values
  // Channel masks used to take the raw pixel values apart.
  uint32_t red = 0, green = 0, blue = 0;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// Returns a channel in its own scale, not stretched to 8 bits: mask 0x07E0 on pixel 0xFC00 gives
// 32. A zero mask ends the scan at once and yields 0.
uint32_t field(uint32_t mask, uint32_t v) {
  int shift = 0;
  while (mask && !((mask >> shift) & 1)) ++shift;
  return (v & mask) >> shift;
}
// What an 8-bit value becomes in a channel of `mask`, rounded to nearest.
uint32_t expectField(uint32_t mask, uint8_t v) {
  int shift = 0;
  while (mask && !((mask >> shift) & 1)) ++shift;
  // Mask 0x1F and value 128 give 15.6, so 16 is expected. Comparing in the channel's own scale
  // keeps the test valid on servers with fewer than 8 bits per channel.
  return static_cast<uint32_t>(std::lround(static_cast<double>(mask >> shift) * v / 255.0));
}

class WindowTest : public X11Test {
 protected:
  Readback read(uint32_t drawable, int w, int h) noexcept {
    Readback rb;
    rb.w = w;
    rb.h = h;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The masks are those of the root window's visual, so the result has meaning just for
    // drawables that share that visual.
    for (auto di = xcb_screen_allowed_depths_iterator(screen); di.rem; xcb_depth_next(&di))
      for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
        if (vi.data->visual_id == screen->root_visual) {
          rb.red = vi.data->red_mask;
          rb.green = vi.data->green_mask;
          rb.blue = vi.data->blue_mask;
        }
    int bpp = 0, pad = 32;
    for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi))
      if (fi.data->depth == screen->root_depth) {
        bpp = fi.data->bits_per_pixel;
        pad = fi.data->scanline_pad;
      }
    xcb_generic_error_t* err = nullptr;
    // The plane mask ~0u asks for all bit planes, and the Z format returns whole pixels packed row
    // by row.
    xp<xcb_get_image_reply_t> img(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
                            &err));
    EXPECT_TRUE(img) << "GetImage failed";
    std::free(err);
    if (!img) return rb;
    const uint8_t* data = xcb_get_image_data(img.get());
    int n = bpp / 8;
    // Rows are padded to whole pad units. Five pixels at 16 bits are 80 bits, which become 96 bits
    // or 12 bytes.
    int stride = (w * bpp + pad - 1) / pad * pad / 8;
    bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
          uint32_t b = data[y * stride + x * n + i];
          // Puts the pixel value together in the server's byte order: the first byte is the
          // highest one when the order is MSB first and the lowest one otherwise.
          v |= msb ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        rb.px.push_back(v);
      }
    return rb;
  }

  // True when every pixel shows the colour of the source pixel that covers it.
  void expectShows(const Readback& rb, const RGBA& src) {
    // Both loops stop after five mismatches, so a completely wrong frame does not flood the
    // output.
    int bad = 0;
    for (int y = 0; y < rb.h && bad < 5; ++y)
      for (int x = 0; x < rb.w && bad < 5; ++x) {
        // Integer division finds the covering source pixel. With a 250 pixel source shown 1000
        // wide, column 7 comes from 7 * 250 / 1000 = 1.
        const uint8_t* p = src.At(x * src.Width() / rb.w, y * src.Height() / rb.h);
        uint32_t v = rb.at(x, y);
        if (field(rb.red, v) != expectField(rb.red, p[0]) ||
            field(rb.green, v) != expectField(rb.green, p[1]) ||
            field(rb.blue, v) != expectField(rb.blue, p[2])) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is 0x" << std::hex << v;
          ++bad;
        }
      }
  }
};

RGBA gradient(int w, int h) {
  RGBA img = RGBA::New(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // Runs from 0 in the first column to 255 in the last. The max avoids a division by zero for
      // an image one pixel wide.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
      // Changes from pixel to pixel, so a picture shifted by one row or column does not pass as
      // correct.
      p[2] = static_cast<uint8_t>((x ^ y) * 37);
      p[3] = 0;
    }
  return img;
}

TEST_F(WindowTest, OpenRefusesBadArgumentsWithTheirMessages) {
  auto bad = Open("HWND", 0, options());
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err.Message(), "native: invalid parent or size")
      << "the parent and size check comes first";
  EXPECT_EQ(Open(PlatformX11, parent, options(0, 10)).err.Message(),
            "native: invalid parent or size");
  EXPECT_EQ(Open(PlatformX11, parent, options(10, -1)).err.Message(),
            "native: invalid parent or size");
  EXPECT_EQ(Open(PlatformX11, parent, options(40000, 10)).err.Message(),
            "native: invalid parent or size");
  // X window ids have 32 bits. Cutting this value down would turn it into 0, so it has to be
  // refused as a parent that does not exist.
  EXPECT_EQ(Open(PlatformX11, uintptr_t(1) << 40, options()).err, ErrParentGone);
  EXPECT_EQ(Open("HWND", parent, options()).err, ErrUnsupported);
  EXPECT_TRUE(Supports("X11EmbedWindowID"));
  // The platform name is matched with case.
  EXPECT_FALSE(Supports("x11embedwindowid"));

  uint32_t gone = makeWindow(root, 10, 10, 0);
  xcb_destroy_window(c, gone);
  // Open asks over another connection, so the sync makes sure the server has already destroyed the
  // window by then.
  sync();
  EXPECT_EQ(Open(PlatformX11, gone, options()).err, ErrParentGone);

  uint32_t inputOnly = makeWindow(root, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY);
  EXPECT_EQ(Open(PlatformX11, inputOnly, options()).err.Message(),
            "native: X11 parent is not an InputOutput window");
}

TEST_F(WindowTest, OpenRefusesANonTrueColorParent) {
  xcb_visualid_t direct = 0;
  for (auto di = xcb_screen_allowed_depths_iterator(screen); di.rem; xcb_depth_next(&di))
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
      if (di.data->depth == screen->root_depth &&
          vi.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
        direct = vi.data->visual_id;
      }
  if (!direct) GTEST_SKIP() << "the server offers no DirectColor visual";
  uint32_t cmap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, root, direct);
  uint32_t id = xcb_generate_id(c);
  // A window whose visual differs from its parent's needs its own border pixel and colormap, or
  // the server refuses to create it. The values follow the order of the mask bits.
  uint32_t values[] = {0, cmap};
  xcb_create_window(c, screen->root_depth, id, root, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    direct, XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
  sync();
  EXPECT_EQ(Open(PlatformX11, id, options()).err.Message(), "native: X11 visual is not TrueColor");
}

TEST_F(WindowTest, OpenCreatesAnEmbeddedChildWithItsProperties) {
  open(options(120, 80));
  xp<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
  ASSERT_TRUE(tree);
  ASSERT_EQ(xcb_query_tree_children_length(tree.get()), 1);
  EXPECT_EQ(xcb_query_tree_children(tree.get())[0], child());

  xp<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, child()), nullptr));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 120);
  EXPECT_EQ(g->height, 80);
  EXPECT_EQ(win->Size(), (Size{120, 80}));
  EXPECT_EQ(win->BackingSize(), (Size{120, 80}));
  EXPECT_EQ(win->BackingScale(), 1.0);

  xp<xcb_get_property_reply_t> name(xcb_get_property_reply(
      c, xcb_get_property(c, 0, child(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 100), nullptr));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(static_cast<char*>(xcb_get_property_value(name.get())),
                        xcb_get_property_value_length(name.get())),
            "Test Editor");

  // The third argument asks for an existing atom and does not create one, so this succeeds only if
  // something has interned the name before.
  xp<xcb_intern_atom_reply_t> info(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 12, "_XEMBED_INFO"), nullptr));
  ASSERT_TRUE(info && info->atom);
  xp<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, child(), info->atom, info->atom, 0, 2), nullptr));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->format, 32);
  // Two 32-bit words: the XEmbed protocol version, 0, and the flags, where bit 0 asks the embedder
  // to keep the window mapped.
  ASSERT_EQ(xcb_get_property_value_length(p.get()), 8);
  auto* words = static_cast<uint32_t*>(xcb_get_property_value(p.get()));
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 1u);
  xp<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child()), nullptr));
  EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
}

TEST_F(WindowTest, EventMaskFollowsInput) {
  struct {
    InputMask input;
    uint32_t mask;
  } cases[] = {{0, 0x22A00C}, {InputKeyboard, 0x22A07F}, {InputHover, 0x22A07F}};
  for (auto& k : cases) {
    open(options(20, 20, k.input));
    xp<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child()), nullptr));
    ASSERT_TRUE(a);
    // all_event_masks joins the selections of every client, so the comparison holds as long as the
    // test connection selects nothing on the child. Keyboard and hover input lead to the same
    // mask.
    EXPECT_EQ(a->all_event_masks, k.mask) << int(k.input);
    // Closed inside the loop so the next round opens its own window in the same parent.
    win->Close();
  }
}

TEST_F(WindowTest, PresentShowsTheFrameInBandsAndScaled) {
  // 1000 px rows need several PutImage requests for 200 rows at any depth.
  uint32_t wide = makeWindow(root, 1000, 200, 0);  // the child is visible only inside its parent
  open(options(1000, 200), wide);
  RGBA img = gradient(1000, 200);
  ASSERT_FALSE(win->Present(img));
  sync();
  int stride = xw()->d->visual.Stride(1000);
  // maxRows counts bytes, so dividing by the stride gives the rows that fit into one request.
  EXPECT_LT(xw()->d->maxRows / stride, 200) << "the frame must not fit one request";
  // The server states its limit in units of 4 bytes, and a PutImage header takes 24 bytes. A limit
  // of 65535 leaves 262116 bytes, or 65 rows of 4000 bytes.
  EXPECT_EQ(xw()->d->maxRows, static_cast<int>(xcb_get_setup(c)->maximum_request_length) * 4 - 24);
  expectShows(read(child(), 1000, 200), img);

  // A smaller image is scaled up by nearest neighbour.
  RGBA small = gradient(250, 50);
  ASSERT_FALSE(win->Present(small));
  sync();
  expectShows(read(child(), 1000, 200), small);
  EXPECT_EQ(xw()->d->visual.Depth, xvfbDepth());
}

TEST_F(WindowTest, ABandOfRowsIsConvertedAndSentAlone) {
  open(options(64, 40));
  RGBA img = gradient(64, 40);
  ASSERT_FALSE(win->Present(img));
  RGBA changed = img;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      changed.At(x, y)[1] = static_cast<uint8_t>(255 - changed.At(x, y)[1]);
  // Only rows 10..20 are announced as changed: the others keep the old frame.
  ASSERT_FALSE(xw()->present(changed, Rect{0, 10, 64, 20}));
  sync();
  Readback rb = read(child(), 64, 40);
  RGBA want = img;
  for (int y = 10; y < 20; ++y) std::memcpy(want.At(0, y), changed.At(0, y), 64 * 4);
  expectShows(rb, want);

  // After a size change the kept frame is stale, so a band presents every row.
  ASSERT_FALSE(win->Resize({64, 41}));
  // Going back to the old size means a comparison of sizes alone would find nothing amiss. The
  // window has to remember that its kept frame is out of date.
  ASSERT_FALSE(win->Resize({64, 40}));
  ASSERT_FALSE(xw()->present(changed, Rect{0, 10, 64, 20}));
  sync();
  expectShows(read(child(), 64, 40), changed);
}

TEST_F(WindowTest, ExposeRepaintsTheKeptFrameOnce) {
  open(options(64, 32));
  RGBA img = gradient(64, 32);
  ASSERT_FALSE(win->Present(img));
  settle();
  events.clear();

  xcb_expose_event_t ex{};
  ex.response_type = XCB_EXPOSE;
  ex.window = child();
  ex.width = 64;
  ex.height = 32;
  // A count of 2 says that two more Expose events follow, so repainting can wait for the last one.
  ex.count = 2;
  send(&ex);
  settle();
  EXPECT_EQ(count(EventExpose), 0) << "an Expose with a non-zero count is dropped";

  // Clearing paints the black background and makes the server send a real Expose.
  xcb_clear_area(c, 1, child(), 0, 0, 0, 0);
  sync();
  ASSERT_TRUE(pumpUntil([&] { return count(EventExpose) > 0; }));
  settle();
  EXPECT_EQ(count(EventExpose), 1);
  // Present was not called again, so the pixels can only come from the frame the window kept.
  expectShows(read(child(), 64, 32), img);
}

// One X button event and the Event it must become. Buttons 4 to 7 are wheel steps: their press
// gives the wheel movement and their release delivers nothing.
struct ButtonCase {
  uint8_t type;
  uint8_t button;
  uint16_t state;
  EventKind kind;  // EventNone: nothing delivered
  Button mapped;
  double wheelX, wheelY;
};

TEST_F(WindowTest, ButtonsAndWheelAreTranslated) {
  const ButtonCase cases[] = {
      {XCB_BUTTON_PRESS, 4, 0, EventWheel, ButtonNone, 0, 1},
      {XCB_BUTTON_RELEASE, 4, 0, EventNone, ButtonNone, 0, 0},
      {XCB_BUTTON_PRESS, 5, 0, EventWheel, ButtonNone, 0, -1},
      {XCB_BUTTON_PRESS, 6, 0, EventWheel, ButtonNone, -1, 0},
      {XCB_BUTTON_PRESS, 7, 0, EventWheel, ButtonNone, 1, 0},
      {XCB_BUTTON_RELEASE, 7, 0, EventNone, ButtonNone, 0, 0},
      {XCB_BUTTON_PRESS, 1, 0, EventPointerDown, ButtonLeft, 0, 0},
      {XCB_BUTTON_RELEASE, 3, 0x400 | 0x100 | 1 | 8, EventPointerUp, ButtonRight, 0, 0},
      {XCB_BUTTON_PRESS, 2, 0, EventPointerDown, ButtonMiddle, 0, 0},
      {XCB_BUTTON_PRESS, 8, 0, EventPointerDown, ButtonX1, 0, 0},
      {XCB_BUTTON_PRESS, 9, 0, EventPointerDown, ButtonX2, 0, 0},
      {XCB_BUTTON_PRESS, 10, 0, EventPointerDown, ButtonNone, 0, 0},
  };
  open(options());
  settle();
  for (const auto& k : cases) {
    // The rows share one window, so earlier events have to go before events[0] is read.
    events.clear();
    xcb_button_press_event_t b{};
    b.response_type = k.type;
    b.detail = k.button;
    b.event = child();
    b.root = root;
    b.event_x = 17;
    b.event_y = 9;
    b.state = k.state;
    b.same_screen = 1;
    send(&b);
    settle();
    SCOPED_TRACE(int(k.button));
    if (k.kind == EventNone) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.Kind, k.kind);
    // Button 10 has no mapped name and arrives as ButtonNone, but RawButton still carries its
    // number.
    EXPECT_EQ(e.Button, k.mapped);
    EXPECT_EQ(e.WheelX, k.wheelX);
    EXPECT_EQ(e.WheelY, k.wheelY);
    EXPECT_EQ(e.Clicks, 1);
    EXPECT_EQ(e.RawButton, k.button);
    EXPECT_EQ(e.X, 17);
    EXPECT_EQ(e.Y, 9);
    EXPECT_FALSE(e.Precise);
    EXPECT_EQ(e.RawState, k.state);
    if (k.state) {
      // X reports the state from before the event, so the right button still counts as held while
      // it is being released. 0x100 and 0x400 are buttons 1 and 3, 1 is Shift and 8 is Mod1,
      // reported as Alt.
      EXPECT_EQ(e.Buttons, (1 << ButtonLeft) | (1 << ButtonRight));
      EXPECT_EQ(e.Mods, ModShift | ModAlt);
    }
  }
}

TEST_F(WindowTest, ModifiersFromState) {
  // The X bits are Shift 1, Lock 2, Control 4, Mod1 8 and Mod4 64. Mod4 is reported as ModMeta.
  EXPECT_EQ(modsFromState(1 | 2 | 4 | 8 | 64),
            ModShift | ModCapsLock | ModControl | ModAlt | ModMeta);
  EXPECT_EQ(modsFromState(16 | 32 | 128), 0) << "Mod2, Mod3 and Mod5 are dropped";
}

TEST_F(WindowTest, RealPointerInputThroughTheServer) {
  for (InputMask input : {InputMask(0), InputHover}) {
    SCOPED_TRACE(int(input));
    open(options(100, 100, input));
    settle();
    events.clear();
    // Moves the real pointer to a root position. The expected 30,40 in the child relies on the
    // child lying at the root's origin.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 30, 40, 0);
    sync();
    settle();
    bool moved = count(EventPointerMove) > 0;
    EXPECT_EQ(moved, input != 0) << "motion without a button needs Input";
    EXPECT_EQ(count(EventPointerEnter) > 0, input != 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    // Moved while the button is down, so this motion must arrive in both rounds, unlike the hover
    // motion above.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 35, 41, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    sync();
    ASSERT_TRUE(pumpUntil([&] { return count(EventPointerUp) > 0; }));
    const Event* down = nullptr;
    const Event* drag = nullptr;
    for (const auto& e : events) {
      if (e.Kind == EventPointerDown) down = &e;
      // A move with no button held is the hover motion, which exists just in the round with input.
      // The Buttons test leaves it out.
      if (e.Kind == EventPointerMove && e.Buttons) drag = &e;
    }
    ASSERT_TRUE(down);
    EXPECT_EQ(down->X, 30);
    EXPECT_EQ(down->Y, 40);
    EXPECT_EQ(down->Button, ButtonLeft);
    ASSERT_TRUE(drag) << "button motion is always selected";
    EXPECT_EQ(drag->X, 35);
    EXPECT_EQ(drag->Buttons, 1 << ButtonLeft);
    win->Close();
    // Takes the pointer off the window's area. Otherwise the next window would open beneath it,
    // and its enter event could come before the events are cleared.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 300, 300, 0);
    sync();
  }
}

TEST_F(WindowTest, FocusAndXEmbedMessages) {
  xp<xcb_intern_atom_reply_t> embed(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 7, "_XEMBED"), nullptr));
  struct Case {
    bool focusEvent;  // a FocusIn/FocusOut event, else an XEmbed message
    uint8_t type;     // XCB_FOCUS_IN / XCB_FOCUS_OUT
    uint8_t detail;
    uint8_t mode;
    uint32_t message;
    // Windows without input ignore a focus gain, but they still report a loss, even one with
    // pointer detail that a window with input ignores.
    EventKind withInput, withoutInput;
  } cases[] = {
      {true, XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, 0, EventFocusIn,
       EventNone},
      {true, XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL, 0, EventNone,
       EventNone},
      {true, XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_NORMAL, 0, EventNone,
       EventNone},
      {true, XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB, 0, EventNone,
       EventNone},
      {true, XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, 0, EventFocusOut,
       EventFocusOut},
      {true, XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_NORMAL, 0, EventNone,
       EventFocusOut},
      {true, XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL, 0, EventNone,
       EventNone},
      {false, 0, 0, 0, 0, EventNone, EventNone},  // XEMBED_EMBEDDED_NOTIFY
      {false, 0, 0, 0, 2, EventFocusOut, EventFocusOut},
      {false, 0, 0, 0, 4, EventFocusIn, EventNone},
      {false, 0, 0, 0, 5, EventFocusOut, EventFocusOut},
      {false, 0, 0, 0, 1, EventNone, EventNone},
  };
  for (InputMask input : {InputKeyboard, InputMask(0)}) {
    open(options(50, 50, input));
    settle();
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << "input " << int(input) << " type " << int(k.type)
                                        << " detail " << int(k.detail) << " message " << k.message);
      events.clear();
      if (k.focusEvent) {
        xcb_focus_in_event_t f{};
        f.response_type = k.type;
        f.detail = k.detail;
        f.event = child();
        f.mode = k.mode;
        send(&f);
      } else {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = child();
        m.type = embed->atom;
        // In an XEmbed message word 0 is the time and word 1 the message number.
        m.data.data32[1] = k.message;
        send(&m);
      }
      settle();
      EventKind want = input ? k.withInput : k.withoutInput;
      if (want == EventNone) {
        // Ignored focus changes must produce no event of any kind, so the whole list is checked.
        EXPECT_TRUE(events.empty());
      } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, want);
      }
    }
    win->Close();
  }
}

TEST_F(WindowTest, UnmapGivesFocusOutAndParentDestructionKillsTheWindow) {
  open(options(40, 40));
  settle();
  events.clear();
  xcb_unmap_window(c, child());
  sync();
  // Nothing here gave the window the focus, yet unmapping reports a FocusOut, so a handler gets
  // the chance to drop its held state.
  ASSERT_TRUE(pumpUntil([&] { return count(EventFocusOut) == 1; }));

  RGBA img = gradient(40, 40);
  // Being unmapped is no error: presenting works until the window itself is gone.
  ASSERT_FALSE(win->Present(img));
  EXPECT_TRUE(win->Alive());
  // Destroying a parent takes its children along, and the child learns of it through its own
  // destroy event.
  xcb_destroy_window(c, parent);
  sync();
  ASSERT_TRUE(pumpUntil([&] { return count(EventDestroyed) == 1; }));
  EXPECT_EQ(win->Present(img), ErrParentGone);
  EXPECT_EQ(win->Resize({10, 10}), ErrParentGone);
  EXPECT_FALSE(win->Alive());
  // The server window no longer exists at this point, and Close still has to work.
  win->Close();
}

TEST_F(WindowTest, ResizeSizeAndClose) {
  open(options(40, 30));
  // Both sides are checked, with 0 as too small and 40000 as too large. The window is left open
  // and usable, as the next Resize shows.
  EXPECT_EQ(win->Resize({0, 5}).Message(), "native: invalid size");
  EXPECT_EQ(win->Resize({5, 40000}).Message(), "native: invalid size");
  ASSERT_FALSE(win->Resize({70, 20}));
  sync();
  xp<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, child()), nullptr));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 70);
  EXPECT_EQ(g->height, 20);
  EXPECT_EQ(win->Size(), (Size{70, 20}));
  RGBA img = gradient(70, 20);
  ASSERT_FALSE(win->Present(img));
  sync();
  expectShows(read(child(), 70, 20), img);

  // Taken before Close, because the server is asked about this id afterwards.
  uint32_t id = child();
  win->Close();
  // A second Close must do nothing.
  win->Close();
  sync();
  xcb_generic_error_t* err = nullptr;
  // For a window that is gone the reply is null and err is set. Freeing a null pointer does
  // nothing.
  std::free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), &err));
  EXPECT_TRUE(err) << "Close destroys the child window";
  std::free(err);
  // A window closed by its owner answers ErrClosed, in contrast to ErrParentGone after the host
  // has destroyed it.
  EXPECT_EQ(win->Resize({10, 10}), ErrClosed);
  EXPECT_EQ(win->Size(), (Size{0, 0}));
  EXPECT_EQ(win->BackingSize(), (Size{0, 0}));
  EXPECT_EQ(win->Pump(10), 0);
  EXPECT_FALSE(win->Capture());
  EXPECT_FALSE(win->Alive());
}

TEST_F(WindowTest, PumpHonoursItsLimitAndClosedWindowsDeliverNothing) {
  open(options());
  settle();
  events.clear();
  xcb_button_press_event_t b{};
  b.response_type = XCB_BUTTON_PRESS;
  b.detail = 1;
  b.event = child();
  for (int i = 0; i < 5; ++i) send(&b);
  // Two of the five presses are delivered, and the other three wait for the next pump.
  EXPECT_EQ(win->Pump(2), 2);
  EXPECT_EQ(events.size(), 2u);
  // A handler that closes the window stops the pump at once.
  use = [this](const Event&) {
    win->Close();
    return true;
  };
  win->Pump(256);
  // The third press is recorded and its handler closes the window. The remaining two are not
  // delivered although the limit of 256 leaves room.
  EXPECT_EQ(events.size(), 3u);
  EXPECT_TRUE(win->Closed());
  // Calling dispatch directly shows that the closed state is checked there too, not just in the
  // pump.
  EXPECT_FALSE(win->dispatch(Event{}));
}

TEST_F(WindowTest, HandlerMayDropTheLastReferenceWhilePumping) {
  open(options());
  settle();
  xcb_button_press_event_t b{};
  b.response_type = XCB_BUTTON_PRESS;
  b.detail = 1;
  b.event = child();
  send(&b);
  send(&b);
  sync();
  events.clear();
  // A weak pointer lets the test see the window's end without keeping it alive.
  std::weak_ptr<Window> weak = win;
  use = [this](const Event&) {
    win.reset();
    return true;
  };
  // The temporary from lock() holds the window until the whole statement ends. The handler drops
  // win during the first press, the second press is still delivered, and the window goes away
  // after Pump has returned.
  weak.lock()->Pump(256);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(count(EventPointerDown), 2);
}

TEST_F(WindowTest, CaptureGrabsThePointer) {
  open(options());
  settle();
  EXPECT_TRUE(win->Capture());
  // While grabbed, another client's grab fails.
  xp<xcb_grab_pointer_reply_t> other(
      xcb_grab_pointer_reply(c,
                             xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                             nullptr));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
  win->ReleaseCapture();
  // Pump makes a round trip, so the server has handled the release before the test connection
  // tries its own grab.
  win->Pump(1);
  xp<xcb_grab_pointer_reply_t> again(
      xcb_grab_pointer_reply(c,
                             xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                             nullptr));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, XCB_GRAB_STATUS_SUCCESS);
  // The grab above succeeded for the test connection, so it has to be given back or it would hold
  // the pointer.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  sync();
}

TEST_F(WindowTest, PassiveModeShowsFramesAsBackground) {
  Options o = options(80, 60);
  o.X11Passive = true;
  open(o);
  // A passive window selects no events, so pumping has nothing to deliver, and capture is refused.
  EXPECT_EQ(win->Pump(256), 0);
  EXPECT_FALSE(win->Capture());
  xp<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child()), nullptr));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->all_event_masks, 0u);
  EXPECT_EQ(a->map_state, XCB_MAP_STATE_UNMAPPED)
      << "a passive window is mapped by its first frame";

  RGBA img = gradient(80, 60);
  ASSERT_FALSE(win->Present(img));
  sync();
  expectShows(read(child(), 80, 60), img);
  // The background survives a clear: the server repaints it without the client.
  xcb_clear_area(c, 0, child(), 0, 0, 0, 0);
  sync();
  expectShows(read(child(), 80, 60), img);
  EXPECT_TRUE(xw()->frameOK);

  ASSERT_FALSE(win->Resize({40, 30}));
  // The old frame has the wrong size after a resize, so the flag stays false until another frame
  // is shown.
  EXPECT_FALSE(xw()->frameOK);
  xcb_destroy_window(c, parent);
  sync();
  // No pump ran in between: Present itself has to find out that the parent is gone.
  EXPECT_EQ(win->Present(img), ErrParentGone);
  EXPECT_FALSE(win->Alive());
  auto t0 = std::chrono::steady_clock::now();
  win->Close();
  // A reader left waiting for an event would hold up Close, so the time limit turns a hang into a
  // failure.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1))
      << "close wakes the reader thread";
}

TEST_F(WindowTest, PassiveCloseStopsTheReaderOfALiveWindow) {
  Options o = options(30, 30);
  o.X11Passive = true;
  open(o);
  ASSERT_FALSE(win->Present(gradient(30, 30)));
  uint32_t id = child();
  // Here the window is still alive, so no destroy event has woken the reader. Close must end it
  // and remove the child as well.
  win->Close();
  sync();
  xcb_generic_error_t* err = nullptr;
  std::free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), &err));
  EXPECT_TRUE(err);
  std::free(err);
}

// A clipboard owner on the test connection that answers one request.
class PasteTest : public WindowTest {
 protected:
  xcb_atom_t atom(const char* name) {
    xp<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    // 0 is XCB_NONE, so a failed lookup does not match a real atom.
    return r ? r->atom : 0;
  }
  void own() {
    // A selection needs a window as its owner, so a tiny one is made just for this.
    owner = makeWindow(root, 1, 1, 0);
    xcb_set_selection_owner(c, owner, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // The ownership must be in place before the window under test asks for the clipboard over its
    // own connection.
    sync();
  }
  // Waits for a SelectionRequest and answers it with `data` of `type`, or refuses it.
  xcb_atom_t answer(bool refuse, xcb_atom_t type, const std::string& data) {
    // Gives up after two seconds and returns 0, so a request that does not come fails the
    // comparison instead of blocking the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      xp<xcb_generic_event_t> ev(xcb_poll_for_event(c));
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // Other events that reach the test connection in the meantime are dropped.
      if ((ev->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
      auto* rq = reinterpret_cast<xcb_selection_request_event_t*>(ev.get());
      xcb_selection_notify_event_t n{};
      n.response_type = XCB_SELECTION_NOTIFY;
      n.requestor = rq->requestor;
      n.selection = rq->selection;
      n.target = rq->target;
      // A notify without a property is how an owner tells the requestor that it cannot deliver
      // this target.
      n.property = refuse ? XCB_NONE : rq->property;
      if (!refuse) {
        // The property has to be written before the notify goes out, because the requestor reads
        // it as soon as it is told.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, rq->requestor, rq->property, type, 8,
                            static_cast<uint32_t>(data.size()), data.data());
      }
      send(&n, rq->requestor);
      // Returns the format that was asked for, so a test can check the order in which targets are
      // tried.
      return rq->target;
    }
    return 0;
  }
  uint32_t owner = 0;
};

TEST_F(PasteTest, Utf8TextArrives) {
  own();
  open(options());
  ASSERT_FALSE(xw()->requestPaste());
  EXPECT_EQ(answer(false, atom("UTF8_STRING"), "h\xC3\xA9llo"), atom("UTF8_STRING"));
  ASSERT_TRUE(pumpUntil([&] { return count(EventClipboard) == 1; }));
  EXPECT_TRUE(events.back().Ok);
  EXPECT_EQ(events.back().Text, "h\xC3\xA9llo");
  // Requestor and target are reset once the text has arrived, which leaves no paste pending.
  EXPECT_EQ(xw()->pasteRequestor.id(), 0u);
  EXPECT_EQ(xw()->pasteTarget, 0u);
}

TEST_F(PasteTest, RefusedUtf8FallsBackToLatin1String) {
  own();
  open(options());
  ASSERT_FALSE(xw()->requestPaste());
  EXPECT_EQ(answer(true, 0, ""), atom("UTF8_STRING"));
  // Lets the window handle the refusal and ask again for STRING. The failure of the first target
  // must not reach the handler yet.
  settle();
  EXPECT_EQ(count(EventClipboard), 0);
  EXPECT_EQ(answer(false, XCB_ATOM_STRING, "caf\xE9"), XCB_ATOM_STRING);
  ASSERT_TRUE(pumpUntil([&] { return count(EventClipboard) == 1; }));
  EXPECT_TRUE(events.back().Ok);
  // Latin-1 has é as the single byte E9, and the event carries UTF-8, where it becomes C3 A9.
  EXPECT_EQ(events.back().Text, "caf\xC3\xA9");
}

TEST_F(PasteTest, WrongTypeGivesAFailedPaste) {
  own();
  open(options());
  ASSERT_FALSE(xw()->requestPaste());
  // The property exists but its type is not text. The paste must then end in one event with Ok
  // false and no text, so the handler is not left waiting.
  answer(false, XCB_ATOM_INTEGER, "xx");
  ASSERT_TRUE(pumpUntil([&] { return count(EventClipboard) == 1; }));
  EXPECT_FALSE(events.back().Ok);
  EXPECT_EQ(events.back().Text, "");
}

}  // namespace
}  // namespace arvexo::native::testing
