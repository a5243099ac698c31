// The editor kit against a private Xvfb: a test content that paints known patterns, and
// a host faked with the context's functions (the test runs the host timer by hand).
#include "arvexo/ui/editorkit/editorkit.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arvexo/core/codes.h"
#include "support/xvfb.h"

namespace arvexo::editorkit {
namespace {

using framework::EditorInput;
using framework::EditorView;
using framework::kPlatformX11;
using framework::ResizableEditor;
using framework::ScalableEditor;

// A value unlike the kit's own errors, so a test can tell that the host's answer came back through
// SetScaleFactor unchanged.
const Error errHostRefused = NewError("host refused");

// Equality covers all three channels, so what pixel() reads can be compared directly with
// painted(). A default Color is black, which is also what pixel() returns when the server gives no
// image.
struct Color {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// Paints every pixel: red = the paint's number, green = x, blue = y (both mod 256).
// Records what the kit hands it; hooks let a test call back into the view.
class TestContent : public Content, public Attacher, public Ticker, public HostKeys {
 public:
  // Both sides are odd, so a factor of 1.5 or 0.5 lands on exact halves (367.5, 122.5) and
  // exercises the rounding.
  ui::Size logical{245, 269};
  std::vector<native::Event> events;
  // One log for these callbacks, so tests can compare their order as a whole. Events go to
  // `events` instead, so their order relative to a tick or paint cannot be read from here.
  std::vector<std::string> calls;  // "attached", "detached", "paint", "tick", "key"
  int paints = 0;
  // Kept only to compare addresses between paints. It is not dereferenced later, because the image
  // belongs to the kit and is gone after a detach.
  const uint8_t* lastPix = nullptr;
  int lastW = 0, lastH = 0;
  ui::Size lastLogical;
  double lastScaleX = 0, lastScaleY = 0;
  bool keptPrevious = false;  // the image still held the previous paint when Paint began

  std::function<bool(Kit&, const native::Event&)> onEvent;
  std::function<void(Kit&)> onAttached, onDetached, onTick;
  std::function<void()> onPaint;
  std::function<bool(Kit&, EditorKey, bool)> onKey;

  bool Event(Kit& kit, const native::Event& e) override {
    // Recorded before the hook runs, so an event whose hook removes the view is still counted.
    events.push_back(e);
    return onEvent ? onEvent(kit, e) : false;
  }
  ui::Size LogicalSize() override { return logical; }
  void Paint(Frame& f) override {
    calls.push_back("paint");
    auto& img = f.RGBA;
    // Must come before the increment and the fill: `paints` still holds the previous number here,
    // which the previous paint left in the red channel of the first pixel. On the second paint
    // both are 1 if the image was kept. The test for `paints > 0` stops a zeroed new image from
    // counting as kept on the first paint.
    keptPrevious = paints > 0 && img.Width() > 0 && img.At(0, 0)[0] == static_cast<uint8_t>(paints);
    ++paints;
    lastPix = img.Pix.data();
    lastW = img.Width();
    lastH = img.Height();
    lastLogical = f.Logical;
    lastScaleX = f.ScaleX;
    lastScaleY = f.ScaleY;
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) {
        uint8_t* p = img.At(x, y);
        p[0] = static_cast<uint8_t>(paints);
        p[1] = static_cast<uint8_t>(x);
        p[2] = static_cast<uint8_t>(y);
        p[3] = 255;
      }
    // Runs once the pixels and the records are complete, so a hook that removes the view does so
    // with a finished frame still waiting to be presented.
    if (onPaint) onPaint();
  }
  void Attached(Kit& kit) override {
    calls.push_back("attached");
    if (onAttached) onAttached(kit);
  }
  void Detached(Kit& kit) override {
    calls.push_back("detached");
    if (onDetached) onDetached(kit);
  }
  void Tick(Kit& kit) override {
    calls.push_back("tick");
    if (onTick) onTick(kit);
  }
  bool HostKey(Kit& kit, EditorKey key, bool down) override {
    calls.push_back("key");
    return onKey ? onKey(kit, key, down) : false;
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  int count(native::EventKind k) const {
    int n = 0;
    for (const auto& e : events) n += e.Kind == k;
    return n;
  }
};

// Only the three required operations.
class PlainContent : public Content {
 public:
  int events = 0;
  // The comma operator counts the event and then answers true, which lets a test see the content's
  // answer come out of OnWheel.
  bool Event(Kit&, const native::Event&) override { return ++events, true; }
  ui::Size LogicalSize() override { return {100, 80}; }
  void Paint(Frame& f) override { std::memset(f.RGBA.Pix.data(), 0x80, f.RGBA.Pix.size()); }
};

// Plays the host for one view and watches the result through its own X connection. make() builds
// the view around context(), attach() puts it into `parent`, and the view's timer request leaves
// its callback in `tick`, which runTick() calls by hand. The host lambdas record each request in
// the fields below and consult the hooks there, so a test sets the hooks before the call that
// triggers them. The view talks to the server over a separate connection, hence sync() before a
// tick and polling in shows().
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through the connection object, not by returning null. A failed
    // assertion here skips the test body, but TearDown still runs.
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X server";
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    parent = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 700, 700, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(c, parent);
    // The view opens its window from another connection, so the server must have created the
    // parent before that connection names it.
    sync();
    content = std::make_shared<TestContent>();
  }
  void TearDown() override {
    // The view goes first and explicitly. `v` is declared before `tick`, `stops` and the hooks, so
    // implicit destruction would end those first, and the stop function of a still attached view
    // would then touch dead members.
    v.reset();
    if (c) xcb_disconnect(c);
  }

