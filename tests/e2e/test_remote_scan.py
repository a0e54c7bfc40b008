"""-remoteScan against cwpeer: the listing, the gate, the header's forms, cut and endless streams,
the stored time-outs."""
import re

import pytest

from conftest import after_banner

MASTER = ("--platform", "windows", "--role", "1", "--version", "5.2.b.20220411", "--category", "Lab")


def ends_with(code, out, status):
    assert code in (status, status % 256), out
    if status:
        assert re.search(rf"\nError {status}: [^\n]*\n$", out), out


def scan(cwcheck, target, env=None, timeout=120):
    r = cwcheck(target, "-remScan", env=env, timeout=timeout)
    return r.code, after_banner(r.screen)


def head(target, count):
    return (f"Remote Network Scan on {target}\n\n{target} is NT-based x64\nCW Version 5.2.b.20220411\n\n"
            f"{count} records returned from Lab/CWPEER\n\n")


def test_golden(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, *MASTER, "--scan-machine", "192.0.2.44", "--scan-machine", "2001:db8::5",
           "--scan-machine", "::ffff:198.51.100.9")
    code, out = scan(cwcheck, loopback)
    assert code == 0, out
    assert out == head(loopback, 3) + (
        " 1. Lab/CWPEER-1                             NT-based x64  192.0.2.44\n"
        " 2. Lab/CWPEER-2                             NT-based x64  2001:db8::5\n"
        " 3. Lab/CWPEER-3                             NT-based x64  198.51.100.9\n")


@pytest.mark.parametrize("peer_args", [
    ("--platform", "windows", "--role", "1", "--version", "5.2.b.20220410"),
    ("--platform", "cwlinux", "--role", "1", "--version", "5.2.b.20220411"),
    ("--platform", "windows", "--role", "4", "--version", "5.2.b.20220411"),
], ids=["old build", "CWLinux", "role 4"])
def test_the_gate_refuses_silently(cwcheck, cwpeer, loopback, peer_args):
    peer = cwpeer("--address", loopback, "--log", *peer_args, "--scan-records", "2")
    code, out = scan(cwcheck, loopback)
    ends_with(code, out, 50)
    assert re.fullmatch(rf"Remote Network Scan on {re.escape(loopback)}\n\n{re.escape(loopback)} is [^\n]*\n"
                        r"CW Version [^\n]*\n\nError 50: [^\n]*\n", out), out
    _, log, _ = peer.stop()
    assert "type=199" not in log


@pytest.mark.parametrize("peer_args,status,records", [
    (("--scan-records", "150"), 0, 150),
    (("--scan-records", "0"), 0, 0),
    (("--scan-records", "3", "--scan-header-split"), 0, 3),
    # Wine now and then takes the reset for an orderly close (then the header is short: 10060).
    pytest.param(("--scan-reset",), 5, None, marks=pytest.mark.linux_only),
    (("--scan-records", "5", "--scan-close-after", "2"), 10060, 2),
    (("--status", "199=13837"), 13837, None),
], ids=["150", "none", "split header", "reset", "closed early", "refusal"])
def test_stream_forms(cwcheck, cwpeer, loopback, peer_args, status, records):
    cwpeer("--address", loopback, *MASTER, *peer_args)
    code, out = scan(cwcheck, loopback)
    ends_with(code, out, status)
    lines = [line for line in out.splitlines() if re.match(r" *\d+\. ", line)]
    if records is None:
        assert "records returned" not in out, out
        return
    assert len(lines) == records, out
    if records == 150:
        assert lines[0] == "   1. Lab/SCAN-1                               NT-based x64  127.0.0.1", out
        assert lines[-1].startswith(" 150. Lab/SCAN-150 "), out
    if records == 0:
        assert out == head(loopback, 0)


def test_a_category_cannot_drive_the_terminal(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, *MASTER[:-2], "--category", "La\x1b[2Jb", "--scan-records", "1")
    code, out = scan(cwcheck, loopback)
    assert code == 0, out
    assert "\x1b" not in out
    assert "records returned from La?[2Jb/CWPEER" in out
    assert " 1. La?[2Jb/SCAN-1 " in out


@pytest.mark.linux_only
def test_an_endless_count_stops_at_the_cap(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, *MASTER, "--scan-records", "100001")
    code, out = scan(cwcheck, loopback, timeout=300)
    assert code == 0, out[-500:]
    assert "100001 records returned" in out
    assert out.endswith("100000. Lab/SCAN-100000                          NT-based x64  127.1.134.160\n"
                        "(listing stopped after 100000 records)\n"), out[-500:]


@pytest.mark.linux_only  # the .reg store stands in for the registry on Linux only
@pytest.mark.parametrize("stored,word", [(None, 100), (0, 1), (9000, 5000)])
def test_the_remote_time_out_sent_is_clamped(cwcheck, cwpeer, loopback, cw_env, stored, word):
    if stored is not None:
        with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell II Manager\\Parameters]\r\n"
                    f'"Remote Scan Rem Receive Timeout (ms)"=dword:{stored:08x}\r\n\r\n')
    peer = cwpeer("--address", loopback, "--log", *MASTER, "--scan-records", "1")
    code, out = scan(cwcheck, loopback)
    assert code == 0, out
    _, log, _ = peer.stop()
    assert f"type=199 " in log and f" remote-timeout={word}\n" in log, log
