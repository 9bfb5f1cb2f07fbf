#!/usr/bin/env bash
# Group commit, measured on whole runs of `datmove` on generated exports (all seven
# files), each on a fresh machine root, figures side by side:
#   - syncs per taxpayer (fsync, fdatasync, syncfs, sync_file_range, msync counted with
#     strace -f --seccomp-bpf, which stops the run only at those calls) at N taxpayers;
#   - the full run against the same run with every sync made a no-op (eatmydata), at N
#     and 10 x N taxpayers, and the growth from N to 10 x N;
#   - the run's peak resident memory at both sizes (GNU time's maximum RSS);
#   - two workstations at once: two machine roots sharing one archive drive, each
#     transferring N different taxpayers, started together, against the same two runs
#     one after the other;
#   - with SERVER=1, the server store against the files (bench/server_transfer.sh).
#   bash bench/group_commit.sh [BUILD_DIR] [N]
# Needs strace and eatmydata (Debian packages). GROUP=<units>,<ms> or GROUP=0 is passed
# as DATMOVE_GROUP_COMMIT to every run (0: a commit per record, for comparison).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
n=${2:-1000}
work=$(mktemp -d "${GROUP_BENCH_DIR:-/tmp}/group-commit.XXXXXX")
trap 'rm -rf "$work"' EXIT
export DATMOVE_GROUP_COMMIT=${GROUP:-}
for tool in strace eatmydata; do
  command -v "$tool" >/dev/null || { echo "group_commit: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done

# install ROOT: a fresh root; prints the nine words.
install() {
  mkdir -p "$1"
  DATMOVE_ROOT=$1 "$build/datmove-tool" install | tail -1
}
# export ROOT TAXPAYERS SEED FOLDER
export_into() {
  DATMOVE_ROOT=$1 "$build/datmove-tool" gen-export --root "$1" --out "$4" --taxpayers "$2" --seed "$3" >/dev/null
}
# run ROOT WORDS [PREFIX...]: one run, its output in ROOT/run.out
run() {
  local root=$1 words=$2
  shift 2
  # shellcheck disable=SC2086  # the nine words, split as the installation printed them
  (cd / && DATMOVE_ROOT=$root DATMOVE_CWD='C:\IVASUITE\2020\IVA-2020' DATMOVE_OPEN= "$@" "$build/datmove" $words) \
    >"$root/run.out" 2>&1 || [ $? -eq 4 ] || { echo "run in $root failed:" >&2; tail "$root/run.out" >&2; exit 1; }
}
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
now() { date +%s.%N; }

# timed ROOT TAXPAYERS [PREFIX...]: a fresh root and export, the run timed; prints "seconds peak_kib"
timed() {
  local root=$1 taxpayers=$2
  shift 2
  local words
  words=$(install "$root")
  export_into "$root" "$taxpayers" 11 'C:\EXPORT'
  local start end
  start=$(now)
  run "$root" "$words" /usr/bin/time -f '%M' -o "$root/time.out" "$@"
  end=$(now)
  echo "$(seconds "$start" "$end") $(tail -1 "$root/time.out")"
}

# Syncs per taxpayer.
words=$(install "$work/syncs")
export_into "$work/syncs" "$n" 11 'C:\EXPORT'
run "$work/syncs" "$words" strace -f --seccomp-bpf -c -o "$work/strace.out" -e trace=fsync,fdatasync,syncfs,sync_file_range,msync
syncs=$(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|msync)$/ { s += $4 } END { print s + 0 }' "$work/strace.out")

read -r full_n mem_n < <(timed "$work/full-n" "$n")
read -r nosync_n _ < <(timed "$work/nosync-n" "$n" eatmydata)
read -r full_10n mem_10n < <(timed "$work/full-10n" $((10 * n)))
read -r nosync_10n _ < <(timed "$work/nosync-10n" $((10 * n)) eatmydata)

# Two workstations: two machine roots whose archive drive (D:) is one folder, each with
# an export of different taxpayers on its own C:.
pair() {
  local a=$1 b=$2
  install "$a" >/dev/null
  local words
  words=$(install "$b")
  rm -rf "$b/drives/d"
  ln -s "$a/drives/d" "$b/drives/d"
  export_into "$a" "$n" 11 'C:\EXPORT'
  export_into "$b" "$n" 12 'C:\EXPORT'
  echo "$words"
}
words=$(pair "$work/apart-a" "$work/apart-b")
start=$(now)
run "$work/apart-a" "$words"
run "$work/apart-b" "$words"
apart=$(seconds "$start" "$(now)")
words=$(pair "$work/together-a" "$work/together-b")
start=$(now)
run "$work/together-a" "$words" &
first=$!
run "$work/together-b" "$words" &
second=$!
wait "$first"
wait "$second"
together=$(seconds "$start" "$(now)")

printf 'group commit (DATMOVE_GROUP_COMMIT=%s)\n' "${DATMOVE_GROUP_COMMIT:-default}"
awk -v n="$n" -v s="$syncs" 'BEGIN { printf "syncs, %d taxpayers           %8d  (%.3f per taxpayer, goal <= 0.25)\n", n, s, s / n }'
awk -v n="$n" -v f="$full_n" -v e="$nosync_n" 'BEGIN { printf "run / syncs off, %6d         %6.2f s / %6.2f s = %.2f (goal <= 1.3)\n", n, f, e, f / e }'
awk -v n="$((10 * n))" -v f="$full_10n" -v e="$nosync_10n" 'BEGIN { printf "run / syncs off, %6d         %6.2f s / %6.2f s = %.2f (goal <= 1.3)\n", n, f, e, f / e }'
awk -v a="$full_n" -v b="$full_10n" 'BEGIN { printf "10 x taxpayers / 1 x            %.2f (goal <= 10.5)\n", b / a }'
awk -v a="$mem_n" -v b="$mem_10n" 'BEGIN { printf "peak memory                     %.1f MiB / %.1f MiB (goal < 64 MiB and flat)\n", a / 1024, b / 1024 }'
awk -v t="$together" -v a="$apart" 'BEGIN { printf "two workstations at once / apart %6.2f s / %6.2f s = %.2f (goal <= 0.8)\n", t, a, t / a }'
if [ "${SERVER:-0}" = 1 ]; then bash "$here/bench/server_transfer.sh" "$build" "$n"; fi
