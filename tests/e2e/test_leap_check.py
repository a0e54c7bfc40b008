"""-leapCheck against cwpeer: every indicator, older and shorter replies, refusals and silence."""
import re

import pytest

from conftest import after_banner


def leap_check(cwcheck, target, *args):
    r = cwcheck(target, "-leapCheck", *args)
    return r.code, after_banner(r.screen)


@pytest.mark.parametrize("peer_args,line", [
    (("--leap", "0"), "No leap second pending"),
    (("--leap", "0", "--clock-unset"), "No leap second pending"),
    (("--leap", "1"), "Forward leap second scheduled (61-second minute)"),
    (("--leap", "2"), "Backward leap second scheduled (59-second minute)"),
    (("--leap", "3"), "Leap status in conflict"),
    (("--leap", "3", "--clock-unset"), "Clock not set on server"),
    (("--version-number", "5220110500", "--leap", "1"), "Machine {t} does not support leap second reporting"),
    (("--truncate", "1=47"), "Machine {t} does not support leap second reporting"),
])
@pytest.mark.parametrize("tcp", [False, True], ids=["udp", "tcp"])
def test_leap_flag(cwcheck, cwpeer, loopback, peer_args, line, tcp):
    cwpeer("--address", loopback, *peer_args)
    code, out = leap_check(cwcheck, loopback, *(["-tcp"] if tcp else []))
    assert code == 0, out
    transport = "tcp" if tcp else "udp"
    assert out == f"Checking leap flag on {loopback} using {transport}...\n\n" + line.format(t=loopback) + "\n"


def test_a_refusal_is_its_status(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--status", "1=13837")
    code, out = leap_check(cwcheck, loopback)
    assert code in (13837, 13837 % 256), out
    assert re.search(r"\n\nError 13837: [^\n]*\n$", out), out


def test_a_silent_peer(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--silent")
    code, out = leap_check(cwcheck, loopback)
    assert code in (10060, 10060 % 256), out
    assert f"Make sure {loopback} has port 9909/udp open, and is a Chronwell II Server\n" in out
    assert "Error 10060" in out
