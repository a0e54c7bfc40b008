#!/usr/bin/env bash
# Times cwcheck's SHA256 listing of a 1 GiB file against sha256sum on the same file, in one run,
# and prints the ratio (goal: 1.0 or below — not slower than sha256sum).
# Usage: bench/sha256_listing.sh [path/to/cwcheck]   (default build/default/cwcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/default/cwcheck}
[ -x "$bin" ] || { echo "no binary at $bin (run scripts/build default)" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/one-gib.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$file"

# Each side reads the file once to warm the page cache, then is timed over three rounds,
# alternating so that drift on a shared machine hits both alike.
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
"$bin" SHA256 "$file" >/dev/null
sha256sum "$file" >/dev/null
ours=0
theirs=0
for _ in 1 2 3; do
  t0=$(now); "$bin" SHA256 "$file" >"$dir/ours.txt"; t1=$(now)
  sha256sum "$file" >"$dir/theirs.txt"; t2=$(now)
  ours=$(calc "$ours + $t1 - $t0")
  theirs=$(calc "$theirs + $t2 - $t1")
done

a=$(grep ' // one-gib.bin$' "$dir/ours.txt" | cut -d' ' -f1)
b=$(cut -d' ' -f1 "$dir/theirs.txt")
[ "$a" = "$b" ] || { echo "digests differ: $a vs $b" >&2; exit 1; }

printf 'cwcheck SHA256: %.3f s per GiB\n' "$(calc "$ours / 3")"
printf 'sha256sum:      %.3f s per GiB\n' "$(calc "$theirs / 3")"
printf 'ratio cwcheck/sha256sum: %.2f\n' "$(calc "$ours / $theirs")"