  // The fake host behind the context.
  EditorContext context() {
    // Records the request before answering it; without a resizeAnswer the host accepts. Accepting
    // does not resize anything: the test plays the host's follow-up by calling Resize itself.
    auto resize = [this](ui::Size s) -> Error {
      resizes.push_back(s);
      return resizeAnswer ? resizeAnswer(s) : Error{};
    };
    auto start = [this](int64_t interval,
                        EditorContext::TickFunc t) -> Result<EditorContext::StopFunc> {
      intervals.push_back(interval);
      // Runs before the refusal and before the tick is stored. A hook that removes the view here
      // does so while Attach has no stop function yet, and the function is still returned
      // afterwards.
      if (onStartTimer) onStartTimer();
      if (refuseTimer) return arvexo::ErrNotImplemented;
      tick = std::move(t);
      timerLive = true;
      // Stopping clears the flag but keeps `tick`, so a test can still deliver a late tick after
      // the stop.
      return EditorContext::StopFunc([this] {
        ++stops;
        timerLive = false;
      });
    };
    auto dirty = [this]() -> Error {
      ++dirtyMarks;
      return {};
    };
    return EditorContext({}, resize, start, dirty);
  }

  void make(Options o = {}, std::shared_ptr<Content> cnt = nullptr) {
    // Replacing `v` destroys the former view, which detaches it if it was attached. Interface
    // pointers cast from the old view dangle afterwards and have to be cast again.
    v = New(context(), cnt ? cnt : content, std::move(o));
  }
  Options scalable() {
    Options o;
    o.Scalable = true;
    return o;
  }
  Error attach() { return v->Attach(kPlatformX11, parent); }
  // One run-loop tick of the host's timer, while it runs.
  void runTick() {
    // A stopped timer delivers nothing through here. Tests that want a late tick copy `tick` and
    // call the copy directly.
    if (!tick || !timerLive) return;
    auto t = tick;  // the tick may stop its own timer
    t();
  }
  // Lets the window's start-up events (map, expose) pass and forgets them.
  void drain() {
    sync();
    runTick();
    // Only the events are forgotten. `calls` and `paints` keep their entries, so the tick run here
    // still shows up in later counts.
    content->events.clear();
  }

  // GetInputFocus needs a reply, and a server handles one connection's requests in order, so once
  // the reply is here everything sent earlier on `c` has been processed. It says nothing about
  // requests on the view's own connection.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  std::vector<uint32_t> children() {
    sync();
    std::vector<uint32_t> out;
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    // The query fails when the parent itself is gone, and the list is then empty, just as for a
    // parent without children.
    if (!r) return out;
    auto* ids = xcb_query_tree_children(r);
    // The ids point into the reply, so they are copied out before it is freed.
    out.assign(ids, ids + xcb_query_tree_children_length(r));
    std::free(r);
    return out;
  }
  uint32_t child() {
    auto ch = children();
    // Zero is not a valid window id, so it stands for anything but exactly one child.
    return ch.size() == 1 ? ch[0] : 0;
  }
  ui::Size geometry(uint32_t w) {
    sync();
    auto* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!r) return {};
    ui::Size s{r->width, r->height};
    std::free(r);
    return s;
  }

  // The colour the server shows at (x, y) of window w, decoded with the root visual.
  Color pixel(uint32_t w, int x, int y) {
    // Masks that stay zero, because no visual matched, make their channel read as 0.
    uint32_t masks[3] = {};
    for (auto di = xcb_screen_allowed_depths_iterator(screen); di.rem; xcb_depth_next(&di))
      for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
        if (vi.data->visual_id == screen->root_visual) {
          masks[0] = vi.data->red_mask;
          masks[1] = vi.data->green_mask;
          masks[2] = vi.data->blue_mask;
        }
    // The storage size of a pixel differs from its depth: depth 24 usually occupies 32 bits. The
    // server's format list gives the size for the root depth.
    int bpp = 0;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi))
      if (fi.data->depth == screen->root_depth) bpp = fi.data->bits_per_pixel;
    auto* r =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), 1, 1, ~0u),
                            nullptr);
    // The request fails for a point outside the window or a window that is not viewable. Black
    // comes back, and shows() simply tries again.
    if (!r) return {};
    const uint8_t* d = xcb_get_image_data(r);
    uint32_t raw = 0;
    bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // Puts the pixel together in the server's byte order. With 32 bits and least significant byte
    // first, bytes 30, 20, 10, 0 give 30 + (20 << 8) + (10 << 16); the other order shifts the
    // first byte by 24.
    for (int i = 0; i < bpp / 8; ++i)
      raw |= msb ? uint32_t(d[i]) << (8 * (bpp / 8 - 1 - i)) : uint32_t(d[i]) << (8 * i);
    std::free(r);
    uint8_t ch[3];
    // Moves each channel down to bit 0 and stretches it to 0..255. A 6-bit green mask of 0x07e0
    // gives shift 5 and max 63, so a raw 32 becomes 32 * 255 / 63 = 129. Such losses are why exact
    // colours are compared only at depth 24.
    for (int k = 0; k < 3; ++k) {
      int shift = 0;
      while (masks[k] && !((masks[k] >> shift) & 1)) ++shift;
      uint32_t max = masks[k] >> shift;
      ch[k] = static_cast<uint8_t>(max ? ((raw & masks[k]) >> shift) * 255 / max : 0);
    }
    return {ch[0], ch[1], ch[2]};
  }
  // Requests of two connections are not ordered; waits until the server shows `want`.
  bool shows(uint32_t w, int x, int y, Color want) {
    // The steady clock keeps the limit independent of clock changes. A match returns at once; a
    // wrong colour costs the full two seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pixel(w, x, y) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // What the test content paints at (x, y) on paint number n, as a depth-24 server shows it.
  static Color painted(int n, int x, int y) {
    // The casts wrap exactly as in Paint: at (399, 349) green is 399 - 256 = 143 and blue is 349 -
    // 256 = 93.
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
  }

  // A synthetic button event straight to the window's own client.
  void sendButton(uint32_t w, int x, int y, bool press, uint8_t button = 1) {
    xcb_button_press_event_t ev{};
    ev.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    ev.detail = button;
    ev.root = screen->root;
    ev.event = w;
    ev.child = XCB_NONE;
    ev.event_x = static_cast<int16_t>(x);
    ev.event_y = static_cast<int16_t>(y);
    ev.same_screen = 1;
    char buf[32] = {};
    // An X event on the wire is always 32 bytes and xcb_send_event reads that many, so the event
    // is copied into a zeroed buffer of full size.
    std::memcpy(buf, &ev, sizeof ev);
    // With an event mask of 0 the server sends the event to the client that created the window,
    // here the view's connection. The request may still sit in the output buffer, so callers
    // sync() before running a tick.
    xcb_send_event(c, 0, w, 0, buf);
  }

  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  uint32_t parent = 0;
  std::shared_ptr<TestContent> content;
  std::unique_ptr<EditorView> v;

  // One entry per timer request, refused ones included.
  std::vector<int64_t> intervals;
  // The sizes the view asked the host for, in order; calls to Resize made by the test do not
  // appear here.
  std::vector<ui::Size> resizes;
  std::function<Error(ui::Size)> resizeAnswer;
  std::function<void()> onStartTimer;
  bool refuseTimer = false;
  EditorContext::TickFunc tick;
  bool timerLive = false;
  // Counts over every view a test makes, unless the test resets it.
  int stops = 0;
  int dirtyMarks = 0;
};

