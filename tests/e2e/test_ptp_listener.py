"""-ptpTest against PTP messages put on a bridged test network by tests/e2e/ptp_wire.py: what it
prints per mode, what it counts, how it fails, and how two listeners share unicast packets.
Node 0 (L) listens, node 1 sends."""
import datetime
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import pytest

from conftest import _binary

HERE = os.path.dirname(__file__)
WIRE = [sys.executable, os.path.join(HERE, "ptp_wire.py"), "send"]
READY = "Press any key or Ctrl-C to stop..."
L, S = 0, 1

pytestmark = pytest.mark.linux_only


def send(hub, node, *args):
    subprocess.run(hub.exec_prefix(node) + WIRE + ["--iface", hub.ifname, *args], check=True, timeout=60)


def listen(live_run, hub, *args, env=None):
    run = live_run("-ptpTest", *args, prefix=hub.exec_prefix(L), env=env)
    run.read_until(READY)
    return run


def stop(run):
    run.key()
    return run.finish()


def ptp_lines(out):
    return [line for line in out.splitlines() if " PTP-" in line]


def test_refusals_before_any_socket(cwcheck):
    for args in (["-ptpTest", "-showDupes", "-showSequence"], ["somehost", "-ptpTest"]):
        r = cwcheck(*args)
        assert r.code == 87, r.out
    r = cwcheck("-ptpTest", "-showDupes", "-showSequence")
    assert "PTP Test (duplicate packets are errors)" in r.out
    assert "Cannot use -showdupes and -showsequence together" in r.out
    assert "CWCheck cannot run this function on a remote machine" in cwcheck("somehost", "-ptpTest").out


def test_same_sync_over_both_families_prints_once_or_twice_with_dupes(ptp_hub, live_run):
    hub = ptp_hub(2)
    for args, expected in (((), 1), (("-showDupes",), 2)):
        run = listen(live_run, hub, *args)
        send(hub, S, "--to", "224.0.1.129", "--to", "ff05::181", "--type", "sync", "--seq", "7")
        time.sleep(0.5)
        code, out, _ = stop(run)
        assert code == 0, out
        lines = ptp_lines(out)
        assert len(lines) == expected, out
        for line in lines:
            assert re.fullmatch(r"\d\d:\d\d:\d\d PTP-Evt dom 0 from \S+:\d+ Sync \(seq 7\)", line), out
        senders = sorted(re.search(r"from (\S+):\d+ ", l).group(1) for l in lines)
        if args:
            assert senders == sorted([hub.addr4[S], f"[{hub.addr6[S]}]"]), out
            assert "Output buffered in chunks of 8K; colors suppressed" in out
            assert "\x1b" not in out
            assert "observed in 2 packets" in out
        else:
            assert "observed in 2 packets" in out  # the duplicate is counted, not shown


def test_show_sequence_first_lines_and_errors(ptp_hub, live_run):
    hub = ptp_hub(2)
    run = listen(live_run, hub, "-showSequence")
    send(hub, S, "--to", "224.0.1.129", "--type", "sync", "--seq", "10", "--seq", "11", "--seq", "13")
    send(hub, S, "--to", "224.0.1.129", "--port", "320", "--type", "follow_up", "--seq", "13")
    send(hub, S, "--to", "224.0.1.129", "--port", "320", "--type", "announce", "--seq", "1")
    time.sleep(0.5)
    code, out, _ = stop(run)
    assert code == 0, out
    src = f"from {hub.addr4[S]} #\\d+"
    lines = ptp_lines(out)
    assert re.fullmatch(rf"\d\d:\d\d:\d\d\.\d{{3}} PTP-Evt dom 0 {src} Sync, seq 10 \(first\)", lines[0]), out
    assert re.fullmatch(rf"\d\d:\d\d:\d\d\.\d{{3}} PTP-Evt dom 0 {src} Sync, seq 13 not 12", lines[1]), out
    assert re.fullmatch(rf"\d\d:\d\d:\d\d\.\d{{3}} PTP-Gen dom 0 {src} Announce, seq 1 \(first\)", lines[2]), out
    assert len(lines) == 3, out
    assert "1 master, 0 slaves observed in 5 packets" in out
    assert re.search(rf"  001122-fffe-334455\.1 \({hub.addr4[S]} #\d+\)", out)
    assert "\nSequence errors: 1\n" in out


def test_over_long_datagram_is_skipped_and_the_run_goes_on(ptp_hub, live_run):
    hub = ptp_hub(2)
    run = listen(live_run, hub)
    send(hub, S, "--to", "224.0.1.129", "--type", "sync", "--seq", "1", "--size", "3000")
    send(hub, S, "--to", "224.0.1.129", "--type", "sync", "--seq", "2")
    run.read_until("Sync (seq 2)")
    code, out, _ = stop(run)
    assert code == 0, out
    assert "Sync (seq 1)" not in out
    assert "observed in 1 packet\nOver-long datagrams skipped: 1\n" in out


