"""-traceNTP against real chronyd servers in a network namespace with only its loopback up.

chronyd is unpacked from its Debian package into the build tree by scripts/setup, never
installed (its maintainer script would start a daemon that steers this machine's clock). Every
chronyd runs with -x (no clock control) under setpriv without CAP_SYS_TIME, and is stopped by the
PID in its pidfile. The run-wide clock guard checks that the clock did not move.
"""
import os
import signal
import socket
import struct
import subprocess
import threading
import time

import pytest

from clock_safety import wrapper_prefix
from test_source_trace import masked, ntp_chain_to_gps, trace_ns  # noqa: F401

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHRONYD = os.environ.get("CWCHECK_CHRONYD") or os.path.join(ROOT, "build", "chrony", "usr", "sbin", "chronyd")

SOCK_MAGIC = 0x534F434B


class Chronyd:
    def __init__(self, ns, tmp, name, lines):
        self.conf = tmp / f"{name}.conf"
        self.pidfile = tmp / f"{name}.pid"
        self.log = tmp / f"{name}.log"
        self.conf.write_text("\n".join([
            *lines,
            "cmdport 0",
            "bindcmdaddress /",  # no command socket outside the test's directory
            "allow",
            f"pidfile {self.pidfile}",
            f"driftfile {tmp / (name + '.drift')}",
        ]) + "\n")
        cmd = ["ip", "netns", "exec", ns, *wrapper_prefix(), CHRONYD, "-x", "-d", "-u", "root", "-f", str(self.conf)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=open(self.log, "w"),
                                     stderr=subprocess.STDOUT)

    def stop(self):
        deadline = time.monotonic() + 10
        while not self.pidfile.exists() and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.pidfile.exists():
            try:
                os.kill(int(self.pidfile.read_text().split()[0]), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def chronyd(trace_ns, tmp_path):  # noqa: F811
    if not os.access(CHRONYD, os.X_OK):
        pytest.skip(f"no unpacked chronyd at {CHRONYD} (scripts/setup unpacks it)")
    started = []

    def start(name, *lines):
        c = Chronyd(trace_ns, tmp_path, name, lines)
        started.append(c)
        return c

    yield start
    for c in started:
        c.stop()


def feed_refclock(path, stop):
    """A reference clock on chronyd's SOCK driver: a sample with no offset four times a second."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        while not stop.is_set():
            now = time.time()
            sample = struct.pack("=qqdiiii", int(now), int((now % 1) * 1e6), 0.0, 0, 0, 0, SOCK_MAGIC)
            try:
                s.sendto(sample, str(path))
            except OSError:
                pass  # chronyd has not bound the socket yet
            stop.wait(0.25)


def trace_until(cwcheck, ns, target, done, timeout=60):
    """Traces until the output shows what the servers settle on (they need a few polls)."""
    deadline = time.monotonic() + timeout
    while True:
        r = cwcheck(target, "-traceNTP", netns=ns)
        if done(r) or time.monotonic() > deadline:
            return r
        time.sleep(0.5)


@pytest.mark.linux_only
def test_chronyd_chain_hash_and_local_clock(cwcheck, chronyd, trace_ns, tmp_path):  # noqa: F811
    sock = tmp_path / "gps.sock"
    stop = threading.Event()
    feeder = threading.Thread(target=feed_refclock, args=(sock, stop), daemon=True)
    feeder.start()
    try:
        chronyd("a", "bindaddress 127.0.0.2", "bindaddress ::1",
                f"refclock SOCK {sock} refid GPS poll -2 filter 2")
        chronyd("b", "bindaddress 127.0.0.3", "server 127.0.0.2 iburst minpoll -4 maxpoll -4")
        chronyd("c", "bindaddress 127.0.0.4", "server ::1 iburst minpoll -4 maxpoll -4")
        chronyd("d", "bindaddress 127.0.0.5", "local stratum 1")

        b = trace_until(cwcheck, trace_ns, "127.0.0.3", lambda r: "GPS (end of trace)" in r.out)
        assert b.code == 0, b.out
        assert masked(b.out) == ntp_chain_to_gps("127.0.0.3", "127.0.0.2")

        c = trace_until(cwcheck, trace_ns, "127.0.0.4", lambda r: "Stratum: 2" in r.out)
        assert c.code == 0, c.out
        # Over IPv6 the identifier is a hash of ::1 (cf404dc8), which names no server here.
        assert ("Stratum: 2\nSource:  207.64.77.200 (NTP)\n\n"
                "   Name:    207.64.77.200\n   Error:   unreachable (refid may be an IPv6 hash)\n\n") in c.out, c.out

        d = trace_until(cwcheck, trace_ns, "127.0.0.5", lambda r: "Stratum: 1" in r.out)
        assert d.code == 0, d.out
        # Its identifier 7F7F0101 is not text: shown, never obeyed.
        assert "Stratum: 1\nSource:  ???? (end of trace)\n" in d.out, d.out
    finally:
        stop.set()
        feeder.join()
