// The rotator's editor: its geometry, its painting against reference renderings, and its
// gesture through the real editor kit on a private Xvfb, with a fake host and a fake clock.
#include "editor/editor.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "arvexo/ui/editorkit/editorkit.h"
#include "editor/artwork.h"
#include "support/xvfb.h"

namespace arvexo::kelvo {
namespace {

using namespace std::chrono_literals;

// The expected values fit a dial measured one pixel below the pointer's row, rounded to whole
// degrees. One pixel right of the centre gives atan(1/1) = 45° past 90, so 135, and at 78 pixels
// atan(1/78) = 0.73° still rounds up to 91. The centre itself is a case of its own and reads 0.
TEST(KelvoGeometryTest, DialPosition) {
  struct Case {
    Point p;
    int want;
  };
  const Case cases[] =
      {
          {{122, 134}, 0},  // the centre
          {{122, 200}, 180}, {{200, 134}, 91},  {{50, 134}, 269},
          {{123, 134}, 135},                   // one pixel right of the centre, on its row
          {{237, 134}, 90},                    // 115 pixels right
          {{121, 134}, 225}, {{0, 134}, 270},  // left on the centre's row
          {{122, 0}, 0},     {{122, 133}, 0},   {{122, 135}, 180},
          {{244, 12}, 45},   {{244, 256}, 135}, {{0, 256}, 225},
          {{0, 12}, 315},    {{119, 0}, 359},   {{121, 0}, 0},
          {{125, 0}, 1},
      };
  for (const auto& tc : cases)
    EXPECT_EQ(kelvoDialPosition(tc.p), tc.want) << tc.p.X << "," << tc.p.Y;
  for (int y = -50; y < 320; y += 3)
    for (int x = -50; x < 300; x += 3) {
      // The sweep runs past the canvas on all sides, since a held pointer can leave it. A result
      // that rounds up to 360 has to wrap to 0, as it does for (121, 0), which lies at about
      // 359.57°.
      int d = kelvoDialPosition({x, y});
      ASSERT_TRUE(d >= 0 && d < 360) << x << "," << y << " gives " << d;
    }
  // 90 only from 115 pixels on; 91 at 78.
  EXPECT_EQ(kelvoDialPosition({122 + 78, 134}), 91);
  // atan(1/114) is 0.503°, just over the half degree that rounds to 91, while atan(1/115) is
  // 0.498° and rounds down to 90.
  EXPECT_EQ(kelvoDialPosition({122 + 114, 134}), 91);
}

// The drawn angle trails the dial position by one degree, except at the two ends: 0 and 1 share
// the upright picture, and 359 is drawn as 359. Because 358 gives 357, angle 358 is never drawn.
TEST(KelvoGeometryTest, PointerAngle) {
  EXPECT_EQ(kelvoPointerAngle(0), 0);
  EXPECT_EQ(kelvoPointerAngle(1), 0);
  EXPECT_EQ(kelvoPointerAngle(359), 359);
  for (int p = 2; p <= 358; ++p) EXPECT_EQ(kelvoPointerAngle(p), p - 1) << p;
}

// The rectangle's midpoint circles the dial centre (122, 134) at 10 pixels: (122, 124) at 0°,
// (132, 134) at 90° and (122, 144) at 180°. At 45° the box grows to 296 by 296 and leaves the
// canvas on every side, so painting has to clip it.
TEST(KelvoGeometryTest, PointerRect) {
  struct Case {
    int angle;
    Rect want;
  };
  const Case cases[] = {
      {0, {24, 13, 220, 235}},  {90, {21, 36, 243, 232}},   {180, {24, 32, 220, 256}},
      {270, {0, 36, 224, 232}}, {45, {-19, -21, 277, 275}},
  };
  for (const auto& tc : cases) EXPECT_EQ(kelvoPointerRect(tc.angle), tc.want) << tc.angle;
  for (int a = 0; a < 360; ++a) {
    Rect r = kelvoPointerRect(a);
    // Even sides make Left + Right and Top + Bottom even too, so reference() can halve them to an
    // exact integer midpoint.
    EXPECT_EQ((r.Right - r.Left) % 2, 0) << a;
    EXPECT_EQ((r.Bottom - r.Top) % 2, 0) << a;
  }
}

// --- painting ----------------------------------------------------------------

pixfmt::RGBA canvas() { return pixfmt::RGBA::New(kLogicalWidth, kLogicalHeight); }

// Black is the portrait's transparent colour. Alpha is not looked at, so a pixel with zero colour
// counts as a hole whatever its fourth byte holds.
bool black(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The picture as the editor describes it, pixel by pixel: the backdrop, and over it the
// portrait pixel that the fixed-Point turn maps each pixel of the rectangle to.
pixfmt::RGBA reference(int position, bool translucent) {
  const pixfmt::RGBA& back = kelvoBackdrop();
  const pixfmt::RGBA& face = kelvoPortrait();
  pixfmt::RGBA out = back;
  int a = kelvoPointerAngle(position);
  Rect r = kelvoPointerRect(a);
  // Sine and cosine become integers scaled by 256, so 45° gives 181 for both. The rounding is part
  // of the expected picture: another scale or rounding mode would move single pixels and break the
  // exact comparison.
  int s8 = static_cast<int>(std::nearbyint(256 * std::sin(a * std::numbers::pi / 180)));
  int c8 = static_cast<int>(std::nearbyint(256 * std::cos(a * std::numbers::pi / 180)));
  int mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;  // both sides are even
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, kLogicalHeight); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, kLogicalWidth); ++x) {
      int px = x - r.Left, py = y - r.Top;
      // Angle 0 skips the turn and copies by plain offset. The turned branch would not give the
      // same picture, because it never reaches portrait column 0.
      if (a != 0) {
        // This maps backwards, from the canvas pixel to its source in the portrait, so the turned
        // picture has no gaps. The y axis is flipped to point up, and the division truncates
        // toward zero, which a right shift would not do for negative values.
        int u = ((x - mx) * c8 - (my - y - 1) * s8) / 256;
        int v = ((x - mx) * s8 + (my - y - 1) * c8) / 256;
        // The accepted range is 193 columns by 221 rows around portrait pixel (97, 110), so px
        // stays within 1 to 193 and py within 0 to 220, and neither can go negative.
        if (u < -96 || u > 96 || v < -110 || v > 110) continue;
        px = 97 + u;
        py = 110 - v;
      }
      // The size checks must come before black(), which reads the pixel: the rectangle may be
      // larger than the portrait.
      if (px >= kPortraitWidth || py >= kPortraitHeight || black(face.At(px, py))) continue;
      uint8_t* d = out.At(x, y);
      const uint8_t* f = face.At(px, py);
      // The weights 180 and 75 add up to 255, and the added 255 makes up for dividing by 256.
      // Blending a value with itself therefore returns it: for 255, (255 * 255 + 255) / 256 = 255.
      for (int k = 0; k < 3; ++k)
        d[k] = translucent ? static_cast<uint8_t>((180 * f[k] + 75 * d[k] + 255) / 256) : f[k];
      // A translucent pixel keeps the backdrop's alpha, while a plain one takes all four bytes
      // from the portrait.
      if (!translucent) d[3] = f[3];
    }
  return out;
}

