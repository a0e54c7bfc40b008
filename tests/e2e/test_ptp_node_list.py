"""-ptpList against suite PTP nodes played by ptp_wire.py's responder in the peer namespace of the
`netns` fixture (client 10.99.0.1 / fd99::1; responders answer from 10.99.0.2.. / fd99::2..).
The responder logs each request's bytes, so the request is checked as it arrived on the wire."""
import json
import os
import re
import shutil
import subprocess
import sys
import time

import pytest

from linuxptp import Ptp4l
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


def report(r):
    """What the command printed after the banner, without the final error line (standard output
    or standard error, depending on the build)."""
    return re.sub(r"\nError \d+: [^\n]*\n\Z", "", after_banner(r.out))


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
    (f"[HKEY_LOCAL_MACHINE\\{SERVER_KEY}]\r\n\"ClockIdentity Cache\"=hex:0a,1b,2c,3d,4e,5f\r\n"
     f"\"PortNumber Cache\"=dword:00000007\r\n", [], 0xDEEF, None, 4),
    ("", ["-allowedmasters", "-keyset"], 0xDEED, None, 4),
], ids=["server cache", "six bytes then client cache", "six bytes only", "no cache, keyset wins"])
def test_request_on_the_wire(cwcheck, netns, nodes, cw_env, registry, args, management_id, source, port):
    write_registry(cw_env, registry)
    log = nodes.start(0, silent=True)
    r = node_list(cwcheck, netns, *args)
    assert failed_with(r, 10060), r.out + r.err
    got = requests(log)
    assert sorted((fam, addr) for fam, addr, _ in got) == [("4", "10.99.0.1"), ("6", "fd99::1")]
    v6, v4 = (next(data for fam, _, data in got if fam == f) for f in "64")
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


PROPERTIES_BLOCK = """
10.99.0.2
  Properties version:    1
  portIdentity:          4c7a1e-fffe-0a0b0c.1
  portState:             Slave
  ptpVersion:            2.0
  parentPortIdentity:    001122-3344-556677.1
  clockType:             Ordinary clock
  defaultDomain:         Any
  operatingDomain:       3
  dynamicDomain:         Disabled
  hasAllowedMasterList:  Yes
  currentDSTruthful:     No
  stepsRemoved:          1
  offsetFromMaster:      +0.0000125
  meanPathDelay:         0.0000500
  utcOffset:             37 (valid)
  timeScale:             PTP
  leap59:                No
  leap61:                No
  frequencyTraceable:    No
  timeTraceable:         Yes
  timeSource:            0x20 (GNSS)
  Manufacturer:          Ashgrove
  Model:                 CWServer
  Serial:                SN-0042
  Hardware:              Win64
  Firmware:              10.0.19045
  Software:              5.2.b.20240101
  Node Name:             node-a
  Location:              Rack 4, Hall B
  Operating System:      64-bit (x64) Windows 10, build 19045
  OUI:                   4C-7A-1E (Ashgrove)
  Profile Id:            00-1b-19-00-01-00 (End-to-End)
  logMinDelReqInterval:  2^0 (1 pkt/sec)
  logAnnounceInterval:   2^1 (1 pkt/2 secs)
  logSyncInterval:       2^-1 (2 pkts/sec)
  announceRcptTimeout:   3
  delayMechanism:        0x01 (End-to-End)
  delayTransport:        Unicast
  twoStep:               Yes
  slaveOnly:             No
  masterOnly:            No
  hybridMode:            No
  GM Priority:           128/127
  GM clockClass:         0x06 (Primary)
  GM clockAccuracy:      0x21 (100ns)
  GM ofsScaledLogVar:    0x4E5D
  GM clockIdentity:      4c7a1e-fffe-000001
"""


def test_properties_block(cwcheck, netns, nodes):
    nodes.start(0, domain=3, flags=0x2000)
    r = node_list(cwcheck, netns, "-4")
    assert r.code == 0, r.out + r.err
    assert report(r) == HEAD + PROPERTIES_BLOCK + "\n1 node responded\n"


def block_lines(r):
    return report(r).split("\n")


@pytest.mark.parametrize("props, flags, expect, absent", [
    # currentDSTruthful: the flag, else the software version number, else unknown
    ({"node_flags": 0x40}, 0, ["  currentDSTruthful:     Yes"], []),
    ({"revision": "Linux;6.1;5.2.b.20171116"}, 0, ["  currentDSTruthful:     Unknown", "  Hardware:              Linux"],
     ["  Operating System:"]),
    ({"revision": "WIN32;6.1.7601;5.2.b.20171117"}, 0,
     ["  currentDSTruthful:     No", "  Operating System:      32-bit (x86) Windows 6.1, build 7601"], []),
    ({"revision": "Win64;10.0;5.2"}, 0, [], ["  Operating System:"]),  # not major.minor.build
    # vendor OUI, default domain, transport, master state
    ({"oui": "000000", "default_domain": 4, "port_state": 6}, 0x2000,
     ["  defaultDomain:         4", "  delayTransport:        Unicast only"], ["  OUI:", "  parentPortIdentity:"]),
    ({"oui": "ffffff"}, 0, ["  OUI:                   FF-FF-FF (Unspecified)", "  delayTransport:        Not specified"], []),
    ({"oui": "000a68", "offset": -0.25}, 0,
     ["  OUI:                   00-0A-68 (Solarflare)", "  offsetFromMaster:      -0.2500000"], []),
    # texts from the network: control bytes shown as '?', parts cut to 30 (the location to 47)
    ({"product": list(b"Evil\x1b[31m;Model\nX;" + b"S" * 40), "user": "n;" + "L" * 60}, 0,
     ["  Manufacturer:          Evil?[31m", "  Model:                 Model?X", "  Serial:                " + "S" * 30,
      "  Location:              " + "L" * 47], []),
], ids=["truthful flag", "old version unknown", "version and 32-bit OS", "firmware not a version",
        "no OUI, domain, master", "unspecified OUI", "vendor and negative offset", "hostile texts"])
