#!/bin/sh
# sord_validate.sh BUNDLE: the bundle's Turtle files against every LV2 schema on the system.
set -eu
bundle=$1
schemas=$(find /usr/lib/lv2 -maxdepth 2 -name '*.ttl' -path '*/[a-z]*.lv2/*' | grep -E '/(atom|buf-size|core|data-access|dynmanifest|event|instance-access|log|midi|morph|options|parameters|patch|port-groups|port-props|presets|resize-port|schemas|state|time|ui|units|uri-map|urid|worker)\.lv2/')
out=$(sord_validate $schemas "$bundle"/*.ttl 2>&1) || { echo "$out"; exit 1; }
echo "$out" | tail -n 1
# sord_validate exits 0 on warnings and errors alike: judge its summary.
echo "$out" | grep -q '^Found 0 errors' || { echo "$out"; exit 1; }