bool depth24() { return native::testing::xvfbDepth() == 24; }

TEST_F(KitTest, NewAppliesDefaults) {
  make();
  EXPECT_EQ(v->InitialSize(), (ui::Size{245, 269}));
  EXPECT_TRUE(v->SupportsPlatform(kPlatformX11));
  EXPECT_FALSE(v->SupportsPlatform("HWND"));
  // Whether the view offers ResizableEditor is decided when it is made, by the presence of
  // Constrain; the second half of this test shows the other outcome.
  EXPECT_EQ(dynamic_cast<ResizableEditor*>(v.get()), nullptr) << "no Constrain: fixed size";
  EXPECT_NE(dynamic_cast<ScalableEditor*>(v.get()), nullptr)
      << "the host is always offered scaling";
  EXPECT_NE(dynamic_cast<EditorInput*>(v.get()), nullptr);
  ASSERT_FALSE(attach());
  // Comparing the whole vector also proves that the timer was requested exactly once.
  EXPECT_EQ(intervals, std::vector<int64_t>{16'000'000});

  Options o;
  o.Tick = 5'000'000;
  o.Constrain = [](ui::Size s) { return s; };
  make(o);
  EXPECT_NE(dynamic_cast<ResizableEditor*>(v.get()), nullptr);
  EXPECT_NE(dynamic_cast<ScalableEditor*>(v.get()), nullptr);
  ASSERT_FALSE(attach());
  EXPECT_EQ(intervals.back(), 5'000'000);
}

TEST_F(KitTest, ScaleLimits) {
  struct Case {
    double min, max;
    float f;
    bool ok;
  };
  // Limits of zero or below select the default range, 0.5 to 8 with both ends included. NaN needs
  // its own case: it compares false with either bound, so a check for "below min or above max"
  // alone would let it through.
  const Case cases[] = {
      {0, 0, 0.5f, true},   {0, 0, 0.49f, false},
      {0, 0, 0.25f, false}, {0, 0, 8.0f, true},
      {0, 0, 8.01f, false}, {0, 0, std::numeric_limits<float>::quiet_NaN(), false},
      {1, 2, 0.75f, false}, {1, 2, 1.5f, true},
      {1, 2, 2.5f, false},  {-1, -1, 0.5f, true},
  };
  for (const auto& tc : cases) {
    Options o = scalable();
    o.MinScale = tc.min;
    o.MaxScale = tc.max;
    make(o);
    auto* s = dynamic_cast<ScalableEditor*>(v.get());
    Error err = s->SetScaleFactor(tc.f);
    if (tc.ok) {
      EXPECT_FALSE(err) << tc.f << " in [" << tc.min << ", " << tc.max << "]: " << err.Message();
    } else {
      EXPECT_EQ(err, ErrScaleOutOfRange) << tc.f << " in [" << tc.min << ", " << tc.max << "]";
      EXPECT_EQ(v->InitialSize(), (ui::Size{245, 269})) << "a refused factor changes nothing";
    }
  }
}

TEST_F(KitTest, WithoutScalableOnlyOneIsAccepted) {
  make();
  auto* s = dynamic_cast<ScalableEditor*>(v.get());
  // A factor of 1 changes no size, so a host that always reports its scale gets no error from a
  // fixed view.
  EXPECT_FALSE(s->SetScaleFactor(1));
  Error err = s->SetScaleFactor(2);
  EXPECT_EQ(err, ErrScalingUnsupported);
  EXPECT_EQ(err.Message(), "editorkit: content scaling not supported");
  EXPECT_EQ(v->InitialSize(), (ui::Size{245, 269}));
}

