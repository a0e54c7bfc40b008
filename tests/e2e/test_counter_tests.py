"""The counter tests (-qpc, -qpc2, -sps, -mstest) on the real binary, measuring this machine.

Every run goes under the clock wrapper (clock_safety.py): -sps and -mstest without -rate only ask
for the start-up state, which writes nothing, so they measure for real; every other set is refused
by the kernel. Expectations follow the kernel's own numbers (adjtimex)."""
import os
import re
import signal
import subprocess
import time

import pytest

from clock_safety import expected_triple, read_adjtimex, wrapper_prefix
from conftest import _binary, after_banner

pytestmark = pytest.mark.linux_only

REFUSED_SET = "Warning: SetSystemTimeAdjustment failed; error 1314\n"
COUNTS_PER_MS = 1000000  # the Linux counter counts nanoseconds
# How late a sample's end may be read, per sample. On this shared 2-core machine other runs'
# time-critical threads hold the processors for milliseconds at a time, so the loop's read can come
# 4 ms or more after the period ended even at realtime priority; 10 ms still catches a wrong unit,
# a period too many or too few, or a loop that ends before the counter second is over.
LATE_MS_PER_SAMPLE = 10


@pytest.fixture
def clock(cwcheck):
    def run(*args, **kw):
        r = cwcheck(*args, clock_wrapper=True, **kw)
        r.body = after_banner(r.out)
        return r
    return run


def kernel_rate():
    """Seconds of the time of day per second of the raw counter, as the kernel is disciplined."""
    tick, freq = read_adjtimex()
    return tick * os.sysconf("SC_CLK_TCK") / 1e6 * (1 + freq / 65536 / 1e6)


def variant_blocks(body):
    return dict(re.findall(r"\nThread affinity 0x[0-9A-F]{8}, Ideal proc \d+ \(test of (\w+)\)\n"
                           r"((?:  .*\n|\n)*?)(?=\nThread affinity|\Z)", body))


def check_variant(block):
    tests = re.findall(r"    Test 01: QPC (\d\.\d{7}) secs, TOD (\d\.\d{7}) secs, Diff ([+-]\d\.\d{7})\n", block)
    assert len(tests) == 2, block
    qpc, tod, _ = (float(x) for x in tests[0])  # one second of the counter
    assert abs(tod / qpc - kernel_rate()) < 200e-6, block
    qpc, tod, _ = (float(x) for x in tests[1])  # one second of the time of day
    assert abs(tod / qpc - kernel_rate()) < 200e-6, block


def test_qpc_runs_each_variant_once_and_skips_what_cannot_be_set(clock):
    if os.cpu_count() < 2 or len(os.sched_getaffinity(0)) < 2:
        pytest.skip("needs two processors")
    r = clock("-qpc:0", "-yes", timeout=120)
    assert r.code == 0, r.out
    assert "1 hard loops QPC vs GSTPAFT test\n" in r.body
    blocks = variant_blocks(r.body)
    assert list(blocks) == ["defaults", "Aff0", "Affx", "Ideal0", "Idealx"], r.body
    for name in ("defaults", "Aff0", "Affx"):
        check_variant(blocks[name])
    for name in ("Ideal0", "Idealx"):
        assert blocks[name] == "  Skipped: error 50\n", r.body


def test_qpc_skips_the_second_processor_outside_the_mask(clock):
    saved = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {0})  # the run inherits it, as under taskset -c 0
    try:
        r = clock("-qpc:0", "-yes", timeout=120)
    finally:
        os.sched_setaffinity(0, saved)
    assert r.code == 0, r.out
    blocks = variant_blocks(r.body)
    assert blocks["Affx"].startswith("  Skipped: error "), r.body
    check_variant(blocks["Aff0"])


def sps_difference(body, name):
    m = re.search(name + r" Measured: +(\d+), \d\.\d{7} secs/sec \( *([+-]\d+)\)\n", body)
    assert m, body
    return int(m.group(2))


