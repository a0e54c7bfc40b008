"""-traceNTP and -traceCW2 against cwpeers (CW2 and NTP modes), each trace in a network namespace
of its own with only its loopback up: the NTP port is fixed and no hop can leave the machine.
The two-node CW2 loop also runs on the machine's loopback, so that the Windows build meets it."""
import os
import re
import signal
import subprocess
import time
import uuid

import pytest

from conftest import _binary, _port_free, after_banner, under_emulator


@pytest.fixture
def trace_ns():
    """A network namespace with only its loopback up; removed afterwards, also on failure."""
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root (CI runs the tests as root)")
    if under_emulator():
        pytest.skip("the namespace cases run with the native build")
    name = f"cwt-tr-{uuid.uuid4().hex[:8]}"
    r = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip(f"cannot create a network namespace here: {r.stderr.strip()}")
    try:
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        yield name
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)


def masked(out):
    """The trace without the banner and with the measured figures as #."""
    text = after_banner(out)
    return re.sub(r"(Delta|Latency|RTT|LastSet):( +)[+-]?\d+(\.\d{7})? seconds", r"\1:\2#", text)


def ntp_chain_to_gps(top, reference):
    """The masked trace of a stratum-2 server synced to a stratum-1 server with a GPS clock."""
    return (
        f"Tracing {top}...\n\n"
        f"IP:      {top}\nProto:   NTP\nDelta:   #\nLatency: #\nRTT:     #\nLastSet: #\n"
        f"Leap:    None\nStratum: 2\nSource:  {reference} (NTP)\n\n"
        f"   IP:      {reference}\n   Proto:   NTP\n   Delta:   #\n   Latency: #\n   RTT:     #\n"
        "   LastSet: #\n   Leap:    None\n   Stratum: 1\n   Source:  GPS (end of trace)\n\n"
        "\r\nTrace complete\n")


def blocks(out):
    return after_banner(out).count("IP:      ")


# ---------------------------------------------------------------------------------------------
# NTP

NTP_CASES = [
    # (peer options, exit status, text that must be there)
    (["--ntp-size", "47"], 10022, None),
    (["--ntp-size", "49"], 10022, None),
    (["--ntp-mode", "3"], 1901, None),
    (["--ntp-leap", "3"], 1901, None),
    (["--ntp-zero", "transmit"], 1901, None),
    (["--ntp-zero", "reference"], 1901, None),
    (["--ntp-wrong-origin"], 13, None),
    (["--ntp-stratum", "3", "--ntp-refid", "FE010203"], 0, "Source:  Leap smear 0x010203 (end of trace)\n"),
    (["--ntp-stratum", "3", "--ntp-refid", "F0ABCDEF"], 0, "Source:  IPv6 last digits 0xabcdef (end of trace)\n"),
    (["--ntp-stratum", "3", "--ntp-refid", "FFCF404D"], 0, "Source:  IPv6 hash 0xcf404d (end of trace)\n"),
    (["--ntp-stratum", "3", "--ntp-refid", "00001234"], 0, "Source:  IPv6 index 0x1234 (end of trace)\n"),
    (["--ntp-stratum", "2", "--ntp-refid", "E0000005"], 0, "Source:  224.0.0.5 (end of trace)\n"),
    (["--ntp-stratum", "1", "--ntp-refid", "7F7F0101"], 0, "Stratum: 1\nSource:  ???? (end of trace)\n"),
    (["--ntp-reference-future", "100"], 0, "LastSet: 0 seconds\n"),
    (["--ntp-leap", "2"], 0, "Leap:    59\n"),
]


