"""-problemReport and -logFile against cwpeer as a CWLinux node: the settings archive stored byte
for byte under a harmless name (and nothing stored when it is damaged), and the node's log echoed
until a key, Ctrl-C, a disconnect or quiet ends it."""
import os
import select
import signal
import subprocess
import time

import pytest

from conftest import _binary, _emulator, after_banner, emulated, ended_with, leftovers

SERIAL = "0BAD-F00D"



@pytest.fixture
def archive(tmp_path):
    """A real zip archive of a few files, one of them incompressible."""
    src = tmp_path / "src"
    src.mkdir()
    (src / "cwlinux.conf").write_text("[server]\nrole = 3\n" * 50)
    (src / "random.bin").write_bytes(os.urandom(70000))
    path = tmp_path / "settings.zip"
    subprocess.run(["zip", "-q", "-r", str(path), "."], cwd=src, check=True)
    return path



def fetch(cwcheck, target, work):
    cwd, tmp = work
    return cwcheck(target, "-problemReport", cwd=str(cwd), env={"TMPDIR": str(tmp)})


def test_settings_archive_stored_byte_for_byte_and_refetched(cwcheck, cwpeer, loopback, work, archive):
    cwpeer("--address", loopback, "--serial", SERIAL, "--settings-zip", str(archive))
    cwd, tmp = work
    name = f"Uncategorized-{loopback}-Settings.zip"
    (cwd / name).write_bytes(b"older archive")
    (cwd / name).chmod(0o444)
    for _ in range(2):  # the second fetch overwrites the first
        r = fetch(cwcheck, loopback, work)
        assert r.code == 0, r.out
        out = after_banner(r.out)
        assert out.startswith(f"ClientSettings.zip from {loopback}\n\n{loopback} is "), out
        assert out.endswith(f"{name} fetched successfully from {loopback}.\n"), out
        assert (cwd / name).read_bytes() == archive.read_bytes()
        if not emulated():
            assert (os.stat(cwd / name).st_mode & 0o777) == 0o600
    assert subprocess.run(["unzip", "-tq", str(cwd / name)], capture_output=True).returncode == 0
    assert leftovers(cwd) == [name] and leftovers(tmp) == []


@pytest.mark.parametrize("knobs,code", [
    (["--settings-crc-wrong"], 0x8009700D),
    (["--settings-short"], 0x80090004),
    (["--settings-selector", "5"], 13),
    (["--status", "207=994"], 994),
    (["--settings-size-claim", "0xFFFFFFF0"], 223),
])
def test_damaged_archive_keeps_the_old_file_and_adds_none(cwcheck, cwpeer, loopback, work, archive, knobs, code):
    cwpeer("--address", loopback, "--serial", SERIAL, "--settings-zip", str(archive), *knobs)
    cwd, tmp = work
    name = f"Uncategorized-{loopback}-Settings.zip"
    (cwd / name).write_bytes(b"older archive")
    r = fetch(cwcheck, loopback, work)
    assert ended_with(r, code), r.out
    assert f"Could not fetch client settings from {loopback}.\n" in r.out
    assert leftovers(cwd) == [name] and (cwd / name).read_bytes() == b"older archive"
    assert leftovers(tmp) == []


@pytest.mark.parametrize("switch,missing", [("-problemReport", "Target cwlinux machine name/IP missing\n")])
def test_a_machine_name_is_required(cwcheck, switch, missing):
    r = cwcheck(switch)
    assert ended_with(r, 87), r.out
    assert missing in r.out


@pytest.mark.parametrize("platform", ["windows", "linux"])
def test_only_a_cwlinux_node_is_asked(cwcheck, cwpeer, loopback, work, archive, platform):
    peer = cwpeer("--address", loopback, "--platform", platform, "--settings-zip", str(archive), "--log")
    r = fetch(cwcheck, loopback, work)
    assert ended_with(r, 0x800F023B), r.out
    assert f"{loopback} is not a CWLinux node.\n" in r.out
    assert leftovers(work[0]) == []
    _, log, _ = peer.stop()
    assert "type=207" not in log
