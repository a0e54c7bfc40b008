"""-ptpStats against cwpeer: the exact report for records a service sends or publishes, the
statuses of records that cannot be shown, and the live measurement loop."""
import os
import re
import select
import subprocess
import time

import pytest

import ptp_records as rec
from conftest import _binary, _emulator, after_banner

COMPONENT = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Server"


def registry_text(domain=None, active_ip=None):
    lines = ["Windows Registry Editor Version 5.00", ""]
    if domain is not None:
        lines += [f"[{COMPONENT}\\Time Sources\\PTPv2 (IEEE 1588)]", f'"Domain"=dword:{domain:08x}', ""]
    if active_ip is not None:
        utf16 = (active_ip + "\0\0").encode("utf-16-le")
        lines += [f"[{COMPONENT}\\Parameters]",
                  '"CW2 Active IPs (ephemeral)"=hex(7):' + ",".join(f"{b:02x}" for b in utf16), ""]
    return "\r\n".join(lines) + "\r\n"


def head(domain=0, nanoseconds=True):
    if nanoseconds:
        timing = ("Current Delay:       0.000056789 seconds (   56.789 microseconds)\n"
                  "Current Delta:      -0.000001234 seconds (   -1.234 microseconds)\n")
    else:
        timing = ("Current Delay:       0.0056789 seconds (5678.9 microseconds)\n"
                  "Current Delta:      -0.0001234 seconds (-123.4 microseconds)\n")
    return ("Enabled:            Yes\n"
            "Running:            Yes\n"
            "Current State:      Slave\n"
            "Port Identity:      4c7a1e-fffe-000001.1\n"
            f"Default Domain:     {domain}\n"
            "Dynamic Domain:     Enabled\n"
            "Current Domain:     4\n"
            "Current Master:     001122-fffe-334455.1 (192.0.2.7)\n"
            "Sync Timeout:       10s\n"
            "Announce Timeout:   6s\n"
            "DelayReq Frequency: 2s\n"
            "PTP Profile:        End-to-End\n"
            "Smoothing Enabled:  Delta\n"
            "PortDataSet Reply:  Success\n" + timing)


def slave(nanoseconds=True, counters=None):
    return rec.record(delta=-1234, delay=56789, domain=4, smoothing=3, dynamic=1,
                      nanoseconds=nanoseconds, counters=counters)


def counter_table(age_in, age_out):
    never = f"{0:9d} {0:9d} {'-':>9s}    {0:9d} {0:9d} {'-':>9s}\n"
    rows = [f"{'Sync':<15s} {1234:9d} {2**31:9d} {age_in:>9s}    {0:9d} {0:9d} {'-':>9s}\n"]
    rows += [f"{label:<15s} " + never for label in rec.COUNTER_LABELS[1:10]]
    rows += ["\n", f"{'TOTALS':<15s} {999:9d} {9:9d} {age_in:>9s}    {555:9d} {5:9d} {age_out:>9s}\n"]
    return ("\nStatistics: 'LastActv' = number of seconds ago for the last activity\n\n"
            "                BytesIn   PktsIn    LastActv     BytesOut  PktsOut   LastActv\n"
            "                --------- --------- ---------    --------- --------- ---------\n"
            + "".join(rows))


def timed_counters(now):
    sync = (1234, rec.filetime(now - 5), 2**31, 0, 0, 0)
    blocks = [sync] + [(0, 0, 0, 0, 0, 0)] * 9
    blocks.append((999, rec.filetime(now - 5), 9, 555, rec.filetime(now - 10), 5))
    return blocks


@pytest.fixture
def ptp_peer(cwpeer, loopback, tmp_path, cw_env):
    """start(reply bytes, *more cwpeer args, section=None) -> (peer, reply file path): a cwpeer on
    the test's loopback address answering PTP statistics requests with the bytes; `section`
    bytes are published as the service's PTP section under the test's prefix."""

    def start(reply, *args, section=None):
        path = tmp_path / "ptp-reply.bin"
        path.write_bytes(reply)
        more = []
        if section is not None:
            (tmp_path / "ptp-section.bin").write_bytes(section)
            more = ["--publish-section", f"{rec.SECTION}={tmp_path / 'ptp-section.bin'}"]
        peer = cwpeer("--address", loopback, "--stats-reply", f"{rec.SELECTOR}={path}", *more, *args,
                      env=cw_env)
        return peer, path

    return start


def status(r):
    """The run's full status from its final error line; the exit code is that status, or on Linux
    its low 8 bits (255 where those are 0)."""
    m = re.search(r"\nError (\d+): [^\n]*\n$", r.screen)
    full = int(m.group(1)) if m else 0
    assert r.code in (full, full % 256 or (255 if full else 0)), (r.code, r.screen)
    return full


def run_report(cwcheck, *args, **kw):
    r = cwcheck(*args, **kw)
    r.out = after_banner(r.out)
    return r


@pytest.mark.parametrize("nanoseconds", [True, False], ids=["ns", "100ns"])
def test_once_and_nopause_golden(cwcheck, ptp_peer, loopback, nanoseconds):
    now = int(time.time())
    ptp_peer(slave(nanoseconds, timed_counters(now)))
    heading = f"PTP stats on {loopback} (network)\n\n"

    r = run_report(cwcheck, loopback, "-ptpStats", "-once")
    assert r.code == 0, r.screen
    assert r.screen == heading + head(0, nanoseconds) + "\n"

    r = run_report(cwcheck, loopback, "-ptpStats", "-nopause")
    assert r.code == 0, r.screen
    line = ("\rDelta -0.000001234 seconds   Delay +0.000056789 seconds" if nanoseconds
            else "\rDelta -0.0001234 seconds   Delay +0.0056789 seconds")
    candidates = [heading + head(0, nanoseconds) + counter_table(str(5 + lag), str(10 + lag))
                  + "\n" + line + "\n" for lag in range(4)]
    assert r.screen in candidates, r.screen


