#!/usr/bin/env bash
# Kelvo-Swivet's editor inside Ardour 7.3's own GUI (Debian 12 "ardour"), on a private Xvfb
# with the None (Dummy) audio backend.
#
#   tests/ardour-gui/run.sh path/to/Kelvo-Swivet.lv2 [REFERENCE.png]
#   tests/ardour-gui/run.sh path/to/Kelvo-Swivet.vst3 [REFERENCE.png]
#
# 1. A session with Kelvo Swivet on a stereo track, made by the headless session tool
#    (tests/ardour/session.lua), with the plug-in's window marked open in the session's window
#    state, which Ardour's GUI reads when it loads a session.
# 2. Ardour's GUI loads the session and opens the plug-in window with the custom editor.
# 3. From outside, over the X server: the editor's window ("Kelvo Swivet") is a descendant of
#    Ardour's plug-in window (a toplevel of Ardour's process), viewable, as high as the editor
#    and at least as wide (Ardour widens it to its plug-in window's width), and painted: its
#    editor-sized top left holds the same pixels as REFERENCE.png (the editor as
#    `arvexo-host screenshot` shows it, whose size is then the editor's size), or without a
#    reference many colours at Kelvo-Swivet's 245x269.
#
# Ardour runs in a private HOME and XDG folders, bounded by `timeout`, and is ended with its
# Xvfb when the test ends. A start that crashes before any verdict is retried (up to 3
# attempts); a wrong result is never retried.
# Exit status: 0 all passed, 1 a check failed, 2 bad set-up.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sessiondir="$here/../ardour"
ARDOUR_LIB=/usr/lib/ardour7
SCANNER=$ARDOUR_LIB/ardour-vst3-scanner
LUA_TIMEOUT=${KELVO_ARDOUR_LUA_TIMEOUT:-60}
SCAN_TIMEOUT=60
GUI_TIMEOUT=${KELVO_ARDOUR_GUI_TIMEOUT:-90}
WINDOW_WAIT=${KELVO_ARDOUR_WINDOW_WAIT:-60}
SETTLE_WAIT=15
ATTEMPTS=3
TRACK=Rot
TITLE="Kelvo Swivet"

passed=0 failed=0 retries=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
setup_fail() { echo "FAIL setup: $*"; exit 2; }
show_log() { sed -e 's/^/    | /' "$1" | tail -n "${2:-15}"; }

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/Kelvo-Swivet.{lv2,vst3} [REFERENCE.png]"; exit 2; }
bundle=$(cd "$1" 2>/dev/null && pwd) || setup_fail "no bundle folder $1"
reference=""
if [ $# -eq 2 ]; then
  reference=$(realpath "$2") && [ -f "$reference" ] || setup_fail "no reference picture $2"
fi
case "$bundle" in
  *.lv2)
    format=LV2
    [ -f "$bundle/manifest.ttl" ] || setup_fail "$bundle has no manifest.ttl" ;;
  *.vst3)
    format=VST3
    stem=$(basename "$bundle" .vst3)
    [ -f "$bundle/Contents/x86_64-linux/$stem.so" ] || setup_fail "$bundle has no Contents/x86_64-linux/$stem.so"
    [ -x "$SCANNER" ] || setup_fail "$SCANNER not found (apt-get install -y ardour)" ;;
  *) setup_fail "$bundle is neither an LV2 nor a VST 3 bundle" ;;
esac
for tool in ardour ardour7-lua Xvfb xwininfo xprop xwd python3 timeout; do
  command -v "$tool" >/dev/null || setup_fail "$tool not found (apt-get install -y ardour xvfb x11-utils x11-apps python3)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-ardour-gui.XXXXXX") || setup_fail "mktemp"
xvfb="" gui=""
# Ends a background job and waits for it: TERM first, and KILL for it and its children (the
# program `timeout` runs) if it is still there after 5 s.
stop() {
  local pid=$1 kids
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kids=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
  # shellcheck disable=SC2086
  kill -KILL "$pid" $kids 2>/dev/null
  wait "$pid" 2>/dev/null
}
finish() {
  [ -n "$gui" ] && stop "$gui"
  [ -n "$xvfb" ] && stop "$xvfb"
  if [ "$failed" -eq 0 ] && [ -z "${KELVO_ARDOUR_KEEP:-}" ]; then rm -rf "$work"; else echo "(logs kept in $work)"; fi
}
trap finish EXIT
trap 'exit 2' INT TERM