TEST_F(KitTest, ScaledSizesRoundHalvesAwayFromZero) {
  struct Case {
    float f;
    ui::Size want;
  };
  const Case cases[] = {
      {1.25f, {306, 336}},                      // 306.25, 336.25
      {1.5f, {368, 404}},                       // 367.5, 403.5
      {2.0f, {490, 538}},  {0.5f, {123, 135}},  // 122.5, 134.5
      {1.0f, {245, 269}},
  };
  make(scalable());
  auto* s = dynamic_cast<ScalableEditor*>(v.get());
  // The factors go to the same view one after another, which shows that each applies to the
  // logical size and not to the last result: 0.5 after 2.0 gives 123 x 135, not 245 x 269.
  for (const auto& tc : cases) {
    ASSERT_FALSE(s->SetScaleFactor(tc.f));
    EXPECT_EQ(v->InitialSize(), tc.want) << tc.f;
  }
  EXPECT_TRUE(resizes.empty()) << "a detached view asks the host for nothing";
}

TEST_F(KitTest, SupportsPlatformHonoursTheList) {
  struct Case {
    std::vector<std::string> list;
    std::string platform;
    bool want;
  };
  // Two conditions must hold: the list is empty or names the platform, and the window layer
  // supports it. The comparison is case-sensitive.
  const Case cases[] = {
      {{}, "X11EmbedWindowID", true},
      {{"X11EmbedWindowID"}, "X11EmbedWindowID", true},
      {{"HWND", "X11EmbedWindowID"}, "X11EmbedWindowID", true},
      {{"HWND"}, "X11EmbedWindowID", false},
      {{"HWND"}, "HWND", false},  // the window layer has no such window
      {{}, "x11embedwindowid", false},
  };
  for (const auto& tc : cases) {
    Options o;
    o.Platforms = tc.list;
    make(o);
    EXPECT_EQ(v->SupportsPlatform(tc.platform), tc.want) << tc.platform;
  }
}

TEST_F(KitTest, AttachOpensTheWindowAndPaintsOnce) {
  make();
  ASSERT_FALSE(attach());
  uint32_t w = child();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(geometry(w), (ui::Size{245, 269}));
  // Comparing the whole log fixes the order: Attached comes before the first paint, and the
  // content gets no tick until the host's timer runs.
  EXPECT_EQ(content->calls, (std::vector<std::string>{"attached", "paint"}));
  EXPECT_EQ(content->lastW, 245);
  EXPECT_EQ(content->lastH, 269);
  EXPECT_EQ(content->lastLogical, (ui::Size{245, 269}));
  EXPECT_DOUBLE_EQ(content->lastScaleX, 1);
  EXPECT_DOUBLE_EQ(content->lastScaleY, 1);
  if (depth24()) {
    EXPECT_TRUE(shows(w, 10, 20, painted(1, 10, 20)));
    // The last pixel of the last row, so a frame presented one row or column short would be
    // noticed. Blue is 268 - 256 = 12 here.
    EXPECT_TRUE(shows(w, 244, 268, painted(1, 244, 268)));
  }
  EXPECT_TRUE(resizes.empty()) << "the window already has the wanted size";
}

TEST_F(KitTest, AttachRefusesBadArguments) {
  make();
  EXPECT_EQ(v->Attach(kPlatformX11, 0), ErrInvalidAttachment);
  EXPECT_EQ(v->Attach("HWND", parent), ErrInvalidAttachment);
  EXPECT_TRUE(children().empty());
  ASSERT_FALSE(attach());
  Error err = attach();
  EXPECT_EQ(err, ErrInvalidAttachment);
  EXPECT_EQ(err.Message(), "editorkit: invalid attachment");
  EXPECT_EQ(children().size(), 1u) << "the open window stays";
  // The second Attach was refused before it reached the timer request, so the running timer is
  // neither replaced nor doubled.
  EXPECT_EQ(intervals.size(), 1u);
}

TEST_F(KitTest, AttachToAMissingParentReturnsTheWindowError) {
  make();
  Error err = v->Attach(kPlatformX11, 0x7ffffff0);
  EXPECT_EQ(err, native::ErrParentGone);
  // The window is opened before the timer is requested, so a failure to open leaves nothing for
  // the host to stop.
  EXPECT_TRUE(intervals.empty());
  EXPECT_EQ(content->count("attached"), 0);
}

TEST_F(KitTest, RemoveStopsTheTimerClosesTheWindowAndDetaches) {
  make();
  ASSERT_FALSE(attach());
  ASSERT_EQ(children().size(), 1u);
  v->Remove();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(content->count("detached"), 1);
  v->Remove();
  EXPECT_EQ(content->count("detached"), 1) << "a second Remove does nothing";
  EXPECT_EQ(stops, 1);

  // Re-attaching opens a new window at the size the view had.
  ASSERT_FALSE(attach());
  EXPECT_EQ(children().size(), 1u);
  EXPECT_EQ(content->count("attached"), 2);
  EXPECT_EQ(content->paints, 2);
  // `paints` was 1 when the second window's paint began, so an image that had survived would still
  // hold red 1 and set the flag.
  EXPECT_FALSE(content->keptPrevious) << "the frame image does not survive detaching";
}

TEST_F(KitTest, WithoutAHostTimerTheViewIsRemovedAgain) {
  refuseTimer = true;
  make();
  Error err = attach();
  EXPECT_EQ(err, arvexo::ErrNotImplemented);
  EXPECT_EQ(intervals.size(), 1u) << "the window was opened and the timer asked for";
  EXPECT_TRUE(children().empty());
  // Attached and Detached are therefore not strictly paired: a content's Detached must cope with
  // never having been attached.
  EXPECT_EQ(content->calls, std::vector<std::string>{"detached"})
      << "Detached without Attached, nothing painted";
}

