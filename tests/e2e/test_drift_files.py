"""-driftFiles against cwpeer: the files stored in the current directory (byte for byte, with
their "DriftEx" attribute), the segment types asked for by version, replacing earlier files
safely, and the statuses of damaged or refused replies, after which nothing is left behind."""
import os
import subprocess

import pytest

from conftest import after_banner, emulated, ended_with, leftovers, printed_path

SERIAL = "1234-ABCD"



def records(type_, count):
    """The records cwpeer generates for --history-records (the same formula)."""
    out = b""
    for i in range(count):
        for v in (type_, i, (i * 2654435761) & 0xFFFFFFFF, 0x5EC0000 + type_, ~i & 0xFFFFFFFF):
            out += v.to_bytes(4, "little")
    return out



def fetch(cwcheck, target, work, netns=None):
    cwd, tmp = work
    return cwcheck(target, "-driftFiles", cwd=str(cwd), env={"TMPDIR": str(tmp)}, netns=netns)


def history_dir(tmp_path, **files):
    d = tmp_path / "history"
    d.mkdir(exist_ok=True)
    for name, data in files.items():
        (d / name.lstrip("t")).write_bytes(data)
    return str(d)


@pytest.mark.parametrize("version,types", [("5.2.b.20150209", 13), ("5.2.b.20150208", 5)])
def test_types_asked_by_version(cwcheck, cwpeer, loopback, work, version, types):
    peer = cwpeer("--address", loopback, "--serial", SERIAL, "--version", version, "--history-records", "2",
                  "--log")
    r = fetch(cwcheck, loopback, work)
    assert r.code == 0, r.out
    _, log, _ = peer.stop()
    assert f"type=220 " in log and f"types={types}" in log, log
    stored = leftovers(work[0])
    assert stored == ([f"{loopback}.cw", f"{loopback}.cwex", f"{loopback}_ptp.cw"] if types == 13
                      else [f"{loopback}.cw", f"{loopback}.cwex"])


def test_three_files_byte_identical_with_their_counts_and_origin(cwcheck, cwpeer, loopback, work):
    cwpeer("--address", loopback, "--serial", SERIAL, "--history-records", "3")
    r = fetch(cwcheck, loopback, work)
    assert r.code == 0, r.out
    cwd, tmp = work
    out = after_banner(r.out)
    assert out.startswith(f"Drift files from {loopback}\n\n  Target:  {loopback} ({loopback})\n"
                          f"  Version: 5.2.b.20240101\n  Serial:  1234-ABCD\n\n"), out
    for kind, ext in ((1, ".cw"), (4, ".cwex"), (8, "_ptp.cw")):
        path = cwd / f"{loopback}{ext}"
        assert f"  {printed_path(cwd, path.name)} has 3 records\n" in out
        assert path.read_bytes() == records(kind, 3)
        if not emulated():  # Wine shows neither file modes nor alternate streams
            assert (os.stat(path).st_mode & 0o777) == 0o600
            block = os.getxattr(path, "user.DriftEx")
            assert len(block) == 256
            assert block[0:2] == (2).to_bytes(2, "little")  # AF_INET, Windows layout
            assert block[4:8] == bytes(int(x) for x in loopback.split("."))
            stem = loopback.encode()
            assert block[28:28 + len(stem) + 1] == stem + b"\0"
            assert block[28 + len(stem):] == bytes(256 - 28 - len(stem))
    assert leftovers(tmp) == []


def test_empty_segment_is_deleted_and_a_refetch_replaces_read_only_files_and_links(
        cwcheck, cwpeer, loopback, work, tmp_path):
    cwd, _ = work
    outside = tmp_path / "victim"
    outside.write_bytes(b"untouched")
    old = cwd / f"{loopback}.cwex"
    old.write_bytes(b"old" * 20)
    old.chmod(0o444)
    os.symlink(outside, cwd / f"{loopback}.cw")
    (cwd / f"{loopback}_ptp.cw").write_bytes(b"stale" * 4)
    cwpeer("--address", loopback, "--serial", SERIAL,
           "--history-dir", history_dir(tmp_path, t1=records(1, 1), t4=records(4, 2), t8=b""))
    r = fetch(cwcheck, loopback, work)
    assert r.code == 0, r.out
    assert f"  {printed_path(cwd, loopback + '.cw')} has 1 record\n" in r.out
    assert f"  {printed_path(cwd, loopback + '.cwex')} has 2 records\n" in r.out
    assert f"  {printed_path(cwd, loopback + '_ptp.cw')} has 0 records (deleted)\n" in r.out
    assert outside.read_bytes() == b"untouched"
    assert not os.path.islink(cwd / f"{loopback}.cw")
    assert (cwd / f"{loopback}.cw").read_bytes() == records(1, 1)
    assert old.read_bytes() == records(4, 2)
    assert leftovers(cwd) == [f"{loopback}.cw", f"{loopback}.cwex"]


