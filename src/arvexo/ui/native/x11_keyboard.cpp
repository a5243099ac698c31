/*
 * Turns X key events into the window layer's key events and hands unused keys on to an ancestor
 * window. loadKeymap fills the symbol table before the modifier bits, and lookup then picks a
 * keysym from keycode and state for keysymKey and keysymRune. key runs the path: drop echoes,
 * dispatch, then decide on a fresh press whether this key is forwarded and hold that decision
 * until its release. The display's keys, lastKey and echoes carry this from one event to the next.
 */
#include <cstring>

#include "arvexo/ui/native/x11.h"

namespace arvexo::native {

namespace {
constexpr uint32_t symCapsLock = 0xFFE5;
constexpr uint32_t symShiftLock = 0xFFE6;
constexpr uint32_t symNumLock = 0xFF7F;
constexpr uint32_t symModeSwitch = 0xFF7E;
}  // namespace

// Needs syms, minKeycode and perCode in place, because it recognises modifiers by their keysyms. A
// row number is also its bit in the event state: Num_Lock found in row 4 gives 1 << 4 = 16.
void X11Keymap::setModifiers(const uint8_t* codes, int perRow) {
  for (int row = 0; row < 8; ++row) {
    for (int k = 0; k < perRow; ++k) {
      int code = codes[row * perRow + k];
      if (code == 0) continue;
      for (int col = 0; col < perCode; ++col) {
        uint32_t sym = symbol(code, col);
        if (row == 1) {
          if (sym == symCapsLock) lockIsCaps = true;
          if (sym == symShiftLock) lockIsShift = true;
        } else if (row >= 3) {
          if (sym == symNumLock) numLock = static_cast<uint16_t>(1u << row);
          if (sym == symModeSwitch) modeSwitch = static_cast<uint16_t>(1u << row);
        }
      }
    }
  }
}

// Returns 0 for a code or column outside the table, so lookup can probe columns a keyboard lacks.
uint32_t X11Keymap::symbol(int code, int col) const {
  if (code < minKeycode || col < 0 || col >= perCode) return 0;
  size_t i = static_cast<size_t>(code - minKeycode) * static_cast<size_t>(perCode) +
             static_cast<size_t>(col);
  return i < syms.size() ? syms[i] : 0;
}

// The keysym selection of the core protocol: group by Mode_switch, then Num_Lock
// for keypad keys, then Shift and Lock.
uint32_t X11Keymap::lookup(int code, uint32_t state) const {
  int col = 0;
  if ((state & modeSwitch) != 0 && (symbol(code, 2) != 0 || symbol(code, 3) != 0)) col = 2;
  uint32_t lower = symbol(code, col);
  uint32_t upper = symbol(code, col + 1);
  // A key with one symbol gets its other case computed: 0x61 alone becomes lower 0x61 and upper
  // 0x41, while a caseless symbol serves as both.
  if (upper == 0) {
    auto [l, u] = convertCase(lower);
    if (l != u) {
      lower = l;
      upper = u;
    } else {
      upper = lower;
    }
  }
  bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  bool lock = (state & XCB_MOD_MASK_LOCK) != 0;
  // Num_Lock picks the upper symbol; Shift, or Lock acting as shift lock, goes back to the lower
  // one.
  if ((state & numLock) != 0 && isKeypad(upper)) {
    return !shift && (!lock || !lockIsShift) ? upper : lower;
  }
  if (!shift && !lock) return lower;
  // Caps lock changes letter case but does not pick the shifted symbol, so a digit stays a digit.
  if (!shift && lock && lockIsCaps) return convertCase(lower).second;
  if (shift && lock && lockIsCaps) return convertCase(upper).second;
  if (shift) return upper;
  if (lock && lockIsShift) return upper;
  return lower;
}

// Returns lower, then upper. Equal halves mean no case, as for 0xD7 and 0xF7, which lie between
// the letters.
std::pair<uint32_t, uint32_t> convertCase(uint32_t s) {
  if ((s >= 0x41 && s <= 0x5A) || (s >= 0xC0 && s <= 0xD6) || (s >= 0xD8 && s <= 0xDE))
    return {s + 0x20, s};
  if ((s >= 0x61 && s <= 0x7A) || (s >= 0xE0 && s <= 0xFE && s != 0xF7)) return {s, s - 0x20};
  if (s >= 0x1000041 && s <= 0x100005A) return {s + 0x20, s};
  if (s >= 0x1000061 && s <= 0x100007A) return {s, s - 0x20};
  return {s, s};
}

bool isKeypad(uint32_t sym) { return sym >= 0xFF80 && sym <= 0xFFBD; }

Key keysymKey(uint32_t sym) {
  switch (sym) {
    case 0xFF51:
    case 0xFF96:
      return KeyLeft;
    case 0xFF53:
    case 0xFF98:
      return KeyRight;
    case 0xFF52:
    case 0xFF97:
      return KeyUp;
    case 0xFF54:
    case 0xFF99:
      return KeyDown;
    case 0xFF50:
    case 0xFF95:
      return KeyHome;
    case 0xFF57:
    case 0xFF9C:
      return KeyEnd;
    case 0xFF55:
    case 0xFF9A:
      return KeyPageUp;
    case 0xFF56:
    case 0xFF9B:
      return KeyPageDown;
    case 0xFF09:
      return KeyTab;
    case 0xFE20:
      return KeyBackTab;
    case 0xFF0D:
    case 0xFF8D:
      return KeyEnter;
    case 0xFF1B:
      return KeyEscape;
    case 0xFF08:
      return KeyBackspace;
    case 0xFFFF:
    case 0xFF9F:
      return KeyDelete;
    case 0xFF63:
    case 0xFF9E:
      return KeyInsert;
    case 0x20:
      return KeySpace;
    default:
      break;
  }
  // Relies on KeyF1 to KeyF12 being consecutive: 0xFFC0 is 2 past the start and gives KeyF3.
  if (sym >= 0xFFBE && sym <= 0xFFC9) return static_cast<Key>(sym - 0xFFBE + KeyF1);
  return KeyNone;
}

int32_t keysymRune(uint32_t sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    return static_cast<int32_t>(sym);
  // Unicode keysyms carry the code point above 0x1000000, so 0x1000394 gives 0x394.
  if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<int32_t>(sym - 0x1000000);
  if (sym == 0x20AC) return 0x20AC;
  if (sym == 0xFF80) return ' ';
  if (sym >= 0xFFAA && sym <= 0xFFAF) return "*+,-./"[sym - 0xFFAA];
  if (sym >= 0xFFB0 && sym <= 0xFFB9) return static_cast<int32_t>('0' + (sym - 0xFFB0));
  return 0;
}

Error X11Display::loadKeymap() {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  int min = setup->min_keycode, max = setup->max_keycode;
  XStatus st;
  auto km = xReply<xcb_get_keyboard_mapping_reply_t>(
      conn,
      xcb_get_keyboard_mapping(conn, static_cast<xcb_keycode_t>(min),
                               static_cast<uint8_t>(max - min + 1)),
      xcb_get_keyboard_mapping_reply, &st);
  // Failing here keeps the old keymap; failing on the modifiers below leaves the new symbols with
  // no modifier bits.
  if (!km) return xError(st);
  keymap = X11Keymap{};
  keymap.minKeycode = min;
  keymap.perCode = km->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
  keymap.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(km.get()));
  auto mm = xReply<xcb_get_modifier_mapping_reply_t>(conn, xcb_get_modifier_mapping(conn),
                                                     xcb_get_modifier_mapping_reply, &st);
  if (!mm) return xError(st);
  keymap.setModifiers(xcb_get_modifier_mapping_keycodes(mm.get()), mm->keycodes_per_modifier);
  return {};
}

