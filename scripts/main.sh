#!/usr/bin/env bash
# Installs what the project needs, builds the release preset and runs the main job:
# Kelvo-Swivet is installed into ~/.vst3 and a test signal is rendered through it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
# Only what the main job needs: the plug-in (all three formats) and the test host.
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DARVEXO_BUILD_TESTS=OFF \
  -DARVEXO_BUILD_BENCH=OFF >/dev/null
cmake --build build/main -j"$(nproc)" --target bundle_Kelvo_Swivet arvexo-host
./scripts/demo.sh build/main
