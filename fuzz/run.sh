#!/usr/bin/env bash
# Builds the libFuzzer targets with the clang-fuzz preset (ASan + UBSan) and runs each for
# a bounded time. Fails when a target crashes, leaks, trips a sanitizer or cannot run.
#
#   fuzz/run.sh                 every target, 60 s each
#   FUZZ_SECONDS=10 fuzz/run.sh
#   ARVEXO_FUZZ_BUILD_DIR=... overrides the preset's build directory.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${ARVEXO_FUZZ_BUILD_DIR:-$root/build/clang-fuzz}"
jobs="${FUZZ_BUILD_JOBS:-2}"

# target:corpus folder (under fuzz/state/corpus)
targets=(
  fuzz_state_load:state
  fuzz_state_load_custom:state
  fuzz_memory_stream:memory_stream
)

names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done

cmake --preset clang-fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target "${names[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

failed=0
for t in "${targets[@]}"; do
  name="${t%%:*}"
  seeds="$root/fuzz/state/corpus/${t##*:}"
  bin="$(find "$build/fuzz" -type f -name "$name" -perm -u+x | head -n 1)"
  if [[ -z "$bin" ]]; then
    echo "fuzz: $name was not built" >&2
    failed=1
    continue
  fi
  # The committed seeds stay untouched: the run grows a copy.
  corpus="$work/$name"
  mkdir -p "$corpus" "$work/$name-artifacts"
  cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  if ! "$bin" "$corpus" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$name-artifacts/" \
        >"$work/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; last lines of its log:" >&2
    tail -n 60 "$work/$name.log" >&2
    for a in "$work/$name-artifacts"/*; do
      [[ -e "$a" ]] || continue
      echo "fuzz: reproducer $(basename "$a") (hex):" >&2
      od -An -tx1 -v "$a" | head -n 20 >&2
    done
    failed=1
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$work/$name.log" || true
  fi
done

exit "$failed"