// Counts pixels that differ in any of their four bytes. Unequal bounds give -1, so a picture of
// the wrong size cannot pass as having 0 differences.
int differences(const pixfmt::RGBA& a, const pixfmt::RGBA& b) {
  if (a.Bounds != b.Bounds) return -1;
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += std::memcmp(a.At(x, y), b.At(x, y), 4) != 0;
  return n;
}

TEST(KelvoPaintTest, UprightPortraitAtZero) {
  // Positions 0 and 1 both draw angle 0: the portrait's own pixels at (24, 13).
  const pixfmt::RGBA& back = kelvoBackdrop();
  const pixfmt::RGBA& face = kelvoPortrait();
  for (int position : {0, 1}) {
    pixfmt::RGBA img = canvas();
    paintKelvo(img, position, false);
    int wrong = 0, drawn = 0;
    for (int y = 0; y < kLogicalHeight; ++y)
      for (int x = 0; x < kLogicalWidth; ++x) {
        int px = x - 24, py = y - 13;
        bool on = px >= 0 && px < kPortraitWidth && py >= 0 && py < kPortraitHeight &&
                  !black(face.At(px, py));
        drawn += on;
        wrong += std::memcmp(img.At(x, y), on ? face.At(px, py) : back.At(x, y), 4) != 0;
      }
    EXPECT_EQ(wrong, 0) << position;
    // Without a lower bound on drawn pixels, a portrait that was almost all black would pass by
    // comparing the backdrop with itself.
    EXPECT_GT(drawn, 20000);
  }
}

