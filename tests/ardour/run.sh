#!/usr/bin/env bash
# Kelvo-Swivet in a real DAW: Ardour 7.3 (Debian 12 "ardour"), headless.
#
#   tests/ardour/run.sh path/to/Kelvo-Swivet.vst3
#
# 1. Scan: Ardour's VST 3 scanner must list the class "Kelvo Swivet" by "Quillfen" in its cache.
# 2. Session: a stereo track with test tones into the rotator, connected to the master bus
#    before every save (checked in the saved file), exported at three Angles and
#    measured against the rotation; then the host's own copies of the parameter values are
#    removed from the saved session, and after re-opening the export and the Angle Ardour reads
#    must still be those of the last Angle, so the plug-in's own state carried them.
#
# Needs: ardour python3 (apt-get install -y ardour python3). Every Ardour step runs in
# a private HOME and XDG folders under a temporary directory, bounded by `timeout`; a step
# that crashes or hangs without a verdict is retried (up to 3 attempts) and reported, since
# Ardour 7.3 itself is not fully reliable headless. A wrong result is never retried.
# Exit status: 0 all passed, 1 a check failed, 2 bad set-up (missing tools or bundle).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# A step normally takes 2 to 6 s. Ardour 7.3's export sometimes hangs before its first block
# (a few percent of exports under load, with or without our plug-in) and never recovers, so
# the limits only need to be well above the normal times.
LUA_TIMEOUT=${KELVO_ARDOUR_LUA_TIMEOUT:-60}
EXPORT_TIMEOUT=${KELVO_ARDOUR_EXPORT_TIMEOUT:-40}
SCAN_TIMEOUT=60
ATTEMPTS=3
RATE=48000
SECONDS_LONG=1.5          # length of the session range that is exported
ANGLES=(0 90 250)         # the last one must differ from the default 0 for the state check
ARDOUR_LIB=/usr/lib/ardour7
SCANNER=$ARDOUR_LIB/ardour-vst3-scanner

passed=0 failed=0 retries=0
t_start=$(date +%s.%N)

pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
setup_fail() { echo "FAIL setup: $*"; exit 2; }
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }'; }
show_log() { sed -e 's/^/    | /' "$1" | tail -n "${2:-15}"; }

# --- set-up ----------------------------------------------------------------------------
[ $# -eq 1 ] || { echo "usage: $0 path/to/Kelvo-Swivet.vst3"; exit 2; }
bundle=$(cd "$1" 2>/dev/null && pwd) || setup_fail "no bundle folder $1"
stem=$(basename "$bundle" .vst3)
so="$bundle/Contents/x86_64-linux/$stem.so"
[ "$(basename "$bundle")" = "$stem.vst3" ] && [ -f "$so" ] || setup_fail "$bundle is not a bundle with $so"
for tool in ardour7-lua ardour7-export python3 timeout; do
  command -v "$tool" >/dev/null || setup_fail "$tool not found (apt-get install -y ardour python3)"
done
[ -x "$SCANNER" ] || setup_fail "$SCANNER not found (apt-get install -y ardour)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-ardour.XXXXXX") || setup_fail "mktemp"
finish() {
  local rc=$?
  if [ "$failed" -eq 0 ] && [ "$rc" -eq 0 ] && [ -z "${KELVO_ARDOUR_KEEP:-}" ]; then
    rm -rf "$work"
  else
    echo "(logs and sessions kept in $work)"
  fi
}
trap finish EXIT

# A private home for Ardour with the bundle installed in ~/.vst3 and scanned. Ardour's
# session tools only use a cache entry that is strictly newer (in whole seconds) than the
# .so, so the copy is back-dated first. Sets HOME and the XDG folders for what follows.
private_home() {
  local root="$work/$1"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
  export XDG_DATA_HOME="$root/data" XDG_STATE_HOME="$root/state"
  mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
  cp -r "$bundle" "$HOME/.vst3/"
  touch -d "@$(( $(date +%s) - 5 ))" "$HOME/.vst3/$stem.vst3/Contents/x86_64-linux/$stem.so"
}