# A private home: the bundle installed where Ardour looks, Ardour's first-run wizard marked
# as done, and its engine set to start the None (Dummy) backend without asking.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
conf="$XDG_CONFIG_HOME/ardour7"
mkdir -p "$HOME" "$conf/scripts" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
unset LV2_PATH VST3_PATH
cp "$sessiondir/testgen.lua" "$conf/scripts/kelvo_test_tones.lua"
touch "$conf/.a7"
cat >"$conf/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="256" n-periods="2" input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lm-input="" lm-output="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
if [ $format = LV2 ]; then
  mkdir -p "$HOME/.lv2"
  cp -r "$bundle" "$HOME/.lv2/"
else
  # Ardour only uses a scan cache entry that is strictly newer (in whole seconds) than the
  # module, so the copy is back-dated before the scan.
  mkdir -p "$HOME/.vst3"
  cp -r "$bundle" "$HOME/.vst3/"
  touch -d "@$(($(date +%s) - 5))" "$HOME/.vst3/$stem.vst3/Contents/x86_64-linux/$stem.so"
fi

echo "== Kelvo-Swivet $format editor in Ardour $(dpkg-query -W -f '${Version}' ardour 2>/dev/null), bundle $bundle"

if [ $format = VST3 ]; then
  for attempt in $(seq 1 $ATTEMPTS); do
    LD_LIBRARY_PATH=$ARDOUR_LIB timeout -k 10 $SCAN_TIMEOUT "$SCANNER" -f "$HOME/.vst3/$stem.vst3" \
      </dev/null >"$work/scan.log" 2>&1
    [ $? -lt 124 ] && break
    echo "RETRY scanner attempt $attempt"
    retries=$((retries + 1))
  done
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || { show_log "$work/scan.log"; setup_fail "Ardour's scanner wrote no cache entry"; }
fi

sess_name=kelvo
sess_dir="$work/session/$sess_name"
mkdir -p "$work/session"
created=""
for attempt in $(seq 1 $ATTEMPTS); do
  rm -rf "$sess_dir"
  KELVO_FORMAT=$format timeout -k 10 "$LUA_TIMEOUT" ardour7-lua -- "$sessiondir/session.lua" \
    create "$sess_dir" "$sess_name" 48000 1.5 0 </dev/null >"$work/create.log" 2>&1
  if grep -q '^KELVO-STEP-OK' "$work/create.log"; then created=1; break; fi
  grep -qE '^KELVO-(CHECK-FAIL|SCRIPT-ERROR)' "$work/create.log" && break
  echo "RETRY ardour7-lua create attempt $attempt: no verdict"
  retries=$((retries + 1))
done
[ -n "$created" ] || { show_log "$work/create.log"; setup_fail "the session with $TITLE was not created"; }
msg=$(python3 "$here/editor.py" show "$sess_dir/$sess_name.ardour" "$TRACK" "$TITLE") || setup_fail "$msg"
pass "session with $TITLE ($format) on track $TRACK, its window $msg marked open"

# A private X server on a free display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { show_log "$work/xvfb.log"; setup_fail "Xvfb did not start"; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# gui_open LOG: Ardour's GUI on the session until the editor's window appears; sets editor.
editor=""
gui_open() {
  local log=$1 attempt
  for attempt in $(seq 1 $ATTEMPTS); do
    ARDOUR_TRY_AUTOSTART_ENGINE=1 timeout -k 5 "$GUI_TIMEOUT" \
      ardour --no-splash --no-announcements "$sess_dir/$sess_name.ardour" </dev/null >"$log" 2>&1 &
    gui=$!
    local deadline=$(($(date +%s) + WINDOW_WAIT))
    while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$gui" 2>/dev/null; do
      xwininfo -root -tree >"$work/tree.txt" 2>/dev/null
      editor=$(python3 "$here/editor.py" find "$work/tree.txt" "$TITLE") && return 0
      sleep 0.5
    done
    editor=""
    # Ardour still running without the window is a verdict; a crash at start is not.
    kill -0 "$gui" 2>/dev/null && return 1
    wait "$gui"
    echo "RETRY ardour attempt $attempt: ended with status $? before the editor appeared"
    retries=$((retries + 1))
    gui=""
  done
  return 1
}

