#!/bin/sh
# lv2apply.sh LV2_BUNDLE VST3_BUNDLE ARVEXO_HOST: Kelvo-Swivet at 90 degrees through
# lilv's lv2apply and through our VST 3 host must give the same samples.
set -eu
lv2=$1
vst3=$2
host=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lv2"
ln -s "$lv2" "$dir/lv2/"
sox -n -r 48000 -c 2 -b 32 -e floating-point "$dir/in.wav" synth 1 sine 440 sine 663 gain -3
LV2_PATH="$dir/lv2" lv2apply -i "$dir/in.wav" -o "$dir/lv2.wav" -c param_0 90 urn:arvexo:example.quillfen.kelvo-swivet
"$host" render --set Angle=90 "$vst3" "$dir/in.wav" "$dir/vst3.wav"
# Both as raw 32-bit float samples, headers aside.
sox "$dir/lv2.wav" -t f32 "$dir/lv2.raw"
sox "$dir/vst3.wav" -t f32 "$dir/vst3.raw"
sox "$dir/in.wav" -t f32 "$dir/in.raw"
if cmp -s "$dir/in.raw" "$dir/lv2.raw"; then echo "lv2apply left the input unrotated"; exit 1; fi
cmp "$dir/lv2.raw" "$dir/vst3.raw"
echo "identical: $(stat -c %s "$dir/lv2.raw") bytes"