# Runs the scanner on the installed copy (retried if it crashes or hangs) and checks the
# cache file it writes; the scanner's exit status says nothing about success. The verdict's
# text is left in scan_msg.
scan() {
  local log="$1" installed="$HOME/.vst3/$stem.vst3" attempt rc
  for attempt in $(seq 1 $ATTEMPTS); do
    LD_LIBRARY_PATH=$ARDOUR_LIB timeout -k 10 $SCAN_TIMEOUT "$SCANNER" -v -f "$installed" \
      </dev/null >"$log" 2>&1
    rc=$?
    if [ $rc -lt 124 ]; then break; fi
    echo "RETRY scanner attempt $attempt: exit status $rc"
    retries=$((retries + 1))
  done
  scan_msg=$(python3 - "$XDG_CACHE_HOME/ardour7/vst" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET
cache_dir = sys.argv[1]
files = glob.glob(os.path.join(cache_dir, "*.v3i"))
if len(files) != 1:
    print("want one .v3i cache file in %s, found %d" % (cache_dir, len(files))); sys.exit(1)
root = ET.parse(files[0]).getroot()
found = [(i.get("name"), i.get("vendor"), i.get("uid")) for i in root.findall("VST3Info")]
if not any(n == "Kelvo Swivet" and v == "Quillfen" for n, v, _ in found):
    print("cache lists %s, want class 'Kelvo Swivet' with vendor 'Quillfen'" % found); sys.exit(1)
# The session tools only use an entry that is strictly newer than the module.
if int(os.stat(files[0]).st_mtime) <= int(os.stat(root.get("module")).st_mtime):
    print("cache file is not newer than the module, the session tools would ignore it"); sys.exit(1)
n, v, uid = [f for f in found if f[0] == "Kelvo Swivet"][0]
print('class "%s", vendor "%s", uid %s, %d class(es) in the cache' % (n, v, uid, len(found)))
PY
)
}

# ardour_lua LOG RESTORE_DIR ARGS...: one session step. A step has a verdict when it printed
# KELVO-STEP-OK, KELVO-CHECK-FAIL or KELVO-SCRIPT-ERROR; without one (crash, hang), the
# session folder is put back as it was (RESTORE_DIR holds a copy; "-": the step creates the
# session, so it is removed; "keep": the step changes nothing) and the step runs again.
ardour_lua() {
  local log="$1" restore="$2" attempt rc
  shift 2
  for attempt in $(seq 1 $ATTEMPTS); do
    timeout -k 10 "$LUA_TIMEOUT" ardour7-lua -- "$here/session.lua" "$@" </dev/null >"$log" 2>&1
    rc=$?
    if grep -q '^KELVO-STEP-OK' "$log"; then
      [ $rc -eq 0 ] || echo "note: ardour7-lua exited with status $rc after the step succeeded"
      grep -E '^(angle|session range|connection)' "$log" | sed -e 's/^/    /'
      step_attempts=$attempt
      return 0
    fi
    if grep -qE '^KELVO-(CHECK-FAIL|SCRIPT-ERROR)' "$log"; then
      grep -E '^(angle|session range|connection|KELVO-)' "$log" | sed -e 's/^/    /'
      return 1
    fi
    echo "RETRY ardour7-lua $1 attempt $attempt: no verdict, exit status $rc$([ $rc -eq 124 ] && echo ' (timed out)')"
    show_log "$log" 5
    retries=$((retries + 1))
    case "$restore" in
      keep) ;;
      -) rm -rf "$sess_dir" ;;
      *) rm -rf "$sess_dir" && cp -a "$restore" "$sess_dir" ;;
    esac
  done
  show_log "$log"
  return 1
}

# export_session OUT LOG: Ardour's own export tool in its own process, float WAV, no dither.
export_session() {
  local out="$1" log="$2" attempt rc
  for attempt in $(seq 1 $ATTEMPTS); do
    rm -f "$out"
    timeout -k 10 "$EXPORT_TIMEOUT" ardour7-export -b float -o "$out" "$sess_dir" "$sess_name" \
      </dev/null >"$log" 2>&1
    rc=$?
    if [ $rc -eq 0 ] && [ -s "$out" ]; then
      step_attempts=$attempt
      return 0
    fi
    echo "RETRY ardour7-export attempt $attempt: exit status $rc$([ $rc -eq 124 ] && echo ' (timed out)')$([ -s "$out" ] || echo ', no output file')"
    show_log "$log" 5
    retries=$((retries + 1))
  done
  show_log "$log"
  return 1
}

