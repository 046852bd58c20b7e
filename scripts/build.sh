#!/usr/bin/env bash
# Configures and builds everything (both deliverables, tests, benchmarks,
# the offline host) in an optimised build under ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
