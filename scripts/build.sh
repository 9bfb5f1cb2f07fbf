#!/usr/bin/env bash
# Configures and builds datmove into build/ (or $BUILD_DIR): the targets given as
# arguments (such as datmove datmove-tool), else everything (programs, tests, benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" ${1:+--target "$@"}
