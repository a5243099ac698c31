#!/usr/bin/env bash
# The demo: install Kelvo-Swivet into ~/.vst3, make a short stereo test signal (a tone on
# the left, silence on the right), render it through the installed bundle at 90 degrees
# and show what the rotation did to each channel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
host=$build/tools/host/arvexo-host
bundle=$HOME/.vst3/Kelvo-Swivet.vst3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target install-user >/dev/null
echo "Installed $bundle"
"$host" info "$bundle" | sed -n '/Class/,$p'

# Left: 440 Hz at -6 dBFS; right: silence. Two seconds at 48 kHz, 24-bit.
sox -n -r 48000 -b 24 -c 2 "$work/in.wav" synth 2 sine 440 gain -6 remix 1 0
"$host" render "$bundle" "$work/in.wav" "$work/out.wav" --set Angle=90

rms() { sox "$1" -n remix "$2" stats 2>&1 | awk '/RMS lev dB/ {print $4}'; }
printf '\n%-18s %10s %10s\n' "RMS (dBFS)" "left" "right"
printf '%-18s %10s %10s\n' "before" "$(rms "$work/in.wav" 1)" "$(rms "$work/in.wav" 2)"
printf '%-18s %10s %10s\n' "after, Angle 90" "$(rms "$work/out.wav" 1)" "$(rms "$work/out.wav" 2)"
echo "At 90 degrees the left tone is spread equally over both channels (about 3 dB lower each)."
