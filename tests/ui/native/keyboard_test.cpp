/*
 * Checks keyboard handling in two layers. The Keymap tests use a small hand-made table and no
 * server: they cover modifier rows, keysym lookup, case pairs and the mapping to keys and
 * characters. The KeyTest tests open a window inside a host window owned by the test connection,
 * inject keys through XTEST or as sent events, and then compare what the window delivered, what
 * the host received and which echoes are kept. An echo is the record of a forwarded key, used to
 * drop that key once when the host sends it back.
 */
#include "ui/native/x11_fixture.h"

namespace arvexo::native::testing {
namespace {

constexpr uint32_t kShift = XCB_MOD_MASK_SHIFT, kLock = XCB_MOD_MASK_LOCK,
                   kControl = XCB_MOD_MASK_CONTROL;
// X does not fix the modifier for Num_Lock or Mode_switch. The table below puts them on Mod2 and
// Mod5, and the keymap has to find that out from the modifier rows.
constexpr uint32_t kMod2 = XCB_MOD_MASK_2, kMod5 = XCB_MOD_MASK_5;

// A small keymap: four keysyms per keycode from keycode 10 on.
X11Keymap testKeymap(uint32_t lockSym) {
  X11Keymap km;
  km.minKeycode = 10;
  km.perCode = 4;
  // The entry for keycode k and column i sits at (k - 10) * 4 + i. Columns 0 and 1 are the plain
  // and shifted symbols of the first group, 2 and 3 those of the second. Keycode 15, column 2 is
  // index 22, the 0x40.
  km.syms = {
      0x61,      0x41,   0,    0,  // 10: a A
      0xE4,      0xC4,   0,    0,  // 11: adiaeresis Adiaeresis
      0x78,      0,      0,    0,  // 12: x (letter alone)
      0x3B,      0,      0,    0,  // 13: semicolon alone
      0xFF9C,    0xFFB1, 0,    0,  // 14: KP_End KP_1
      0x71,      0x51,   0x40, 0,  // 15: q Q | at
      0x62,      0x42,   0,    0,  // 16: b B, no second group
      0x1000061, 0,      0,    0,  // 17: Unicode a alone
      lockSym,   0,      0,    0,  // 18: the Lock key
      0xFF7F,    0,      0,    0,  // 19: Num_Lock
      0xFF7E,    0,      0,    0,  // 20: Mode_switch
  };
  // Rows: Shift, Lock, Control, Mod1, Mod2, Mod3, Mod4, Mod5; two keycodes each.
  const uint8_t rows[16] = {0, 0, 18, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 20, 0};
  // The table must be filled before this call: whether Lock means Caps_Lock or Shift_Lock depends
  // on the keysym found at keycode 18. A keycode of 0 marks an empty slot in a row.
  km.setModifiers(rows, 2);
  return km;
}

TEST(Keymap, ModifierRowsAreRead) {
  X11Keymap caps = testKeymap(0xFFE5);
  EXPECT_TRUE(caps.lockIsCaps);
  EXPECT_FALSE(caps.lockIsShift);
  EXPECT_EQ(caps.numLock, kMod2);
  EXPECT_EQ(caps.modeSwitch, kMod5);
  X11Keymap shiftLock = testKeymap(0xFFE6);
  EXPECT_FALSE(shiftLock.lockIsCaps);
  EXPECT_TRUE(shiftLock.lockIsShift);
  // Out-of-range keycodes and columns must give 0, the "no symbol" value, instead of a read
  // outside the table.
  EXPECT_EQ(shiftLock.symbol(9, 0), 0u) << "below the table";
  EXPECT_EQ(shiftLock.symbol(10, 4), 0u) << "past the columns";
  EXPECT_EQ(shiftLock.symbol(99, 0), 0u) << "past the keycodes";
}

TEST(Keymap, LookupFollowsTheCoreProtocolRules) {
  struct Case {
    // Chooses the keysym on keycode 18, so a row decides whether the Lock bit acts as Caps_Lock
    // (0xFFE5) or Shift_Lock (0xFFE6).
    uint32_t lockSym;
    int code;
    uint32_t state;
    uint32_t want;
  } cases[] = {
      {0xFFE5, 10, 0, 0x61},
      {0xFFE5, 10, kShift, 0x41},
      {0xFFE5, 10, kLock, 0x41},           // Caps_Lock: upper case of lower
      {0xFFE5, 10, kShift | kLock, 0x41},  // upper case of upper
      {0xFFE5, 11, kLock, 0xC4},           // ä with Caps_Lock gives Ä
      {0xFFE5, 12, 0, 0x78},               // a letter alone pairs with its case
      {0xFFE5, 12, kShift, 0x58},
      {0xFFE5, 13, 0, 0x3B},  // a non-letter alone stays itself
      {0xFFE5, 13, kShift, 0x3B},
      {0xFFE5, 14, 0, 0xFF9C},
      {0xFFE5, 14, kMod2, 0xFFB1},           // Num_Lock: KP_1
      {0xFFE5, 14, kMod2 | kShift, 0xFF9C},  // Num_Lock and Shift: KP_End
      {0xFFE5, 14, kMod2 | kLock, 0xFFB1},   // Caps_Lock does not count
      {0xFFE6, 14, kMod2 | kLock, 0xFF9C},   // Shift_Lock does
      {0xFFE5, 15, kMod5, 0x40},             // second group
      {0xFFE5, 16, kMod5, 0x62},             // empty second group: first one
      {0xFFE5, 16, kMod5 | kShift, 0x42},
      {0xFFE6, 10, kLock, 0x41},  // Shift_Lock gives upper
      {0xFFE6, 13, kLock, 0x3B},
      {0xFFE5, 17, kShift, 0x1000041},  // Unicode ASCII letters pair
      {0xFFE5, 10, kControl, 0x61},
  };
  for (const auto& k : cases) {
    X11Keymap km = testKeymap(k.lockSym);
    // For keycode 14, Num_Lock picks column 1, the digit 0xFFB1, and Shift turns that back into
    // column 0, 0xFF9C. Shift_Lock counts as Shift for this rule and Caps_Lock does not. For
    // keycode 16 the second group is empty, so Mode_switch falls back to the first group and Shift
    // still gives 0x42.
    EXPECT_EQ(km.lookup(k.code, k.state), k.want)
        << "lock 0x" << std::hex << k.lockSym << " code " << std::dec << k.code << " state 0x"
        << std::hex << k.state;
  }
  // With a space on the Lock key neither lockIsCaps nor lockIsShift applies, so the Lock bit must
  // not change the letter.
  X11Keymap noLockKey = testKeymap(0x20);
  EXPECT_EQ(noLockKey.lookup(10, kLock), 0x61u)
      << "Lock without Caps_Lock or Shift_Lock does nothing";
}

TEST(Keymap, CaseKeysAndRunes) {
  // Latin-1 pairs lie 0x20 apart, as 0xC0 and 0xE0. 0xD7 and 0xF7 are the multiplication and
  // division signs in the middle of the letters and have no partner. 0xFF stays as it is because
  // its capital lies outside Latin-1. In the Unicode range 0x100005A folds to 0x100007A, while
  // 0x10000E4 is left alone.
  struct CaseCase {
    uint32_t sym, lower, upper;
  } cases[] = {{0x41, 0x61, 0x41},
               {0x7A, 0x7A, 0x5A},
               {0xC0, 0xE0, 0xC0},
               {0xD7, 0xD7, 0xD7},
               {0xDE, 0xFE, 0xDE},
               {0xF7, 0xF7, 0xF7},
               {0xFE, 0xFE, 0xDE},
               {0xFF, 0xFF, 0xFF},
               {0x10000E4, 0x10000E4, 0x10000E4},
               {0x100005A, 0x100007A, 0x100005A},
               {0x31, 0x31, 0x31}};
  for (const auto& k : cases) {
    auto [l, u] = convertCase(k.sym);
    EXPECT_EQ(l, k.lower) << std::hex << k.sym;
    EXPECT_EQ(u, k.upper) << std::hex << k.sym;
  }
  // Space is the one row that has both a key and a character. Unicode keysyms are 0x1000000 plus
  // the code point, so 0x1000100 gives 0x100, but 0x10000FF, just below that, gives nothing.
  // Keypad digits count up from 0xFFB0, which makes 0xFFB1 the character '1'.
  struct KeyCase {
    uint32_t sym;
    Key key;
    int32_t rune;
  } keys[] = {{0xFF51, KeyLeft, 0},
              {0xFF96, KeyLeft, 0},
              {0xFF53, KeyRight, 0},
              {0xFF97, KeyUp, 0},
              {0xFF54, KeyDown, 0},
              {0xFF95, KeyHome, 0},
              {0xFF57, KeyEnd, 0},
              {0xFF9A, KeyPageUp, 0},
              {0xFF56, KeyPageDown, 0},
              {0xFF09, KeyTab, 0},
              {0xFE20, KeyBackTab, 0},
              {0xFF8D, KeyEnter, 0},
              {0xFF1B, KeyEscape, 0},
              {0xFF08, KeyBackspace, 0},
              {0xFFFF, KeyDelete, 0},
              {0xFF9F, KeyDelete, 0},
              {0xFF9E, KeyInsert, 0},
              {0x20, KeySpace, ' '},
              {0xFFBE, KeyF1, 0},
              {0xFFC9, KeyF12, 0},
              {0xFFCA, KeyNone, 0},
              {0x41, KeyNone, 'A'},
              {0x7E, KeyNone, '~'},
              {0x7F, KeyNone, 0},
              {0xA0, KeyNone, 0xA0},
              {0xE4, KeyNone, 0xE4},
              {0x20AC, KeyNone, 0x20AC},
              {0x1000100, KeyNone, 0x100},
              {0x110FFFF, KeyNone, 0x10FFFF},
              {0x10000FF, KeyNone, 0},
              {0xFF80, KeyNone, ' '},
              {0xFFAA, KeyNone, '*'},
              {0xFFAF, KeyNone, '/'},
              {0xFFAC, KeyNone, ','},
              {0xFFB0, KeyNone, '0'},
              {0xFFB9, KeyNone, '9'},
              {0xFFB1, KeyNone, '1'}};
  for (const auto& k : keys) {
    EXPECT_EQ(keysymKey(k.sym), k.key) << std::hex << k.sym;
    EXPECT_EQ(keysymRune(k.sym), k.rune) << std::hex << k.sym;
  }
}

// The child sits in a parent that selects KeyPress, like a host's embedding window.
class KeyTest : public X11Test {
 protected:
  void SetUp() override {
    // The base fixture is set up first, because the lines below already use its connection and
    // root window.
    X11Test::SetUp();
    host = makeWindow(root, 300, 200, XCB_EVENT_MASK_KEY_PRESS);
    // Asks for the whole keymap: max - min + 1 keycodes, returned as one flat list with
    // keysyms_per_keycode entries for each.
    xp<xcb_get_keyboard_mapping_reply_t> km(xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, xcb_get_setup(c)->min_keycode,
                                 xcb_get_setup(c)->max_keycode - xcb_get_setup(c)->min_keycode + 1),
        nullptr));
    ASSERT_TRUE(km);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
    int n = xcb_get_keyboard_mapping_keysyms_length(km.get());
    for (int i = 0; i < n; ++i) {
      // Turns the list index back into a keycode. With a minimum of 8 and 7 symbols per keycode,
      // index 210 belongs to keycode 8 + 30 = 38.
      uint8_t code =
          static_cast<uint8_t>(xcb_get_setup(c)->min_keycode + i / km->keysyms_per_keycode);
      // Just the first column counts, so the keys found give their symbol without a modifier. The
      // !code tests below keep the first match.
      if (i % km->keysyms_per_keycode != 0) continue;
      if (syms[i] == 0x61 && !codeA) codeA = code;
      if (syms[i] == 0xFFE1 && !codeShift) codeShift = code;
      if (syms[i] == 0xFFE3 && !codeControl) codeControl = code;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a keycode of
    // 0.
    ASSERT_TRUE(codeA && codeShift && codeControl)
        << "the server's keymap lacks a, Shift_L or Control_L";
  }
  void TearDown() override {
    drain();
    X11Test::TearDown();
  }

