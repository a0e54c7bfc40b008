"""The Linux registry store as a new user and a hostile local user meet it: whatever stands in
the store's place, a run says so in one warning line, never hangs and leaves it exactly as it
was; runs that start together share one stored serial number; an interrupted rewrite leaves no
temporary file."""
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

from conftest import BANNER, _binary

pytestmark = pytest.mark.linux_only

HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
PARAMS = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ashgrove\\Chronwell Server\\Parameters]\r\n\"Send Port CW2\"=dword:00000000\r\n\r\n"
SERIAL = re.compile(r'"Serial Number"=dword:([0-9a-f]{8})')


def snapshot(directory):
    """Every entry under the directory: its kind, size, device number, link target and digest."""
    seen = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        st = os.lstat(path)
        entry = [stat.S_IFMT(st.st_mode), st.st_mode & 0o7777, st.st_uid, st.st_gid, st.st_rdev]
        if stat.S_ISLNK(st.st_mode):
            entry.append(os.readlink(path))
        elif stat.S_ISREG(st.st_mode):
            entry.append(st.st_size)
            with open(path, "rb") as f:
                entry.append(hashlib.sha256(f.read(1 << 20)).hexdigest())
        seen[name] = entry
    return seen


def make_device(d, store):
    if os.geteuid() != 0:
        pytest.skip("mknod needs root")
    node = os.path.join(d, "private-null")  # this test's own node, never a device of the machine
    os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    os.symlink(node, store)


def make_binary(d, store):
    with open(store, "wb") as f:
        f.write(random.Random(7).randbytes(4096))


def make_utf16(d, store):
    with open(store, "wb") as f:
        f.write((HEADER + PARAMS).encode("utf-16-le"))


def make_large(d, store):
    with open(store, "wb") as f:
        f.write((HEADER + PARAMS).encode())
        f.truncate(40 << 20)


def make_truncated(d, store):
    with open(store, "wb") as f:
        f.write((HEADER + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"B\"=hex:01,02,\\").encode())


VARIANTS = {
    "link to a device node": (make_device, "a device, not a regular file"),
    "dangling link": (lambda d, s: os.symlink(os.path.join(d, "gone", "registry.reg"), s),
                      "a symbolic link to nothing"),
    "FIFO": (lambda d, s: os.mkfifo(s), "a FIFO, not a regular file"),
    "directory": (lambda d, s: os.mkdir(s), "a directory, not a regular file"),
    "link loop": (lambda d, s: (os.symlink(s, os.path.join(d, "other")),
                                os.symlink(os.path.join(d, "other"), s)), "a loop of symbolic links"),
    "truncated": (make_truncated, "at line 4"),
    "binary": (make_binary, "at line 1"),
    "UTF-16 without BOM": (make_utf16, "UTF-16 text without a byte-order mark"),
    "40 MB": (make_large, "larger than 32 MiB"),
}


@pytest.mark.parametrize("variant", list(VARIANTS))
def test_an_unusable_store_is_named_once_and_left_as_it_was(variant, cwcheck, cwpeer, loopback, tmp_path):
    make, reason = VARIANTS[variant]
    store = str(tmp_path / "registry.reg")
    make(str(tmp_path), store)
    before = snapshot(tmp_path)
    cwpeer("--address", loopback)
    # The statistics request needs the serial number, which a run would store: here it cannot.
    r = cwcheck(loopback, env={"CHRONWELL_REGISTRY": store, "NO_COLOR": "1"}, timeout=30)
    assert r.code == 0, r.out + r.err
    m = BANNER.match(r.out)
    assert m, r.out[:300]
    rest = r.out[m.end():]
    # The warning is a diagnostic: standard error, once.
    assert r.err == f'Warning: cannot read the registry store "{store}": Registry store malformed ({reason})\n'
    assert rest.startswith("Stats on"), rest[:300]
    assert snapshot(tmp_path) == before


@pytest.fixture
def shared_dir():
    """A world-writable directory that other users can reach (pytest's own are private)."""
    d = tempfile.mkdtemp(prefix="cwreg-shared-", dir="/tmp")
    os.chmod(d, 0o777)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def test_a_read_only_store_in_a_world_writable_directory_stays_its_owners(cwcheck, cwpeer, loopback, shared_dir):
    if os.geteuid() != 0:
        pytest.skip("needs root to run as nobody")
    store = os.path.join(shared_dir, "registry.reg")
    with open(store, "w") as f:
        f.write(HEADER + PARAMS)
    os.chmod(store, 0o444)
    before = snapshot(shared_dir)
    cwpeer("--address", loopback)
    env = {"CHRONWELL_REGISTRY": store, "NO_COLOR": "1",
           "CHRONWELL_SHM_PREFIX": f"cwcheck-e2e-nobody-{os.getpid()}-"}
    full_env = dict(os.environ, **env)
    r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", _binary(), loopback],
                       env=full_env, capture_output=True, timeout=30, cwd=shared_dir)
    out = r.stdout.decode("latin-1")
    assert r.returncode == 0, out + r.stderr.decode("latin-1")
    assert "Warning" not in out and "Stats on" in out
    assert snapshot(shared_dir) == before  # owner, mode and bytes; no lock or temporary file
    for name in os.listdir("/dev/shm"):
        if name.startswith(env["CHRONWELL_SHM_PREFIX"]):
            os.unlink(os.path.join("/dev/shm", name))


def test_runs_that_start_together_use_the_one_stored_serial(cwpeer, loopback, cw_env, tmp_path):
    peer = cwpeer("--address", loopback, "--log")
    env = dict(cw_env, NO_COLOR="1")
    runs = [subprocess.Popen([_binary(), loopback], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL) for _ in range(20)]
    codes = [p.wait(timeout=60) for p in runs]
    assert codes == [0] * 20
    _, log, _ = peer.stop()
    serials = {int(s) for s in re.findall(r"^request \S+ type=\d+ .* serial=(\d+)$", log, re.M)}
    text = open(env["CHRONWELL_REGISTRY"], encoding="latin-1").read()
    stored = SERIAL.findall(text)
    assert len(stored) == 1, text
    assert serials == {int(stored[0], 16)}, log
    assert sorted(os.listdir(tmp_path)) == ["registry.reg", "registry.reg.lock"]


def test_an_interrupted_rewrite_leaves_the_store_whole_and_no_temporary_file(cwpeer, loopback, cw_env, tmp_path):
    # About 8 MB, without a serial number: every run rewrites all of it to store one. The
    # interrupt is sent the moment the temporary file shows, so it lands inside the rewrite.
    body = "".join(f"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Node{i:06d}]\r\n\"Offset\"=dword:{i:08x}\r\n\r\n"
                   for i in range(110000))
    original = (HEADER + PARAMS + body).encode()
    store = cw_env["CHRONWELL_REGISTRY"]
    cwpeer("--address", loopback)
    env = dict(cw_env, NO_COLOR="1")
    caught = 0
    for _ in range(6):
        with open(store, "wb") as f:
            f.write(original)
        p = subprocess.Popen([_binary(), loopback], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while p.poll() is None and time.monotonic() < deadline:
            if any(".tmp-" in name for name in os.listdir(tmp_path)):
                p.send_signal(signal.SIGINT)
                caught += 1
                break
        p.wait(timeout=60)
        assert sorted(os.listdir(tmp_path)) == ["registry.reg", "registry.reg.lock"]
        data = open(store, "rb").read()
        if data != original:  # the rewrite finished: the whole store plus the serial
            text = data.decode()
            assert SERIAL.search(text) and text.endswith("\r\n") and body in text
    assert caught, "the rewrite was never caught with its temporary file"
