#!/usr/bin/env bash
# -ptpTest under load: a sender puts Syncs (each its own sequence id) on a test bridge at 1k, 5k
# and 20k packets/s for 10 s; tshark counts on the listener's bridge port what reached it, and the
# listener's printed lines are divided by that count, in the same run, for the default mode and
# -showDupes. A ratio below 1 is packets the listener lost (or, in the default mode, suppressed).
#   bench/ptp_listener_rate.sh [path/to/cwcheck] [seconds]
# Needs root, iproute2, python3 and tshark; everything lives in namespaces removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
cwcheck=$(realpath "${1:-build/default/cwcheck}")
seconds=${2:-10}
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/setup installs it)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }

tag="cwbench-$$"
br="$tag-br"; l="$tag-l"; s="$tag-s"
work=$(mktemp -d)
cleanup() {
  for ns in "$l" "$s" "$br"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$br"; ip netns add "$l"; ip netns add "$s"
ip -n "$br" link add br0 type bridge mcast_snooping 0
ip -n "$br" link set br0 up
i=1
for ns in "$l" "$s"; do
  ip link add eth0 netns "$ns" type veth peer name "p$i" netns "$br"
  ip -n "$br" link set "p$i" master br0
  ip -n "$br" link set "p$i" up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.78.0.$i/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route add default dev eth0
  i=$((i + 1))
done
sleep 1

export CHRONWELL_REGISTRY="$work/registry.reg" CHRONWELL_SHM_PREFIX="$tag-"
printf '%-10s %8s %12s %10s %8s\n' mode rate on_port printed ratio
for mode in default -showDupes; do
  for rate in 1000 5000 20000; do
    args=(-ptpTest); [ "$mode" = default ] || args+=("$mode")
    mkfifo "$work/keys"
    ip netns exec "$l" "$cwcheck" "${args[@]}" <"$work/keys" >"$work/out" 2>&1 &
    listener=$!
    exec 9>"$work/keys"
    for _ in $(seq 100); do grep -q "Press any key" "$work/out" 2>/dev/null && break; sleep 0.1; done
    ip netns exec "$br" tshark -i p1 -f "udp dst port 319" -a "duration:$((seconds + 3))" -q \
      >/dev/null 2>"$work/tshark" &
    capture=$!
    sleep 2
    count=$((rate * seconds))
    ip netns exec "$s" python3 tests/e2e/ptp_wire.py send --to 224.0.1.129 --iface eth0 --type sync \
      --count "$count" --rate "$rate"
    wait "$capture" || true
    sleep 1
    printf q >&9; exec 9>&-
    wait "$listener" || true
    rm -f "$work/keys"
    seen=$(grep -oE '[0-9]+ packets? captured' "$work/tshark" | grep -oE '^[0-9]+' || echo 0)
    printed=$(grep -c ' PTP-Evt ' "$work/out" || true)
    ratio=$(python3 -c "print(f'{$printed / $seen:.3f}' if $seen else 'n/a')")
    printf '%-10s %8s %12s %10s %8s\n' "$mode" "$rate" "$seen" "$printed" "$ratio"
  done
done
