#!/usr/bin/env bash
# Start-up cost: `cwcheck -version` against `openssl version`, run side by side in one run (each
# 200 times per round, alternating, three rounds) and printed as a ratio. Goal: at most 1.5.
# -version needs nothing but the banner and the installed settings; a command that talks to the
# network pays for its own preparation (identity, clock layer, named objects, addresses).
# Also checks that `-?` leaves no file behind (no registry store, no shared-memory object).
# Usage: bench/startup.sh [path/to/cwcheck]   (default build/default/cwcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/default/cwcheck}")
[ -x "$bin" ] || { echo "no binary at $bin (run scripts/build default)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "needs openssl" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export CHRONWELL_REGISTRY=$dir/registry.reg CHRONWELL_SHM_PREFIX="cwcheck-bench-$$-"
runs=200

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
cwcheck_side() { for _ in $(seq $runs); do "$bin" -version -nopause >/dev/null; done; }
openssl_side() { for _ in $(seq $runs); do openssl version >/dev/null; done; }

cwcheck_side; openssl_side  # warm the page cache
cw=0; os=0
for _ in 1 2 3; do
  t0=$(now); cwcheck_side; t1=$(now); openssl_side; t2=$(now)
  cw=$(calc "$cw + $t1 - $t0"); os=$(calc "$os + $t2 - $t1")
done
per() { calc "$1 / (3 * $runs) * 1000"; }
ratio=$(calc "$cw / $os")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cwcheck -version: $(per "$cw") ms per run"
echo "openssl version:  $(per "$os") ms per run"
echo "ratio cwcheck/openssl: $ratio (goal at most 1.5)"

"$bin" -? -nopause >/dev/null
files=$(find "$dir" -mindepth 1 | wc -l)
objects=$(find /dev/shm -maxdepth 1 -name "cwcheck-bench-$$-*" | wc -l)
if [ $((files + objects)) -ne 0 ]; then
  echo "-? left files behind" >&2
  exit 1
fi
echo "-? wrote no file"
awk "BEGIN { exit !($ratio <= 1.5) }" || { echo "start-up goal missed" >&2; exit 1; }