  void openFocused(uint32_t in) {
    open(options(100, 80, InputKeyboard), in);
    win->Pump(0);  // a round trip: the server has mapped the child, so it can take the focus
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, child(), XCB_CURRENT_TIME);
    settle();
    // Opening and focusing can deliver events of their own. Clearing them lets a test count from
    // zero and read events[0].
    events.clear();
  }
  void tap(uint8_t code) {
    // XTEST input takes the server's normal route to the focused window, so these keys arrive as
    // real ones, without the SendEvent mark.
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    sync();
  }
  // Key presses that the test client received on its windows.
  std::vector<xcb_key_press_event_t> drain() {
    // The poll below does not wait, so the sync has to bring in the events that earlier requests
    // caused.
    sync();
    std::vector<xcb_key_press_event_t> got;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      // The mask removes the SendEvent bit 0x80, so forwarded keys are recognised too. Events of
      // other kinds are read and thrown away.
      if ((ev->response_type & 0x7F) == XCB_KEY_PRESS ||
          (ev->response_type & 0x7F) == XCB_KEY_RELEASE) {
        // Copied by value, because the xcb event is freed just below.
        got.push_back(*reinterpret_cast<xcb_key_press_event_t*>(ev));
      }
      std::free(ev);
    }
    return got;
  }
  // Builds a key event for sending straight to the child. The time matters: a release and a press
  // with the same time are taken as one auto-repeat pair, and echoes are told apart by it as well.
  xcb_key_press_event_t keyEvent(bool press, uint8_t code, uint32_t time, uint16_t state = 0) {
    xcb_key_press_event_t k{};
    k.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    k.detail = code;
    k.time = time;
    k.root = root;
    k.event = child();
    k.event_x = 5;
    k.event_y = 6;
    k.state = state;
    k.same_screen = 1;
    return k;
  }

  uint32_t host = 0;
  uint8_t codeA = 0, codeShift = 0, codeControl = 0;
};

