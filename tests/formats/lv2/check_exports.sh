#!/bin/sh
# check_exports.sh BUNDLE NAME ui|no-ui plain|sanitized
# What the bundle's shared objects export and link, read from their dynamic sections:
# - the plug-in NAME.so exports only lv2_descriptor and needs no X11 client library (libxcb*,
#   libX11*): its editor lives in the UI binary;
# - the UI NAME_ui.so (ui) exports only lv2ui_descriptor;
# - in a plain build both bind pthread_rwlock_* only to their GLIBC_2.2.5 versions, so they
#   load with glibc before 2.34 as the VST 3 and CLAP modules do.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 BUNDLE NAME ui|no-ui plain|sanitized" >&2; exit 2; }
bundle=$1 name=$2 ui=$3 build=$4
case $ui/$build in
  ui/plain | ui/sanitized | no-ui/plain | no-ui/sanitized) ;;
  *) echo "usage: $0 BUNDLE NAME ui|no-ui plain|sanitized" >&2; exit 2 ;;
esac
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

exports() { nm -D --defined-only "$1" | awk '{print $3}' | tr '\n' ' ' | sed 's/ $//'; }

check() {
  file=$1 entry=$2
  [ -f "$file" ] || { fail "$file is missing"; return; }
  got=$(exports "$file")
  [ "$got" = "$entry" ] || fail "$(basename "$file") exports '$got', not only $entry"
  if [ "$build" = plain ]; then
    # Undefined rwlock references with their versions, e.g. pthread_rwlock_rdlock@GLIBC_2.34.
    refs=$(nm -D --undefined-only "$file" | awk '{print $2}' | grep '^pthread_rwlock_' || true)
    for ref in $refs; do
      case $ref in
        *@GLIBC_2.2.5) ;;
        *) fail "$(basename "$file") binds $ref, not its GLIBC_2.2.5 version" ;;
      esac
    done
    [ -n "$refs" ] && echo "$(basename "$file"): $(echo $refs)"
  fi
}

dsp=$bundle/$name.so
check "$dsp" lv2_descriptor
if [ -f "$dsp" ]; then
  needed=$(readelf -d "$dsp" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  echo "$name.so needs: $(echo $needed)"
  for lib in $needed; do
    case $lib in
      libxcb* | libX11*) fail "$name.so links $lib" ;;
    esac
  done
  # No window-system code either: the windowless window layer, not the X11 one.
  if nm -D --undefined-only "$dsp" | grep -q ' xcb_'; then fail "$name.so calls libxcb"; fi
fi
case $ui in
  ui) check "$bundle/${name}_ui.so" lv2ui_descriptor ;;
  no-ui) [ ! -e "$bundle/${name}_ui.so" ] || fail "${name}_ui.so exists in a bundle without a UI" ;;
esac
[ $failed -eq 0 ] || exit 1
echo ok
