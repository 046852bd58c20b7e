#!/usr/bin/env bash
# Configures the optimised build under ./build and builds the given targets,
# or everything (both deliverables, the offline host, the tests and the
# benchmarks) when none is given. On an up-to-date tree configuring again
# changes nothing and the build has nothing to compile.
# Usage: scripts/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=()
if [ $# -gt 0 ]; then
    targets=(--target "$@")
fi
cmake --build build --parallel "$(nproc)" "${targets[@]}"
