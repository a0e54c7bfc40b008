"""cwpeer's statistics record and its sync handling, read on the wire with offsets written out
here from the record's table, so that neither cwpeer nor cwcheck is its own judge."""
import struct
import subprocess
import sys
import time

import pytest

from test_cwpeer import header, udp_exchange

pytestmark = pytest.mark.linux_only

STATS, SYNC = 128, 3


def stats(address, new_record=False):
    payload = struct.pack("<I", 0x11112222)
    if new_record:
        payload += struct.pack("<II", 0, 20210427)
    return udp_exchange(address, header(1, STATS, 8 + len(payload)) + payload)


def fields(record):
    return {
        "role": struct.unpack_from("<I", record, 0)[0],
        "delta": struct.unpack_from("<q", record, 24)[0],
        "in_progress": bool(record[92] & 2),
        "serial": struct.unpack_from("<I", record, 94)[0],
        "source": record[104:167].split(b"\0")[0].decode(),
        "protocol": record[167],
        "corrections": struct.unpack_from("<q", record, 331)[0],
        "checks": struct.unpack_from("<q", record, 339)[0],
        "errors": struct.unpack_from("<q", record, 347)[0],
        "size": struct.unpack_from("<I", record, 355)[0],
    }


def test_record_sizes_follow_the_request(cwpeer, loopback):
    cwpeer("--address", loopback, "--role", "2", "--serial", "0x01020304")
    old, new = stats(loopback), stats(loopback, new_record=True)
    assert (len(old), fields(old)["size"]) == (547, 547)
    assert (len(new), fields(new)["size"]) == (568, 568)
    f = fields(new)
    assert (f["role"], f["serial"], f["in_progress"]) == (2, 0x01020304, False)
    # The precise delta (nanoseconds) agrees with the millisecond delta.
    assert struct.unpack_from("<IBq", new, 547) == (1, 1, f["delta"] * 1000000)


def test_a_sync_queues_a_correction_the_statistics_then_show(cwpeer, loopback):
    cwpeer("--address", loopback, "--sync-delay", "300", "--sync-delta", "-25",
           "--sync-source", "TOPCLOCK", "--sync-protocol", "1")
    before = fields(stats(loopback))
    assert udp_exchange(loopback, header(2, SYNC, 8)) == b"ACK"
    queued = fields(stats(loopback))
    assert queued["in_progress"] and queued["corrections"] == before["corrections"]
    time.sleep(0.4)
    after = fields(stats(loopback))
    assert not after["in_progress"]
    assert after["corrections"] == before["corrections"] + 1
    assert after["checks"] == before["checks"] + 1
    assert after["errors"] == before["errors"]
    assert (after["delta"], after["source"], after["protocol"]) == (-25, "TOPCLOCK", 1)


@pytest.mark.parametrize("outcome, grows", [
    ("corrected", (1, 0, 1)),
    ("within", (1, 0, 0)),
    ("failed", (1, 1, 0)),
])
def test_outcomes(cwpeer, loopback, outcome, grows):
    cwpeer("--address", loopback, "--sync-delay", "0", "--sync-outcome", outcome)
    before = fields(stats(loopback))
    assert udp_exchange(loopback, header(3, SYNC, 8)) == b"ACK"
    after = fields(stats(loopback))
    assert tuple(after[k] - before[k] for k in ("checks", "errors", "corrections")) == grows


@pytest.mark.parametrize("reply, wire", [("BUSY", b"BUSY"), ("", b"\0")])
def test_declined_and_empty_sync_replies_queue_nothing(cwpeer, loopback, reply, wire):
    cwpeer("--address", loopback, "--sync-reply", reply, "--sync-delay", "60000")
    assert udp_exchange(loopback, header(4, SYNC, 8)) == wire
    assert not fields(stats(loopback))["in_progress"]


def test_each_virtual_node_keeps_its_own_ledger(cwpeer, netns):
    ns = netns
    cwpeer("--address", "0.0.0.0", "--node", f"{ns.peer4[0]},0", "--node", f"{ns.peer4[1]},5",
           "--sync-delay", "60000", netns=ns.peer)
    probe = (
        "import socket,struct,sys\n"
        "def x(a,p):\n"
        "  s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.settimeout(2);s.sendto(p,(a,9909))\n"
        "  return s.recvfrom(4096)[0]\n"
        "h=lambda i,t,l:struct.pack('<IBBH',i,t,0,l)\n"
        "a,b=sys.argv[1],sys.argv[2]\n"
        "print(x(a,h(1,3,8)).decode())\n"
        "st=lambda n:x(n,h(2,128,12)+struct.pack('<I',7))[92]&2\n"
        "print(st(a),st(b))\n")
    r = subprocess.run(ns.exec_prefix(ns.client) + [sys.executable, "-c", probe, ns.peer4[0],
                       ns.peer4[1]], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["ACK", "2 0"]
