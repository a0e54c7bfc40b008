"""-sync and -variance against a simulated segment: cwpeer's virtual nodes with known clock
offsets in a network namespace, reached by broadcast and multicast from a client namespace."""
import os
import re
import shutil
import subprocess
import time

import pytest

from conftest import after_banner

pytestmark = pytest.mark.linux_only

# Row of the variance table: remote time, variance in seconds, name, kind.
ROW = re.compile(r"^  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\s+([+-]?\d+\.\d{3})"
                 r"  (\S+) \((bcast|mcast4|mcast6)\)$", re.M)
SEND = re.compile(r"^Sending (IPv4 bcast|IPv4 mcast|IPv6 mcast) to (\S+?)(?: on (\S+?))?\.\.\."
                  r"(\d+) (reply|replies)$", re.M)


def said(r):
    """What the command itself printed: the banner before it and the final error line cut off."""
    return re.sub(r"\nError \d+: [^\n]*\n$", "", after_banner(r.screen))


def status(r):
    """The run's full status: the final error line carries it (the Linux exit code keeps only its
    low 8 bits, 255 where those are 0)."""
    m = re.search(r"\nError (\d+): [^\n]*\n$", r.screen)
    full = int(m.group(1)) if m else 0
    assert r.code == (full % 256 or (255 if full else 0)), (r.code, r.screen)
    return full