def test_properties_fields(cwcheck, netns, nodes, props, flags, expect, absent):
    nodes.start(0, properties=props, flags=flags)
    r = node_list(cwcheck, netns, "-4")
    assert r.code == 0, r.out + r.err
    lines = block_lines(r)
    for line in expect:
        assert line in lines, r.out
    for start in absent:
        assert not any(l.startswith(start) for l in lines), r.out
    assert "\x1b" not in r.out


def test_properties_version_two(cwcheck, netns, nodes):
    nodes.start(0, properties={"version": 2})
    r = node_list(cwcheck, netns, "-4")
    assert report(r) == (HEAD + "\n10.99.0.2\n  Properties version:    2 (not understood)\n"
                                   "  portIdentity:          4c7a1e-fffe-0a0b0c.1\n\n1 node responded\n"), r.out


def test_allowed_masters_keyset_and_error(cwcheck, netns, nodes):
    nodes.start(0, masters={"flags": 0x20, "names": ["gm1.example", "10.1.1.1"]},
                keyset={"port_state": 6, "spp": 2, "flags": 0x02 | 0x08, "domain": 0, "keys": [11, 12, 0, 14, 0, 0]})
    nodes.start(1, masters={"flags": 0x00, "names": ["ignored"]},
                keyset={"port_state": 9, "flags": 0x01 | 0x10 | 0x20, "keys": [0, 0, 0, 0, 21, 0]},
                clock="4c7a1efffe0a0b0d")
    r = node_list(cwcheck, netns, "-4", "-allowedmasters")
    assert r.code == 0, r.out + r.err
    out = report(r)
    assert ("\n10.99.0.2\n  portIdentity:          4c7a1e-fffe-0a0b0c.1\n"
            "  allowedMaster:         gm1.example\n  allowedMaster:         10.1.1.1\n") in out, out
    assert "\n10.99.0.3\n  portIdentity:          4c7a1e-fffe-0a0b0d.1\n  allowedMaster:         Any\n" in out, out
    assert out.endswith("\n2 nodes responded\n")

    r = node_list(cwcheck, netns, "-4", "-keyset")
    out = report(r)
    assert ("\n10.99.0.2\n  portIdentity:          4c7a1e-fffe-0a0b0c.1\n  portState:             Master\n"
            "  domainNumber:          0\n  SPP:                   2\n  SlaveSecurityEnabled:  No\n"
            "  MasterSecurityEnabled: Yes\n    Announce KeyId:      11\n    Sync KeyId:          12\n"
            "    Delay Resp KeyId:    None\n    PDelay Resp KeyId:   14\n") in out, out
    assert ("\n10.99.0.3\n  portIdentity:          4c7a1e-fffe-0a0b0d.1\n  portState:             Slave\n"
            "  domainNumber:          0\n  SPP:                   0\n  SlaveSecurityEnabled:  Yes\n"
            "    Prefer Signed:       Yes\n    Require Signed:      No\n    Delay Req KeyId:     21\n"
            "    PDelay Req KeyId:    None\n  MasterSecurityEnabled: N/A (Slave-Only)\n") in out, out


def test_error_status_block(cwcheck, netns, nodes):
    nodes.start(0, error=6)
    r = node_list(cwcheck, netns, "-4")
    assert r.code == 0, r.out + r.err
    assert report(r) == (
        HEAD + "\n10.99.0.2 ERROR\n  portIdentity:          4c7a1e-fffe-0a0b0c.1\n"
        "  errorResponse:         0xDEEF - ChronwellProperties - Code 0x0006: Not supported\n"
        "\n1 node responded\n"), r.out


NO_DNS = {"RES_OPTIONS": "timeout:1 attempts:1"}  # the namespace has no name server


@pytest.mark.parametrize("responders, args, code, tail", [
    ([{}, {"families": ["4"]}], [], 0, "\n3 nodes responded\n"),
    ([{}, {"families": ["4"]}], ["10.99.0.2"], 0, "\n3 nodes responded, 1 matches 10.99.0.2\n"),
    ([{}, {"families": ["6"]}], ["fd99::3"], 0, "\n3 nodes responded, 1 matches fd99::3\n"),
    ([{}], ["10.99.0.5"], 1232, "\n2 nodes responded; no response from 10.99.0.5.\n"),
    ([], [], 10060, "\n0 nodes responded\n"),
], ids=["two nodes, one on both families", "named target answers", "named IPv6 target",
        "silent target", "nobody"])