TEST_F(KeyTest, AnUnusedKeyReachesTheHostOnceAndItsEchoIsDroppedOnce) {
  openFocused(host);
  tap(codeA);
  ASSERT_TRUE(pumpUntil([&] { return count(EventKeyUp) == 1; }));
  ASSERT_EQ(count(EventKeyDown), 1);
  const Event& down = events[0];
  EXPECT_EQ(down.Kind, EventKeyDown);
  EXPECT_EQ(down.RawKey, 0x61u);
  EXPECT_EQ(down.Rune, 'a');
  EXPECT_EQ(down.x11Keycode, codeA);
  EXPECT_EQ(down.Key, KeyNone);
  EXPECT_FALSE(down.Repeat);

  auto got = drain();
  ASSERT_EQ(got.size(), 1u) << "one press; the host does not select releases";
  xcb_key_press_event_t fwd = got[0];
  EXPECT_TRUE(fwd.response_type & 0x80) << "sent with SendEvent";
  EXPECT_EQ(fwd.event, host);
  EXPECT_EQ(fwd.child, child());
  EXPECT_EQ(fwd.detail, codeA);

  // The host sends it back: dropped once, then delivered as a new key.
  events.clear();
  fwd.event = child();
  // Clears the SendEvent bit that the received copy carries, so the event has the plain type again
  // before it is sent back.
  fwd.response_type = XCB_KEY_PRESS;
  send(&fwd);
  settle();
  EXPECT_EQ(count(EventKeyDown), 0);
  // The first return used up the echo, so the same event now has nothing to match and counts as a
  // new key.
  send(&fwd);
  settle();
  EXPECT_EQ(count(EventKeyDown), 1);
}

