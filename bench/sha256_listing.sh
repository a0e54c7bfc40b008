#!/usr/bin/env bash
# Times cwcheck's SHA256 listing against openssl and sha256sum on the same files, in one run, and
# prints the ratios and the peak memory:
#   one 1 GiB file:  goal cwcheck/openssl at most 0.90 (reading overlapped with hashing);
#   100 x 5 MB:      goal cwcheck/openssl at most 0.60 and cwcheck/(xargs -P$(nproc) openssl) at
#                    most 1.00 (the same work split over the processors by hand);
#   peak resident memory of the 100-file listing at most 2 MiB per worker above a one-file one.
# sha256sum stays as the everyday reference. Each side reads the files once to warm the page
# cache, then is timed over three rounds, alternating so that drift on a shared machine hits all
# sides alike. On a loaded machine the figures are noisy: read them with the load average printed.
# Usage: bench/sha256_listing.sh [path/to/cwcheck]   (default build/default/cwcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/default/cwcheck}")
[ -x "$bin" ] || { echo "no binary at $bin (run scripts/build default)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
big="$dir/one-gib.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$big"
mkdir "$dir/many"
for i in $(seq -w 1 100); do head -c 5000000 /dev/urandom >"$dir/many/file$i.bin"; done
cpus=$(nproc)

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# Times each named side once per round, in turn: wall and processor (user + system) seconds land
# in the arrays `wall` and `cpu`. On a loaded machine the wall times swing with the load; the
# processor times show whether the work itself grew or shrank.
# Usage: race NAME... (each NAME is a function that does the work).
declare -A wall cpu
TIMEFORMAT='%3R %3U %3S'
race() {
  for side in "$@"; do "$side" >/dev/null; wall[$side]=0; cpu[$side]=0; done  # warm-up read
  for _ in 1 2 3; do
    for side in "$@"; do
      { time "$side" >/dev/null 2>&1; } 2>"$dir/time"
      read -r real user system <"$dir/time"
      wall[$side]=$(calc "${wall[$side]} + $real")
      cpu[$side]=$(calc "${cpu[$side]} + $user + $system")
    done
  done
}
per_round() { calc "${wall[$1]} / 3"; }
cpu_per_round() { calc "${cpu[$1]} / 3"; }
ratio() { calc "${wall[$1]} / ${wall[$2]}"; }

ours_big() { "$bin" SHA256 "$big"; }
openssl_big() { openssl dgst -sha256 "$big"; }
sha256sum_big() { sha256sum "$big"; }
ours_many() { "$bin" SHA256 "$dir/many/*.bin"; }
openssl_many() { openssl dgst -sha256 "$dir"/many/*.bin; }
xargs_many() { (cd "$dir/many" && ls | xargs -P"$cpus" -n50 openssl dgst -sha256); }
sha256sum_many() { sha256sum "$dir"/many/*.bin; }

# The listing must be right before its speed means anything.
a=$("$bin" SHA256 "$big" "$dir/many/*.bin" | grep ' // ' | cut -d' ' -f1)
b=$(sha256sum "$big" "$dir"/many/*.bin | cut -d' ' -f1)
[ "$a" = "$b" ] || { echo "digests differ from sha256sum's" >&2; exit 1; }

echo "machine: $cpus processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
race ours_big openssl_big sha256sum_big
printf 'one 1 GiB file, s per round: cwcheck %.3f, openssl %.3f, sha256sum %.3f\n' \
  "$(per_round ours_big)" "$(per_round openssl_big)" "$(per_round sha256sum_big)"
printf '  processor s per round: cwcheck %.3f, openssl %.3f\n' "$(cpu_per_round ours_big)" "$(cpu_per_round openssl_big)"
printf '  ratio cwcheck/openssl:   %.2f (goal <= 0.90)\n' "$(ratio ours_big openssl_big)"
printf '  ratio cwcheck/sha256sum: %.2f\n' "$(ratio ours_big sha256sum_big)"

race ours_many openssl_many xargs_many sha256sum_many
printf '100 x 5 MB, s per round: cwcheck %.3f, openssl %.3f, xargs -P%s openssl %.3f, sha256sum %.3f\n' \
  "$(per_round ours_many)" "$(per_round openssl_many)" "$cpus" "$(per_round xargs_many)" "$(per_round sha256sum_many)"
printf '  processor s per round: cwcheck %.3f, openssl %.3f, xargs -P%s openssl %.3f\n' \
  "$(cpu_per_round ours_many)" "$(cpu_per_round openssl_many)" "$cpus" "$(cpu_per_round xargs_many)"
printf '  ratio cwcheck/openssl:          %.2f (goal <= 0.60)\n' "$(ratio ours_many openssl_many)"
printf '  ratio cwcheck/xargs-P%s openssl: %.2f (goal <= 1.00)\n' "$cpus" "$(ratio ours_many xargs_many)"
printf '  ratio cwcheck/sha256sum:        %.2f\n' "$(ratio ours_many sha256sum_many)"

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }
one=$(peak_kib "$bin" SHA256 "$dir/many/file001.bin")
many=$(peak_kib "$bin" SHA256 "$dir/many/*.bin")
workers=$((cpus < 16 ? cpus : 16))
printf 'peak resident memory: one file %s KiB, 100 files %s KiB (%s workers): %.2f MiB per worker above (goal <= 2.00)\n' \
  "$one" "$many" "$workers" "$(calc "($many - $one) / 1024 / $workers")"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at end"