# export_and_measure FILE LABEL ANGLE: export the session and compare it with the rotation.
export_and_measure() {
  local out="$work/$1.wav" label="$2" angle="$3" t m
  t=$(date +%s.%N)
  if ! export_session "$out" "$work/$1.log"; then
    fail "export $label: ardour7-export did not produce a file in $ATTEMPTS attempts"
    return 1
  fi
  echo "  export $label: $(since "$t"), attempt $step_attempts"
  if m=$(python3 "$here/measure.py" "$out" "$angle" --frames "$frames"); then
    pass "rotation $label: $m"
  else
    fail "rotation $label: $m"
    return 1
  fi
}

echo "== Kelvo-Swivet in Ardour $(dpkg-query -W -f '${Version}' ardour 2>/dev/null || echo '(version unknown)'), bundle $bundle"

# --- 1. scan -----------------------------------------------------------------------------
t=$(date +%s.%N)
private_home scan
if scan "$work/scan.log"; then
  pass "scan: $scan_msg ($(since "$t"))"
else
  fail "scan: $scan_msg"
  show_log "$work/scan.log"
fi

# --- 2. session --------------------------------------------------------------------------
session_test() {
  local t angle i last msg sum
  private_home session
  if ! scan "$work/session-scan.log"; then
    fail "session: the scanner did not list the plug-in: $scan_msg"; return
  fi
  # The test tones are our own Lua DSP script; Ardour finds it in the user's script folder.
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
  cp "$here/testgen.lua" "$XDG_CONFIG_HOME/ardour7/scripts/kelvo_test_tones.lua"

  sess_name=kelvo
  sess_dir="$work/session/$sess_name"
  mkdir -p "$work/session"
  frames=$(awk -v r=$RATE -v s=$SECONDS_LONG 'BEGIN { printf "%d", r * s }')

  for i in "${!ANGLES[@]}"; do
    angle=${ANGLES[$i]}
    t=$(date +%s.%N)
    if [ "$i" -eq 0 ]; then
      if ! ardour_lua "$work/create.log" - create "$sess_dir" "$sess_name" $RATE $SECONDS_LONG "$angle"; then
        fail "session create at $angle°"; return
      fi
      if ! msg=$(python3 "$here/session_xml.py" range "$sess_dir/$sess_name.ardour"); then
        fail "session range: $msg"; return
      fi
      pass "session: created with the plug-in at $angle°, $msg ($(since "$t"), attempt $step_attempts)"
    else
      rm -rf "$work/session/before-set"; cp -a "$sess_dir" "$work/session/before-set"
      if ! ardour_lua "$work/set-$angle.log" "$work/session/before-set" set "$sess_dir" "$sess_name" "$angle"; then
        fail "session: re-open and set the Angle to $angle°"; return
      fi
      pass "session: re-opened, Angle set to $angle° and saved ($(since "$t"), attempt $step_attempts)"
    fi
    # Ardour connects a new track to the master bus on a thread of its own; a session saved
    # without that connection exports silence from then on.
    if ! msg=$(python3 "$here/session_xml.py" connected "$sess_dir/$sess_name.ardour"); then
      fail "session connection: $msg"; return
    fi
    pass "session connection: the saved session feeds the master bus: $msg"
    export_and_measure "export-$angle" "at $angle°" "$angle" || return
  done

  # The plug-in's own state: remove the host's copies of the values, then re-open.
  last=${ANGLES[-1]}
  if ! msg=$(python3 "$here/session_xml.py" strip "$sess_dir/$sess_name.ardour"); then
    fail "state: $msg"; return
  fi
  pass "state: from the saved session $msg; the plug-in's chunk is left"
  sum=$(md5sum <"$sess_dir/$sess_name.ardour")
  export_and_measure "export-stripped-$last" "after re-opening at $last°" "$last" || return
  t=$(date +%s.%N)
  if ardour_lua "$work/check.log" keep check "$sess_dir" "$sess_name" "$last"; then
    pass "state: Ardour reads Angle $last° from the re-opened plug-in ($(since "$t"), attempt $step_attempts)"
  else
    fail "state: the re-opened plug-in does not report Angle $last°"
  fi
  [ "$(md5sum <"$sess_dir/$sess_name.ardour")" = "$sum" ] ||
    fail "state: the stripped session file was rewritten by Ardour, the check above proves less"
}
t=$(date +%s.%N)
session_test
echo "  session test: $(since "$t")"

echo "== $passed passed, $failed failed, $retries retried Ardour step(s), $(since "$t_start")"
[ "$failed" -eq 0 ]
