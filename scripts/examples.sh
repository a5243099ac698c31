#!/usr/bin/env bash
# The SDK as an author outside this repository meets it: builds arvexo (tests off), installs
# it into a fresh prefix, then for each example under examples/: configures it out of tree
# against that prefix, builds it, runs its tests, installs it into a prefix of its own and
# checks the installed (stripped) bundles there: all three with the SDK's arvexo-host validate
# under Xvfb, the LV2 bundle also with sord_validate against the system's LV2 schemas and
# lilv (lv2info), the CLAP plug-in also with the SDK's arvexo-clap-validate. Then the example's
# user install puts all three into ~/.vst3, ~/.lv2 and ~/.clap of a private home, where lilv
# and the CLAP validator find them again. Finally Ardour's VST 3 scanner loads one example
# bundle in a private home.
#
#   scripts/examples.sh [example...]      (default: every folder of examples/ with a CMakeLists.txt)
#
# Needs the packages of scripts/install-deps.sh (sord_validate, lv2info), xvfb-run, and for
# the scan step Ardour 7 (apt-get install -y ardour python3); without Ardour the scan step
# fails. Each example's plug-in target is named after its folder (<folder>-install-user).
# ARVEXO_EXAMPLES_WORK: work folder (default build/examples, emptied first); ARVEXO_JOBS: jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ARVEXO_JOBS:-$(nproc)}
work=${ARVEXO_EXAMPLES_WORK:-$root/build/examples}
ARDOUR_LIB=/usr/lib/ardour7
SCANNER=$ARDOUR_LIB/ardour-vst3-scanner

# The validator's random inputs are fixed, so every run checks the same things.
SEED=${ARVEXO_VALIDATE_SEED:-1}

# Validator checks that fail on an example because of the framework, not the example, as
# "<example>:<format>:<check>" (format vst3, lv2 or clap: arvexo-host validate on that
# format's plug-in; clap also for arvexo-clap-validate). They are shown as KNOWN and do not fail the run; one that passes
# fails it, so the list stays true.
known_failures=(
  # The block's change list has room for one point per sample of the largest block. Several
  # parameters automated at every sample overflow it, and then the points of a parameter
  # without an entry yet are dropped, so it keeps a stale value (process::Context's
  # AddParameterChange drops them by design).
  "synth:vst3:automation-sample-accurate"
)

step() { printf '\n== %s\n' "$*"; }
die() { echo "examples.sh: $*" >&2; exit 1; }

# judge EXAMPLE FORMAT WHAT LOG FAILED: fails the run for a failed check that is not a known
# failure of EXAMPLE in FORMAT, and for a known failure that passed.
judge() {
  local name=$1 format=$2 what=$3 log=$4 failed=$5 check entry
  for check in $failed; do
    if [[ " ${known_failures[*]} " == *" $name:$format:$check "* ]]; then
      echo "KNOWN $check: $(grep -m1 -E "^FAIL +([^ ]+ )?${check}[ :]" "$log")"
    else
      grep -A5 -E "^FAIL +([^ ]+ )?${check}[ :]" "$log"
      die "$what failed validation ($check)"
    fi
  done
  for entry in "${known_failures[@]}"; do
    if [[ $entry == "$name:$format:"* ]] && ! grep -qxF "${entry#*:*:}" <<<"$failed"; then
      die "$what passes ${entry#*:*:} now: remove it from known_failures"
    fi
  done
}

# only_exports FILE SYMBOLS...: FILE exports exactly SYMBOLS and is stripped.
only_exports() {
  local file=$1 exports
  shift
  exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "$* " ] || die "$(basename "$file") exports: $exports (want $*)"
  if [ -n "$(nm "$file" 2>/dev/null)" ]; then
    die "the installed $(basename "$file") is not stripped"
  fi
}

# lv2_check NAME DIR URI: lilv, with LV2_PATH unset (its default path: ~/.lv2 and the system's
# folders) or set by the caller, finds the plug-in URI in the bundle DIR, with its binary
# and, where the bundle has one, its UI binary there; it reports no error on the way.
lv2_check() {
  local name=$1 dir=$2 uri=$3 stem out
  stem=$(basename "$dir" .lv2)
  out=$(lv2info "$uri" 2>"$work/$name-lv2info.err") || { cat "$work/$name-lv2info.err"; die "lv2info does not find $uri"; }
  if grep -q . "$work/$name-lv2info.err"; then
    cat "$work/$name-lv2info.err"
    die "lilv reported errors while loading $stem.lv2"
  fi
  grep -qxE "[[:space:]]*Binary: +file://$dir/$stem\.so" <<<"$out" || { echo "$out"; die "lilv does not take $uri from $dir"; }
  if [ -f "$dir/${stem}_ui.so" ] && grep -q 'ui:binary' "$dir/manifest.ttl"; then
    grep -qE "Binary: +file://$dir/${stem}_ui\.so" <<<"$out" || { echo "$out"; die "lilv lists no UI of $uri"; }
  fi
  echo "lilv: $uri in $dir"
}

