"""The machine's clock never changes because of a test.

Every run of a command that could set the clock's rate or time goes under
`setpriv --bounding-set=-sys_time --inh-caps=-sys_time`: root without CAP_SYS_TIME, so the kernel
refuses every write. The cwcheck fixture refuses to start such a command without it. A run-wide
guard reads the kernel's discipline (adjtimex, modes 0) and the offset CLOCK_REALTIME −
CLOCK_MONOTONIC_RAW at the start and at the end and fails the run if either moved.
"""
import ctypes
import os
import subprocess
import time

import pytest

CLOCK_WRAPPER = ["setpriv", "--bounding-set=-sys_time", "--inh-caps=-sys_time"]

# Switches of commands that may change the clock (name before ':' or '=', without '-' or '/'),
# the counter tests' rate sweeps included.
CLOCK_CHANGING = {"test", "t2", "t3", "t5", "ssta", "setsystemtimeadjustment", "qpc2", "sps", "mstest"}

CAP_SYS_TIME = 25
CLOCK_REALTIME_COARSE = 5
USER_HZ = os.sysconf("SC_CLK_TCK")


def switch_name(arg):
    if not arg or arg[0] not in "-/":
        return None
    name = arg[1:]
    for sep in ":=":
        name = name.split(sep, 1)[0]
    return name.lower()


def changes_clock(args):
    return any(switch_name(a) in CLOCK_CHANGING for a in args)


_wrapper_checked = False


def wrapper_prefix():
    """The wrapper, once proven to take CAP_SYS_TIME away on this machine."""
    global _wrapper_checked
    if not _wrapper_checked:
        r = subprocess.run(CLOCK_WRAPPER + ["cat", "/proc/self/status"], capture_output=True, text=True)
        assert r.returncode == 0, f"setpriv is needed to run clock-changing commands safely: {r.stderr}"
        eff = next(int(line.split()[1], 16) for line in r.stdout.splitlines() if line.startswith("CapEff:"))
        assert not eff & (1 << CAP_SYS_TIME), "the wrapper left CAP_SYS_TIME in place"
        _wrapper_checked = True
    return list(CLOCK_WRAPPER)


def refuse_unwrapped(args, wrapped):
    if changes_clock(args) and not wrapped:
        pytest.fail(f"{args}: a clock-changing command runs only under {' '.join(CLOCK_WRAPPER)} "
                    "(cwcheck(..., clock_wrapper=True))")


class Timex(ctypes.Structure):
    _fields_ = [("modes", ctypes.c_uint), ("offset", ctypes.c_long), ("freq", ctypes.c_long),
                ("maxerror", ctypes.c_long), ("esterror", ctypes.c_long), ("status", ctypes.c_int),
                ("constant", ctypes.c_long), ("precision", ctypes.c_long), ("tolerance", ctypes.c_long),
                ("time_sec", ctypes.c_long), ("time_usec", ctypes.c_long), ("tick", ctypes.c_long),
                ("ppsfreq", ctypes.c_long), ("jitter", ctypes.c_long), ("shift", ctypes.c_int),
                ("stabil", ctypes.c_long), ("jitcnt", ctypes.c_long), ("calcnt", ctypes.c_long),
                ("errcnt", ctypes.c_long), ("stbcnt", ctypes.c_long), ("tai", ctypes.c_int),
                ("padding", ctypes.c_int * 11)]


def read_adjtimex():
    """(tick, freq) as the kernel reports them; modes 0 changes nothing."""
    libc = ctypes.CDLL(None, use_errno=True)
    tx = Timex()
    tx.modes = 0
    if libc.adjtimex(ctypes.byref(tx)) < 0:
        raise OSError(ctypes.get_errno(), "adjtimex")
    return tx.tick, tx.freq


def expected_triple():
    """GetSystemTimeAdjustment as the Linux build reads the kernel: (adjustment, increment,
    disabled) in hns."""
    tick, freq = read_adjtimex()
    tick_ns = round(time.clock_getres(CLOCK_REALTIME_COARSE) * 1e9)
    increment = (tick_ns + 99) // 100
    rate = tick * USER_HZ / 1e6 * (1 + freq / 65536 / 1e6)
    return round(increment * rate), increment, tick * USER_HZ == 1000000 and freq == 0


def realtime_offset():
    """CLOCK_REALTIME − CLOCK_MONOTONIC_RAW in seconds, from the tightest of a few brackets."""
    best = None
    for _ in range(20):
        a = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
        r = time.clock_gettime_ns(time.CLOCK_REALTIME)
        b = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
        if best is None or b - a < best[0]:
            best = (b - a, r - (a + b) // 2)
    return best[1] / 1e9


@pytest.fixture(scope="session", autouse=True)
def clock_guard():
    """Fails the run when the kernel's rate or the time of day moved while the tests ran."""
    if not hasattr(time, "CLOCK_MONOTONIC_RAW"):
        yield
        return
    tick, freq = read_adjtimex()
    offset = realtime_offset()
    raw = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
    yield
    assert read_adjtimex() == (tick, freq), "the kernel clock's tick or frequency changed during the run"
    elapsed = time.clock_gettime(time.CLOCK_MONOTONIC_RAW) - raw
    # The realtime clock runs at the disciplined rate: that much drift is expected.
    drift = (tick * USER_HZ / 1e6 * (1 + freq / 65536 / 1e6) - 1) * elapsed
    moved = realtime_offset() - offset - drift
    assert abs(moved) < 0.01 + 20e-6 * elapsed, f"the time of day moved by {moved:.6f} s during the run"
