"""cwpeer, the simulated time service, checked on the wire with plain sockets and layouts written
out here from the protocol tables, so that neither cwpeer nor cwcheck is its own judge."""
import hashlib
import json
import socket
import struct
import subprocess
import sys
import time

import pytest

from conftest import emulated, native_tool

# cwpeer is checked once, with the native build; a cross build's run only borrows it.
pytestmark = pytest.mark.skipif(emulated(), reason="cwpeer itself is tested in the native build")

# cwpeer is a Linux tool: these tests check it, not cwcheck.
pytestmark = pytest.mark.linux_only

FILETIME_1970 = 116444736000000000


def now_filetime():
    return FILETIME_1970 + int(time.time() * 10_000_000)


def header(request_id, msg_type, length, flags=0):
    return struct.pack("<IBBH", request_id, msg_type, flags, length)


def udp_exchange(address, packet, timeout=2.0):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(packet, (address, 9909))
        try:
            return s.recvfrom(4096)[0]
        except socket.timeout:
            return None


def tcp_exchange(address, packet, timeout=5.0):
    with socket.create_connection((address, 9909), timeout=timeout) as s:
        s.sendall(packet)
        data = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return data
            data += chunk


def serial_digest(serial, covered):
    key = "%04X-%04X" % (serial >> 16, serial & 0xFFFF)
    return hashlib.md5(key.encode() + covered).digest()


def test_replies_follow_the_layouts(cwpeer, loopback):
    cwpeer("--address", loopback, "--serial", "ABCD-0123", "--offset", "60000", "--name", "PEERX",
           "--role", "1")
    assert udp_exchange(loopback, header(7, 0, 8)) == b"ACK"

    before = now_filetime() + 60000 * 10000
    ft = udp_exchange(loopback, header(8, 1, 12) + struct.pack("<I", 0x1111))
    after = now_filetime() + 60000 * 10000
    assert len(ft) == 90
    server_time, serial = struct.unpack_from("<QI", ft, 8)
    assert before - 10000 <= server_time <= after + 10000
    assert serial == 0xABCD0123
    assert struct.unpack_from("<Q", ft, 81)[0] == 5220240101

    st = udp_exchange(loopback, header(9, 2, 8))
    year, month, dow, day, hour, minute, second, ms = struct.unpack("<8H", st)
    t = time.gmtime(time.time() + 60)
    assert (year, month, day) == (t.tm_year, t.tm_mon, t.tm_mday)
    assert dow == (t.tm_wday + 1) % 7 and hour < 24 and minute < 60 and ms < 1000

    ver = udp_exchange(loopback, header(10, 4, 8))
    assert struct.unpack_from("<I", ver, 4)[0] == 1
    assert ver[24:24 + 14] == b"5.2.b.20240101" and ver[48:54] == b"PEERX\0"

    # The master answers a master search with its name list; the list ends with an empty name.
    assert udp_exchange(loopback, header(11, 10, 8)) == b"PEERX\0\0"

    audit = udp_exchange(loopback, header(0xDEADBEEF, 200, 16) + struct.pack("<II", 5, 0x501))
    assert len(audit) == 624 and audit[13] == ord("P")
    assert struct.unpack_from("<I", audit, 0)[0] == 0xABCD0123
    assert struct.unpack_from("<I", audit, 212)[0] == 0xDEADBEEF
    assert audit[180:186] == b"PEERX\0"


def test_tcp_reply_then_close(cwpeer, loopback):
    cwpeer("--address", loopback)
    audit = tcp_exchange(loopback, header(0x01020304, 200, 16) + struct.pack("<II", 5, 0x501))
    assert len(audit) == 624 and struct.unpack_from("<I", audit, 212)[0] == 0x01020304
    # A request split over several segments is answered once it is whole.
    with socket.create_connection((loopback, 9909), timeout=5) as s:
        s.sendall(header(5, 0, 8)[:3])
        time.sleep(0.05)
        s.sendall(header(5, 0, 8)[3:])
        assert s.recv(100) == b"ACK" and s.recv(100) == b""


@pytest.mark.parametrize("knobs, msg_type, expected", [
    (["--status", "1347"], 0, struct.pack("<I", 1347)),
    (["--status", "200=994"], 200, struct.pack("<I", 994)),
    (["--status", "200=994"], 0, b"ACK"),
    (["--role", "3"], 10, None),          # not the master: silent
    ([], 250, None),                      # unknown type: silent
    (["--silent"], 0, None),
])
def test_knobs(cwpeer, loopback, knobs, msg_type, expected):
    cwpeer("--address", loopback, *knobs)
    payload = struct.pack("<II", 5, 0x501) if msg_type == 200 else b""
    reply = udp_exchange(loopback, header(3, msg_type, 8 + len(payload)) + payload, timeout=0.5)
    assert reply == expected


def test_wrong_audit_id(cwpeer, loopback):
    cwpeer("--address", loopback, "--wrong-audit-id")
    audit = udp_exchange(loopback, header(0x42, 200, 16) + struct.pack("<II", 5, 0x501))
    assert len(audit) == 624 and struct.unpack_from("<I", audit, 212)[0] != 0x42


