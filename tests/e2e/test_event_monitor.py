"""-eventMonitor against cwpeer --sync-status, which publishes the service's status section and
events under the test's own CHRONWELL_SHM_PREFIX and changes them on command."""
import glob
import os
import time

import pytest

from conftest import _binary, after_banner, emulated, native_tool
from live_process import LiveProcess

pytestmark = pytest.mark.linux_only  # cwpeer's objects are Linux shared memory

RUNNING, ROLE, MAJOR, MINOR, BUILD_HIGH, BUILD_LOW, STATUS = 4, 8, 12, 16, 20, 24, 28


class StatusPeer(LiveProcess):
    def do(self, *lines):
        for line in lines:
            self.send(line)
            self.read_until("\n", timeout=5)
            assert self.text.endswith("ok\n"), f"{line}: {self.text[-200:]!r}"


@pytest.fixture
def status_peer(cw_env):
    if emulated():
        pytest.skip("the Windows build's events are not cwpeer's")
    peer = StatusPeer([native_tool("cwpeer"), "--sync-status"], env=cw_env)
    peer.read_until("ready\n")
    yield peer
    assert peer.finish() == 0
    prefix = cw_env["CHRONWELL_SHM_PREFIX"]
    assert glob.glob(f"/dev/shm/{prefix}chronwell-sync-status-shared-memory") == []
    for leftover in glob.glob(f"/dev/shm/{prefix}*"):
        os.unlink(leftover)


@pytest.fixture
def monitor(cw_env):
    runs = []

    def start(*args):
        run = LiveProcess([_binary(), "-eventMonitor", *args], env=cw_env)
        runs.append(run)
        return run

    yield start
    for run in runs:
        if run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()


def test_service_stopped_prints_the_four_lines_and_nopause_ends_after_one_pass(cwcheck, status_peer):
    status_peer.do(f"word {ROLE} 9", f"word {MAJOR} 5", f"word {MINOR} 2", f"word {BUILD_HIGH} 2024",
                   f"word {BUILD_LOW} 101", f"word {STATUS} 3")
    start = time.monotonic()
    r = cwcheck("-eventMonitor", "-nopause")
    assert r.code == 0, r.err
    assert time.monotonic() - start < 5
    assert after_banner(r.out) == (
        "Event Monitor\n\n"
        "Chronwell role:   PTP Node\n"
        "Chronwell ver:    5.2.b.20240101\n"
        "Current CW2 status: Service not running\n"
        "Current PTP status: Disabled\n")


def test_a_named_target_is_refused(cwcheck, status_peer):
    r = cwcheck("othermachine", "-eventMonitor", "-nopause")
    assert r.code == 87
    assert "CWCheck cannot run this function on a remote machine\n" in r.out
    assert "Chronwell role" not in r.out


def test_transitions_are_shown_as_they_are_signalled_and_a_byte_ends_it(status_peer, monitor):
    status_peer.do(f"word {RUNNING} 1", f"word {STATUS} 3", "create enabled manual", "create slave manual",
                   "create master manual", "create status-change auto", "create offset-change auto",
                   "set enabled", "set master")
    run = monitor()
    out = run.read_until("Current PTP status: Master\n")
    assert "Press any key or Ctrl-C to break\n\n" in out
    assert "Current CW2 status: Synchronized\n" in out

    status_peer.do("reset master", "notify")
    run.read_until("Current PTP status: Listening\n")
    status_peer.do(f"word {STATUS} 4", "notify")
    run.read_until("Current CW2 status: Unsynchronized\n")
    status_peer.do("set status-change")
    run.read_until("Current PTP status: status change event fired\n")
    status_peer.do("set offset-change")
    run.read_until("Current PTP status: offset change event fired\n")
    # A notification that changed nothing prints nothing.
    status_peer.do("notify", "set slave", "notify")
    out = run.read_until("Current PTP status: Slave\n")
    assert out.count("Current CW2 status:") == 2

    run.send("x")
    assert run.finish() == 0


def test_events_the_service_creates_after_start_are_found(status_peer, monitor):
    status_peer.do(f"word {RUNNING} 1", f"word {STATUS} 1")
    run = monitor()
    run.read_until("Current PTP status: Disabled\n")
    status_peer.do("create enabled manual", "create slave manual", "create master manual",
                   "set enabled", "set slave", "notify")
    # The first notification finds and opens the events, a later one shows what they say (two
    # quick ones may meet as one, so notify until it shows).
    for _ in range(20):
        status_peer.do("notify")
        try:
            run.read_until("Current PTP status: Slave\n", timeout=0.5)
            break
        except AssertionError:
            continue
    assert "Current PTP status: Slave\n" in run.text
    run.send("x")
    assert run.finish() == 0


def _cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_a_notify_event_left_signalled_does_not_spin(status_peer, monitor):
    status_peer.do("remove notify", "create notify manual", "set notify")
    run = monitor()
    run.read_until("Current PTP status: Disabled\n")
    before, start = _cpu_seconds(run.proc.pid), time.monotonic()
    time.sleep(3)
    used, wall = _cpu_seconds(run.proc.pid) - before, time.monotonic() - start
    assert used < 0.1 * wall, f"{used:.2f}s of CPU in {wall:.2f}s"
    run.send("x")
    assert run.finish() == 0