@pytest.mark.linux_only
@pytest.mark.parametrize("options,status,expected", NTP_CASES, ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_ntp_answers(cwcheck, cwpeer, trace_ns, options, status, expected):
    cwpeer("--address", "127.0.0.2", "--udp-only", "--ntp", *options, netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceNTP", netns=trace_ns)
    assert r.code == status % 256, r.screen
    if status:
        # The root that fails prints nothing of its own; the status follows the trace.
        assert masked(r.screen).startswith("Tracing 127.0.0.2...\n\n\r\nTrace complete\n\nError %d: " % status)
    else:
        assert blocks(r.screen) == 1, r.screen  # nothing that the identifier names is followed
        assert expected in r.screen


@pytest.mark.linux_only
def test_ntp_chain_to_a_reference_clock(cwcheck, cwpeer, trace_ns):
    cwpeer("--address", "127.0.0.2", "--udp-only", "--ntp", "--ntp-stratum", "2", "--ntp-refid", "7F000003",
           netns=trace_ns)
    cwpeer("--address", "127.0.0.3", "--udp-only", "--ntp", "--ntp-refid", "47505300", netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceNTP", netns=trace_ns)
    assert r.code == 0, r.screen
    assert masked(r.screen) == ntp_chain_to_gps("127.0.0.2", "127.0.0.3")


@pytest.mark.linux_only
def test_unreachable_reference_identifier_does_not_fail_the_trace(cwcheck, cwpeer, trace_ns):
    # Over IPv6 a server's identifier is a hash of its source's address: read as an IPv4 address
    # it names a host that is not there.
    cwpeer("--address", "127.0.0.2", "--udp-only", "--ntp", "--ntp-stratum", "2", "--ntp-refid", "7F000009",
           netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceNTP", netns=trace_ns)
    assert r.code == 0, r.screen
    assert "   Name:    127.0.0.9\n   Error:   unreachable (refid may be an IPv6 hash)\n\n" in r.screen


# Answers one NTP request on 127.0.0.2:123: first from an impostor endpoint with a stratum-1
# reply naming "EVIL" (a well-formed answer to that very request), then, unless told to stay
# silent, from the queried endpoint itself naming "GPS".
_NTP_IMPOSTOR = r"""
import socket, sys, time
impostor_address, impostor_port, genuine = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.2", 123))
impostor = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
impostor.bind((impostor_address, impostor_port))
print("ready", flush=True)
request, client = server.recvfrom(512)
def reply(refid):
    now = request[40:48]
    return bytes([0x24, 1, 4, 0]) + bytes(4) + bytes(4) + refid + now + now + now + now
impostor.sendto(reply(b"EVIL"), client)
if genuine:
    time.sleep(0.05)
    server.sendto(reply(b"GPS\0"), client)
"""


@pytest.mark.linux_only
@pytest.mark.parametrize("impostor,port,genuine,status", [
    ("127.0.0.3", 123, True, 0),    # another address, the NTP port
    ("127.0.0.2", 1123, True, 0),   # the queried address, another port
    ("127.0.0.3", 123, False, 10060),
])
def test_ntp_answer_from_another_endpoint_is_ignored(cwcheck, trace_ns, impostor, port, genuine, status):
    server = subprocess.Popen(["ip", "netns", "exec", trace_ns, "/usr/bin/python3", "-c", _NTP_IMPOSTOR,
                               impostor, str(port), "1" if genuine else "0"],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert server.stdout.readline() == "ready\n"
        r = cwcheck("127.0.0.2", "-traceNTP", netns=trace_ns)
    finally:
        server.kill()
        server.wait()
    assert r.code == status % 256, r.screen
    assert "EVIL" not in r.screen
    if genuine:
        assert "Stratum: 1\nSource:  GPS (end of trace)\n" in r.screen


# ---------------------------------------------------------------------------------------------
# CW2

@pytest.mark.linux_only
def test_cw2_sources_followed_and_failures_shown(cwcheck, cwpeer, trace_ns):
    # The root names a silent CW2 peer, a peer reached over CW2 TCP (traced over UDP), and an
    # NTP server; the silent one fails its branch without ending the trace.
    cwpeer("--address", "127.0.0.2", "--udp-only", "--audit-source", "0,127.0.0.3",
           "--audit-source", "7,127.0.0.4", "--audit-source", "1,127.0.0.5", netns=trace_ns)
    cwpeer("--address", "127.0.0.3", "--udp-only", "--silent", netns=trace_ns)
    tcp_peer = cwpeer("--address", "127.0.0.4", "--log", "--last-set-from", "(none since startup)",
                      "--stratum", "0", netns=trace_ns)
    cwpeer("--address", "127.0.0.5", "--udp-only", "--ntp", netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceCW2", netns=trace_ns)
    assert r.code == 10060 % 256, r.screen
    text = masked(r.screen)
    assert "Source:  127.0.0.3 (CW2-UDP)\nSource:  127.0.0.4 (CW2-TCP)\nSource:  127.0.0.5 (NTP)\n" in text
    assert "   Name:    127.0.0.3\n   Error:   " in text
    assert ("   IP:      127.0.0.4\n   Proto:   CW2-UDP\n" in text and
            "   Stratum: NA\n   Source:  Unspecified\n\n" in text), text
    assert "   IP:      127.0.0.5\n   Proto:   NTP\n" in text
    assert "Name:    127.0.0.2" not in text  # a literal target has no Name line
    _, log, _ = tcp_peer.stop()
    assert "request udp type=200 " in log
    assert "request tcp" not in log


@pytest.mark.linux_only
def test_cw2_named_source_and_name_line(cwcheck, cwpeer, trace_ns):
    # A last-set-from text that is a host name is followed with the record's last protocol; a
    # text that is not one is listed but never resolved.
    cwpeer("--address", "127.0.0.1", "--udp-only", "--last-set-from", "127.0.0.3", netns=trace_ns)
    cwpeer("--address", "127.0.0.3", "--udp-only", "--last-set-from", "GPS; rm -rf", netns=trace_ns)
    r = cwcheck("localhost", "-traceCW2", netns=trace_ns)
    assert r.code == 0, r.screen
    text = masked(r.screen)
    assert text.startswith("Tracing localhost...\n\nName:    localhost\nIP:      127.0.0.1\n"), text
    assert "   IP:      127.0.0.3\n" in text
    assert "   Source:  GPS; rm -rf (end of trace)\n" in text


@pytest.mark.linux_only
def test_cw2_refusal_is_the_status(cwcheck, cwpeer, trace_ns):
    cwpeer("--address", "127.0.0.2", "--udp-only", "--status", "200=5", netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceCW2", netns=trace_ns)
    assert r.code == 5, r.screen
    assert "Delta" not in r.screen


@pytest.mark.linux_only
def test_cw2_self_pointing_sources_stop_at_the_budget(cwcheck, cwpeer, trace_ns):
    cwpeer("--address", "127.0.0.2", "--udp-only", *["--audit-source", "0,127.0.0.2"] * 8, netns=trace_ns)
    r = cwcheck("127.0.0.2", "-traceCW2", netns=trace_ns, timeout=120)
    assert r.code == 0, r.screen[-2000:]
    assert r.screen.count("\nTrace stopped after 256 nodes\n") == 1
    # Every query printed a block, or the recursion line once it was too deep.
    assert blocks(r.screen) + r.screen.count("Recursion error; too many levels") == 256


# An NTP server on 127.0.0.3 that names itself as its source and answers each request after
# 0.4 s: a trace of it goes on hop after hop until the node budget.
_SLOW_SELF_NAMING_NTP = r"""
import socket, time
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.3", 123))
print("ready", flush=True)
while True:
    request, client = server.recvfrom(512)
    time.sleep(0.4)
    now = request[40:48]
    server.sendto(bytes([0x24, 2, 4, 0]) + bytes(8) + bytes([127, 0, 0, 3]) + now * 4, client)
"""


@pytest.mark.linux_only
def test_ctrl_c_cancels_the_trace_between_hops(cw_env, trace_ns):
    server = subprocess.Popen(["ip", "netns", "exec", trace_ns, "/usr/bin/python3", "-c", _SLOW_SELF_NAMING_NTP],
                              stdout=subprocess.PIPE, text=True)
    proc = None
    try:
        assert server.stdout.readline() == "ready\n"
        proc = subprocess.Popen(["ip", "netns", "exec", trace_ns, _binary(), "127.0.0.3", "-traceNTP"],
                                env=dict(cw_env, NO_COLOR="1"), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        first = b""
        deadline = time.monotonic() + 20
        while b"Source:  127.0.0.3 (NTP)" not in first and time.monotonic() < deadline:
            first += proc.stdout.read1(4096)
        time.sleep(0.1)  # inside the next hop's exchange, which still completes
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        rest, _ = proc.communicate(timeout=10)
        ended = time.monotonic()
    finally:
        for p in (proc, server):
            if p and p.poll() is None:
                p.kill()
                p.wait()
    out = (first + rest).decode()
    assert ended - started < 3, out  # not the hundred seconds of the whole budget
    assert after_banner(out).count("IP:      ") <= 3, out
    assert "Error:   " not in out, out
    assert "Error 1223: Cancelled by the user" in out, out
    assert proc.returncode == 1223 & 0xFF


def _free_loopback_pair():
    import random
    found = []
    for _ in range(40):
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(2, 254))
        if address not in found and _port_free(address):
            found.append(address)
        if len(found) == 2:
            return found
    pytest.skip("port 9909 is taken on the loopback addresses tried")


def test_cw2_two_node_loop_ends_with_the_recursion_line(cwcheck, cwpeer):
    a, b = _free_loopback_pair()
    cwpeer("--address", a, "--udp-only", "--audit-source", f"0,{b}")
    cwpeer("--address", b, "--udp-only", "--audit-source", f"0,{a}")
    r = cwcheck(a, "-traceCW2", timeout=120)
    assert r.code == 0, r.screen[-2000:]
    assert r.screen.count("\nRecursion error; too many levels\n") == 1
    assert blocks(r.screen) == 65  # depths 0 to 64
    assert r.screen.rstrip().endswith("Trace complete")