def test_tcp_close_and_silent(cwpeer, loopback):
    cwpeer("--address", loopback, "--tcp-close")
    with socket.create_connection((loopback, 9909), timeout=5) as s:
        s.sendall(header(1, 0, 8))
        try:
            assert s.recv(100) == b""
        except ConnectionResetError:
            pass


def test_authenticated_requests_are_checked(cwpeer, loopback):
    serial = 0x5EED0042
    cwpeer("--address", loopback, "--serial", str(serial))
    head = header(0x77, 206, 36, flags=2)
    good = head + struct.pack("<II", 0x1234, 0xE53DEBAC) + serial_digest(serial, head) + b"\0" * 4
    reply = udp_exchange(loopback, good)
    assert reply == head + struct.pack("<I", 0)
    bad = head + struct.pack("<II", 0x1234, 0xE53DEBAC) + serial_digest(serial + 1, head) + b"\0" * 4
    assert udp_exchange(loopback, bad) == struct.pack("<I", 5)
    # The state-changing request without the block is refused as well.
    assert udp_exchange(loopback, header(0x78, 206, 8)) == struct.pack("<I", 5)


def test_bad_input_gets_no_answer_and_no_crash(cwpeer, loopback):
    peer = cwpeer("--address", loopback)
    for junk in [b"", b"\x01", header(1, 0, 7), header(1, 0, 9), header(1, 0, 2000) + b"x" * 1600,
                 b"\xff" * 1536, b"\x00" * 9000]:
        assert udp_exchange(loopback, junk, timeout=0.2) is None
    # A TCP client announcing an impossible length is dropped.
    assert tcp_exchange(loopback, header(1, 0, 3)) == b""
    # Length 0 (a bare broadcast header) is a request of what arrived.
    assert udp_exchange(loopback, header(1, 0, 0)) == b"ACK"
    assert peer.proc.poll() is None


def test_command_line(cwpeer, loopback):
    exe = native_tool("cwpeer")
    r = subprocess.run([exe, "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "--tcp-close" in r.stdout and "--node ADDR[,MS]" in r.stdout
    for bad in (["--port", "0"], ["--serial", "12G4-0000"], ["--frobnicate"], ["--offset", "x"]):
        r = subprocess.run([exe, *bad], capture_output=True, text=True)
        assert r.returncode == 2 and r.stderr.startswith("cwpeer: "), bad
    # A port already held: a clear failure, not a silent peer.
    cwpeer("--address", loopback, "--tcp-only")
    r = subprocess.run([exe, "--address", loopback, "--tcp-only"], capture_output=True, text=True,
                       timeout=10)
    assert r.returncode == 1 and "bind tcp" in r.stderr


def test_sigterm_ends_cleanly_with_a_connection_open(cwpeer, loopback):
    peer = cwpeer("--address", loopback, "--silent", "--log")
    with socket.create_connection((loopback, 9909), timeout=5) as s:
        s.sendall(header(1, 0, 8))
        time.sleep(0.1)
        code, out, _ = peer.stop()
    assert code == 0
    assert "request tcp type=0 id=1 flags=0 length=8" in out


# A client inside the client namespace: sends one packet to a group and lists every reply.
_COLLECT = r"""
import json, socket, struct, sys, time
group, bind, payload, wait = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3]), float(sys.argv[4])
fam = socket.AF_INET6 if ":" in group else socket.AF_INET
s = socket.socket(fam, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind((bind, 0))
s.sendto(payload, (group, 9909))
s.settimeout(wait)
got = []
try:
    while True:
        d, a = s.recvfrom(4096)
        got.append([a[0], d.hex()])
except socket.timeout:
    pass
print(json.dumps(got))
"""


def collect(ns, group, bind, packet, wait=1.0):
    r = subprocess.run(ns.exec_prefix(ns.client) + [sys.executable, "-c", _COLLECT, group, bind,
                       packet.hex(), str(wait)], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    return [(a, bytes.fromhex(d)) for a, d in json.loads(r.stdout)]


def test_virtual_nodes_answer_groups_each_from_its_own_address(cwpeer, netns):
    ns = netns
    cwpeer("--address", "0.0.0.0", "--address", "::",
           "--join", f"239.192.99.9%{ns.peer_if}", "--join", f"ff05::9909%{ns.peer_if}",
           "--node", f"{ns.peer4[0]},0", "--node", f"{ns.peer4[1]},1000",
           "--node", f"{ns.peer6[0]},0", "--node", f"{ns.peer6[1]},-1000", netns=ns.peer)
    sysreq = header(9, 2, 8)
    for group, bind, senders in [
        ("255.255.255.255", ns.CLIENT4, ns.peer4[:2]),
        ("239.192.99.9", ns.CLIENT4, ns.peer4[:2]),
        ("ff05::9909", ns.CLIENT6, ns.peer6[:2]),
    ]:
        replies = collect(ns, group, bind, sysreq)
        assert sorted(a for a, _ in replies) == sorted(senders), group
        assert all(len(d) == 16 for _, d in replies)
    # Directed to one node: that node alone answers, with its own name.
    replies = collect(ns, ns.peer4[1], ns.CLIENT4, header(4, 4, 8))
    assert [(a, d[48:55]) for a, d in replies] == [(ns.peer4[1], b"CWPEER-")]
    assert replies[0][1][48:57] == b"CWPEER-2\0"
