#!/usr/bin/env bash
# The variance report against a segment of 1000 simulated nodes, each with its own known clock
# offset, in two network namespaces joined by a veth pair (created here, removed on every exit).
# Prints: whether every node was reported once per send that reached it (none lost, none twice),
# the wall time of the whole report against its receive time-out, and the distribution of the
# measured offsets' errors (median, 99th percentile). Needs root and iproute2. Not part of the
# test command.
#
#   bench/variance_1000_nodes.sh [build-dir] [nodes]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
nodes=${2:-1000}
cwcheck="$build/cwcheck"
cwpeer="$build/tools/cwpeer"
[ -x "$cwcheck" ] && [ -x "$cwpeer" ] || { echo "build first: scripts/build default" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
[ "$nodes" -ge 1 ] && [ "$nodes" -le 1000 ] || { echo "nodes: 1..1000" >&2; exit 2; }

tag=$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
client=cwb-c-$tag peer=cwb-p-$tag cif=cwbc$tag pif=cwbp$tag
work=$(mktemp -d)
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$client"
ip netns add "$peer"
ip link add "$cif" netns "$client" type veth peer name "$pif" netns "$peer"
for ns_if in "$client:$cif" "$peer:$pif"; do
  ip -n "${ns_if%%:*}" link set lo up
  ip -n "${ns_if%%:*}" link set "${ns_if#*:}" up
done
# No link-local IPv6 address on the client: the survey then sends exactly one broadcast and one
# IPv4 multicast (from 10.98.255.1), and no IPv6 multicast.
ip -n "$client" addr add 10.98.255.1/16 dev "$cif"
ip -n "$client" -6 addr flush dev "$cif" scope link
ip -n "$client" route add default dev "$cif"

# Node k (1-based) lives at 10.98.(k/200).(k%200+10) with an offset of (k-500.5)*0.37 ms: distinct,
# spread over about +-185 ms, and never a whole millisecond.
python3 - "$nodes" > "$work/nodes" <<'EOF'
import sys
for k in range(1, int(sys.argv[1]) + 1):
    print(f"10.98.{k // 200}.{k % 200 + 10} {(k - 500.5) * 0.37:.3f}")
EOF
batch="$work/addr.batch"
while read -r address _; do echo "address add $address/16 dev $pif"; done < "$work/nodes" > "$batch"
ip -n "$peer" -batch "$batch"

args=(--udp-only --address 0.0.0.0 --join "239.192.99.9%$pif")
while read -r address offset; do args+=(--node "$address,$offset"); done < "$work/nodes"
# A node holds one socket; leave room for all of them.
ulimit -n 8192
ip netns exec "$peer" "$cwpeer" "${args[@]}" > "$work/peer.out" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/peer.out" && break; sleep 0.1; done
grep -q '^ready$' "$work/peer.out" || { cat "$work/peer.out" >&2; exit 1; }

timeout_ms=1000
# Two runs: receive times read after each receive returns, then the system's software receive
# time-stamps (the installed setting "Software Timestamps Enabled"), which leave out the time a
# reply waits in the socket while the ones before it are read.
plain="$work/plain.reg" stamped="$work/stamped.reg"
: > "$plain"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"Software Timestamps Enabled"=dword:00000001\r\n' > "$stamped"
status=0
for registry in "$plain" "$stamped"; do
  label=$([ "$registry" = "$plain" ] && echo "receive times after each receive" || echo "software receive time-stamps")
  start=$(date +%s.%N)
  set +e
  CHRONWELL_REGISTRY="$registry" ip netns exec "$client" "$cwcheck" -variance:$timeout_ms -nodns \
    > "$work/report" 2>&1
  code=$?
  set -e
  end=$(date +%s.%N)
  python3 - "$work/nodes" "$work/report" "$code" "$start" "$end" "$timeout_ms" "$label" <<'EOF2' || status=1
import re, statistics, sys
nodes_file, report_file, code, start, end, timeout_ms, label = sys.argv[1:]
configured = {}
for line in open(nodes_file):
    address, offset = line.split()
    configured[address] = float(offset)
text = open(report_file, encoding="latin-1").read()
sends = re.findall(r"^Sending (IPv[46] [bm]cast) to \S+?(?: on (\S+?))?\.\.\.(\d+) repl", text, re.M)
rows = re.findall(r"^  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\s+([ +-]\d+\.\d{3})  (\S+) \((\w+)\)$",
                  text, re.M)
print(f"cwcheck -variance:{timeout_ms} -nodns against {len(configured)} nodes, {label}: exit {code}")
for kind, on, count in sends:
    print(f"  {kind}{' on ' + on if on else ''}: {count} replies")
ok = True
for kind in ("bcast", "mcast4"):
    seen = [a for _, a, k in rows if k == kind]
    lost = set(configured) - set(seen)
    twice = len(seen) - len(set(seen))
    strangers = set(seen) - set(configured)
    print(f"  {kind}: {len(set(seen) & set(configured))} of {len(configured)} nodes reported, "
          f"{len(lost)} lost, {twice} listed twice, {len(strangers)} unknown")
    ok = ok and not lost and not twice and not strangers
variances = [float(v) * 1000 for v, _, _ in rows]
ordered = variances == sorted(variances)
print(f"  rows sorted earliest to latest: {'yes' if ordered else 'NO'}")
errors = sorted(abs(float(v) * 1000 - configured[a]) for v, a, _ in rows if a in configured)
if errors:
    p99 = errors[min(len(errors) - 1, int(round(0.99 * (len(errors) - 1))))]
    print(f"  offset error |measured - configured| over {len(errors)} rows: "
          f"median {statistics.median(errors):.3f} ms, p99 {p99:.3f} ms, max {errors[-1]:.3f} ms")
wall = float(end) - float(start)
budget = len(sends) * int(timeout_ms) / 1000.0
print(f"  wall time {wall:.2f} s against a receive time-out of {int(timeout_ms) / 1000:.2f} s per "
      f"send ({len(sends)} sends, {budget:.2f} s): ratio {wall / max(budget, 1e-9):.2f} "
      f"(a send ends at once when its 1000th reply is in)")
sys.exit(0 if ok and ordered else 1)
EOF2
done
exit $status
