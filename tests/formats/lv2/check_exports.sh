#!/bin/sh
# check_exports.sh BUNDLE NAME: the plug-in exports only lv2_descriptor, the UI only
# lv2ui_descriptor; the plug-in's own binary does not link X11.
set -eu
dsp=$1/$2.so
ui=$1/$2_ui.so
got=$(nm -D --defined-only "$dsp" | awk '{print $3}')
[ "$got" = "lv2_descriptor" ] || { echo "plug-in exports: $got"; exit 1; }
got=$(nm -D --defined-only "$ui" | awk '{print $3}')
[ "$got" = "lv2ui_descriptor" ] || { echo "UI exports: $got"; exit 1; }
if readelf -d "$dsp" | grep -q 'NEEDED.*libX11'; then echo "the plug-in links libX11"; exit 1; fi
echo ok
