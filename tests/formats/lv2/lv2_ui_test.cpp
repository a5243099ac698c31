// Kelvo-Swivet's LV2 UI on a private Xvfb, loaded from the built bundle as a host loads it:
// the editor embeds in the host's parent window, runs on idle(), sends its edits through
// the write function inside touch gestures.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The UI's own URI is this one plus "#ui", as SetUp checks; instantiate() gets the plain form
// because it wants the URI of the plugin that the UI belongs to.
constexpr const char* kKelvoURI = "urn:arvexo:example.quillfen.kelvo-swivet";
constexpr uint32_t kAnglePort = 4;

// What the UI told the host.
struct HostSide {
  // Touches and writes share one record type and one list, so their order relative to each other
  // is kept and a test can check that a gesture encloses its writes. The value stays 0 for
  // touches.
  struct Call {
    std::string what;  // "touch+", "touch-", "write"
    uint32_t port = 0;
    float value = 0;
  };
  std::vector<Call> calls;
  std::vector<std::pair<int, int>> sizes;
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris;

  static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol,
                    const void* buffer) {
    auto* h = static_cast<HostSide*>(c);
    // Protocol 0 in LV2 means a plain float for a control port. A write in any other form is
    // dropped here, so it shows up in a test as a missing write.
    if (protocol != 0 || size != sizeof(float)) return;
    h->calls.push_back({"write", port, *static_cast<const float*>(buffer)});
  }
  static void Touch(LV2UI_Feature_Handle f, uint32_t port, bool grabbed) {
    static_cast<HostSide*>(f)->calls.push_back({grabbed ? "touch+" : "touch-", port, 0});
  }
  static int Resize(LV2UI_Feature_Handle f, int w, int h) {
    static_cast<HostSide*>(f)->sizes.emplace_back(w, h);
    return 0;
  }
  static LV2_URID Map(LV2_URID_Map_Handle m, const char* uri) {
    auto* h = static_cast<HostSide*>(m);
    // The size is read before the insertion, so the first URI gets 1, the second 2, and 0 stays
    // free as LV2's "no URID". A URI that is already present keeps its first id.
    auto [it, added] = h->ids.try_emplace(uri, static_cast<LV2_URID>(h->ids.size() + 1));
    return it->second;
  }
  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.what == what) out.push_back(c);
    }
    return out;
  }
};

class Lv2UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the functions the library needs at load time, so an unresolved one fails
    // here with a message from dlerror() and not in the middle of a test.
    lib = dlopen((std::string(ARVEXO_KELVO_LV2) + "/Kelvo-Swivet_ui.so").c_str(),
                 RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto entry =
        reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
    ASSERT_TRUE(entry);
    desc = entry(0);
    ASSERT_TRUE(desc);
    EXPECT_STREQ(desc->URI, (std::string(kKelvoURI) + "#ui").c_str());
    ASSERT_TRUE(desc->extension_data);
    // The idle interface comes from the descriptor, not from an instance, so it can be fetched
    // before any UI is open.
    idle = static_cast<const LV2UI_Idle_Interface*>(desc->extension_data(LV2_UI__idleInterface));
    ASSERT_TRUE(idle);

    c = xcb_connect(nullptr, nullptr);
    // xcb_connect() reports failure through an error state on the connection it returns, never
    // through null, hence this check.
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = screen->root;
    parent = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, root, 0, 0, 245, 269, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, parent);
    // Requests wait in this connection's buffer until flushed; without this, another connection
    // could not find the parent window yet.
    xcb_flush(c);
  }
  void TearDown() override {
    // The UI goes first: destroying the parent also destroys its child windows on the server, and
    // the editor would then clean up a window that is gone.
    if (ui) desc->cleanup(ui);
    if (c) {
      xcb_destroy_window(c, parent);
      xcb_disconnect(c);
    }
    // The library stays loaded, as hosts keep UI libraries.
  }

  // The feature data live in the fixture and so outlast this call, which matters for touches and
  // resizes that come later from idle(). The feature list itself is local and is valid only during
  // instantiate().
  LV2UI_Handle Open(bool withParent) {
    touch = {&host, HostSide::Touch};
    resize = {&host, HostSide::Resize};
    map = {&host, HostSide::Map};
    scale = 1.0f;
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  HostSide::Map(&host, LV2_UI__scaleFactor),
                  sizeof(float),
                  HostSide::Map(&host, LV2_ATOM__Float),
                  &scale};
    // An option with key 0 and a null value ends the array.
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    std::vector<LV2_Feature> fs = {{LV2_UI__touch, &touch},
                                   {LV2_UI__resize, &resize},
                                   {LV2_URID__map, &map},
                                   {LV2_OPTIONS__options, options}};
    // The window id itself travels in the data pointer; it is not the address of a variable.
    if (withParent)
      fs.push_back({LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))});
    // Pointers into fs are taken only after its last push_back, since growth could move the
    // elements. The null added at the end closes the list for the UI.
    std::vector<const LV2_Feature*> ptrs;
    for (auto& f : fs) ptrs.push_back(&f);
    ptrs.push_back(nullptr);
    widget = nullptr;
    return desc->instantiate(desc, kKelvoURI, ARVEXO_KELVO_LV2, HostSide::Write, &host, &widget,
                             ptrs.data());
  }

  // Calls idle() like a host's UI loop until done() or the timeout.
  bool IdleUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // A nonzero result would mean that the UI has closed, which no test here expects.
      EXPECT_EQ(idle->idle(ui), 0);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    // Motion takes coordinates relative to the root window. For buttons the detail is the button
    // number and the position plays no part.
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    // The focus reply is of no interest, but waiting for it is a round trip: the server handles a
    // connection's requests in order, so the fake input has been processed when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  void MoveTo(int16_t x, int16_t y) {
    // The parent's place on the screen is asked of the server, so tests can give coordinates
    // inside the parent window.
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, parent, root, x, y),
                                              nullptr);
    ASSERT_TRUE(t);
    Fake(XCB_MOTION_NOTIFY, 0, t->dst_x, t->dst_y);
    std::free(t);
  }

  void* lib = nullptr;
  const LV2UI_Descriptor* desc = nullptr;
  const LV2UI_Idle_Interface* idle = nullptr;
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0, parent = 0;
  HostSide host;
  LV2UI_Touch touch{};
  LV2UI_Resize resize{};
  LV2_URID_Map map{};
  float scale = 1;
  LV2_Options_Option options[2]{};
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = nullptr;
};

