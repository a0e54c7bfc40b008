"""The commands that change a time service, driven over CW2 against cwpeer on loopback: statistics
reset, reload and serial change (authenticated), and the CWLinux resets. No service manager is
reachable in these runs (the bus address points at nothing), so any attempt to use one would
show as 1722."""
import re

import pytest

WINDOWS = ("--platform", "windows", "--version", "5.2.b.20240101", "--serial", "1234-ABCD")


def status(r):
    """The status of the run's closing error line (0 without one), checked against the exit code."""
    m = re.search(r"\nError (0x[0-9a-f]+|\d+): [^\n]*\n$", r.screen)
    full = int(m.group(1), 0) if m else 0
    assert r.code in (full, full % 256 or (255 if full else 0)), (r.code, r.screen)
    return full


def test_reset_serial_alone_changes_it_over_cw2(cwcheck, cwpeer, loopback):
    peer = cwpeer("--address", loopback, "--log", *WINDOWS, "--new-serial", "0BAD-F00D")
    r = cwcheck(loopback, "-resetSerial")
    assert status(r) == 0, r.screen
    assert re.search(rf"Reset {re.escape(loopback)}\n\n{re.escape(loopback)} is NT-based x64\n"
                     rf"CW Version 5.2.b.20240101\nSerial number on {re.escape(loopback)} has been "
                     r"changed from 1234-ABCD to 0BAD-F00D\n$", r.screen), r.screen
    r = cwcheck(loopback, "-cmd=auditdata")
    assert "Serial number: 0BAD-F00D\n" in r.screen, r.screen
    _, log, _ = peer.stop()
    assert [t for t in re.findall(r"type=(\d+)", log) if t != "200"] == ["205"], log


@pytest.mark.parametrize("peer_args,expected", [
    ((), 0),
    (("--platform", "cwlinux", "--read-only"), 0x80070005),
    (("--platform", "cwlinux", "--password"), 1347),
    (("--status", "206=5"), 5),
    (("--truncate", "206=8"), 1169),
    (("--mangle-header", "206"), 1169),
    (("--platform", "linux"), 0x800F023B),
    (("--platform", "cwlinux", "--version", "5.2.b.20190101"), 0x800F023B),
], ids=["signalled", "read-only", "password", "refusal", "8 bytes", "mangled header", "Linux node",
        "old CWLinux"])
def test_reload_over_cw2(cwcheck, cwpeer, loopback, peer_args, expected):
    cwpeer("--address", loopback, *WINDOWS, *peer_args)
    r = cwcheck(loopback, "-reload")
    assert status(r) == expected, r.screen
    signalled = f"Reload parameters on {loopback} has been signalled\nService parameters reloaded\n"
    assert (signalled in r.screen) == (expected == 0), r.screen
    if expected == 0x80070005:
        assert "The remote CWLinux machine is in read-only mode. Command refused.\n" in r.screen
    if expected == 1347:
        assert "The remote CWLinux machine is password-protected." in r.screen


@pytest.mark.parametrize("peer_args,tcp,expected,line", [
    ((), False, 0, "Stats reset on {target}.\n"),
    ((), True, 0, "Stats reset on {target}.\n"),
    (("--status", "129=13837"), False, 13837, None),
    (("--truncate", "129=2"), False, 59, "Received back only 2 bytes; was expecting at least 4\n"),
    (("--truncate", "129=2"), True, 10043,
     "Versions prior to 5.2.b.20140101 did not support -reset -tcp. The command was received, but ignored.\n"),
], ids=["udp", "tcp", "refusal", "short udp", "short tcp"])
def test_reset_statistics(cwcheck, cwpeer, loopback, peer_args, tcp, expected, line):
    cwpeer("--address", loopback, *peer_args)
    r = cwcheck(loopback, "-resetStats", *(["-tcp"] if tcp else []))
    assert status(r) == expected, r.screen
    assert "Reset Statistics\n\n" in r.screen
    if line:
        assert line.format(target=loopback) in r.screen, r.screen
    if expected == 0:
        # The counters really were cleared.
        stats = cwcheck(loopback, "-stats")
        assert "Time Corrections:           0 checks, 0 errors, 0 corrections\n" in stats.out, stats.out


def test_cwlinux_prepclone_runs_every_cw2_action_and_names_the_rest(cwcheck, cwpeer, loopback):
    peer = cwpeer("--address", loopback, "--log", "--platform", "cwlinux", "--serial", "1234-ABCD",
                  "--new-serial", "0BAD-F00D")
    r = cwcheck(loopback, "-prepclone")
    assert status(r) == 50, r.screen
    assert f"Serial number on {loopback} has been changed from 1234-ABCD to 0BAD-F00D\n" in r.screen
    assert f"Timings reset on {loopback} successfully.\n" in r.screen
    assert f"Resetting the PTP clockIdentity cannot be done over CW2 on {loopback}\n" in r.screen
    _, log, _ = peer.stop()
    assert [t for t in re.findall(r"type=(\d+)", log) if t != "200"] == ["205", "102"], log
