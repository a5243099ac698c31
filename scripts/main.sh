#!/usr/bin/env bash
# Installs what the project needs, builds the release preset and runs the main job:
# Kelvo-Swivet is installed into ~/.vst3 and a test signal is rendered through it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
./scripts/demo.sh build/release
