#!/bin/sh
# jalv_smoke.sh BUNDLE URI: the plug-in in jalv on a private JACK server with the dummy
# driver for a few seconds; its ports must appear in JACK and jalv must still be running.
# (Run it alone: it starts a JACK server of its own, named after the shell's process ID.)
# With an X server (DISPLAY set), jalv.gtk3 must also open the plug-in's UI.
set -eu
bundle=$1
uri=$2
dir=$(mktemp -d)
server=arvexo-lv2-$$
jack=""
cleanup() {
  [ -n "$jack" ] && kill "$jack" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/lv2"
ln -s "$bundle" "$dir/lv2/"
export LV2_PATH="$dir/lv2" JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
jackd -n "$server" -d dummy -r 48000 -p 256 >"$dir/jackd.log" 2>&1 &
jack=$!
jack_wait -w -t 10 >/dev/null

# jalv reads commands from standard input and quits at its end: keep it open for 6 s.
(sleep 6 | jalv -n arvexo-smoke "$uri" >"$dir/jalv.log" 2>&1) &
jalv=$!
ports=""
for _ in 1 2 3 4 5 6 7 8; do
  sleep 0.5
  ports=$(jack_lsp | grep '^arvexo-smoke:' || true)
  [ -n "$ports" ] && break
done
sleep 1
kill -0 "$jalv" 2>/dev/null || { echo "jalv ended early:"; cat "$dir/jalv.log"; exit 1; }
[ -n "$ports" ] || { echo "no plug-in ports in JACK:"; jack_lsp; cat "$dir/jalv.log"; exit 1; }
echo "$ports"
wait "$jalv" || { echo "jalv failed:"; cat "$dir/jalv.log"; exit 1; }
if grep -q 'arvexo: panic' "$dir/jalv.log"; then cat "$dir/jalv.log"; exit 1; fi

if [ -n "${DISPLAY:-}" ]; then
  timeout 12 jalv.gtk3 -n arvexo-smoke-ui "$uri" >"$dir/jalvg.log" 2>&1 &
  gui=$!
  tree=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 1
    tree=$(xwininfo -root -tree)
    echo "$tree" | grep -q '"Kelvo Swivet": ()  245x269' && break
  done
  kill "$gui" 2>/dev/null || true
  wait "$gui" 2>/dev/null || true
  grep -q "^UI: *$uri#ui" "$dir/jalvg.log" || { echo "jalv.gtk3 did not choose the UI:"; cat "$dir/jalvg.log"; exit 1; }
  # The editor's own window, embedded below jalv's.
  echo "$tree" | grep -q '"Kelvo Swivet": ()  245x269' || { echo "no editor window:"; echo "$tree"; exit 1; }
  echo "UI open"
fi