def sps_within(clock, args, low, high):
    """The QPC difference of a 2-sample run within [low, high]: up to 3 attempts, since a busy
    2-core machine can preempt the measuring thread past a period's end; every other rule holds on
    each attempt."""
    seen = []
    for _ in range(3):
        r = clock("-sps:2", *args, "-yes", timeout=60)
        assert r.code == 0, r.out
        assert re.search(r"UsePlatformClock      = (True|False)\n\.\.\n\n  QPC Expected:", r.body), r.body
        seen.append(sps_difference(r.body, "QPC"))
        if low <= seen[-1] <= high:
            return
    pytest.fail(f"QPC Measured - Expected outside [{low}, {high}] in every attempt: {seen}")


def test_sps_hard_paced_measures_two_counter_seconds(clock):
    # The busy-wait ends at the counter second, never before it.
    sps_within(clock, ["-hard"], 0, 2 * LATE_MS_PER_SAMPLE * COUNTS_PER_MS)


def test_sps_timer_paced(clock):
    # Both ends of a timer-paced sample can be read late, so the error has either sign.
    sps_within(clock, [], -2 * LATE_MS_PER_SAMPLE * COUNTS_PER_MS, 2 * LATE_MS_PER_SAMPLE * COUNTS_PER_MS)


def test_mstest_one_sample_and_its_report_file(clock, tmp_path):
    report = tmp_path / "report.txt"
    r = clock("-mstest:1", "-yes", f"-out:{report}", timeout=60)
    assert r.code == 0, r.out
    lines = re.findall(r"^(\d+) *\t(\d+) *\t(-?\d+) *\t(-?\d+\.\d+)$", r.body, re.M)
    assert len(lines) == 1, r.body
    assert abs(int(lines[0][2])) < 2000, r.body
    assert report.read_text() == r.body


@pytest.mark.parametrize("args, code, text", [
    (["-qpc2"], 1314, REFUSED_SET),
    (["-sps:2", "-rate:40001"], 1314, REFUSED_SET),
    (["-mstest:1", "-rate:40001"], 1314, REFUSED_SET),
    (["-sps:2", "-rate:1"], 87, "The rate 1 is outside the range this system's clock can take\n"),
])
def test_refused_rates_change_nothing_and_keep_the_report_file(clock, tmp_path, args, code, text):
    adjustment, increment, _ = expected_triple()
    if "-rate:40001" in args and adjustment == 40001:
        pytest.skip("the kernel already runs at that rate")
    report = tmp_path / "report.txt"
    report.write_bytes(b"earlier report\n")
    before = read_adjtimex()
    r = clock(*args, "-yes", f"-out:{report}", timeout=60)
    assert r.code == code % 256, r.out
    assert text in r.body
    assert "TimeAdjustment: " not in r.body
    assert read_adjtimex() == before
    assert report.read_bytes() == b"earlier report\n"


def test_declined_run_keeps_the_report_file(clock, tmp_path):
    report = tmp_path / "report.txt"
    report.write_bytes(b"kept\n")
    r = clock("-mstest:1", f"-out:{report}", input="n")
    assert r.code == 1223 % 256
    assert report.read_bytes() == b"kept\n"


def test_ctrl_c_ends_sps_between_samples_with_the_summary_so_far(cw_env, tmp_path):
    """Ctrl-C is taken between measured periods: the run ends with 1223 and summarises the
    samples taken, instead of running on for the thousands asked for; -out stays untouched."""
    report = tmp_path / "report.txt"
    report.write_bytes(b"kept\n")
    p = subprocess.Popen(wrapper_prefix() + [_binary(), "-sps:1000", "-hard", "-yes", f"-out:{report}"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cw_env)
    try:
        out = b""
        while not re.search(rb"UsePlatformClock .*\n\.", out):  # the first sample's dot
            chunk = p.stdout.read1(4096)
            assert chunk, out.decode("latin-1")
            out += chunk
        p.send_signal(signal.SIGINT)
        started = time.monotonic()
        rest, _ = p.communicate(timeout=30)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    out += rest
    assert time.monotonic() - started < 5, "the run did not end within a sample or two of Ctrl-C"
    assert p.returncode == 1223 % 256, out.decode("latin-1")
    assert re.search(rb"QPC Measured: +\d+, ", out), out.decode("latin-1")
    assert report.read_bytes() == b"kept\n"
