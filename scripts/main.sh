#!/usr/bin/env bash
# Installs what the project needs, builds the release preset and runs the main job:
# our test host reads the test bundle's factory, classes, buses and parameters.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
./build/release/tools/host/arvexo-host info build/release/bundles/arvexo-test.vst3