# host_validate NAME FORMAT PATH: the SDK's arvexo-host validate on the plug-in PATH under Xvfb;
# its log is $work/NAME-FORMAT-validate.log.
host_validate() {
  local name=$1 format=$2 path=$3 log rc=0 failed
  step "$name: arvexo-host validate $(basename "$path")"
  log="$work/$name-$format-validate.log"
  xvfb-run -a "$host" validate "$path" --verbose --jobs 4 --seed "$SEED" >"$log" 2>&1 || rc=$?
  tail -n 1 "$log"
  failed=$(grep -oE '^FAIL [^ ]+' "$log" | cut -d' ' -f2 | sort -u || true)
  if [ $rc -ne 0 ] && [ -z "$failed" ]; then
    cat "$log"
    die "arvexo-host validate ended with status $rc without a failed check"
  fi
  judge "$name" "$format" "$(basename "$path")" "$log" "$failed"
}

# clap_check NAME FILE: the SDK's CLAP validator on FILE.
clap_check() {
  local name=$1 file=$2 log rc=0 failed
  log="$work/$name-clap-validate.log"
  "$clap_validator" "$file" >"$log" 2>&1 || rc=$?
  tail -n 1 "$log"
  failed=$(grep -E '^FAIL ' "$log" | awk '{print $3}' | tr -d ':' | sort -u || true)
  if [ $rc -ne 0 ] && [ -z "$failed" ]; then
    cat "$log"
    die "arvexo-clap-validate ended with status $rc without a failed check"
  fi
  judge "$name" clap "$(basename "$file")" "$log" "$failed"
}

