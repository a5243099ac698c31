// Kelvo-Swivet's editor over CLAP on a private Xvfb: the gui extension embeds the view in a
// window of ours, XTEST presses beside the portrait, the dial steps on timers the plug-in
// runs through the host's timer-support (or, for a host without it, through main-thread
// callbacks), and the host receives the gesture and its values as parameter events.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "fixture.h"
#include "support/xvfb.h"
#include "xwindow.h"

namespace arvexo::claptest {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

constexpr int kWidth = 245, kHeight = 269;  // the editor's logical size

// One output event reduced to what the test compares. Gesture events carry no value and are stored
// with 0.
struct Edit {
  uint16_t type;
  clap_id id;
  double value;
  uint32_t flags;
};

// The parameter says whether the host offers timer support. With false, the editor must step
// through main-thread callbacks instead, and Round drives whichever of the two applies.
class ClapEditorTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A connection of the test's own, used to inject input and translate coordinates. xcb_connect
    // returns an object even when it fails, hence the separate error check.
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X server";
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    HostOffers offers;
    offers.timerSupport = GetParam();
    r = std::make_unique<Running>(Kelvo(), kKelvoID, offers);
    ASSERT_TRUE(r->ok);
    gui = r->plugin.Extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    win = std::make_unique<host::XWindow>(kWidth, kHeight, "Kelvo CLAP editor test");
  }
  void TearDown() override {
    // Also runs after a failed assertion, so it undoes only what the flags record. A fake press is
    // state in the X server and is released first; then the editor goes before its instance, and
    // the instance before the parent window it was embedded in.
    if (pressed) fake(XCB_BUTTON_RELEASE, 1);
    if (created) gui->destroy(r->plugin.get());
    r.reset();
    win.reset();
    if (c) xcb_disconnect(c);
  }

  // One round of the host's main loop: window events, timers or callbacks, and a flush
  // when the plug-in asked for one (a process call takes the edits while processing).
  void Round() {
    win->Pump();
    if (GetParam()) {
      r->host.RunTimers(r->plugin.get());
    } else {
      r->host.RunCallback(r->plugin.get());
    }
    // exchange takes all pending requests at once, so several of them cost one flush, and a
    // request made during that flush stays for the next round.
    if (r->host.flushRequests.exchange(0) > 0) {
      OutputEvents out;
      if (r->plugin.processing()) {
        // 64 frames is the maximum the test activates with.
        ProcessCall call(64, {2}, {2});
        ASSERT_EQ(r->plugin.Process(call.Record(64)), CLAP_PROCESS_CONTINUE);
        Collect(call.outEvents);
      } else {
        InputEvents in;
        r->plugin.Flush(in, out);
        Collect(out);
      }
    }
  }
  // Appends to edits across rounds, so the list keeps the order in which the host received the
  // events whether they came from flush or process. Other event types are dropped.
  void Collect(const OutputEvents& out) {
    for (size_t i = 0; i < out.Size(); ++i) {
      const clap_event_header& h = out.At(i);
      if (h.type == CLAP_EVENT_PARAM_VALUE) {
        const auto& v = out.As<clap_event_param_value>(i);
        edits.push_back({h.type, v.param_id, v.value, h.flags});
      } else if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                 h.type == CLAP_EVENT_PARAM_GESTURE_END) {
        edits.push_back({h.type, out.As<clap_event_param_gesture>(i).param_id, 0, h.flags});
      }
    }
  }
  // Polls by running a round, testing done and sleeping 2 ms. The plug-in advances only through
  // these rounds, so waiting without them would never see a new edit.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = clock::now() + timeout;
    while (clock::now() < end) {
      Round();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return done();
  }
  size_t Values() const {
    size_t n = 0;
    for (const Edit& e : edits) n += e.type == CLAP_EVENT_PARAM_VALUE;
    return n;
  }

  // Takes the editor from the API queries through create, sizing and set_parent to a visible child
  // window, trying refused variants on the way. It leaves child, width and height set for Move.
  void Show() {
    ASSERT_TRUE(gui->is_api_supported(r->plugin.get(), CLAP_WINDOW_API_X11, false));
    ASSERT_FALSE(gui->is_api_supported(r->plugin.get(), CLAP_WINDOW_API_X11, true));
    ASSERT_FALSE(gui->is_api_supported(r->plugin.get(), CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    // Starts as the wrong answer, so the check below passes only if the plug-in writes false.
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(r->plugin.get(), &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(r->plugin.get(), CLAP_WINDOW_API_X11, true)) << "no floating windows";
    ASSERT_TRUE(gui->create(r->plugin.get(), CLAP_WINDOW_API_X11, false));
    // Set at once, so that TearDown destroys the editor even if a later assertion fails.
    created = true;
    EXPECT_FALSE(gui->set_scale(r->plugin.get(), std::nan("")));
    EXPECT_FALSE(gui->set_scale(r->plugin.get(), 100)) << "a percentage is no scale";
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(r->plugin.get(), &w, &h));
    // The size in real pixels, which may exceed the logical size when the editor is scaled; Move
    // converts with the ratio of the two.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    EXPECT_GE(width, kWidth);
    EXPECT_GE(height, kHeight);
    clap_gui_resize_hints hints{};
    EXPECT_TRUE(gui->get_resize_hints(r->plugin.get(), &hints));
    clap_window bad{CLAP_WINDOW_API_WAYLAND, {}};
    bad.ptr = nullptr;
    EXPECT_FALSE(gui->set_parent(r->plugin.get(), &bad));
    clap_window window{CLAP_WINDOW_API_X11, {}};
    window.x11 = win->id();
    ASSERT_TRUE(gui->set_parent(r->plugin.get(), &window));
    ASSERT_TRUE(gui->show(r->plugin.get()));
    // The window appears asynchronously, so rounds run until the parent has exactly one child with
    // the size get_size reported.
    ASSERT_TRUE(RunUntil(
        [&] {
          auto kids = win->Children();
          if (kids.size() != 1) return false;
          child = kids[0];
          auto g = win->GeometryOf(child);
          return g && g->width == width && g->height == height;
        },
        3s))
        << "the editor's window at " << width << "x" << height;
  }

  // Motion is given relative to the root window, while button events need no window. The input
  // focus query serves only as a round trip: its reply arrives after the server has handled the
  // fake event.
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  // Takes logical editor coordinates and scales them to pixels, rounding up: at a width of 368, x
  // = 240 gives 360.49 and so 361. The server then translates the point from the child window to
  // the root, as fake expects.
  void Move(double lx, double ly) {
    const int wx = static_cast<int>(std::ceil(lx * width / kWidth));
    const int wy = static_cast<int>(std::ceil(ly * height / kHeight));
    auto* t = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, child, root, static_cast<int16_t>(wx),
                                  static_cast<int16_t>(wy)),
        nullptr);
    ASSERT_NE(t, nullptr);
    fake(XCB_MOTION_NOTIFY, 0, t->dst_x, t->dst_y);
    std::free(t);
  }

  xcb_connection_t* c = nullptr;
  uint32_t root = 0, child = 0;
  std::unique_ptr<Running> r;
  const clap_plugin_gui* gui = nullptr;
  std::unique_ptr<host::XWindow> win;
  bool created = false, pressed = false;
  int width = 0, height = 0;
  std::vector<Edit> edits;
};