void X11Display::resetKeys() {
  keys.fill(X11HeldKey{});
  lastKey = {};
  echoes.clear();
}

bool X11Display::takeEcho(const X11KeyID& id) {
  for (auto it = echoes.begin(); it != echoes.end(); ++it) {
    if (*it == id) {
      // Removes one entry per match, so a second identical event counts as a real key.
      echoes.erase(it);
      return true;
    }
  }
  return false;
}

void X11Display::addEcho(const X11KeyID& id) {
  // Drops the oldest, so echoes that never return cannot pile up.
  if (echoes.size() >= static_cast<size_t>(x11EchoLimit)) echoes.pop_front();
  echoes.push_back(id);
}

void X11Window::key(const xcb_key_press_event_t* ev, bool press) {
  if (!d || d->windows.count(ev->event) == 0) return;
  X11KeyID kid{press, ev->detail, ev->time};
  if (d->takeEcho(kid)) return;  // a key this window sent to the host came back

  uint32_t sym = d->keymap.lookup(ev->detail, ev->state);
  Event e;
  e.Kind = press ? EventKeyDown : EventKeyUp;
  e.Key = keysymKey(sym);
  e.Mods = modsFromState(ev->state);
  e.RawKey = sym;
  e.x11Keycode = ev->detail;
  e.RawState = ev->state;
  e.Rune = (ev->state & XCB_MOD_MASK_CONTROL) ? 0 : keysymRune(sym);
  bool used = dispatch(e);
  if (!d) return;  // the handler closed the window

  X11KeyID prev = d->lastKey;
  d->lastKey = kid;
  bool canForward = !passive && !dead && !w->Closed();
  X11HeldKey& held = d->keys[ev->detail];
  if (press) {
    // Auto-repeat can arrive as a release and a press with the same time. The release has cleared
    // held.down, so this test keeps the first press's forwarding choice.
    bool repeat = ev->time != 0 && !prev.press && prev.code == ev->detail && prev.time == ev->time;
    if (!held.down && !repeat) {
      held = X11HeldKey{};
      held.forwarded = !used;
      if (held.forwarded && canForward) {
        target t = keyTarget();
        held.target = t.window;
        held.child = t.child;
        held.mask = t.mask;
      }
    }
    held.down = true;
    if (held.forwarded && canForward) forwardKey(ev, true, held);
  } else {
    // Follows the choice made at the press, not the value of used, so the host gets a matching
    // release.
    if (held.forwarded && held.down && canForward) forwardKey(ev, false, held);
    held.down = false;
  }
}