TEST(KelvoPaintTest, QuarterTurnIsExact) {
  // At 90 degrees the factors are exactly 0 and 256: portrait (px, py) lands at
  // (242 - py, px + 36), its top edge on the right.
  const pixfmt::RGBA& back = kelvoBackdrop();
  const pixfmt::RGBA& face = kelvoPortrait();
  pixfmt::RGBA img = canvas();
  paintKelvo(img, 91, false);
  int wrong = 0;
  for (int y = 0; y < kLogicalHeight; ++y)
    for (int x = 0; x < kLogicalWidth; ++x) {
      int px = y - 36, py = 242 - x;
      // These limits are reference()'s u and v ranges carried over to the canvas: y 37 to 229
      // reads portrait columns 1 to 193, and x 22 to 242 reads rows 220 down to 0.
      bool on = y >= 37 && y <= 229 && x >= 22 && x <= 242 && !black(face.At(px, py));
      wrong += std::memcmp(img.At(x, y), on ? face.At(px, py) : back.At(x, y), 4) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(KelvoPaintTest, MatchesTheReferenceRendering) {
  // The positions draw angles 0, 45, 90 and 359: the untransformed copy, a turn with both factors
  // in play, the exact quarter turn, and the end where position and angle are equal.
  for (int position : {0, 46, 91, 359})
    for (bool translucent : {false, true}) {
      pixfmt::RGBA img = canvas();
      std::memset(img.Pix.data(), 0xA5, img.Pix.size());  // whatever was there is replaced
      paintKelvo(img, position, translucent);
      EXPECT_EQ(differences(img, reference(position, translucent)), 0)
          << "position " << position << (translucent ? " translucent" : " plain");
    }
}

TEST(KelvoPaintTest, TranslucencyBlendsOnlyThePortrait) {
  pixfmt::RGBA plain = canvas(), soft = canvas();
  paintKelvo(plain, 46, false);
  paintKelvo(soft, 46, true);
  const pixfmt::RGBA& back = kelvoBackdrop();
  int blended = 0;
  for (int y = 0; y < kLogicalHeight; ++y)
    for (int x = 0; x < kLogicalWidth; ++x) {
      const uint8_t *p = plain.At(x, y), *s = soft.At(x, y), *b = back.At(x, y);
      ASSERT_EQ(s[3], 255);
      // A pixel that looks like the backdrop in the plain picture is either uncovered or has the
      // same colour in both. Blending equal values changes nothing, so it must match the backdrop
      // in the soft picture as well.
      if (std::memcmp(p, b, 4) == 0) {
        EXPECT_EQ(std::memcmp(s, b, 4), 0) << x << "," << y;
        continue;
      }
      ++blended;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(s[k], (180 * p[k] + 75 * b[k] + 255) >> 8) << x << "," << y;
    }
  EXPECT_GT(blended, 10000);
}

TEST(KelvoPaintTest, PaintScalesOtherFramesByNearestNeighbour) {
  std::atomic<bool> edited{true};
  SwivetEditor ed(edited, {});
  pixfmt::RGBA small = canvas();
  paintKelvo(small, 0, false);
  struct Case {
    int w, h;
  };
  // One editor paints all four frames in turn and comes back to 490x538 after 300x200, so anything
  // it kept from an earlier size would show up as wrong pixels. At width 490, columns 0 and 1 both
  // read source column 0; at width 300, column 299 reads 244.
  for (Case tc : {Case{245, 269}, Case{490, 538}, Case{300, 200}, Case{490, 538}}) {
    editorkit::Frame f;
    f.RGBA = pixfmt::RGBA::New(tc.w, tc.h);
    std::memset(f.RGBA.Pix.data(), 0x5A, f.RGBA.Pix.size());
    ed.Paint(f);
    int wrong = 0;
    for (int y = 0; y < tc.h; ++y)
      for (int x = 0; x < tc.w; ++x)
        wrong += std::memcmp(f.RGBA.At(x, y), small.At(x * 245 / tc.w, y * 269 / tc.h), 4) != 0;
    EXPECT_EQ(wrong, 0) << tc.w << "x" << tc.h;
  }
}

// --- the gesture through the kit --------------------------------------------

class FakeParams : public framework::EditorParameters {
 public:
  std::vector<std::string> log;
  std::optional<double> Normalized(uint32_t id) override {
    if (id != 0) return std::nullopt;
    return 0.5;
  }
  std::optional<double> Plain(uint32_t id) override {
    if (id != 0) return std::nullopt;
    return 180;
  }
  std::optional<std::string> Text(uint32_t id) override {
    if (id != 0) return std::nullopt;
    return "180";
  }
  // The comma expression logs the call and then returns an empty Error, which means success.
  Error BeginEdit(uint32_t id) override { return log.push_back(Sprintf("begin %d", id)), Error{}; }
  Error PerformEdit(uint32_t id, double v) override {
    log.push_back(Sprintf("perform %d %v", id, v));
    return {};
  }
  Error EndEdit(uint32_t id) override { return log.push_back(Sprintf("end %d", id)), Error{}; }
};

// Plays the host: it owns the parent window, keeps the editor's timer callback to run by hand, and
// supplies the clock. Its own X connection sends the pointer events. The usual order is make(),
// attach(), then events and after().
class KelvoEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null display name makes xcb read DISPLAY. xcb_connect returns a connection object even on
    // failure, so the error has to be asked for separately.
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X server";
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    parent = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 600, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, parent);
    sync();
  }
  void TearDown() override {
    // The view goes first, while the parent window and the fixture members captured by its
    // callbacks still exist.
    view.reset();
    if (c) xcb_disconnect(c);
  }

  void make() {
    auto resize = [](ui::Size) { return Error{}; };
    // No real timer is started and the interval is ignored. The callback is stored for runTick(),
    // and stopping just clears the live flag.
    auto start =
        [this](int64_t,
               framework::EditorContext::TickFunc t) -> Result<framework::EditorContext::StopFunc> {
      tick = std::move(t);
      live = true;
      return framework::EditorContext::StopFunc([this] { live = false; });
    };
    auto dirty = [this] {
      ++dirtyMarks;
      return Error{};
    };
    framework::EditorContext ctx(params, resize, start, dirty);
    content = std::make_shared<SwivetEditor>(edited, ctx.Parameters, [this] { return now; });
    view = editorkit::New(ctx, content, kelvoEditorOptions());
  }
  void attach() {
    ASSERT_FALSE(view->Attach(framework::kPlatformX11, parent));
    runTick();  // the window's map and expose
    // The child window's id is looked up after each attachment, since events sent to the id of an
    // earlier one would not reach the new window. The id must be copied out before the reply is
    // freed, because the list lies inside the reply.
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(xcb_query_tree_children_length(r), 1);
    child = xcb_query_tree_children(r)[0];
    std::free(r);
  }
  // The sync comes first so that the server has handled the events just sent before the editor's
  // tick looks for them.
  void runTick() {
    sync();
    if (tick && live) {
      // Calling a copy keeps the function alive even if the callback causes the stored one to be
      // replaced while it runs.
      auto t = tick;
      t();
    }
  }
  // Advances the clock and lets the host's timer run.
  void after(std::chrono::milliseconds d) {
    now += d;
    runTick();
  }
  // The server answers requests in order, so waiting for this reply proves that everything sent
  // earlier on this connection has been processed. The focus itself is of no interest.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  // Synthetic pointer events straight to the editor window's client.
  template <typename E>
  void send(E ev) {
    // xcb_send_event reads 32 bytes whatever the event type, so the event is copied into a zeroed
    // buffer of that size.
    char buf[32] = {};
    std::memcpy(buf, &ev, sizeof ev);
    xcb_send_event(c, 0, child, 0, buf);
  }
  void button(int x, int y, bool press, uint8_t b = 1) {
    xcb_button_press_event_t ev{};
    ev.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    ev.detail = b;
    ev.root = screen->root;
    ev.event = child;
    ev.event_x = static_cast<int16_t>(x);
    ev.event_y = static_cast<int16_t>(y);
    // X reports the button state from just before the event, so a press carries no button and a
    // release still shows button 1 as down.
    ev.state = press ? 0 : XCB_BUTTON_MASK_1;
    ev.same_screen = 1;
    send(ev);
    runTick();
  }
  void press(int x, int y, uint8_t b = 1) { button(x, y, true, b); }
  void release(int x, int y, uint8_t b = 1) noexcept { button(x, y, false, b); }
  void move(int x, int y) {
    xcb_motion_notify_event_t ev{};
    ev.response_type = XCB_MOTION_NOTIFY;
    ev.root = screen->root;
    ev.event = child;
    ev.event_x = static_cast<int16_t>(x);
    ev.event_y = static_cast<int16_t>(y);
    ev.state = XCB_BUTTON_MASK_1;
    ev.same_screen = 1;
    send(ev);
    runTick();
  }
  void crossing(bool enter, int x, int y) {
    xcb_enter_notify_event_t ev{};
    ev.response_type = enter ? XCB_ENTER_NOTIFY : XCB_LEAVE_NOTIFY;
    ev.root = screen->root;
    ev.event = child;
    ev.event_x = static_cast<int16_t>(x);
    ev.event_y = static_cast<int16_t>(y);
    ev.mode = XCB_NOTIFY_MODE_NORMAL;
    ev.same_screen_focus = 1;
    send(ev);
    runTick();
  }

  // Builds the expected log entry with the same format as PerformEdit. Degrees are normalised by
  // 360, so 90 becomes "perform 0 0.25".
  static std::string perform(int degrees) { return Sprintf("perform 0 %v", degrees / 360.0); }
  using Log = std::vector<std::string>;

  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  uint32_t parent = 0, child = 0;
  std::atomic<bool> edited{false};
  std::shared_ptr<FakeParams> params = std::make_shared<FakeParams>();
  std::shared_ptr<SwivetEditor> content;
  std::unique_ptr<framework::EditorView> view;
  framework::EditorContext::TickFunc tick;
  bool live = false;
  int dirtyMarks = 0;
  // Time stands still except in after(), so the 50 ms limits can be tested to the millisecond.
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(KelvoEditorTest, FirstAttachmentMarksTheProjectDirtyOnce) {
  make();
  attach();
  EXPECT_TRUE(edited.load());
  EXPECT_EQ(dirtyMarks, 1);
  // Only the view is detached; content and its edited flag live on, which is why the second
  // attachment has nothing left to report.
  view->Remove();
  attach();
  EXPECT_EQ(dirtyMarks, 1) << "the flag is already set";
  EXPECT_TRUE(params->log.empty()) << "attaching edits nothing";
  EXPECT_EQ(content->Position(), 0);
}

