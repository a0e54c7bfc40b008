#!/usr/bin/env bash
# What the README command costs on a built tree: `scripts/run -version` (set-up check, up-to-date
# check, then the program) against `build/default/cwcheck -version` alone, run side by side in one
# run (each 100 times per round, alternating, three rounds) and printed as a ratio. Goal: at
# most 2.
# Usage: bench/run_script.sh   (builds first through scripts/run when the tree is not built)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default/cwcheck

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export CHRONWELL_REGISTRY=$dir/registry.reg
runs=100

scripts/run -version >/dev/null  # sets up and builds when needed; warms the page cache
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
script_side() { for _ in $(seq $runs); do scripts/run -version >/dev/null; done; }
binary_side() { for _ in $(seq $runs); do "$bin" -version >/dev/null; done; }

binary_side
sc=0; bn=0
for _ in 1 2 3; do
  t0=$(now); script_side; t1=$(now); binary_side; t2=$(now)
  sc=$(calc "$sc + $t1 - $t0"); bn=$(calc "$bn + $t2 - $t1")
done
per() { calc "$1 / (3 * $runs) * 1000"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "scripts/run -version: $(per "$sc") ms per run"
echo "cwcheck -version:     $(per "$bn") ms per run"
echo "ratio scripts/run/binary: $(calc "$sc / $bn") (goal at most 2)"