TEST_F(KeyTest, AUsedKeyIsNotForwarded) {
  openFocused(host);
  use = [](const Event& e) { return e.Kind == EventKeyDown || e.Kind == EventKeyUp; };
  tap(codeA);
  ASSERT_TRUE(pumpUntil([&] { return count(EventKeyUp) == 1; }));
  settle();
  EXPECT_TRUE(drain().empty());
  // drain cannot show a forwarded release, since the host does not select releases. The empty echo
  // list covers that case.
  EXPECT_TRUE(xw()->d->echoes.empty());
}

TEST_F(KeyTest, ShiftAndControlFromTheServer) {
  openFocused(host);
  // Each key is marked as used, so nothing is forwarded and this test sees just the translation.
  use = [](const Event&) { return true; };
  xcb_test_fake_input(c, XCB_KEY_PRESS, codeShift, XCB_CURRENT_TIME, root, 0, 0, 0);
  tap(codeA);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, codeShift, XCB_CURRENT_TIME, root, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_PRESS, codeControl, XCB_CURRENT_TIME, root, 0, 0, 0);
  tap(codeA);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, codeControl, XCB_CURRENT_TIME, root, 0, 0, 0);
  sync();
  // Four releases are due: Shift, a, Control and a.
  ASSERT_TRUE(pumpUntil([&] { return count(EventKeyUp) == 4; }));
  std::vector<Event> as;
  for (const auto& e : events)
    if (e.Kind == EventKeyDown && e.x11Keycode == codeA) as.push_back(e);
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0].RawKey, 0x41u);
  EXPECT_EQ(as[0].Rune, 'A');
  EXPECT_EQ(as[0].Mods, ModShift);
  EXPECT_EQ(as[1].RawKey, 0x61u);
  EXPECT_EQ(as[1].Rune, 0) << "no character with Control";
  EXPECT_EQ(as[1].Mods, ModControl);
}