TEST_F(KelvoEditorTest, AlreadyEditedInstanceReportsNothing) {
  edited = true;
  make();
  attach();
  EXPECT_EQ(dirtyMarks, 0);
}

TEST_F(KelvoEditorTest, PressBesideThePortraitStepsEvery50ms) {
  make();
  attach();
  press(244, 134);  // dial target 90, right of the upright portrait
  EXPECT_TRUE(content->Held());
  EXPECT_FALSE(content->Dragging());
  EXPECT_EQ(params->log, (Log{"begin 0", perform(1)})) << "the first degree at once";

  after(49ms);
  EXPECT_EQ(content->Position(), 1);
  after(1ms);
  EXPECT_EQ(content->Position(), 2);
  EXPECT_EQ(params->log.back(), perform(2));
  // A late tick makes one step and keeps the 50 ms grid: due again at +200, not +220.
  after(120ms);  // +170
  EXPECT_EQ(content->Position(), 3);
  after(29ms);  // +199
  EXPECT_EQ(content->Position(), 3);
  after(1ms);  // +200
  EXPECT_EQ(content->Position(), 4);

  // Stepping goes on, one degree at a time, until the turned portrait reaches the pointer.
  int steps = 0;
  while (!content->Dragging() && steps++ < 100) after(50ms);
  ASSERT_TRUE(content->Dragging());
  int p = content->Position();
  Rect r = kelvoPointerRect(kelvoPointerAngle(p));
  // The portrait's last column does not count as a hit, hence Right - 1. This is the same rule
  // that makes x 218 direct and x 219 not direct at position 0.
  EXPECT_TRUE(r.Left <= 244 && 244 < r.Right - 1)
      << "direct once the portrait is under the pointer at " << p;
  Rect before = kelvoPointerRect(kelvoPointerAngle(p - 1));
  EXPECT_FALSE(244 < before.Right - 1) << "and not a step earlier";
  Log want{"begin 0"};
  // Comparing the whole log shows that each degree from 1 to p was sent exactly once, and that
  // switching to direct mode added no edit of its own.
  for (int d = 1; d <= p; ++d) want.push_back(perform(d));
  EXPECT_EQ(params->log, want);

  release(244, 134);
  EXPECT_FALSE(content->Held());
  EXPECT_FALSE(content->Dragging());
  EXPECT_EQ(params->log.back(), "end 0");
  after(50ms);
  EXPECT_EQ(content->Position(), p) << "nothing moves after the release";
}