// Callbacks that remove the view while Attach is still running.
TEST_F(KitTest, AttachStopsWhenTheViewIsRemovedMeanwhile) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Error want;
  };
  // The cases follow Attach through its callbacks: the timer request, then the host's resize, then
  // Attached. A removal during the timer request has an error of its own; the later two share one.
  const Case cases[] = {
      {"timer registration", [this] { onStartTimer = [this] { v->Remove(); }; },
       ErrRemovedDuringTimer},
      {"resize request",
       [this] {
         // A factor set beforehand makes the wanted size differ from the window's, and without
         // that difference Attach would not ask the host to resize at all.
         ASSERT_FALSE(dynamic_cast<ScalableEditor*>(v.get())->SetScaleFactor(2));
         resizeAnswer = [this](ui::Size) {
           v->Remove();
           return Error{};
         };
       },
       ErrRemovedDuringAttach},
      {"Attached", [this] { content->onAttached = [this](Kit&) { v->Remove(); }; },
       ErrRemovedDuringAttach},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Fresh content gives each case counters that start at zero.
    content = std::make_shared<TestContent>();
    onStartTimer = nullptr;
    resizeAnswer = nullptr;
    stops = 0;
    make(scalable());
    // Has to follow make(), because the resize case sets the scale on the new view.
    tc.arrange();
    Error err = attach();
    EXPECT_EQ(err, tc.want) << err.Message();
    // In the first case the view was removed before it had received the stop function, so Attach
    // itself has to call it on the way out.
    EXPECT_EQ(stops, 1) << "the new timer is stopped";
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(content->paints, 0);
    EXPECT_EQ(content->count("detached"), 1);
  }
  EXPECT_EQ(ErrRemovedDuringTimer.Message(), "editorkit: view removed during timer registration");
  EXPECT_EQ(ErrRemovedDuringAttach.Message(), "editorkit: view removed during attachment");
}

TEST_F(KitTest, ParentDestroyedDuringAttach) {
  make();
  // By the time the timer is requested the window is already open, so this destroys the parent
  // midway. The sync() makes sure the server has done it before Attach goes on.
  onStartTimer = [this] {
    xcb_destroy_window(c, parent);
    sync();
  };
  Error err = attach();
  EXPECT_EQ(err, ErrParentDestroyed);
  EXPECT_EQ(err.Message(), "editorkit: parent destroyed during attachment");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(content->calls, std::vector<std::string>{"detached"});
}

TEST_F(KitTest, ScaleBeforeAttachAsksTheHostAtAttach) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "host refuses" : "host accepts");
    resizes.clear();
    resizeAnswer =
        refuse ? std::function<Error(ui::Size)>([](ui::Size) { return errHostRefused; }) : nullptr;
    make(scalable());
    ASSERT_FALSE(dynamic_cast<ScalableEditor*>(v.get())->SetScaleFactor(2));
    EXPECT_EQ(v->InitialSize(), (ui::Size{490, 538}));
    ASSERT_FALSE(attach()) << "a refused resize does not fail the attachment";
    EXPECT_EQ(geometry(child()), (ui::Size{245, 269})) << "the window opens at the old size";
    EXPECT_EQ(resizes, (std::vector<ui::Size>{{490, 538}}));
    // A refusal also takes back the factor set earlier, so InitialSize again matches the window
    // that is really open.
    EXPECT_EQ(v->InitialSize(), refuse ? (ui::Size{245, 269}) : (ui::Size{490, 538}));
    v->Remove();
  }
}

TEST_F(KitTest, ScaleWhileAttachedRollsBackWhenTheHostRefuses) {
  make(scalable());
  auto* s = dynamic_cast<ScalableEditor*>(v.get());
  ASSERT_FALSE(attach());
  // 245 * 1.25 = 306.25 and 269 * 1.25 = 336.25, so the target is 306 x 336. The Resize after it
  // plays the host's answer.
  ASSERT_FALSE(s->SetScaleFactor(1.25f));  // remembered as the factor to fall back to
  ASSERT_FALSE(v->Resize({306, 336}));
  resizes.clear();

  resizeAnswer = [](ui::Size) { return errHostRefused; };
  EXPECT_EQ(s->SetScaleFactor(2), errHostRefused);
  EXPECT_EQ(resizes, (std::vector<ui::Size>{{490, 538}}));
  // Falls back to the last accepted factor, 1.25, and not to the unscaled 245 x 269.
  EXPECT_EQ(v->InitialSize(), (ui::Size{306, 336})) << "target is put back";

  // A host that accepts answers with Resize, which paints.
  resizeAnswer = nullptr;
  int paints = content->paints;
  ASSERT_FALSE(s->SetScaleFactor(2));
  EXPECT_EQ(v->InitialSize(), (ui::Size{490, 538}));
  EXPECT_EQ(content->paints, paints) << "nothing is painted before the host resizes";
  ASSERT_FALSE(v->Resize({490, 538}));
  EXPECT_EQ(content->paints, paints + 1);
  EXPECT_EQ(content->lastW, 490);
  EXPECT_EQ(content->lastH, 538);
  // The logical size stays the same at any scale; only the pixel size and the factors change, here
  // 490 / 245 = 2.
  EXPECT_EQ(content->lastLogical, (ui::Size{245, 269}));
  EXPECT_DOUBLE_EQ(content->lastScaleX, 2);
  EXPECT_DOUBLE_EQ(content->lastScaleY, 2);
  EXPECT_EQ(geometry(child()), (ui::Size{490, 538}));

  // The same factor again: the window has that size already, nothing is asked.
  resizes.clear();
  ASSERT_FALSE(s->SetScaleFactor(2));
  EXPECT_TRUE(resizes.empty());
}