// Climbs from this window to the first ancestor on which some client selects key presses; cur is
// then the child on the path. An empty result means no forwarding.
X11Window::target X11Window::keyTarget() {
  xcb_connection_t* cn = c();
  uint32_t self = id.id();
  uint32_t cur = self;
  uint32_t direct = 0;
  for (;;) {
    auto tree =
        xReply<xcb_query_tree_reply_t>(cn, xcb_query_tree(cn, cur), xcb_query_tree_reply, nullptr);
    if (!tree) return {};
    if (cur == self) direct = tree->parent;
    uint32_t parent = tree->parent;
    if (parent == 0 || parent == tree->root) {
      if (direct == 0 || direct == tree->root) return {};
      // No ancestor below the root listens, so the direct parent is used with mask 0, which sends
      // the event to the client that created that window.
      return {direct, self, 0};
    }
    auto attrs = xReply<xcb_get_window_attributes_reply_t>(
        cn, xcb_get_window_attributes(cn, parent), xcb_get_window_attributes_reply, nullptr);
    if (!attrs) return {};
    if (attrs->all_event_masks & XCB_EVENT_MASK_KEY_PRESS)
      return {parent, cur, XCB_EVENT_MASK_KEY_PRESS};
    if (attrs->do_not_propagate_mask & XCB_EVENT_MASK_KEY_PRESS) return {};
    cur = parent;
  }
}

void X11Window::forwardKey(const xcb_key_press_event_t* ev, bool press, const X11HeldKey& held) {
  if (held.target == 0) return;
  xcb_connection_t* cn = c();
  auto tc = xReply<xcb_translate_coordinates_reply_t>(
      cn, xcb_translate_coordinates(cn, ev->event, held.target, ev->event_x, ev->event_y),
      xcb_translate_coordinates_reply, nullptr);
  if (!tc) return;
  xcb_key_press_event_t out = *ev;
  out.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  out.event = held.target;
  out.child = held.child;
  out.event_x = tc->dst_x;
  out.event_y = tc->dst_y;
  // A zero mask stays zero, so the release is addressed the same way as its press.
  uint32_t mask = press ? held.mask : (held.mask != 0 ? XCB_EVENT_MASK_KEY_RELEASE : 0);
  char buf[32] = {};
  static_assert(sizeof(out) == 32);
  std::memcpy(buf, &out, sizeof(out));
  xcb_send_event(cn, 0, held.target, mask, buf);
  xcb_flush(cn);
  // Holds the same press, code and time from which key builds its id, so a returned copy matches
  // in takeEcho.
  d->addEcho({press, ev->detail, ev->time});
}

}  // namespace arvexo::native
