"""Start-up prepares only what the command needs, and never trusts a shared-memory object it did
not make: a foreign-owned or world-writable object under the prefix makes no run hang and is never
written to, and a run killed with SIGTERM leaves nothing that the next run cannot reuse."""
import os
import signal
import struct
import subprocess
import time

import pytest

from conftest import _binary

pytestmark = pytest.mark.linux_only  # /dev/shm, ownership, signals

SHM = "/dev/shm"


def objects(prefix):
    return sorted(n for n in os.listdir(SHM) if n.startswith(prefix))


@pytest.mark.parametrize("args", [["-?"], ["-version"], ["-loadlibrary"]])
def test_light_commands_create_nothing(cwcheck, cw_env, args):
    r = cwcheck(*args, "-nopause")
    assert r.code in (0, 87), r.screen
    assert not os.path.exists(cw_env["CHRONWELL_REGISTRY"])  # no store, no new serial number
    assert objects(cw_env["CHRONWELL_SHM_PREFIX"]) == []


# An object that looks finished, with its mutex taken and never released (what a hostile local
# user would leave): mapping it and waiting for its lock would hang every run.
HELD = struct.pack("<I4xiI", 0x43574557, 2, 1) + bytes(4096)


@pytest.mark.skipif(os.geteuid() != 0, reason="giving the object to another user needs root")
@pytest.mark.parametrize("owner, mode", [(65534, 0o600), (65534, 0o666), (0, 0o666), (0, 0o620)])
def test_untrusted_object_makes_no_run_hang_and_is_never_written(cwcheck, cw_env, owner, mode):
    path = os.path.join(SHM, cw_env["CHRONWELL_SHM_PREFIX"] + "audit-sync-trigger")
    with open(path, "wb") as f:
        f.write(HELD)
    os.chown(path, owner, owner)
    os.chmod(path, mode)
    try:
        before = os.stat(path)
        r = cwcheck("127.0.0.1", "-stats", "-tcp", "-nopause", timeout=30)
        assert "Error 10061" in r.screen, r.screen  # the command ran to its own end
        after = os.stat(path)
        with open(path, "rb") as f:
            assert f.read() == HELD
        assert (after.st_mtime_ns, after.st_uid, after.st_mode) == (
            before.st_mtime_ns, before.st_uid, before.st_mode)
    finally:
        os.unlink(path)


def test_a_run_killed_with_sigterm_leaves_nothing_in_the_way(cwcheck, cw_env, cwpeer, loopback):
    prefix = cw_env["CHRONWELL_SHM_PREFIX"]
    cwpeer("--address", loopback, "--sync-delay", "60000")
    proc = subprocess.Popen([_binary(), loopback, "-sync", "-wait=60", "-nopause"], env=cw_env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 20
        while not objects(prefix) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert objects(prefix), "the run opened no named object"
        time.sleep(0.3)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    # The next run takes back what the killed one held, and the last one out removes it.
    r = cwcheck("127.0.0.1", "-stats", "-tcp", "-nopause", timeout=30)
    assert "Error 10061" in r.screen, r.screen
    assert objects(prefix) == []
    r = cwcheck("127.0.0.1", "-stats", "-tcp", "-nopause", timeout=30)
    assert "Error 10061" in r.screen, r.screen


def test_ctrl_c_ends_a_live_loop_cleanly(cw_env, cwpeer, loopback):
    """The first Ctrl-C stops the drift loop at its next turn: the run ends with the loop's own
    result and releases its named objects."""
    prefix = cw_env["CHRONWELL_SHM_PREFIX"]
    cwpeer("--address", loopback)
    proc = subprocess.Popen([_binary(), loopback, "-drift"], env=dict(cw_env, NO_COLOR="1"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        first = b""
        deadline = time.monotonic() + 20
        while b"Difference" not in first and time.monotonic() < deadline:
            first += proc.stdout.read1(4096)
        assert b"Difference" in first, first
        assert objects(prefix), "the run opened no named object"
        proc.send_signal(signal.SIGINT)
        rest, _ = proc.communicate(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0, first + rest
    assert b"Error" not in rest, rest
    assert objects(prefix) == []


def test_ctrl_c_ends_the_sync_wait_as_cancelled(cw_env, cwpeer, loopback):
    cwpeer("--address", loopback, "--sync-delay", "60000")
    proc = subprocess.Popen([_binary(), loopback, "-sync", "-wait=60", "-nopause"],
                            env=dict(cw_env, NO_COLOR="1"), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        first = b""
        deadline = time.monotonic() + 20
        while b"Waiting up to 60 seconds" not in first and time.monotonic() < deadline:
            first += proc.stdout.read1(4096)
        proc.send_signal(signal.SIGINT)
        rest, _ = proc.communicate(timeout=10)  # not the minute the sync would wait
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert b"Error 1223: Cancelled by the user" in rest, first + rest
    assert proc.returncode == 1223 & 0xFF  # the exit status keeps the low byte
    assert b"did not finish correcting" not in rest, rest
    assert objects(cw_env["CHRONWELL_SHM_PREFIX"]) == []
