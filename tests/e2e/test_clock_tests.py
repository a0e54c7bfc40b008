"""The clock tests (-test, -t2…-t5, -ssta, -gsta, -monitorSTA, -drift) and the counter tests'
refusals on the real binary.

The machine's clock never changes here: every run that could change it goes under the wrapper
(clock_safety.py), where the kernel refuses each write, and the run-wide clock guard checks that
nothing moved. What is checked is what the tests show and return around those refusals, and the
read-only tests against the kernel's own numbers (adjtimex) and against cwpeer."""
import os
import re

import pytest

from clock_safety import expected_triple
from conftest import after_banner, under_emulator

PROMPT = ("This test will change the system time, either by changing the clock\n"
          "directly, or by changing the clock rate. The clock may thereafter be\n"
          "unstable or have the wrong time of day. You should REBOOT the machine\n"
          "after running this test.\n\n"
          "Okay to continue? Hit 'Y' for yes, any other key for no: ")
REMOTE = "CWCheck cannot run this function on a remote machine\n"
SERVICE = "CWCheck cannot run this test while Chronwell is running\n"
REFUSED_SET = "Warning: SetSystemTimeAdjustment failed; error 1314\n"

# Switch, title, whether it changes the clock (and so refuses while the service runs).
TESTS = [
    ("-test", "Clock Test\n\n", True),
    ("-t2", "Test GetSystemTimeAsFileTime\n\n", True),
    ("-t3", "Test GetSystemTimeAsFileTime\n\n", True),
    ("-t4", "Test GetSystemTimePreciseAsSystemTime\n\n", False),
    ("-t5", "Test GetSystemTimeAdjustmentPrecise\n\n", True),
    ("-ssta:+1", "Manual SetSystemTimeAdjustment\n", True),
    ("-qpc", "Test QueryPerformanceCounter\n\n", True),
    ("-qpc2", "Test QueryPerformanceCounter\n\n", True),
    ("-sps:2", "Test SecondsPerSecond Performance\n\n", True),
    ("-mstest:1", "Test MS Interpolator\n\n", True),
]


@pytest.fixture
def clock(cwcheck):
    """Runs cwcheck under the wrapper; the result's output starts after the banner."""
    def run(*args, **kw):
        r = cwcheck(*args, clock_wrapper=True, **kw)
        r.out = after_banner(r.out)
        return r
    return run


@pytest.fixture
def service_running(cw_env):
    """The time service's counters, published and active, under this test's object prefix."""
    path = "/dev/shm/" + cw_env["CHRONWELL_SHM_PREFIX"] + "chronwell-provider-counters"
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.ftruncate(fd, 16432)
        os.pwrite(fd, (1).to_bytes(4, "little"), 8)
    finally:
        os.close(fd)
    yield
    os.unlink(path)


def declined(r, title):
    """The title, the prompt, and nothing about the clock before the closing status line."""
    return r.code == 1223 % 256 and re.fullmatch(re.escape(title + PROMPT + "\n") + r"\nError 1223: [^\n]*\n", r.screen)


@pytest.mark.parametrize("switch, title, changes", TESTS)
def test_declined_prompt_shows_no_clock_line(clock, switch, title, changes):
    r = clock(switch, input="n")
    if switch == "-t5" and under_emulator():
        # Wine has no precise adjustment: -t5 says so before it would ask.
        assert r.code == 127 and r.screen.startswith(
            title + "This OS does not support the precise version\nof GetSystemTimeAdjustment()\n"), r.screen
        return
    assert declined(r, title), r.screen


@pytest.mark.parametrize("switch, title, changes", TESTS)
def test_remote_target_is_refused(clock, switch, title, changes):
    r = clock("127.0.0.1", switch, input="y")
    assert r.code == 87
    assert r.screen.startswith(title + REMOTE), r.screen


@pytest.mark.linux_only
@pytest.mark.parametrize("switch, title, changes", TESTS)
def test_running_service_refuses_clock_changes(clock, service_running, switch, title, changes):
    r = clock(switch, input="n")
    if changes:
        assert (r.code, r.screen.startswith(title + SERVICE)) == (1056 % 256, True), r.screen
    else:  # -t4 changes nothing: it asks as always
        assert declined(r, title), r.screen