TEST_F(KitTest, NoRollBackWhenTheViewWasRemovedDuringTheRequest) {
  make(scalable());
  ASSERT_FALSE(attach());
  resizeAnswer = [this](ui::Size) {
    v->Remove();
    return errHostRefused;
  };
  EXPECT_EQ(dynamic_cast<ScalableEditor*>(v.get())->SetScaleFactor(2), errHostRefused);
  // Unlike a refusal on an attached view, this one leaves the new target in place, because the
  // view was detached by the time the answer came.
  EXPECT_EQ(v->InitialSize(), (ui::Size{490, 538}));
}

TEST_F(KitTest, FixedSizeResize) {
  make();
  ASSERT_FALSE(attach());
  uint32_t w = child();
  // Even an unchanged size is accepted and painted: one paint from Attach and one from here.
  EXPECT_FALSE(v->Resize({245, 269}));
  EXPECT_EQ(content->paints, 2) << "the host's resize repaints";

  Error err = v->Resize({246, 269});
  EXPECT_EQ(err, ErrFixedSize);
  EXPECT_EQ(err.Message(), "editorkit: the editor has a fixed size");
  // The sign check comes before the fixed-size check: 0 x 269 also differs from the fixed size,
  // yet the error is ErrInvalidSize.
  EXPECT_EQ(v->Resize({0, 269}), ErrInvalidSize);
  EXPECT_EQ(v->Resize({245, -1}), ErrInvalidSize);
  EXPECT_EQ(ErrInvalidSize.Message(), "editorkit: invalid size");
  EXPECT_EQ(content->paints, 2);
  EXPECT_EQ(geometry(w), (ui::Size{245, 269}));
  EXPECT_EQ(v->InitialSize(), (ui::Size{245, 269}));
}

TEST_F(KitTest, ResizableViewFollowsTheHostAndConstrains) {
  Options o;
  // Leaves the height without a lower limit on purpose of the checks below: 5 - 10 = -5 and -4 -
  // 10 = -14 both have to be raised to 1 by the kit.
  o.Constrain = [](ui::Size s) { return ui::Size{std::max(s.Width, 100), s.Height - 10}; };
  make(o);
  auto* r = dynamic_cast<ResizableEditor*>(v.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ConstrainSize({50, 300}), (ui::Size{100, 290}));
  EXPECT_EQ(r->ConstrainSize({300, 5}), (ui::Size{300, 1})) << "each side at least 1";
  EXPECT_EQ(r->ConstrainSize({-4, -4}), (ui::Size{100, 1}));

  // Detached: the size is kept and the next window opens with it.
  ASSERT_FALSE(v->Resize({300, 200}));
  // Resize does not apply Constrain, otherwise the height would be 190. Only ConstrainSize
  // consults it.
  EXPECT_EQ(v->InitialSize(), (ui::Size{300, 200}));
  EXPECT_EQ(content->paints, 0);
  ASSERT_FALSE(attach());
  uint32_t w = child();
  EXPECT_EQ(geometry(w), (ui::Size{300, 200}));
  EXPECT_EQ(content->lastW, 300);
  // Each axis has its own factor, so the content may be stretched: about 1.22 across and 0.74
  // down.
  EXPECT_DOUBLE_EQ(content->lastScaleX, 300.0 / 245);
  EXPECT_DOUBLE_EQ(content->lastScaleY, 200.0 / 269);

  ASSERT_FALSE(v->Resize({400, 350}));
  EXPECT_EQ(geometry(w), (ui::Size{400, 350}));
  EXPECT_EQ(content->lastW, 400);
  EXPECT_EQ(content->lastH, 350);
  if (depth24()) {
    EXPECT_TRUE(shows(w, 399, 349, painted(content->paints, 399, 349)));
  }
}

TEST_F(KitTest, PointerEventsArriveInLogicalCoordinates) {
  make(scalable());
  ASSERT_FALSE(dynamic_cast<ScalableEditor*>(v.get())->SetScaleFactor(2));
  ASSERT_FALSE(attach());
  ASSERT_FALSE(v->Resize({490, 538}));
  // Clears the start-up events, so that the button events below sit at index 0 and 1.
  drain();
  // Only the wheel counts as used, so the true from OnWheel below can only be the content's answer
  // to that event.
  content->onEvent = [](Kit&, const native::Event& e) { return e.Kind == native::EventWheel; };
  uint32_t w = child();
  sendButton(w, 100, 50, true);
  // This release is also the last known pointer position, which the host's wheel event takes over
  // later. At scale 2, pixel 489 is logical 244.5.
  sendButton(w, 489, 537, false);
  sync();
  runTick();
  ASSERT_EQ(content->events.size(), 2u);
  EXPECT_EQ(content->events[0].Kind, native::EventPointerDown);
  EXPECT_DOUBLE_EQ(content->events[0].X, 50);
  EXPECT_DOUBLE_EQ(content->events[0].Y, 25);
  EXPECT_EQ(content->events[1].Kind, native::EventPointerUp);
  EXPECT_DOUBLE_EQ(content->events[1].X, 244.5);
  EXPECT_DOUBLE_EQ(content->events[1].Y, 268.5);

  // The host's wheel comes at the last pointer position (window pixels 489, 537).
  auto* in = dynamic_cast<EditorInput*>(v.get());
  // Delivered during the call itself, without a tick.
  EXPECT_TRUE(in->OnWheel(1.5f));
  ASSERT_EQ(content->events.size(), 3u);
  const auto& wheel = content->events[2];
  EXPECT_EQ(wheel.Kind, native::EventWheel);
  EXPECT_DOUBLE_EQ(wheel.WheelY, 1.5);
  EXPECT_DOUBLE_EQ(wheel.X, 244.5);
  EXPECT_DOUBLE_EQ(wheel.Y, 268.5);
}