TEST_F(KelvoEditorTest, PressOnThePortraitGoesDirect) {
  make();
  attach();
  press(122, 60);
  EXPECT_TRUE(content->Dragging());
  EXPECT_EQ(params->log, Log{"begin 0"}) << "nothing changes until the pointer moves";
  after(200ms);
  EXPECT_EQ(content->Position(), 0);

  // The portrait is drawn translucent while it is held directly.
  editorkit::Frame f;
  f.RGBA = canvas();
  content->Paint(f);
  EXPECT_EQ(differences(f.RGBA, reference(0, true)), 0);

  move(200, 134);
  EXPECT_EQ(content->Position(), 91);
  move(200, 134);  // the same Point again
  move(119, 0);    // just left of straight up: 359, never 360
  EXPECT_EQ(content->Position(), 359);
  crossing(false, 119, 0);  // leaving the window changes nothing in direct mode
  EXPECT_TRUE(content->Dragging());
  move(122, 200);
  EXPECT_EQ(content->Position(), 180);
  release(122, 200);
  // The repeated move to (200, 134) leaves no second entry, and the release closes the edit
  // without sending a value.
  EXPECT_EQ(params->log, (Log{"begin 0", perform(91), perform(359), perform(180), "end 0"}));

  f.RGBA = canvas();
  content->Paint(f);
  EXPECT_EQ(differences(f.RGBA, reference(180, false)), 0) << "opaque again after the release";
}