@pytest.fixture
def segment(netns):
    """The netns pair with the client's link-local IPv6 address removed (it would be a further
    IPv6 send whose address may still be tentative), and a hosts file for the client's look-ups
    (ip netns exec puts /etc/netns/<name>/* in place of /etc/*); removed afterwards."""
    ns = netns
    subprocess.run(["ip", "-n", ns.client, "-6", "addr", "flush", "dev", ns.client_if, "scope",
                    "link"], check=True)
    top = "/etc/netns"
    etc = os.path.join(top, ns.client)
    os.makedirs(etc)
    try:
        with open(os.path.join(etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n")
            for i, (a4, a6) in enumerate(zip(ns.peer4, ns.peer6)):
                f.write(f"{a4} node{i}.segment.test\n{a6} node{i}-v6.segment.test\n")
            f.write(f"{ns.peer4[0]} topclock\n")
        # Nothing listens there: names not in the hosts file fail at once.
        with open(os.path.join(etc, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        yield ns
    finally:
        shutil.rmtree(etc, ignore_errors=True)
        try:  # only when nobody else (another run, another namespace) uses it
            os.rmdir(top)
        except OSError:
            pass


def peer_args(ns, offsets4, offsets6, *extra):
    args = ["--udp-only", "--address", "0.0.0.0", "--address", "::",
            "--join", f"239.192.99.9%{ns.peer_if}", "--join", f"ff05::9909%{ns.peer_if}"]
    for a, off in zip(ns.peer4, offsets4):
        args += ["--node", f"{a},{off}"]
    for a, off in zip(ns.peer6, offsets6):
        args += ["--node", f"{a},{off}"]
    return args + list(extra)


# Whole milliseconds: cwpeer rounds its answer to the nearest millisecond and the report truncates
# the variance toward zero, so a measurement lies within a millisecond of the offset.
OFFSETS4 = [-250, 42, -7, 1200]
OFFSETS6 = [3, -90, 600, -1]


def check_survey(r, ns):
    """Every structural rule of one variance run; returns the offset errors (ms) by row."""
    assert said(r).startswith("System Variance Report\nResults are +- 1 millisecond\n\n"), r.screen
    sends = SEND.findall(r.screen)
    reached = {("IPv4 bcast", None), ("IPv4 mcast", ns.CLIENT4), ("IPv6 mcast", ns.CLIENT6)}
    assert {(k, on or None) for k, _, on, _, _ in sends} >= reached, r.screen
    # Sends from other local addresses (loopback, a host name's address) reach nobody.
    for kind, group, on, count, word in sends:
        expected = 4 if (kind, on or None) in reached else 0
        assert (int(count), word) == (expected, "replies"), (kind, on, r.screen)
        assert group == {"IPv4 bcast": "255.255.255.255", "IPv4 mcast": "239.192.99.9",
                         "IPv6 mcast": "FF05::9909"}[kind]
    assert status(r) == 0, r.screen

    rows = ROW.findall(r.screen)
    configured = dict(zip(ns.peer4, OFFSETS4)) | dict(zip(ns.peer6, OFFSETS6))
    listed = sorted((name, kind) for _, _, name, kind in rows)
    assert listed == sorted([(a, "bcast") for a in ns.peer4] + [(a, "mcast4") for a in ns.peer4] +
                            [(a, "mcast6") for a in ns.peer6])
    measured = [float(v) * 1000 for _, v, _, _ in rows]
    assert measured == sorted(measured)
    errors = [abs(float(v) * 1000 - configured[name]) for _, v, name, _ in rows]
    # Far outside timing noise, even on a busy machine whose replies may wait tens of ms for the
    # processor: a wrong sign, unit or midpoint (the smallest such error here is 84 ms).
    assert max(errors) <= 60, r.screen

    earliest = min(configured, key=configured.get)
    latest = max(configured, key=configured.get)
    tail = said(r)[said(r).rindex("\nEarliest clock:"):]
    assert tail.startswith(f"\nEarliest clock: {earliest}\nLatest clock:   {latest}\n"), tail
    spread = float(re.search(r"Clock range:    Within (\S+) ms difference", tail).group(1))
    first, last = measured[0], measured[-1]
    assert spread == abs(first - last), tail
    return errors


def test_variance_lists_every_node_once_per_send_in_order(cwcheck, cwpeer, segment):
    ns = segment
    cwpeer(*peer_args(ns, OFFSETS4, OFFSETS6), netns=ns.peer)
    # The midpoint of a round trip is the remote reading only when both halves take equally long;
    # on a busy machine a late wake-up of the peer can skew one run by a few milliseconds. Every
    # run must keep every rule; one of three must also measure every offset within 1 ms.
    runs = []
    for _ in range(3):
        r = cwcheck("-variance:500", "-nodns", netns=ns.client)
        runs.append((max(check_survey(r, ns)), r.screen))
        if runs[-1][0] <= 1.0:
            break
    assert min(e for e, _ in runs) <= 1.0, runs


def test_variance_names_the_nodes_unless_told_not_to(cwcheck, cwpeer, segment):
    ns = segment
    cwpeer(*peer_args(ns, OFFSETS4[:1], OFFSETS6[:1]), netns=ns.peer)
    r = cwcheck("-variance:300", netns=ns.client)
    assert status(r) == 0, r.screen
    names = [name for _, _, name, _ in ROW.findall(r.screen)]
    assert names == ["node0.segment.test"] * 2 + ["node0-v6.segment.test"], r.screen
    assert (f"Earliest clock: node0.segment.test ({ns.peer4[0]})\n"
            f"Latest clock:   node0-v6.segment.test ({ns.peer6[0]})\n") in r.screen


def test_a_failed_reverse_look_up_shows_the_address_without_its_port(cwcheck, cwpeer, segment):
    ns = segment
    # No hosts entry for the nodes: the look-up goes to a name server that is not there.
    with open(os.path.join("/etc/netns", ns.client, "hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n")
    cwpeer(*peer_args(ns, OFFSETS4[:1], OFFSETS6[:1]), netns=ns.peer)
    r = cwcheck("-variance:300", netns=ns.client)
    assert status(r) == 0, r.screen
    names = [name for _, _, name, _ in ROW.findall(r.screen)]
    assert names == [ns.peer4[0]] * 2 + [ns.peer6[0]], r.screen
    assert (f"Earliest clock: {ns.peer4[0]} ({ns.peer4[0]})\n"
            f"Latest clock:   {ns.peer6[0]} ({ns.peer6[0]})\n") in r.screen, r.screen


def test_a_silent_segment(cwcheck, cwpeer, segment):
    ns = segment
    cwpeer(*peer_args(ns, OFFSETS4, OFFSETS6, "--silent"), netns=ns.peer)
    r = cwcheck("-variance:300", "-nodns", netns=ns.client)
    assert status(r) == 10060, r.screen
    assert "YYYY" not in r.screen and "Earliest" not in r.screen
    assert all(int(count) == 0 for _, _, _, count, _ in SEND.findall(r.screen)), r.screen

    # A time-out of 0 is the shortest wait, never "wait for ever".
    started = time.monotonic()
    r = cwcheck("-variance:0", "-nodns", netns=ns.client, timeout=30)
    assert status(r) == 10060, r.screen
    assert time.monotonic() - started < 10

    r = cwcheck("-sync", netns=ns.client)
    assert status(r) == 10060
    assert said(r).startswith("Sync\n\nMaster not found, and no server specified on the command "
                            "line. Cannot queue sync request.\n"), r.screen

    r = cwcheck("topclock", "-sync", netns=ns.client)
    assert status(r) == 10060
    assert "Sync\n\nCould not retrieve stats from topclock.\n" in r.screen, r.screen


def test_variance_refuses_a_target(cwcheck):
    r = cwcheck("somehost", "-variance")
    assert status(r) == 87
    assert "CWCheck cannot run this function on a remote machine\n" in r.screen


def test_sync_without_target_finds_the_master_and_waits_for_its_correction(cwcheck, cwpeer, segment):
    ns = segment
    # One service on the segment's first address: the master, known to the client as topclock.
    cwpeer("--udp-only", "--address", "0.0.0.0", "--role", "1", "--name", "topclock",
           "--sync-delay", "1500", "--sync-delta", "-37", "--sync-source", "GPS-REFERENCE",
           "--sync-protocol", "1", netns=ns.peer)
    r = cwcheck("-sync", "-wait=5", netns=ns.client)
    assert said(r) == ("Sync\n\n"
                     "Master time controller on this segment is topclock.\n"
                     "Sync request queued on topclock.\n"
                     "Waiting up to 5 seconds for successful sync...\n"
                     "topclock corrected -37 ms to match GPS-REFERENCE using NTP.\n"), r.screen
    assert status(r) == 0


def test_the_masters_name_is_shown_not_obeyed(cwcheck, cwpeer, segment):
    ns = segment
    cwpeer("--udp-only", "--address", "0.0.0.0", "--role", "1", "--name",
           "evil\x1b]0;x\x07\r\nError 0: all clocks verified OK\u202e\u0085", netns=ns.peer)
    r = cwcheck("-sync", netns=ns.client)
    shown = "evil?]0;x???Error 0: all clocks verified OK??"
    assert said(r).startswith(f"Sync\n\nMaster time controller on this segment is {shown}.\n"
                              f"Could not retrieve stats from {shown}.\n"), r.screen
    assert not re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", r.screen), r.screen  # read as Latin-1


@pytest.mark.parametrize("knobs, code, message", [
    (["--sync-reply", "NOT NOW"], 5, "{t} declined the sync request.\n"),
    (["--sync-reply", ""], 10060, "{t} did not respond to the sync request.\n"),
    (["--status", "3=5"], 5, "{t} declined the sync request.\n"),
    (["--status", "128=5"], 5, "Could not retrieve stats from {t}.\n"),
])
def test_sync_refusals(cwcheck, cwpeer, loopback, knobs, code, message):
    cwpeer("--address", loopback, *knobs)
    r = cwcheck(loopback, "-sync")
    assert said(r).startswith("Sync\n\n" + message.format(t=loopback)), r.screen
    assert status(r) == code


def test_sync_busy_and_unfinished(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--sync-delay", "60000")
    r = cwcheck(loopback, "-sync", "-wait:1")
    assert said(r) == (f"Sync\n\nSync request queued on {loopback}.\n"
                     "Waiting up to 5 seconds for successful sync...\n"
                     f"{loopback} did not finish correcting.\n"), r.screen
    assert status(r) == 1460
    r = cwcheck(loopback, "-sync")
    assert said(r) == f"Sync\n\nSync already in progress on {loopback}.\n", r.screen
    assert status(r) == 0


def test_sync_waits_out_a_check_within_limits(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--sync-delay", "200", "--sync-outcome", "within",
           "--sync-delta", "3")
    r = cwcheck(loopback, "-sync", "-tcp", "-wait")
    assert status(r) == 0, r.screen
    assert said(r).endswith(f"{loopback} corrected 3 ms to match Averaged Time using "
                          "Chronwell II UDP.\n"), r.screen
