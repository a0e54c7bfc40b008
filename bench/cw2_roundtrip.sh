#!/usr/bin/env bash
# One directed CW2 exchange on loopback, many times: the median round trip and the clock offset
# that cwcheck's transaction code measures against a cwpeer with offset 0, printed beside what
# ntpdig (and chronyd's one-shot measurement) see against a local chronyd in the same run.
# Nothing here changes the clock: chronyd runs with -x (never touches it) or -Q (measure only),
# and under setpriv without CAP_SYS_TIME, so a mistake in its options cannot steer the clock either.
#
#   bench/cw2_roundtrip.sh [build dir] [samples]
#
# As root everything runs in a network namespace of its own (so chronyd may use port 123 there);
# otherwise on a private loopback address with chronyd on a non-default port and no ntpdig.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
samples=${2:-200}
peer=$build/tools/cwpeer
drive=$build/tools/cw2drive
for b in "$peer" "$drive"; do
  [ -x "$b" ] || { echo "bench: $b is missing; build the default preset first" >&2; exit 1; }
done

work=$(mktemp -d)
ns=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

run=()
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null; then
  ns=cwbench-$$
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  run=(ip netns exec "$ns")
  addr=127.0.0.1
  ntp_port=123
else
  addr=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 2))
  ntp_port=$((20000 + RANDOM % 20000))
fi

# cwpeer, offset 0, until it says it is ready.
"${run[@]}" "$peer" --address "$addr" --udp-only >"$work/peer.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready$' "$work/peer.out" && break; sleep 0.05; done
grep -q '^ready$' "$work/peer.out" || { cat "$work/peer.out" >&2; exit 1; }

# Filetime request: RequesterSerial as payload; the reply's u64 at 8 is the peer's time.
"${run[@]}" "$drive" request "$addr" 1 --payload 01000000 --count "$samples" >"$work/cw2.txt"

chrony_line="chronyd: not installed (skipped)"
ntpdig_line="ntpdig: not installed or no namespace (skipped)"
if command -v chronyd >/dev/null; then
  clock_wrapper=(setpriv --bounding-set=-sys_time --inh-caps=-sys_time)
  cat >"$work/chrony.conf" <<CONF
port $ntp_port
bindaddress $addr
allow $addr
local stratum 8
cmdport 0
pidfile $work/chronyd.pid
driftfile $work/drift
CONF
  "${run[@]}" "${clock_wrapper[@]}" chronyd -x -d -u root -f "$work/chrony.conf" >"$work/chronyd.out" 2>&1 &
  pids+=($!)
  sleep 1
  if "${run[@]}" "${clock_wrapper[@]}" chronyd -Q -u root -f /dev/null -t 10 "server $addr port $ntp_port iburst maxsamples 4" \
      >"$work/chronyq.out" 2>&1; then
    chrony_line="chronyd -Q: $(grep -o 'System clock wrong by [-0-9.e]* seconds' "$work/chronyq.out" || echo 'no result')"
  else
    chrony_line="chronyd -Q: failed ($(tail -n1 "$work/chronyq.out"))"
  fi
  if [ -n "$ns" ] && command -v ntpdig >/dev/null; then
    if "${run[@]}" ntpdig -j -p 8 -t 2 "$addr" >"$work/ntpdig.json" 2>"$work/ntpdig.err"; then
      ntpdig_line=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("ntpdig: offset %.1f us (precision %.1f us)" % (d["offset"]*1e6, d.get("precision", 0)*1e6))' "$work/ntpdig.json" 2>/dev/null || echo "ntpdig: unreadable output")
    else
      ntpdig_line="ntpdig: failed ($(tail -n1 "$work/ntpdig.err"))"
    fi
  fi
fi

python3 - "$work/cw2.txt" "$samples" <<'PY'
import statistics, struct, sys
rtts, offsets, failures = [], [], 0
for line in open(sys.argv[1]):
    f = dict(kv.split("=", 1) for kv in line.split()[1:])
    if f["status"] != "0" or len(f["reply"]) < 48:
        failures += 1
        continue
    t1, t4 = int(f["send"]), int(f["receive"])
    server = struct.unpack_from("<Q", bytes.fromhex(f["reply"]), 8)[0]
    rtts.append(t4 - t1)
    offsets.append(server - (t1 + t4) / 2)
if not rtts:
    sys.exit("bench: no CW2 exchange succeeded")
print(f"cw2 (cwcheck transaction vs cwpeer, {len(rtts)} of {sys.argv[2]} exchanges, {failures} failed):")
print(f"  round trip median {statistics.median(rtts) / 10:.1f} us, "
      f"p90 {sorted(rtts)[int(len(rtts) * 0.9)] / 10:.1f} us")
print(f"  offset median {statistics.median(offsets) / 10:.1f} us "
      f"(the peer's clock is the same clock: ideally 0)")
PY
echo "$ntpdig_line"
echo "$chrony_line"