def test_port_taken_without_reuse_ends_with_10048_and_a_summary(ptp_hub, cwcheck):
    hub = ptp_hub(1)
    blocker = subprocess.Popen(hub.exec_prefix(L) + [sys.executable, "-c",
                               "import socket,sys,time\n"
                               "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "s.bind(('0.0.0.0',319))\nprint('bound',flush=True)\ntime.sleep(60)"],
                               stdout=subprocess.PIPE, text=True)
    try:
        assert blocker.stdout.readline().strip() == "bound"
        r = cwcheck("-ptpTest", netns=hub.nodes[L])
    finally:
        blocker.kill()
        blocker.wait()
    assert r.code == 10048 % 256, r.out
    assert "0 masters, 0 slaves observed in 0 packets" in r.out


def test_without_root_the_ports_are_refused_with_1314(ptp_hub):
    hub = ptp_hub(1)
    home = tempfile.mkdtemp(prefix="cwptp-nobody-")
    try:
        os.chmod(home, 0o777)
        cmd = hub.exec_prefix(L) + ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     _binary(), "-ptpTest", "-nopause"]
        env = dict(os.environ, CHRONWELL_REGISTRY=os.path.join(home, "registry.reg"),
                   CHRONWELL_SHM_PREFIX=f"cwcheck-e2e-nobody-{os.getpid()}-")
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=60, stdin=subprocess.DEVNULL)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    assert p.returncode == 1314 % 256, p.stdout + p.stderr
    assert "Run cwcheck as root, for example with sudo." in p.stdout
    assert "0 masters, 0 slaves observed in 0 packets" in p.stdout


def test_date_line_when_local_midnight_passes(ptp_hub, live_run):
    hub = ptp_hub(2)
    # A zone whose midnight falls 4 s after the start.
    now = time.time()
    utc = datetime.datetime.fromtimestamp(now, datetime.timezone.utc)
    seconds_of_day = utc.hour * 3600 + utc.minute * 60 + utc.second
    offset = (86400 - 4 - seconds_of_day) % 86400
    if offset > 43200:
        offset -= 86400
    sign = "-" if offset >= 0 else "+"  # POSIX zones count the other way
    h, rest = divmod(abs(offset), 3600)
    tz = f"CWT{sign}{h:02d}:{rest // 60:02d}:{rest % 60:02d}"
    midnight = now + 4 - (now % 1)
    run = listen(live_run, hub, env={"TZ": tz})
    if time.time() > midnight - 1:
        run.kill()
        pytest.skip("the listener took too long to start for this timing")
    send(hub, S, "--to", "224.0.1.129", "--type", "sync", "--seq", "1")
    run.read_until("Sync (seq 1)")
    time.sleep(max(0, midnight + 0.5 - time.time()))
    send(hub, S, "--to", "224.0.1.129", "--type", "sync", "--seq", "2")
    run.read_until("Sync (seq 2)")
    code, out, _ = stop(run)
    assert code == 0, out
    before = datetime.datetime.fromtimestamp(midnight - 2, datetime.timezone(datetime.timedelta(seconds=offset)))
    after = before + datetime.timedelta(days=1)
    first = out.index("Sync (seq 1)")
    second = out.index("Sync (seq 2)")
    assert f"\n{before:%Y-%m-%d}\n\n" in out[:first], out
    assert f"\n{after:%Y-%m-%d}\n\n" in out[first:second], out
    assert re.search(r"\n00:00:0\d PTP-Evt dom 0 from \S+ Sync \(seq 2\)", out), out


def shm_file(env):
    return f"/dev/shm/{env['CHRONWELL_SHM_PREFIX']}chronwell-sync-status-ptpv2-forwarding"


def test_two_listeners_share_unicast_and_leave_no_counter(ptp_hub, live_run, cw_env):
    hub = ptp_hub(2)
    first = listen(live_run, hub)
    second = listen(live_run, hub)
    assert os.path.exists(shm_file(cw_env))
    # Unicast to L: one listener gets it from the network, the other from the first.
    send(hub, S, "--to", hub.addr4[L], "--type", "sync", "--seq", "21")
    first.read_until("Sync (seq 21)")
    second.read_until("Sync (seq 21)")
    # Forged records on the loopback channel: a multicast-flagged one and one claiming more
    # bytes than it carries.
    sync = bytes.fromhex("00020018") + bytes(40)
    base = struct.pack("<HHIQ", 1283, 0, 999999, 0) + struct.pack("<HH", 2, 0) + bytes(24) + struct.pack("<I", 1)
    base += struct.pack("<HH", 2, 0) + bytes(24)
    multicast = base + bytes([0x23, 0]) + struct.pack("<H", len(sync)) + sync
    too_long = base + bytes([0x21, 0]) + struct.pack("<H", 900) + sync
    forger = ("import socket,sys\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
              "s.setsockopt(socket.SOL_SOCKET,socket.SO_BROADCAST,1)\n"
              "for h in sys.argv[1:]: s.sendto(bytes.fromhex(h),('127.255.255.255',321))\n")
    subprocess.run(hub.exec_prefix(L) + [sys.executable, "-c", forger, multicast.hex(), too_long.hex()],
                   check=True)
    time.sleep(0.5)
    first.signal(signal.SIGINT)
    code1, out1, _ = first.finish()
    code2, out2, _ = stop(second)
    for code, out in ((code1, out1), (code2, out2)):
        assert code == 0, out
        assert "seq 0)" not in out  # the forged records' Sync
    lines = [l for o in (out1, out2) for l in ptp_lines(o) if "Sync (seq 21)" in l]
    assert sorted(re.search(r"PTP-(\w+)", l).group(1) for l in lines) == ["Evt", "Fwd"], lines
    assert not os.path.exists(shm_file(cw_env))
