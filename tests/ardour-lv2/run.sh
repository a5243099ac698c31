#!/usr/bin/env bash
# Kelvo-Swivet's LV2 build in a real DAW: Ardour 7.3 (Debian 12 "ardour"), headless.
#
#   tests/ardour-lv2/run.sh path/to/Kelvo-Swivet.lv2
#
# 1. Discovery: Ardour's LV2 discovery (lilv, over ~/.lv2) lists "Kelvo Swivet" by "Quillfen".
# 2. Session: a stereo track with test tones into the LV2 rotator at 90°, saved, exported by
#    Ardour's own exporter in a fresh process and measured against the rotation; the Angle
#    set to 250° and saved; a fresh export of the re-opened session renders 250°, and a fresh
#    Ardour process reads 250° back. The session's LV2 state file carries the plug-in's own
#    state property (the port values are Ardour's, kept in the session file).
#
# Uses the test tones, the range edit and the measurement of tests/ardour. Every Ardour step
# runs in a private HOME and XDG folders, bounded by `timeout`; a step that crashes or hangs
# without a verdict is retried (up to 3 attempts), as Ardour 7.3 is not fully reliable
# headless. A wrong result is never retried.
# Exit status: 0 all passed, 1 a check failed, 2 bad set-up.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vst3dir="$here/../ardour"
LUA_TIMEOUT=${KELVO_ARDOUR_LUA_TIMEOUT:-60}
EXPORT_TIMEOUT=${KELVO_ARDOUR_EXPORT_TIMEOUT:-40}
ATTEMPTS=3
RATE=48000
SECONDS_LONG=1.5

passed=0 failed=0 retries=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
setup_fail() { echo "FAIL setup: $*"; exit 2; }
show_log() { sed -e 's/^/    | /' "$1" | tail -n "${2:-15}"; }

[ $# -eq 1 ] || { echo "usage: $0 path/to/Kelvo-Swivet.lv2"; exit 2; }
bundle=$(cd "$1" 2>/dev/null && pwd) || setup_fail "no bundle folder $1"
[ -f "$bundle/manifest.ttl" ] || setup_fail "$bundle has no manifest.ttl"
for tool in ardour7-lua ardour7-export python3 timeout; do
  command -v "$tool" >/dev/null || setup_fail "$tool not found (apt-get install -y ardour python3)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-ardour-lv2.XXXXXX") || setup_fail "mktemp"
finish() {
  if [ "$failed" -eq 0 ] && [ -z "${KELVO_ARDOUR_KEEP:-}" ]; then rm -rf "$work"; else echo "(logs kept in $work)"; fi
}
trap finish EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
cp -r "$bundle" "$HOME/.lv2/"
cp "$vst3dir/testgen.lua" "$XDG_CONFIG_HOME/ardour7/scripts/kelvo_test_tones.lua"
unset LV2_PATH

sess_name=kelvo
sess_dir="$work/session/$sess_name"
mkdir -p "$work/session"
frames=$(awk -v r=$RATE -v s=$SECONDS_LONG 'BEGIN { printf "%d", r * s }')

# lua LOG ARGS...: one session step, retried only when it gives no verdict.
lua() {
  local log="$1" attempt rc
  shift
  for attempt in $(seq 1 $ATTEMPTS); do
    KELVO_FORMAT=LV2 timeout -k 10 "$LUA_TIMEOUT" ardour7-lua -- "$vst3dir/session.lua" "$@" </dev/null >"$log" 2>&1
    rc=$?
    if grep -q '^KELVO-STEP-OK' "$log"; then
      grep -E '^(angle|LV2 plugin)' "$log" | sed -e 's/^/    /'
      return 0
    fi
    if grep -qE '^KELVO-(CHECK-FAIL|SCRIPT-ERROR)' "$log"; then
      grep -E '^(angle|LV2 plugin|KELVO-)' "$log" | sed -e 's/^/    /'
      return 1
    fi
    echo "RETRY ardour7-lua $1 attempt $attempt: no verdict, exit status $rc"
    retries=$((retries + 1))
    [ "$1" = create ] && rm -rf "$sess_dir"
  done
  show_log "$log"
  return 1
}

# export_measure NAME ANGLE: Ardour's exporter in its own process, float WAV, then the
# rotation measured in the file.
export_measure() {
  local out="$work/$1.wav" attempt rc m
  for attempt in $(seq 1 $ATTEMPTS); do
    rm -f "$out"
    timeout -k 10 "$EXPORT_TIMEOUT" ardour7-export -b float -o "$out" "$sess_dir" "$sess_name" \
      </dev/null >"$work/$1.log" 2>&1
    rc=$?
    [ $rc -eq 0 ] && [ -s "$out" ] && break
    echo "RETRY ardour7-export attempt $attempt: exit status $rc"
    retries=$((retries + 1))
  done
  [ -s "$out" ] || { fail "export $1: no file"; show_log "$work/$1.log"; return 1; }
  if m=$(python3 "$vst3dir/measure.py" "$out" "$2" --frames "$frames"); then
    pass "rotation $1 at $2°: $m"
  else
    fail "rotation $1 at $2°: $m"
    return 1
  fi
}

echo "== Kelvo-Swivet LV2 in Ardour $(dpkg-query -W -f '${Version}' ardour 2>/dev/null), bundle $bundle"
if lua "$work/scan.log" scan; then pass "discovery lists the LV2 plug-in"; else fail "discovery"; fi

session() {
  lua "$work/create.log" create "$sess_dir" "$sess_name" $RATE $SECONDS_LONG 90 || { fail "session create at 90°"; return; }
  local msg
  msg=$(python3 "$vst3dir/session_xml.py" range "$sess_dir/$sess_name.ardour") || { fail "session range: $msg"; return; }
  pass "session created with the LV2 plug-in at 90°, $msg"
  export_measure export-90 90 || return
  lua "$work/set.log" set "$sess_dir" "$sess_name" 250 || { fail "re-open and set 250°"; return; }
  pass "session re-opened, Angle set to 250° and saved"
  export_measure export-250 250 || return
  lua "$work/check.log" check "$sess_dir" "$sess_name" 250 || { fail "a fresh Ardour reads the Angle back"; return; }
  pass "a fresh Ardour process reads 250° back"
  # Ardour keeps the plug-in's own state in a state file beside the session.
  if grep -rqs 'urn:arvexo:lv2#state' "$sess_dir/plugins"; then
    pass "the session's LV2 state holds the plug-in's state property"
  else
    fail "no urn:arvexo:lv2#state in $sess_dir/plugins"
  fi
}
session

echo "== $passed passed, $failed failed, $retries retried Ardour step(s)"
[ "$failed" -eq 0 ]