@pytest.mark.linux_only
def test_default_domain_comes_from_this_machines_settings(cwcheck, ptp_peer, loopback, cw_env):
    ptp_peer(slave())
    with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
        f.write(registry_text(domain=5))
    r = run_report(cwcheck, loopback, "-ptpStats", "-once")
    assert r.code == 0, r.screen
    assert r.screen == f"PTP stats on {loopback} (network)\n\n" + head(5) + "\n"


def section_file(cw_env):
    return "/dev/shm/" + cw_env["CHRONWELL_SHM_PREFIX"] + "chronwell-sync-status-ptp-stats"


@pytest.mark.linux_only
def test_shared_memory_is_read_when_no_target_is_named(cwcheck, ptp_peer, loopback, cw_env):
    record = slave()
    ptp_peer(record, section=record)
    with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
        f.write(registry_text(active_ip=loopback))
    network = run_report(cwcheck, loopback, "-ptpStats", "-nopause")
    assert network.code == 0, network.out

    local = run_report(cwcheck, "-ptpStats", "-nopause")
    assert local.code == 0, local.out
    heading = f"PTP stats on {loopback} (shared memory)\n\n"
    assert local.out.startswith(heading)
    assert local.out[len(heading):] == network.out.split("\n\n", 1)[1]
    # Read, never written.
    with open(section_file(cw_env), "rb") as f:
        assert f.read() == record


@pytest.mark.linux_only
def test_a_section_too_short_for_the_record_falls_back_to_the_network(cwcheck, ptp_peer, loopback,
                                                                      cw_env):
    ptp_peer(slave(), section=slave()[:600])
    with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
        f.write(registry_text(active_ip=loopback))
    r = run_report(cwcheck, "-ptpStats", "-once")
    assert r.code == 0, r.screen
    assert r.screen == f"PTP stats on {loopback} (network)\n\n" + head() + "\n"


@pytest.mark.parametrize("reply,peer_args,more,code", [
    (rec.status_word(87), [], [], 50),
    (rec.status_word(0), [], [], 50),
    (rec.status_word(5), [], [], 5),
    (slave()[:600], [], [], 50),
    (slave() + bytes(4), [], [], 10040),
    (rec.record(version=20100911), [], [], 1756),
    (slave(), ["--silent"], [], 10060),
    (slave(), ["--tcp-close"], ["-tcp"], 10054),
], ids=["refusal-87", "refusal-0", "refusal-5", "600-bytes", "700-bytes", "old-version", "silent",
        "tcp-reset"])
def test_records_that_cannot_be_shown_end_with_a_status(cwcheck, ptp_peer, loopback, reply,
                                                        peer_args, more, code):
    ptp_peer(reply, *peer_args)
    r = run_report(cwcheck, loopback, "-ptpStats", *more)
    assert status(r) == code, r.screen
    assert r.screen.startswith(f"PTP stats on {loopback} (network)\n\n\n"), r.screen
    assert "Enabled:" not in r.screen


class LiveRun:
    """cwcheck -ptpStats in its live loop, its output read as it comes."""

    def __init__(self, cw_env, *args):
        self.proc = subprocess.Popen(_emulator() + [_binary(), *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cw_env)
        self.out = b""

    def wait_for(self, count, timeout=20):
        """Reads until `count` measurement lines have come."""
        deadline = time.monotonic() + timeout
        while self.out.count(b"\rDelta") < count:
            left = deadline - time.monotonic()
            assert left > 0, self.out
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                assert chunk, (self.proc.wait(), self.out)
                self.out += chunk

    def finish(self, timeout=20):
        try:
            rest, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rest, err = self.proc.communicate()
        # What the terminal shows: the final error line comes last (on Linux on standard error).
        self.out += rest + (b"" if _emulator() else err)
        return self.proc.returncode, self.out.decode("latin-1").replace("\r\n", "\n")


# A key is a byte on standard input only for the Linux console stand-in; Windows (and Wine) poll
# the console, which a pipe is not.
@pytest.mark.linux_only
def test_a_key_ends_the_live_loop(ptp_peer, loopback, cw_env):
    ptp_peer(slave())
    run = LiveRun(cw_env, loopback, "-ptpStats")
    run.wait_for(1)
    run.proc.stdin.write(b"x")
    run.proc.stdin.flush()
    code, out = run.finish()
    assert code == 0, out
    assert "\nMeasurements (press any key or Ctrl-C to break)\n\n\rDelta" in out
    assert out.endswith("\rDelta -0.000001234 seconds   Delay +0.000056789 seconds\n")


@pytest.mark.linux_only
def test_a_refusal_during_the_live_loop_ends_it_with_its_status(ptp_peer, loopback, cw_env):
    peer, path = ptp_peer(slave())
    run = LiveRun(cw_env, loopback, "-ptpStats")
    run.wait_for(1)
    path.write_bytes(rec.status_word(87))
    peer.reload()
    shown = run.out.count(b"\rDelta")
    code, out = run.finish()
    assert code == 50, out
    # At most a line whose read was under way while the record changed; none after that.
    assert out.count("\rDelta") <= shown + 1, out
    assert out.endswith(" seconds\n\nError 50: Not supported on this platform\n"), out
