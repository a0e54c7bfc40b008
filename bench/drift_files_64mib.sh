#!/usr/bin/env bash
# -driftFiles receiving a 64 MiB history (one drift-record segment) from cwpeer on loopback,
# against a plain Python TCP read of the same cwpeer reply in the same run: the ratio shows what
# splitting the stream into segments and writing it through a temporary file costs over just
# reading the socket.
#
#   bench/drift_files_64mib.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
peer=$build/tools/cwpeer
cwcheck=$build/cwcheck
for b in "$peer" "$cwcheck"; do
  [ -x "$b" ] || { echo "bench: $b is missing; build the default preset first" >&2; exit 1; }
done

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

addr=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 2))
mkdir "$work/history" "$work/cwd"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/history/1"
"$peer" --address "$addr" --tcp-only --serial 1234-ABCD --history-dir "$work/history" >"$work/peer.out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/peer.out" && break; sleep 0.05; done
grep -q '^ready$' "$work/peer.out" || { cat "$work/peer.out" >&2; exit 1; }

# The Stats exchange of -driftFiles goes over UDP; cwpeer here is TCP-only, so -tcp.
start=$(date +%s.%N)
(cd "$work/cwd" && "$OLDPWD/$cwcheck" "$addr" -driftFiles -tcp >/dev/null)
end=$(date +%s.%N)
cmp -s "$work/history/1" "$work/cwd/$addr.cw" || { echo "bench: stored file differs" >&2; exit 1; }
ours=$(echo "$end - $start" | bc -l)

peer_read=$(python3 - "$addr" <<'PY'
import hashlib, socket, struct, sys, time
addr = sys.argv[1]
header = struct.pack("<IBBH", 1, 220, 2, 44)
digest = hashlib.md5(b"1234-ABCD" + header).digest()
request = header + struct.pack("<II", 0x1234ABCD, 0xE53DEBAC) + digest + struct.pack("<III", 5, 0, 0)
start = time.monotonic()
with socket.create_connection((addr, 9909)) as s:
    s.sendall(request)
    total = 0
    while chunk := s.recv(65536):
        total += len(chunk)
print(f"{time.monotonic() - start:.4f} {total}")
PY
)
read -r theirs bytes <<<"$peer_read"
printf 'drift files, 64 MiB: cwcheck -driftFiles %.3f s (with the Stats exchange and the file), plain Python read of %s bytes %.3f s, ratio %.2f\n' \
  "$ours" "$bytes" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
