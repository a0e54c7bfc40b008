#!/usr/bin/env bash
# Start-up of cwcheck (`-version`) with a registry store of 20,000 keys against the same with an
# empty store, in one run, and the ratio (goal: 2.0 or below — a large store is parsed once per
# run and looked up through indexes, so its size costs little).
# Usage: bench/registry_startup.sh [path/to/cwcheck] [sections] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/default/cwcheck}
sections=${2:-20000}
runs=${3:-30}
[ -x "$bin" ] || { echo "no binary at $bin (run scripts/build default)" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'Windows Registry Editor Version 5.00\n\n' >"$dir/empty.reg"
awk -v n="$sections" 'BEGIN {
  printf "Windows Registry Editor Version 5.00\n\n"
  printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ashgrove\\Chronwell Server\\Parameters]\n\"Send Port CW2\"=dword:00000000\n\n"
  for (i = 0; i < n; i++)
    printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Node%05d]\n\"Offset\"=dword:%08x\n\n", i, i
}' >"$dir/large.reg"

# The first run of each stores the serial number; the timed runs then only read. Runs alternate
# so that drift on a shared machine hits both alike.
run() { CHRONWELL_REGISTRY="$1" NO_COLOR=1 "$bin" -version >/dev/null 2>&1 || true; }
run "$dir/empty.reg"
run "$dir/large.reg"
now() { date +%s%N; }
empty=0
large=0
for _ in $(seq "$runs"); do
  t0=$(now); run "$dir/empty.reg"; t1=$(now)
  run "$dir/large.reg"; t2=$(now)
  empty=$((empty + t1 - t0))
  large=$((large + t2 - t1))
done

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
printf 'store of %d keys: %s bytes\n' "$sections" "$(stat -c %s "$dir/large.reg")"
printf 'start-up, empty store:      %s ms\n' "$(calc "$empty / $runs / 1e6")"
printf 'start-up, %d-key store: %s ms\n' "$sections" "$(calc "$large / $runs / 1e6")"
printf 'ratio large/empty: %s\n' "$(calc "$large / $empty")"