TEST_F(KelvoEditorTest, ThePortraitsEdgesAtPositionZero) {
  // The upright portrait covers (24, 13)-(220, 235); direct mode starts from x 24 to 218
  // and y 13 to 233.
  struct Case {
    Point p;
    bool direct;
  };
  const Case cases[] = {
      {{24, 134}, true}, {{218, 134}, true}, {{219, 134}, false}, {{23, 134}, false},
      {{122, 13}, true}, {{122, 233}, true}, {{122, 234}, false}, {{122, 12}, false},
  };
  make();
  attach();
  // Each round ends with a new attachment because a press beside the portrait steps at once to
  // position 1, which would move the edges for the next case.
  for (const auto& tc : cases) {
    press(tc.p.X, tc.p.Y);
    EXPECT_EQ(content->Dragging(), tc.direct) << tc.p.X << "," << tc.p.Y;
    release(tc.p.X, tc.p.Y);
    // Start over at position 0.
    view->Remove();
    attach();
  }
}

TEST_F(KelvoEditorTest, IgnoredPresses) {
  make();
  native::Event down;
  down.Kind = native::EventPointerDown;
  down.Button = native::ButtonLeft;
  down.X = 244;
  down.Y = 134;
  editorkit::Kit detached(nullptr);  // never reached: events before attachment are not used
  EXPECT_FALSE(content->Event(detached, down));

  attach();
  press(244, 134, 3);  // right button
  EXPECT_FALSE(content->Held());
  EXPECT_TRUE(params->log.empty());

  press(244, 134);
  // (10, 10) lies in the upper left, on the other side of 0. If it replaced the target, the next
  // step would not be expected to go on to 2.
  press(10, 10);  // a second left press while held
  EXPECT_EQ(params->log, (Log{"begin 0", perform(1)}));
  after(50ms);
  EXPECT_EQ(params->log.back(), perform(2)) << "still stepping toward the first target";
  release(244, 134, 3);
  EXPECT_TRUE(content->Held()) << "only the left release ends the gesture";
}

