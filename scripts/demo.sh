#!/usr/bin/env bash
# Sets everything up, builds the two programs (not the tests), installs a demo machine
# root under build/demo-root, generates an export of 20 taxpayers (seed 1) into the
# installation's export folder, runs one transfer on it and shows the outcome logs
# (converted to UTF-8).
#
#   BUILD_DIR      build folder (default build)
#   DATMOVE_ROOT   machine root of the demo (default <build>/demo-root)
#   TAXPAYERS, SEED, FAULTS   passed to datmove-tool gen-export (default 20, 1, 0)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh datmove datmove-tool
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
export DATMOVE_ROOT=${DATMOVE_ROOT:-$build/demo-root}
taxpayers=${TAXPAYERS:-20}
seed=${SEED:-1}
faults=${FAULTS:-0}

"$build/datmove-tool" install --root "$DATMOVE_ROOT" --force | tee "$build/install.out"
cmdline=$(tail -n 1 "$build/install.out")
read -r -a words <<< "$cmdline"
if [ "${#words[@]}" -ne 9 ]; then
  echo "demo: the installation did not end with the nine words of a run: '$cmdline'" >&2
  exit 1
fi
# The program folder the run starts in, as the installation names it.
program_folder=$(sed -n "s/^run from the program folder: DATMOVE_CWD='\(.*\)'\$/\1/p" "$build/install.out")
export DATMOVE_CWD=${program_folder:-'C:\IVASUITE\2020\IVA-2020'}
# Word 3 is the export folder, "~" standing for a blank.
export_folder=${words[2]//\~/ }

"$build/datmove-tool" gen-export --root "$DATMOVE_ROOT" --out "$export_folder" \
  --taxpayers "$taxpayers" --seed "$seed" --faults "$faults"

echo "demo: DATMOVE_CWD='$DATMOVE_CWD' datmove $cmdline"
set +e
"$build/datmove" "${words[@]}"
status=$?
set -e
echo "demo: datmove ended with exit status $status"

# The outcome logs: IMPOR<user>.TXT and IMPANT<user>.TXT in the archive's LOG folder.
found=0
while IFS= read -r log; do
  found=1
  echo
  echo "demo: ${log#"$DATMOVE_ROOT"/}"
  iconv -f WINDOWS-1252 -t UTF-8 "$log" || cat "$log"
done < <(find -L "$DATMOVE_ROOT/drives" -type f \( -iname 'IMPOR*.TXT' -o -iname 'IMPANT*.TXT' \) \
           -ipath '*/LOG/*' 2>/dev/null | sort)
if [ "$found" -eq 0 ]; then
  echo "demo: no outcome log was written"
fi
if [ -s "$DATMOVE_ROOT/messages.log" ]; then
  echo
  echo "demo: messages ($DATMOVE_ROOT/messages.log)"
  tail -n 20 "$DATMOVE_ROOT/messages.log"
fi
exit "$status"