// A press beside the portrait steps the dial one degree per timer step: the host sees a
// gesture begin, the values 1, 2, 3 ... degrees, and the gesture end at the release.
TEST_P(ClapEditorTest, TurningTheDialSendsGestureAndValueEvents) {
  Show();
  // Close to the lower right corner of the 245 by 269 editor, outside the portrait.
  Move(240, 265);
  fake(XCB_BUTTON_PRESS, 1);
  pressed = true;
  ASSERT_TRUE(RunUntil([&] { return Values() >= 2; }, 3s)) << "the steps need the editor's timers";
  // Half way, the host starts processing: the edits then come out of process().
  ASSERT_TRUE(r->Start(48000, 1, 64));
  // Counted after the start, so the next two values must arrive through process().
  const size_t before = Values();
  ASSERT_TRUE(RunUntil([&] { return Values() >= before + 2; }, 3s));
  fake(XCB_BUTTON_RELEASE, 1);
  pressed = false;
  ASSERT_TRUE(RunUntil(
      [&] { return !edits.empty() && edits.back().type == CLAP_EVENT_PARAM_GESTURE_END; }, 3s));

  // One begin, at least two values from before the start and two from after it, and one end.
  ASSERT_GE(edits.size(), 6u);
  EXPECT_EQ(edits.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(edits.front().id, kAngle);
  EXPECT_EQ(edits.back().id, kAngle);
  // The begin event is at index 0, so the index equals the degrees: edits[3] must be 3. A step
  // lost or repeated at the change from flush to process would shift every later value.
  for (size_t k = 1; k + 1 < edits.size(); ++k) {
    ASSERT_EQ(edits[k].type, CLAP_EVENT_PARAM_VALUE) << k;
    EXPECT_EQ(edits[k].id, kAngle);
    EXPECT_EQ(edits[k].value, static_cast<double>(k)) << "one degree per step, plain values";
    EXPECT_TRUE(edits[k].flags & CLAP_EVENT_IS_LIVE);
  }
  // The last entry is the gesture end, so the final value is the one before it.
  EXPECT_EQ(r->plugin.Value(kAngle), edits[edits.size() - 2].value)
      << "the instance has the value it sent";
  EXPECT_TRUE(gui->hide(r->plugin.get()));
  EXPECT_TRUE(RunUntil([&] { return win->Children().empty(); }, 2s))
      << "hidden: the editor's window is gone";
  EXPECT_TRUE(gui->show(r->plugin.get()));
  EXPECT_TRUE(RunUntil([&] { return win->Children().size() == 1; }, 2s));
  // Destroyed here rather than in TearDown so that the host's timer list can be checked
  // afterwards; clearing created prevents a second destroy.
  gui->destroy(r->plugin.get());
  created = false;
  if (GetParam()) {
    EXPECT_TRUE(r->host.timers.empty()) << "every host timer is unregistered";
  }
}

INSTANTIATE_TEST_SUITE_P(Timers, ClapEditorTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? "HostTimers" : "MainThreadCallbacks";
                         });

}  // namespace
}  // namespace arvexo::claptest