@pytest.mark.linux_only
@pytest.mark.parametrize("switch, body", [
    ("-t2", "MMTimer1ms     = True (/t2)\n\n" + REFUSED_SET),
    ("-t3", "MMTimer1ms     = False (/t3)\n\n" + REFUSED_SET),
    ("-t5", "CurrentGain:      +0.0000000 seconds/second\n\n" + REFUSED_SET),
    ("-ssta:+1,f", "Unable to set system time adjustment to {a1},enabled\n"),
    ("-ssta:+1", "Unable to set system time adjustment to {a1},{flag}\n"),
])
def test_refused_rate_changes_end_with_1314(clock, switch, body):
    adjustment, _, disabled = expected_triple()
    r = clock(switch, "-yes")
    assert r.code == 1314 % 256, r.screen
    text = body.format(a1=adjustment + 1, flag="disabled" if disabled else "enabled")
    assert text in r.screen
    assert "Adj " not in r.screen and "Phase " not in r.screen, "no sample for a rate that was not set"


@pytest.mark.linux_only
def test_clock_test_skips_speeds_out_of_range_and_reports_the_refused_set(clock):
    r = clock("-test", "-yes", timeout=60)
    assert r.code == 1314 % 256, r.screen
    assert "Test 1: Defaults\n" in r.screen
    assert "Half and double speed lie outside this kernel's range (+/-10 %): tests 2a to 3b skipped\n" in r.screen
    assert "@ 1/2 speed" not in r.screen and "@ 2x speed" not in r.screen
    assert "\nTesting clock reliability...\nWarning: SetSystemTime failed; error 1314\n" in r.screen


@pytest.mark.linux_only
def test_gsta_shows_the_kernels_adjustment(cwcheck):
    adjustment, increment, disabled = expected_triple()
    r = cwcheck("-gsta")
    assert r.code == 0
    assert after_banner(r.screen) == ("Display SystemTimeAdjustment\n\n"
                                   f"TimeAdjustment = {adjustment}, TimeIncrement = {increment}, "
                                   f"bDisabled = {'True' if disabled else 'False'}\n")


def test_monitor_without_pause_polls_once(cwcheck):
    r = cwcheck("-monitorSTA", "-nopause")
    assert r.code == 0, r.screen
    out = after_banner(r.screen)
    m = re.fullmatch(r"SystemTimeAdjustment Monitor\n\nStarting TimeIncrement is \d+, (Active|Inactive)\n"
                     r"Reporting only changes\n\n\n\n0 changes observed over (\d+\.\d\d) seconds "
                     r"\(0 changes/second\)\n", out)
    assert m, out
    # One pass of 250 ms, read on the ordinary clock (which steps in timer ticks): a tick short
    # at the least; on a busy machine the sleep may end late, so the upper bound is loose.
    assert 0.24 <= float(m.group(2)) < 1.5


@pytest.mark.linux_only
def test_precise_against_ordinary_time(cwcheck):
    r = cwcheck("-t4", "-yes")
    assert r.code == 0
    lines = after_banner(r.screen).split("\n")
    assert lines[:2] == ["Test GetSystemTimePreciseAsSystemTime", ""]
    rows = [re.fullmatch(r"GSTAFT (\d+)  GSTPATF (\d+)  Diff (-?\d+)", line) for line in lines[2:-1]]
    assert len(rows) == 100 and all(rows), lines
    diffs = []
    for m in rows:
        ordinary, precise, diff = (int(g) for g in m.groups())
        assert diff == precise - ordinary
        diffs.append(abs(diff))
    # The ordinary time trails the precise one by about a timer tick. On a tickless kernel an idle
    # processor skips ticks, so the lag may reach a few ticks; a busy machine may also preempt
    # the run between two reads. The bound (100 ms) still catches a wrong unit or a swapped pair.
    assert max(diffs) < 1000000, sorted(diffs)


DRIFT_INTRO = "Test Drift\n\nTesting Drift against {}...\nThis test compares the time reported by this machine"


def test_drift_against_a_peer_ahead(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--offset", "250")
    r = cwcheck(loopback, "-drift", "-nopause")
    assert r.code == 0, r.screen
    out = after_banner(r.screen)
    assert out.startswith(DRIFT_INTRO.format(loopback))
    lines = re.findall(r"Remote \d\d:\d\d:\d\d\.\d{3}      Local \d\d:\d\d:\d\d\.\d{3}      "
                       r"Difference (-?\d+) ms\n", out)
    assert len(lines) == 1, out
    # No delay is compensated: the answer's time on the way lowers the difference. Under Wine its
    # socket layer hands the answer over several milliseconds late on a busy machine.
    lowest = 230 if under_emulator() else 249
    assert lowest <= int(lines[0]) <= 251


def test_drift_refused_by_the_peer(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--status", "2=5")
    r = cwcheck(loopback, "-drift")
    assert r.code == 5
    assert after_banner(r.screen).count(f"Could not get time from {loopback}; error 5\n") == 1


def test_drift_needs_a_target(cwcheck):
    r = cwcheck("-drift")
    assert r.code == 87
    assert after_banner(r.screen).startswith(
        "Test Drift\n\nYou need to specify a machine against which to test. Use cwcheck machine -drift\n")