TEST_F(KitTest, AtMost256EventsPerTick) {
  make();
  ASSERT_FALSE(attach());
  drain();
  uint32_t w = child();
  // The x values wrap at 200 to stay inside the 245 pixel wide window. The last event has x = 99,
  // which shows that the order survives being split over two ticks.
  for (int i = 0; i < 300; ++i) sendButton(w, i % 200, 7, true);
  sync();
  runTick();
  EXPECT_EQ(content->count(native::EventPointerDown), 256);
  // One tick from drain() and one from here. The 44 events left over wait for the next tick.
  EXPECT_EQ(content->count("tick"), 2) << "the content's tick follows the pump";
  runTick();
  EXPECT_EQ(content->count(native::EventPointerDown), 300);
  EXPECT_DOUBLE_EQ(content->events.back().X, 299 % 200);
}

TEST_F(KitTest, PaintsOnlyWhenDirtyIntoTheSameFrame) {
  make();
  ASSERT_FALSE(attach());
  uint32_t w = child();
  ASSERT_EQ(content->paints, 1);
  const uint8_t* first = content->lastPix;
  drain();

  // Ticks and events that ask for nothing paint nothing.
  for (int i = 0; i < 3; ++i) runTick();
  sendButton(w, 5, 5, true);
  sync();
  runTick();
  EXPECT_EQ(content->count(native::EventPointerDown), 1);
  EXPECT_EQ(content->paints, 1);

  // Invalidate from the content's tick: one paint, into the same uncleared image.
  content->onTick = [](Kit& kit) { kit.Invalidate(); };
  // The flush comes after the content's tick, so this same tick already paints.
  runTick();
  // Left in place, the hook would invalidate on every tick and spoil the count that follows.
  content->onTick = nullptr;
  EXPECT_EQ(content->paints, 2);
  EXPECT_EQ(content->lastPix, first);
  EXPECT_TRUE(content->keptPrevious);
  runTick();
  EXPECT_EQ(content->paints, 2);
  if (depth24()) {
    EXPECT_TRUE(shows(w, 30, 40, painted(2, 30, 40)));
  }

  // An event that invalidates paints after it.
  content->onEvent = [](Kit& kit, const native::Event&) {
    kit.Invalidate();
    return true;
  };
  sendButton(w, 5, 5, false);
  sync();
  runTick();
  EXPECT_EQ(content->paints, 3);
  EXPECT_EQ(content->lastPix, first);

  // An Expose is answered by the window from its kept frame.
  content->onEvent = nullptr;
  // A width and height of 0 reach to the window's edges, and the 1 asks the server to send an
  // Expose for the cleared area.
  xcb_clear_area(c, 1, w, 0, 0, 0, 0);
  sync();
  runTick();
  EXPECT_EQ(content->count(native::EventExpose), 1);
  EXPECT_EQ(content->paints, 3);
}

TEST_F(KitTest, HostKeysFlushAndFocusIsHandled) {
  make();
  ASSERT_FALSE(attach());
  auto* in = dynamic_cast<EditorInput*>(v.get());
  content->onKey = [](Kit& kit, EditorKey k, bool down) {
    kit.Invalidate();
    // Only the press counts as used, so the two OnKey results differ exactly as the content's
    // answers do.
    return k.Character == 'a' && down;
  };
  EXPECT_TRUE(in->OnKey({'a', 0, 0}, true));
  // No tick has run since Attach, so this second paint can only come from OnKey itself.
  EXPECT_EQ(content->paints, 2) << "a key the content used may repaint at once";
  EXPECT_FALSE(in->OnKey({'a', 0, 0}, false));
  EXPECT_EQ(content->count("key"), 2);

  in->OnFocus(true);
  in->OnFocus(false);
  // No tick has read the window's start-up events, so the two focus events, delivered directly,
  // are alone in the list.
  ASSERT_EQ(content->events.size(), 2u);
  EXPECT_EQ(content->events[0].Kind, native::EventFocusIn);
  EXPECT_EQ(content->events[1].Kind, native::EventFocusOut);
}

TEST_F(KitTest, HostInputNeedsAnOpenWindowAndTheCapability) {
  make();
  auto* in = dynamic_cast<EditorInput*>(v.get());
  EXPECT_FALSE(in->OnKey({'a', 0, 0}, true));
  EXPECT_FALSE(in->OnWheel(1));
  in->OnFocus(true);
  EXPECT_TRUE(content->calls.empty());
  EXPECT_TRUE(content->events.empty());

  auto plain = std::make_shared<PlainContent>();
  // Destroys the first view, so the interface pointer is taken again from the new one.
  make({}, plain);
  in = dynamic_cast<EditorInput*>(v.get());
  ASSERT_FALSE(attach());
  EXPECT_FALSE(in->OnKey({'a', 0, 0}, true)) << "no HostKeys: the key is unused";
  EXPECT_TRUE(in->OnWheel(1)) << "the content's answer";
  EXPECT_EQ(plain->events, 1);
}