# The window's ancestors up to the root, nearest first.
ancestors() {
  local w=$1 parent
  while :; do
    parent=$(xwininfo -children -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] && [ "$parent" != 0x0 ] || return 0
    echo "$parent"
    w=$parent
  done
}

check_editor() {
  local root toplevel info width height xwd_msg deadline
  # Ardour maps its plug-in window, sizes the editor's and the editor paints a moment after
  # the editor's window appears: each is waited for, up to SETTLE_WAIT seconds in all.
  deadline=$(($(date +%s) + SETTLE_WAIT))
  while info=$(xwininfo -id "$editor" 2>&1) && ! grep -q 'Map State: IsViewable' <<<"$info" &&
    [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 0.25
  done
  root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
  mapfile -t chain < <(ancestors "$editor")
  if [ ${#chain[@]} -lt 2 ] || [ "${chain[-1]}" != "$root" ]; then
    fail "the editor's window $editor is not inside another window (ancestors: ${chain[*]})"
    return
  fi
  toplevel=${chain[-2]}
  local toplevel_name pid
  toplevel_name=$(xprop -id "$toplevel" WM_NAME | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')
  pid=$(xprop -id "$toplevel" _NET_WM_PID | sed -n 's/^_NET_WM_PID(CARDINAL) = \([0-9]*\)$/\1/p')
  local ardour_pid
  # `timeout` runs Ardour as its one child.
  ardour_pid=$(tr -s " " "\n" <"/proc/$gui/task/$gui/children" | head -n 1)
  if [ -z "$pid" ] || [ "$pid" != "$ardour_pid" ] || [ "$toplevel_name" != "$TRACK: $TITLE (by Quillfen) [$format]" ]; then
    fail "the editor's toplevel $toplevel is \"$toplevel_name\" of process ${pid:-none}, want Ardour's ($ardour_pid) plug-in window"
    return
  fi
  pass "the editor's window $editor is inside Ardour's plug-in window $toplevel \"$toplevel_name\" (${#chain[@]} levels down)"

  width=$(sed -n 's/^ *Width: \([0-9]*\)$/\1/p' <<<"$info")
  height=$(sed -n 's/^ *Height: \([0-9]*\)$/\1/p' <<<"$info")
  if grep -q 'Map State: IsViewable' <<<"$info"; then
    pass "the editor's window is mapped and viewable, ${width}x${height}"
  else
    fail "the editor's window is not viewable: $(grep 'Map State' <<<"$info")"
    return
  fi
  while :; do
    if ! xwd -silent -id "$editor" >"$work/editor.xwd" 2>"$work/xwd.log"; then
      xwd_msg="xwd could not read the window: $(head -n 1 "$work/xwd.log")"
    elif xwd_msg=$(python3 "$here/editor.py" pixels "$work/editor.xwd" "$want_width" "$want_height" \
      ${reference:+"$reference"}); then
      pass "the editor paints in Ardour: $xwd_msg"
      return
    fi
    [ "$(date +%s)" -lt "$deadline" ] || break
    sleep 0.25
  done
  fail "the editor in Ardour: $xwd_msg"
}

# The editor's size: the reference picture's, or Kelvo-Swivet's own at scale 1.
want_width=245 want_height=269
if [ -n "$reference" ]; then
  read -r want_width want_height < <(python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read()[16:24]))' "$reference")
fi

if gui_open "$work/ardour.log"; then
  check_editor
else
  fail "Ardour did not open the editor's window within ${WINDOW_WAIT} s"
  xwininfo -root -tree 2>/dev/null | grep -v '(has no name)' | sed -e 's/^/    | /' | head -n 30
  xwd -silent -root >"$work/screen.xwd" 2>/dev/null
  show_log "$work/ardour.log"
fi

echo "== $passed passed, $failed failed, $retries retried Ardour step(s)"
[ "$failed" -eq 0 ]
