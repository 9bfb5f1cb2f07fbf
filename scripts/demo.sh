#!/usr/bin/env bash
# Sets everything up, installs a demo machine root under build/demo-root and runs
# one transfer on it, then shows the import log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
export DATMOVE_ROOT=${DATMOVE_ROOT:-$PWD/$build/demo-root}
"$build/datmove-tool" install --root "$DATMOVE_ROOT" --force | tee "$build/install.out"
cmdline=$(tail -n 1 "$build/install.out")
echo "demo: datmove $cmdline"
set +e
"$build/datmove" $cmdline
status=$?
set -e
echo "demo: datmove ended with exit status $status"
exit $status
