"""The Windows build against the real service control manager of the build's Wine prefix: a tiny
service (tests/windows/tiny_service.cpp) registered as "Chronwell Client" is reloaded through its
parameter-change control and cycled by -resetTimings. Skipped, with the reason, where Wine cannot
register or run the service. Stop reasons and other machines' managers are beyond Wine."""
import os
import shlex
import subprocess
import time

import pytest

pytestmark = pytest.mark.windows_only
OLD_WINDOWS = ("--platform", "windows", "--version", "5.2.b.20190101")


def tiny(*args):
    exe = os.path.join(os.environ.get("CWCHECK_BUILD_DIR", ""), "tests", "tiny_service.exe")
    emulator = shlex.split(os.environ.get("CWCHECK_EMULATOR", "").replace(";", " "))
    # No pipes: a Wine service process started on the way would hold them open.
    return subprocess.run(emulator + [exe, *args], timeout=120, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


@pytest.fixture
def service():
    """The tiny service installed and running; its event log (lines "start PID", "stop PID",
    "paramchange PID") is returned by the fixture's read()."""
    log = os.path.join(os.environ.get("CWCHECK_BUILD_DIR", ""), "tests", "tiny_service.log")
    if os.path.exists(log):
        os.unlink(log)
    # A freshly booted Wine prefix may lose a service installed in its first seconds (the next
    # process does not see it, or its process cannot register its handler): start over then.
    for _ in range(3):
        tiny("remove", "Chronwell Client")  # also a leftover of an interrupted run
        installed = tiny("install", "Chronwell Client")
        started = tiny("start", "Chronwell Client") if installed == 0 else None
        if started == 0:
            break
        time.sleep(2)
    if installed != 0:
        pytest.skip(f"Wine could not register a service (CreateServiceW: {installed}, low 8 bits)")
    if started != 0:
        tiny("remove", "Chronwell Client")
        pytest.skip(f"Wine could not start the registered service (StartServiceW: {started}, low 8 bits)")

    def read():
        with open(log) as f:
            return [line.split() for line in f.read().splitlines()]

    yield read
    tiny("remove", "Chronwell Client")


def test_reload_and_reset_timings_drive_the_service(cwcheck, cwpeer, loopback, service):
    cwpeer("--address", loopback, *OLD_WINDOWS)
    r = cwcheck(loopback, "-reload")
    assert r.code == 0, r.out
    assert r.out.endswith("Service parameters reloaded\n"), r.out
    first = service()
    assert [e for e, _ in first] == ["start", "paramchange"], first

    r = cwcheck(loopback, "-resetTimings")
    assert r.code == 0, r.out
    assert r.out.endswith("Stopping the Chronwell Client service...\nConnecting to registry...\n"
                          "Resetting timings...\nRestarting service...\n"), r.out
    events = service()
    assert [e for e, _ in events] == ["start", "paramchange", "stop", "start"], events
    assert events[3][1] != events[0][1]  # a new process