TEST_F(KelvoEditorTest, LeavingTheCanvasPausesStepping) {
  make();
  attach();
  press(244, 134);
  ASSERT_EQ(content->Position(), 1);
  // The event still goes to the editor's window although x is past its 245 columns, as happens to
  // a client that has grabbed the pointer.
  move(300, 134);  // outside the 245x269 canvas
  EXPECT_FALSE(content->Stepping());
  after(200ms);
  EXPECT_EQ(content->Position(), 1);

  move(244, 134);  // back: resumes 50 ms later
  after(30ms);
  // 30 + 19 + 1 ms add up to the 50 ms counted from the return at (244, 134). If this move
  // restarted the wait, the step would come 30 ms late.
  move(243, 134);  // moving inside the canvas keeps the schedule
  after(19ms);
  EXPECT_EQ(content->Position(), 1);
  after(1ms);
  EXPECT_EQ(content->Position(), 2);

  crossing(false, 250, 134);  // leaving the window pauses too
  after(100ms);
  EXPECT_EQ(content->Position(), 2);
  crossing(true, 243, 134);
  after(50ms);
  EXPECT_EQ(content->Position(), 3);
  EXPECT_TRUE(content->Held());
}

TEST_F(KelvoEditorTest, FocusLossAndDetachEndTheGesture) {
  make();
  attach();
  press(244, 134);
  dynamic_cast<framework::EditorInput*>(view.get())->OnFocus(false);
  EXPECT_FALSE(content->Held());
  EXPECT_EQ(params->log, (Log{"begin 0", perform(1), "end 0"}));

  press(244, 134);
  EXPECT_TRUE(content->Held());
  // Detaching in mid-gesture must still send the closing "end 0", or the host would be left with
  // an edit that never finishes.
  view->Remove();
  EXPECT_FALSE(content->Held());
  EXPECT_EQ(params->log.back(), "end 0");

  // A new attachment starts upright with no gesture.
  attach();
  EXPECT_EQ(content->Position(), 0);
  EXPECT_FALSE(content->Held());
}

TEST_F(KelvoEditorTest, TheGestureHoldsThePointer) {
  make();
  attach();
  // Tries to take the pointer from the test's own connection, which the server refuses while
  // another client holds it. A missing reply gives 255, which matches neither expected status, and
  // a grab that succeeds is given back at once so the probe leaves nothing behind.
  auto grab = [this] {
    auto* r = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, parent, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    uint8_t status = r ? r->status : 255;
    std::free(r);
    if (status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    sync();
    return status;
  };
  // A synthetic press does not set off the server's automatic button grab, so a refusal here means
  // that the editor grabbed the pointer itself.
  press(244, 134);
  EXPECT_EQ(grab(), XCB_GRAB_STATUS_ALREADY_GRABBED);
  release(244, 134);
  EXPECT_EQ(grab(), XCB_GRAB_STATUS_SUCCESS);
}

}  // namespace
}  // namespace arvexo::kelvo
