#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job on the
# embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
./build/tests/parvane_demo