TEST_F(KeyTest, AWindowWhoseParentIsTheRootForwardsNothing) {
  openFocused(root);
  tap(codeA);
  ASSERT_TRUE(pumpUntil([&] { return count(EventKeyUp) == 1; }));
  // A forwarding decision is recorded for the key although no window was found to send it to. The
  // target 0 tells the two apart.
  EXPECT_TRUE(xw()->d->keys[codeA].forwarded);
  EXPECT_EQ(xw()->d->keys[codeA].target, 0u);
  EXPECT_TRUE(xw()->d->echoes.empty()) << "nothing was sent";
}

TEST_F(KeyTest, TheWalkFindsTheNearestSelectingAncestor) {
  struct Case {
    uint32_t middleDoNotPropagate;
    bool reaches;
  } cases[] = {{0, true}, {XCB_EVENT_MASK_KEY_PRESS, false}};
  for (const auto& k : cases) {
    uint32_t middle = xcb_generate_id(c);
    uint32_t v[] = {k.middleDoNotPropagate};
    // The value list is read by the server only when the mask names XCB_CW_DONT_PROPAGATE, so the
    // first case creates a plain window that selects no events.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, middle, host, 10, 10, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      k.middleDoNotPropagate ? XCB_CW_DONT_PROPAGATE : 0, v);
    xcb_map_window(c, middle);
    sync();
    openFocused(middle);
    auto press = keyEvent(true, codeA, 1000);
    send(&press);
    settle();
    ASSERT_EQ(count(EventKeyDown), 1);
    auto got = drain();
    if (k.reaches) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].event, host);
      // The middle window selects nothing, so the walk goes on to the host. When the middle window
      // blocks KeyPress propagation instead, the walk ends there and the target stays 0.
      EXPECT_EQ(got[0].child, middle) << "the window just below the target";
      // The key was at 5,6 in the child. The middle window lies at 10,10 in the host and has no
      // border, which gives 15,16.
      EXPECT_EQ(got[0].event_x, 5 + 10) << "translated into the target";
      EXPECT_EQ(got[0].event_y, 6 + 10);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(xw()->d->keys[codeA].target, 0u);
    }
    win->Close();
  }
}

