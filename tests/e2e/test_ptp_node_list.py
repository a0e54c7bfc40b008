"""-ptpList against suite PTP nodes played by ptp_wire.py's responder in the peer namespace of the
`netns` fixture (client 10.99.0.1 / fd99::1; responders answer from 10.99.0.2.. / fd99::2..).
The responder logs each request's bytes, so the request is checked as it arrived on the wire."""
import json
import os
import subprocess
import sys

import pytest

from conftest import after_banner

pytestmark = pytest.mark.linux_only

HERE = os.path.dirname(os.path.abspath(__file__))
HEAD = "PTP List (Chronwell nodes only)\n\n"
SERVER_KEY = "Software\\Ashgrove\\Chronwell Server\\Time Sources\\PTPv2 (IEEE 1588)"
CLIENT_KEY = "Software\\Ashgrove\\Chronwell Client\\Time Sources\\PTPv2 (IEEE 1588)"


class Responders:
    def __init__(self, ns, tmp_path):
        self.ns, self.tmp, self.procs = ns, tmp_path, []

    def start(self, index=0, **knobs):
        """A node answering from peer address `index`; returns the path of its request log."""
        log = self.tmp / f"requests-{index}.log"
        proc = subprocess.Popen(
            self.ns.exec_prefix(self.ns.peer) +
            [sys.executable, os.path.join(HERE, "ptp_wire.py"), "respond", "--iface", self.ns.peer_if,
             "--source4", self.ns.peer4[index], "--source6", self.ns.peer6[index],
             "--config", json.dumps(knobs), "--log", str(log)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()
        assert line == "ready\n", line + proc.stderr.read()
        return log

    def stop(self):
        for proc in self.procs:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


@pytest.fixture
def nodes(netns, tmp_path):
    r = Responders(netns, tmp_path)
    try:
        yield r
    finally:
        r.stop()


def requests(log):
    """[(family, sender, bytes)] the responder received."""
    with open(log) as f:
        return [(fam, addr, bytes.fromhex(data)) for fam, addr, _port, data in (l.split() for l in f)]


def failed_with(r, code):
    """The exit code carries the status's low byte; the final error line the whole of it (on
    standard output or standard error, whichever the build writes it to)."""
    return r.code == code & 0xFF and f"Error {code}:" in r.out + r.err


def node_list(cwcheck, netns, *args):
    return cwcheck("-ptpList", *args, netns=netns.client, timeout=60)


def expected_request(source, port, seq, management_id):
    """The 56-byte GET as the node documentation lays it out."""
    return (bytes.fromhex("0d 02 0038 ff 00 0000") + bytes(8) + bytes(4) + source + port.to_bytes(2, "big") +
            seq.to_bytes(2, "big") + bytes.fromhex("04 7f") + bytes.fromhex("4c7a1e ffffffff ef ffff") +
            bytes.fromhex("08 08 00 00") + bytes.fromhex("0001 0004") + management_id.to_bytes(2, "big") +
            bytes.fromhex("01 00"))


def write_registry(cw_env, text):
    with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n" + text)


IDENTITY = bytes.fromhex("0a1b2c3d4e5f6071")


@pytest.mark.parametrize("registry, args, management_id, source, port", [
    (f"[HKEY_LOCAL_MACHINE\\{SERVER_KEY}]\r\n\"ClockIdentity Cache\"=hex:0a,1b,2c,3d,4e,5f,60,71\r\n"
     f"\"PortNumber Cache\"=dword:00000007\r\n", [], 0xDEEF, IDENTITY, 10),
    (f"[HKEY_LOCAL_MACHINE\\{SERVER_KEY}]\r\n\"ClockIdentity Cache\"=hex:0a,1b,2c,3d,4e,5f\r\n"
     f"[HKEY_LOCAL_MACHINE\\{CLIENT_KEY}]\r\n\"ClockIdentity Cache\"=hex:0a,1b,2c,3d,4e,5f,60,71\r\n",
     ["-allowedmasters"], 0xDEEE, IDENTITY, 4),
    ("", ["-allowedmasters", "-keyset"], 0xDEED, None, 4),
], ids=["server cache", "six bytes then client cache", "no cache, keyset wins"])
def test_request_on_the_wire(cwcheck, netns, nodes, cw_env, registry, args, management_id, source, port):
    write_registry(cw_env, registry)
    log = nodes.start(0, silent=True)
    r = node_list(cwcheck, netns, *args)
    assert failed_with(r, 10060), r.out + r.err
    got = requests(log)
    assert [(fam, addr) for fam, addr, _ in got] == [("6", "fd99::1"), ("4", "10.99.0.1")]
    v6, v4 = got[0][2], got[1][2]
    if source is None:  # the suite OUI, FF FE and three random octets
        assert v6[20:25] == bytes.fromhex("4c7a1efffe"), v6.hex()
        source = v6[20:28]
    seq = int.from_bytes(v6[30:32], "big")
    assert v6 == expected_request(source, port, seq, management_id)
    assert v4 == expected_request(source, port, (seq + 1) & 0xFFFF, management_id)


def test_family_switches_send_one_request(cwcheck, netns, nodes):
    log = nodes.start(0, silent=True)
    node_list(cwcheck, netns, "-4")
    node_list(cwcheck, netns, "-ipv6")
    assert [(fam, addr) for fam, addr, _ in requests(log)] == [("4", "10.99.0.1"), ("6", "fd99::1")]