TEST_F(KitTest, DestroyedWindowRemovesTheView) {
  make();
  ASSERT_FALSE(attach());
  content->onEvent = [](Kit&, const native::Event&) { return false; };
  // The server destroys a window's children with it, so the view's window goes too, and the view
  // learns of it as an event on its next tick.
  xcb_destroy_window(c, parent);
  sync();
  runTick();
  EXPECT_EQ(content->count(native::EventDestroyed), 1);
  EXPECT_EQ(content->count("detached"), 1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(content->count("tick"), 0) << "the tick stops once an event removed the view";
  // The host may still deliver a tick it had queued; it does nothing.
  EXPECT_FALSE(timerLive);
  auto* in = dynamic_cast<EditorInput*>(v.get());
  EXPECT_FALSE(in->OnWheel(1));
}

TEST_F(KitTest, RemoveFromInsideCallbacks) {
  make();
  ASSERT_FALSE(attach());
  drain();
  uint32_t w = child();
  // From an event: the rest of the batch and the content's tick are skipped.
  content->onEvent = [this](Kit&, const native::Event&) {
    v->Remove();
    return true;
  };
  for (int i = 0; i < 5; ++i) sendButton(w, 1, 1, true);
  sync();
  int ticks = content->count("tick");
  // The copy is called directly because runTick() would refuse once the timer has stopped, and the
  // late tick below has to get through.
  auto t = tick;
  t();
  EXPECT_EQ(content->count(native::EventPointerDown), 1);
  EXPECT_EQ(content->count("tick"), ticks);
  EXPECT_EQ(content->count("detached"), 1);
  t();  // a late tick of the stopped timer
  EXPECT_EQ(content->count(native::EventPointerDown), 1);

  // From Paint: the frame is dropped, not presented, and the view stays detached.
  content->onEvent = nullptr;
  content->onPaint = [this] { v->Remove(); };
  // Removal during the first paint is not an error, unlike removal from Attached: Attach still
  // reports success, though the view ends up detached.
  EXPECT_FALSE(attach());
  EXPECT_EQ(content->count("detached"), 2);
  EXPECT_TRUE(children().empty());

  // From the content's tick.
  content->onPaint = nullptr;
  ASSERT_FALSE(attach());
  content->onTick = [this](Kit& kit) {
    // Leaves a paint pending before the removal, so an unchanged paint count proves that the flush
    // was skipped.
    kit.Invalidate();
    v->Remove();
  };
  int paints = content->paints;
  runTick();
  EXPECT_EQ(content->paints, paints) << "no flush after the view was removed";
  EXPECT_EQ(content->count("detached"), 3);
}

TEST_F(KitTest, KitCaptureAndContext) {
  make();
  // Each starts as the opposite of what is expected, so a callback that never ran fails the test.
  bool grabbed = false, afterRemove = true;
  content->onAttached = [&](Kit& kit) {
    grabbed = kit.Capture();
    kit.ReleaseCapture();
    EXPECT_FALSE(kit.Context().MarkDirty());
  };
  content->onDetached = [&](Kit& kit) {
    // Detached runs when the window is already closed, so there is nothing to capture for.
    afterRemove = kit.Capture();
    kit.ReleaseCapture();  // nothing without a window
  };
  ASSERT_FALSE(attach());
  EXPECT_TRUE(grabbed);
  EXPECT_EQ(dirtyMarks, 1);
  v->Remove();
  EXPECT_FALSE(afterRemove);

  // While grabbed, a second client cannot take the pointer.
  content->onAttached = [](Kit& kit) { EXPECT_TRUE(kit.Capture()); };
  ASSERT_FALSE(attach());
  // The grab comes from the test's own connection. A grab held by another client is reported as a
  // status in a normal reply, not as an X error, so the reply must be present in either case.
  auto* r = xcb_grab_pointer_reply(
      c,
      xcb_grab_pointer(c, 0, parent, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
  std::free(r);
  v->Remove();  // closing the window ends the grab
  r = xcb_grab_pointer_reply(
      c,
      xcb_grab_pointer(c, 0, parent, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, XCB_GRAB_STATUS_SUCCESS);
  std::free(r);
  // The test's own grab just succeeded, so it is given back.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  sync();
}

int openFiles() {
  int n = 0;
  // Each entry here is a symlink for one open descriptor. The descriptor that the iteration itself
  // opens is listed as well, in every call, so it cancels out when two counts are compared.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    n += e.is_symlink() ? 1 : 0;
  return n;
}

TEST_F(KitTest, RepeatedAttachAndRemoveLeavesNothingBehind) {
  make();
  // A first round before the count, so that anything opened once and kept is part of the baseline.
  ASSERT_FALSE(attach());
  v->Remove();
  int files = openFiles();
  for (int i = 0; i < 200; ++i) {
    ASSERT_FALSE(attach()) << i;
    runTick();
    if (i % 2) {
      v->Remove();
    } else {
      v.reset();  // half of them destroy the attached view instead
      make();
    }
  }
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(openFiles(), files) << "every window's X connection is closed";
  // The 200 rounds of the loop plus the first one, whether the view was removed or destroyed.
  EXPECT_EQ(stops, 201);
}

TEST_F(KitTest, DestroyingAnAttachedViewClosesEverything) {
  make();
  ASSERT_FALSE(attach());
  // The destructor has to do what Remove does: stop the timer, close the window and tell the
  // content.
  v.reset();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(content->count("detached"), 1);
}

}  // namespace
}  // namespace arvexo::editorkit