def test_counting(cwcheck, netns, nodes, responders, args, code, tail):
    for index, knobs in enumerate(responders):
        nodes.start(index, **knobs)
    r = cwcheck(*args, "-ptpList", netns=netns.client, timeout=60)
    assert r.code == code & 0xFF and (code == 0 or failed_with(r, code)), r.out + r.err
    out = report(r)
    assert out.endswith(tail), out
    if args:  # only the named target's own answer is shown
        assert out.count("  portIdentity:") == (1 if code == 0 else 0), out


def test_unresolvable_target(cwcheck, netns):
    r = cwcheck("nosuch.invalid", "-ptpList", netns=netns.client, env=NO_DNS, timeout=60)
    assert failed_with(r, 11001), r.out + r.err
    assert report(r).startswith(HEAD + "Could not resolve nosuch.invalid to an IP address\n"), r.out


# Hostile nodes: nothing they send counts unless it is a well-formed answer to this request, and
# nothing keeps the command running past its limits.
@pytest.mark.parametrize("knobs, code, tail", [
    ({"garbage": "0d02003800"}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
    ({"garbage": "0d02" + "ff" * 80}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
    ({"wrong_target": True}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
    ({"length_field": 0}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
    ({"length_field": 1}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
    ({"flood": "unrelated"}, 1232, "\n0 nodes responded; no response from 10.99.0.2.\n"),
], ids=["short garbage", "long garbage", "wrong targetPortIdentity", "lengthField 0", "lengthField 1",
        "unrelated flood"])
def test_hostile_target_is_no_node(cwcheck, netns, nodes, knobs, code, tail):
    nodes.start(0, **knobs)
    r = cwcheck("10.99.0.2", "-ptpList", "-4", netns=netns.client, timeout=30)
    assert failed_with(r, code), r.out + r.err
    assert report(r) == HEAD + tail, r.out


@pytest.mark.parametrize("knobs, lines", [
    ({"length_field": 65535}, ["  Software:              5.2.b.20240101", "  GM clockIdentity:      4c7a1e-fffe-000001"]),
    # cut in the middle of the texts: the later texts stay empty
    ({"truncate": 30}, ["  Model:                 CWServer", "  Hardware:              ", "  Location:              ",
                        "  GM clockIdentity:      4c7a1e-fffe-000001"]),
    ({"truncate": 110}, ["  Manufacturer:          ", "  GM Priority:           0/0",
                         "  GM clockIdentity:      000000-0000-000000"]),
], ids=["lengthField 65535", "texts cut short", "fields cut short"])
def test_cut_short_answers_read_only_what_arrived(cwcheck, netns, nodes, knobs, lines):
    nodes.start(0, **knobs)
    r = node_list(cwcheck, netns, "-4")
    assert r.code == 0, r.out + r.err
    got = block_lines(r)
    for line in lines:
        assert line in got, r.out
    assert got[-2:] == ["1 node responded", ""], r.out


def test_an_endless_stream_of_answers_ends_at_the_limit(cwcheck, netns, nodes):
    nodes.start(0, flood="answers")
    r = node_list(cwcheck, netns, "-4")
    assert r.code == 0, r.out + r.err
    responded = int(report(r).rsplit("\n", 2)[-2].split()[0])
    assert responded > 20, r.out[-300:]  # a new answer every 100 ms, until the 10-s limit ended it


@pytest.mark.skipif(not shutil.which("ptp4l"), reason="linuxptp is not installed; scripts/setup installs it")
@pytest.mark.parametrize("transport", ["UDPv4", "UDPv6"])
def test_linuxptp_alone_is_no_suite_node(cwcheck, netns, tmp_path, transport):
    """ptp4l ignores a GET for every suite node (and answers other GETs by multicast, which this
    command never hears): with only ptp4l on the network, no node responds."""
    cfg = tmp_path / "ptp4l.cfg"
    cfg.write_text("[global]\nfree_running 1\nkernel_leap 0\ntime_stamping software\n"
                   f"network_transport {transport}\nudp6_scope 0x05\nudp_ttl 1\n"
                   f"uds_address {tmp_path}/ptp4l.uds\n")
    log = tmp_path / "ptp4l.log"
    ptp4l = Ptp4l(netns.exec_prefix(netns.peer), netns.peer_if, cfg, log)
    try:
        deadline = time.monotonic() + 20
        while "LISTENING" not in log.read_text() and time.monotonic() < deadline:
            assert ptp4l.proc.poll() is None, log.read_text()
            time.sleep(0.1)
        r = node_list(cwcheck, netns)
    finally:
        ptp4l.stop()
    assert "LISTENING" in log.read_text(), log.read_text()
    assert failed_with(r, 10060), r.out + r.err
    assert report(r) == HEAD + "\n0 nodes responded\n", r.out