def test_missing_kind_is_reported_with_no_records(cwcheck, cwpeer, loopback, work, tmp_path):
    cwpeer("--address", loopback, "--serial", SERIAL, "--history-dir", history_dir(tmp_path, t1=records(1, 2)))
    r = fetch(cwcheck, loopback, work)
    assert r.code == 0, r.out
    assert f"  {loopback} returned 0 Drift Index records\n" in r.out
    assert f"  {loopback} returned 0 PTP records\n" in r.out


@pytest.mark.parametrize("knobs,code,text", [
    (["--history-fault", "signature"], 605, "Invalid signature in "),
    (["--history-fault", "error=4306"], 4306, None),
    (["--history-fault", "type7"], 2, "Unknown data type found in "),
    (["--history-fault", "oversize"], 605, "Invalid segment size found in "),
    (["--history-fault", "huge"], 605, "Invalid segment size found in "),
    (["--history-fault", "partial"], 605, "Invalid segment size found in "),
    (["--status", "220=5"], 5, None),
])
def test_damaged_or_refused_history_keeps_old_files_and_leaves_nothing(
        cwcheck, cwpeer, loopback, work, knobs, code, text):
    cwd, tmp = work
    old = cwd / f"{loopback}.cw"
    old.write_bytes(b"old records")
    cwpeer("--address", loopback, "--serial", SERIAL, "--history-records", "2", *knobs)
    r = fetch(cwcheck, loopback, work)
    assert ended_with(r, code), r.out
    if text:
        assert text in r.out
    assert f"Could not access {loopback} drift records using GetHistoryData()" in r.out
    assert leftovers(cwd) == [old.name] and old.read_bytes() == b"old records"
    assert leftovers(tmp) == []


@pytest.mark.parametrize("version,code", [("10.0", 0), ("5.10", 0), ("5.1.b.20240101", 66)])
def test_versions_compare_as_numbers(cwcheck, cwpeer, loopback, work, version, code):
    cwpeer("--address", loopback, "--serial", SERIAL, "--version", version, "--history-records", "1")
    r = fetch(cwcheck, loopback, work)
    assert ended_with(r, code), r.out
    if code:
        assert f"{loopback} is version {version}; cannot continue.\n" in r.out


def test_missing_serial_and_unreachable_service(cwcheck, cwpeer, loopback, work):
    cwpeer("--address", loopback, "--serial", "0", "--history-records", "1")
    r = fetch(cwcheck, loopback, work)
    assert ended_with(r, 1756), r.out
    assert f"Stats retrieval missing serial number for {loopback}\n" in r.out


@pytest.fixture
def private_lo():
    """A network namespace with only its own loopback (for ::1 without meeting other runs)."""
    if os.geteuid() != 0 or emulated():
        pytest.skip("needs root and the native build")
    name = f"cw17-{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode:
        pytest.skip("cannot create a network namespace")
    try:
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        yield name
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)


def test_ipv6_literal_stem(cwcheck, cwpeer, work, private_lo):
    cwpeer("--address", "::1", "--serial", SERIAL, "--history-records", "1", netns=private_lo)
    r = fetch(cwcheck, "::1", work, netns=private_lo)
    assert r.code == 0, r.out
    cwd, _ = work
    assert sorted(os.listdir(cwd)) == ["__1.cw", "__1.cwex", "__1_ptp.cw"]
    block = os.getxattr(cwd / "__1.cw", "user.DriftEx")
    assert block[0:2] == (23).to_bytes(2, "little") and block[8:24] == bytes(15) + b"\1"
    assert block[28:33] == b"__1\0\0"