TEST_F(KeyTest, AutoRepeatKeepsTheFirstDecision) {
  openFocused(host);
  // The first press is used; the handler changes its mind afterwards.
  int presses = 0;
  // The counter moves for key presses only, thanks to the short circuit, so the first press is
  // used and later ones are not.
  use = [&](const Event& e) { return e.Kind == EventKeyDown && ++presses == 1; };
  // The release and press that share time 200 are one auto-repeat step. The release at 300 has no
  // press beside it, so it really ends the key.
  for (auto ev : {keyEvent(true, codeA, 100), keyEvent(false, codeA, 200),
                  keyEvent(true, codeA, 200), keyEvent(false, codeA, 300)}) {
    send(&ev);
  }
  settle();
  EXPECT_EQ(count(EventKeyDown), 2);
  EXPECT_TRUE(drain().empty()) << "the repeat of a used key stays with the editor";

  // A fresh press (no pair) decides again: now unused, so forwarded.
  auto fresh = keyEvent(true, codeA, 400);
  send(&fresh);
  settle();
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(KeyTest, RepeatOfAnUnusedKeyIsForwardedAsPairs) {
  openFocused(host);
  for (auto ev : {keyEvent(true, codeA, 100), keyEvent(false, codeA, 200),
                  keyEvent(true, codeA, 200), keyEvent(false, codeA, 300)}) {
    send(&ev);
  }
  settle();
  // Four events are sent, but the host selects presses alone and so receives two.
  EXPECT_EQ(drain().size(), 2u) << "two presses reach the host";
  EXPECT_EQ(xw()->d->echoes.size(), 4u) << "two presses and two releases were sent";
}

TEST_F(KeyTest, TheNinthForwardedKeyDropsTheOldestEcho) {
  openFocused(host);
  std::vector<xcb_key_press_event_t> sent;
  for (int i = 0; i < 9; ++i) {
    // The nine presses cycle through three keycodes with times 1000 to 1008. Presses 0, 3 and 6
    // therefore share codeA and differ in nothing but their time.
    sent.push_back(keyEvent(true, static_cast<uint8_t>(codeA + (i % 3)), 1000 + i));
    send(&sent.back());
  }
  settle();
  ASSERT_EQ(count(EventKeyDown), 9);
  // The list holds eight echoes, so the ninth press pushed out the echo of sent[0].
  EXPECT_EQ(xw()->d->echoes.size(), 8u);
  drain();
  events.clear();
  send(&sent[8]);  // the newest echo is still known: dropped
  settle();
  EXPECT_EQ(count(EventKeyDown), 0);
  // Echoes with the same keycode, from presses 3 and 6, are still listed. That sent[0] gets
  // through shows that an echo must match in time too, not just in keycode.
  send(&sent[0]);  // the oldest was forgotten: a real key again
  settle();
  EXPECT_EQ(count(EventKeyDown), 1);
}

TEST_F(KeyTest, UnmapForgetsHeldKeys) {
  openFocused(host);
  auto press = keyEvent(true, codeA, 100);
  send(&press);
  settle();
  EXPECT_TRUE(xw()->d->keys[codeA].down);
  EXPECT_FALSE(xw()->d->echoes.empty());
  // The test connection unmaps the child behind the window's back. Held keys and echoes must be
  // dropped then, because the releases may not arrive any more.
  xcb_unmap_window(c, child());
  sync();
  ASSERT_TRUE(pumpUntil([&] { return count(EventFocusOut) > 0; }));
  EXPECT_FALSE(xw()->d->keys[codeA].down);
  EXPECT_TRUE(xw()->d->echoes.empty());
}

TEST_F(KeyTest, MappingChangesReloadTheKeymap) {
  openFocused(host);
  const xcb_setup_t* setup = xcb_get_setup(c);
  uint8_t code = setup->max_keycode;  // usually unused
  // A change request carries this many symbols for its one keycode. Taking the width the window
  // already loaded keeps the table's shape.
  int per = xw()->d->keymap.perCode;
  std::vector<xcb_keysym_t> syms(per, 0);
  syms[0] = 0xFFC2;  // F5
  xcb_change_keyboard_mapping(c, 1, code, static_cast<uint8_t>(per), syms.data());
  sync();
  // A mapping change is announced to every client, so pumping is enough for the window to notice
  // it and load the new table.
  ASSERT_TRUE(pumpUntil([&] { return xw()->d->keymap.symbol(code, 0) == 0xFFC2; }));
  auto press = keyEvent(true, code, 50);
  use = [](const Event&) { return true; };
  send(&press);
  settle();
  ASSERT_EQ(count(EventKeyDown), 1);
  EXPECT_EQ(events.back().Key, KeyF5);
}

}  // namespace
}  // namespace arvexo::native::testing