TEST_F(Lv2UITest, EmbedsInTheParentAndAsksForItsSize) {
  ui = Open(true);
  ASSERT_TRUE(ui);
  ASSERT_TRUE(widget);
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  ASSERT_TRUE(tree);
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int n = xcb_query_tree_children_length(tree);
  bool found = false;
  // The widget handle carries an X window id, not a pointer to an object. The query lists direct
  // children only, so a deeper descendant would not count.
  for (int i = 0; i < n; ++i)
    found |= children[i] == static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(widget));
  std::free(tree);
  EXPECT_TRUE(found) << "the widget is the editor's child window of ui:parent";
  ASSERT_FALSE(host.sizes.empty());
  // The UI may ask more than once; the last request is the one that counts.
  EXPECT_EQ(host.sizes.back(), (std::pair<int, int>{245, 269}));  // the editor's size
}

// A press beside the portrait steps the dial: the host sees touch, then writes of the Angle
// port in degrees, then the end of the touch at release.
TEST_F(Lv2UITest, EditsGoToTheHostInTouchGestures) {
  ui = Open(true);
  ASSERT_TRUE(ui);
  // The condition never holds, so this simply runs the idle loop for 200 ms and its false result
  // is ignored.
  IdleUntil([] { return false; }, 200ms);  // mapped and painted
  MoveTo(240, 265);
  Fake(XCB_BUTTON_PRESS, 1);
  // The button stays down while idle() runs, so one press must yield at least three writes.
  ASSERT_TRUE(IdleUntil([&] { return host.Of("write").size() >= 3; }));
  Fake(XCB_BUTTON_RELEASE, 1);
  ASSERT_TRUE(IdleUntil([&] { return !host.Of("touch-").empty(); }));
  ASSERT_GE(host.calls.size(), 4u);
  EXPECT_EQ(host.calls.front().what, "touch+");
  EXPECT_EQ(host.calls.front().port, kAnglePort);
  EXPECT_EQ(host.calls.back().what, "touch-");
  const auto writes = host.Of("write");
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].port, kAnglePort);
    // The dial is expected to start at 0, so the writes are 1, 2, 3 and so on.
    EXPECT_NEAR(writes[i].value, static_cast<float>(i + 1), 1e-3) << "one degree per step";
  }

  // Port events the UI has no use for are ignored: another protocol, a wrong size, a port
  // past the last. The editor goes on working.
  const float angle = 200;
  const double wide = 200;
  // This event is well formed. Each of the next three changes one thing: 8 bytes instead of 4,
  // protocol 7 instead of 0, port 999 instead of 4.
  desc->port_event(ui, kAnglePort, sizeof angle, 0, &angle);
  desc->port_event(ui, kAnglePort, sizeof wide, 0, &wide);
  desc->port_event(ui, kAnglePort, sizeof angle, 7, &angle);
  desc->port_event(ui, 999, sizeof angle, 0, &angle);
  // Without clearing, the first gesture's records would satisfy the waits below at once. The
  // pointer has not moved, so a new press is enough.
  host.calls.clear();
  Fake(XCB_BUTTON_PRESS, 1);
  ASSERT_TRUE(IdleUntil([&] { return !host.Of("write").empty(); }));
  Fake(XCB_BUTTON_RELEASE, 1);
  EXPECT_TRUE(IdleUntil([&] { return !host.Of("touch-").empty(); }));
}

TEST_F(Lv2UITest, NoParentNoUI) {
  testing::internal::CaptureStderr();
  ui = Open(false);
  // The capture ends before the first check, so a failing expectation still prints to the real
  // stderr.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ui);
  EXPECT_NE(log.find("arvexo: lv2: the host does not provide the required feature " LV2_UI__parent),
            std::string::npos)
      << log;
}

}  // namespace
