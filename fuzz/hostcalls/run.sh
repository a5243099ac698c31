#!/usr/bin/env bash
# Builds fuzz_hostcalls with the clang-fuzz preset (ASan + UBSan) and runs it for a bounded
# time from the committed seeds. Fails when the fuzzer finds a crash, a leak, a sanitizer
# report, a timeout or a plug-in that keeps the host's objects, or cannot run at all.
#
# The seeds are whole sessions of host calls (make_seeds.py), and the fuzzer mutates
# programs of up to 8 KiB from the first run on (-len_control=0): by default libFuzzer
# grows its length limit slowly from the shortest inputs, and a bounded run then only
# tests programs of a few dozen calls. The dictionary holds whole calls (a set-up, a block
# with automation, an editor's life) for the fuzzer to splice in.
#
#   fuzz/hostcalls/run.sh                 60 s
#   FUZZ_SECONDS=300 fuzz/hostcalls/run.sh
#   ARVEXO_FUZZ_BUILD_DIR=...             another build directory of the clang-fuzz preset
#   FUZZ_JOBS=2                           parallel fuzzing processes (each for FUZZ_SECONDS)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${ARVEXO_FUZZ_BUILD_DIR:-$root/build/clang-fuzz}"
jobs="${FUZZ_JOBS:-1}"

cmake --preset clang-fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-2}" --target fuzz_hostcalls
bin="$build/fuzz/hostcalls/fuzz_hostcalls"
[[ -x "$bin" ]] || { echo "fuzz_hostcalls: not built at $bin" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus" "$work/artifacts"
cp "$here"/corpus/* "$corpus"/

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# The editors must not reach an X server: views are created, sized and scaled, never shown.
unset DISPLAY

echo "fuzz_hostcalls: ${seconds}s, $jobs job(s), $(ls "$corpus" | wc -l) seeds"
parallel=()
# With -jobs, each worker writes fuzz-N.log into the working directory.
[[ "$jobs" -gt 1 ]] && parallel=(-jobs="$jobs" -workers="$jobs")
status=0
(cd "$work" && "$bin" "$corpus" -max_total_time="$seconds" -max_len=8192 -len_control=0 -dict="$here/hostcalls.dict" \
  -rss_limit_mb=2048 -timeout=20 "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  >"$work/log" 2>&1) || status=$?
for l in "$work"/fuzz-*.log; do [[ -e "$l" ]] && cat "$l" >>"$work/log"; done

if [[ $status -ne 0 ]] || compgen -G "$work/artifacts/*" >/dev/null; then
  echo "fuzz_hostcalls FAILED (status $status); the end of its log:" >&2
  tail -n 80 "$work/log" >&2
  for a in "$work"/artifacts/*; do
    [[ -e "$a" ]] || continue
    echo "fuzz_hostcalls: reproducer $(basename "$a") (hex; run: $bin <file>):" >&2
    od -An -tx1 -v "$a" | head -n 40 >&2
  done
  exit 1
fi
execs=$(grep -Eo "^stat::number_of_executed_units: [0-9]+" "$work/log" | awk '{s += $2} END {print s + 0}')
done_line=$(grep -E "DONE|Done [0-9]+ runs" "$work/log" | tail -n 1 || true)
longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
coverage=$(grep -Eo "cov: [0-9]+ ft: [0-9]+" "$work/log" | tail -n 1 || true)
echo "fuzz_hostcalls: passed; $execs executions; ${coverage:-no coverage line}; corpus $(ls "$corpus" | wc -l) inputs ($(du -sb "$corpus" | cut -f1) bytes, longest $longest)"
[[ -n "$done_line" ]] && echo "fuzz_hostcalls: $done_line"
exit 0