if [ $# -gt 0 ]; then
  examples=("$@")
else
  examples=()
  for dir in "$root"/examples/*/; do
    [ -f "$dir/CMakeLists.txt" ] && examples+=("$(basename "$dir")")
  done
fi
[ ${#examples[@]} -gt 0 ] || die "no examples found"
command -v xvfb-run >/dev/null || die "xvfb-run not found (apt-get install -y xvfb)"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/sdk-prefix"

step "arvexo: configure, build and install into $prefix (tests off)"
cmake -S "$root" -B "$work/sdk-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DARVEXO_BUILD_TESTS=OFF -DARVEXO_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/sdk-build" -j"$jobs"
cmake --install "$work/sdk-build" >/dev/null
host="$prefix/bin/arvexo-host"
[ -x "$host" ] || die "the SDK did not install $host"
clap_validator="$prefix/bin/arvexo-clap-validate"
[ -x "$clap_validator" ] || die "the SDK did not install $clap_validator"
[ -f "$prefix/lib/cmake/arvexo/arvexo-config.cmake" ] || die "the SDK did not install its CMake package"
# Internal headers stay out of the SDK.
if [ -d "$prefix/include/arvexo/engine" ] || [ -d "$prefix/include/arvexo/formats" ]; then
  die "internal headers were installed"
fi

bundles=()
for name in "${examples[@]}"; do
  src="$root/examples/$name"
  [ -f "$src/CMakeLists.txt" ] || die "no example $name"
  build="$work/$name-build"
  installed="$work/$name-prefix"

  step "$name: configure and build against the installed SDK"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$installed" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$build" -j"$jobs"

  step "$name: tests"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"

  step "$name: install"
  cmake --install "$build" >/dev/null
  found=("$installed"/lib/vst3/*.vst3)
  [ ${#found[@]} -eq 1 ] && [ -d "${found[0]}" ] || die "$name installed no bundle into $installed/lib/vst3"
  bundle="${found[0]}"
  stem=$(basename "$bundle" .vst3)
  so="$bundle/Contents/x86_64-linux/$stem.so"
  only_exports "$so" GetPluginFactory ModuleEntry ModuleExit
  # The SDK's build writes moduleinfo.json from the built module, as the framework's own does.
  python3 -c 'import json, sys; c = json.load(open(sys.argv[1]))["Classes"]; assert c, "no classes"' \
    "$bundle/Contents/Resources/moduleinfo.json" || die "$stem.vst3 has no valid Contents/Resources/moduleinfo.json"

  host_validate "$name" vst3 "$bundle"
  log="$work/$name-vst3-validate.log"
  if grep -qi "no bypass parameter" "$log" && grep -q "kIsBypass" "$src"/*.cpp; then
    die "$stem flags a bypass parameter, yet the validator found none"
  fi
  bundles+=("$bundle")

  step "$name: the LV2 bundle $stem.lv2"
  lv2="$installed/lib/lv2/$stem.lv2"
  [ -f "$lv2/manifest.ttl" ] || die "$name installed no LV2 bundle $lv2"
  only_exports "$lv2/$stem.so" lv2_descriptor
  if [ -f "$lv2/${stem}_ui.so" ]; then
    only_exports "$lv2/${stem}_ui.so" lv2ui_descriptor
  fi
  sh "$root/tests/formats/lv2/sord_validate.sh" "$lv2" || die "$stem.lv2: sord_validate found errors"
  uri=$(sed -n 's/^<\(urn:[^>#]*\)>$/\1/p' "$lv2/manifest.ttl")
  [ "$(wc -w <<<"$uri")" -eq 1 ] || die "$stem.lv2: want one plug-in URI in manifest.ttl, found: $uri"
  LV2_PATH="$installed/lib/lv2" lv2_check "$name" "$lv2" "$uri"
  host_validate "$name" lv2 "$lv2"

  step "$name: the CLAP plug-in $stem.clap"
  clap="$installed/lib/clap/$stem.clap"
  [ -f "$clap" ] || die "$name installed no CLAP plug-in $clap"
  only_exports "$clap" clap_entry
  clap_check "$name" "$clap"
  host_validate "$name" clap "$clap"

  step "$name: $name-install-user into ~/.vst3, ~/.lv2 and ~/.clap of a private home"
  user="$work/user-home"
  mkdir -p "$user"
  HOME="$user" cmake --build "$build" --target "$name-install-user" >/dev/null
  [ -d "$user/.vst3/$stem.vst3" ] || die "$name-install-user put no $stem.vst3 into ~/.vst3"
  only_exports "$user/.vst3/$stem.vst3/Contents/x86_64-linux/$stem.so" GetPluginFactory ModuleEntry ModuleExit
  [ -f "$user/.lv2/$stem.lv2/manifest.ttl" ] || die "$name-install-user put no $stem.lv2 into ~/.lv2"
  only_exports "$user/.lv2/$stem.lv2/$stem.so" lv2_descriptor
  (HOME="$user"; unset LV2_PATH; lv2_check "$name" "$user/.lv2/$stem.lv2" "$uri")
  [ -f "$user/.clap/$stem.clap" ] || die "$name-install-user put no $stem.clap into ~/.clap"
  only_exports "$user/.clap/$stem.clap" clap_entry
  clap_check "$name" "$user/.clap/$stem.clap"
done

step "Ardour's VST 3 scanner on $(basename "${bundles[0]}")"
[ -x "$SCANNER" ] || die "$SCANNER not found (apt-get install -y ardour)"
bundle="${bundles[0]}"
stem=$(basename "$bundle" .vst3)
scan="$work/ardour-scan"
export HOME="$scan/home" XDG_CONFIG_HOME="$scan/config" XDG_CACHE_HOME="$scan/cache"
export XDG_DATA_HOME="$scan/data" XDG_STATE_HOME="$scan/state"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
cp -r "$bundle" "$HOME/.vst3/"
# The scanner exits 0 even when a module fails to load: the verdict is its cache file.
# Ardour 7.3 is not fully reliable headless, so a crash or a hang is retried.
for attempt in 1 2 3; do
  rc=0
  LD_LIBRARY_PATH=$ARDOUR_LIB timeout -k 10 60 "$SCANNER" -v -f "$HOME/.vst3/$stem.vst3" \
    </dev/null >"$scan/scan.log" 2>&1 || rc=$?
  [ $rc -lt 124 ] && break
  echo "retrying the scanner (attempt $attempt ended with status $rc)"
done
python3 - "$XDG_CACHE_HOME/ardour7/vst" "$host" "$bundle" <<'PY' || { sed -e 's/^/    | /' "$scan/scan.log" | tail -n 20; die "Ardour's scanner did not list $stem"; }
import glob, os, subprocess, sys
import xml.etree.ElementTree as ET
cache_dir, host, bundle = sys.argv[1:4]
files = glob.glob(os.path.join(cache_dir, "*.v3i"))
if len(files) != 1:
    sys.exit("want one .v3i cache file in %s, found %d" % (cache_dir, len(files)))
found = [(i.get("name"), i.get("vendor")) for i in ET.parse(files[0]).getroot().findall("VST3Info")]
# What our own host reads from the same bundle.
info = subprocess.run([host, "info", bundle], capture_output=True, text=True, check=True).stdout
vendor = next(l.split(":", 1)[1].strip() for l in info.splitlines() if l.startswith("Vendor:"))
names = [l.split('"')[1] for l in info.splitlines() if l.strip().startswith('Class "')]
want = [(n, vendor) for n in names]
if not names or sorted(found) != sorted(want):
    sys.exit("Ardour's cache lists %s, the bundle has %s" % (found, want))
print("Ardour's scanner lists %s" % found)
PY

step "examples passed: ${examples[*]}"
