"""The conventions of command-line tools: --help, -h, --version, diagnostics apart from the report
(Linux), and a quiet end when the reader of the output goes away."""
import os
import pty
import subprocess

import pytest

from conftest import _binary, _emulator, after_banner, under_emulator

HERE = os.path.dirname(__file__)
VERSION_LINE = "Chronwell Check 5.2.b.20240101\n"


def help_text():
    with open(os.path.join(HERE, "data", "help.txt")) as f:
        return f.read()


@pytest.mark.parametrize("spelling", ["--help", "-h", "/h", "--HELP"])
def test_help_spellings_show_the_help_as_the_question_mark_does(cwcheck, spelling):
    r = cwcheck(spelling)
    assert r.code == 0, r.screen
    assert after_banner(r.out) == help_text()


def test_double_dash_version_is_the_version_line_alone(cwcheck, tmp_path):
    registry = tmp_path / "registry.reg"
    r = cwcheck("--version")
    assert (r.code, r.out) == (0, VERSION_LINE)
    assert not registry.exists()  # nothing prepared, nothing created
    # Anywhere on the line, and before anything else would run.
    assert cwcheck("-stats", "--version").out == VERSION_LINE
    # The product's own -version keeps its banner.
    assert cwcheck("-version").out.startswith(VERSION_LINE + "\nHostname: ")


@pytest.mark.parametrize("args, diagnostics", [
    (["-bogus"], 'Argument "bogus" not understood\n\nError 87: Invalid parameter\n'),
    (["-cmd=Stats"], 'Unknown or unsupported command "Stats"\n\nError 87: Invalid parameter\n'),
])
def test_diagnostics_leave_apart_from_the_report(cwcheck, args, diagnostics):
    r = cwcheck(*args)
    assert r.code == 87
    if under_emulator():  # the Windows console keeps everything on its output
        assert after_banner(r.out) == diagnostics
    else:
        assert after_banner(r.out) == ""
        assert r.err == diagnostics


@pytest.mark.linux_only
def test_a_failed_output_file_reports_on_standard_error(cwcheck, tmp_path):
    target = tmp_path / "missing" / "report.txt"
    r = cwcheck("-version", f"-out={target}")
    assert r.code == 2
    assert after_banner(r.out) == ""  # the report (the banner) stays on standard output
    assert r.err == f"Unable to write {target}: File not found\n\nError 2: File not found\n"


@pytest.mark.linux_only
def test_error_line_is_coloured_on_a_terminal_only(cw_env):
    """Standard error on a terminal gets its red; standard output, a pipe here, gets no colour."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.run([_binary(), "-bogus"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=slave, env=cw_env, timeout=60)
        os.close(slave)
        slave = None
        err = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the terminal's other end is closed
                break
            if not chunk:
                break
            err += chunk
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    assert proc.returncode == 87
    assert b"\x1b" not in proc.stdout
    assert b"\x1b[91m\r\nError 87: Invalid parameter\r\n\x1b[0m" in err


def test_a_closed_pipe_ends_the_run_quietly(cw_env, tmp_path):
    """A listing far larger than a pipe holds, read for one line only (as `| head -1` does)."""
    for i in range(3000):
        (tmp_path / f"file{i:04}").write_text(str(i))
    proc = subprocess.Popen(_emulator() + [_binary(), "SHA256", str(tmp_path / "file*")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=cw_env)
    first = proc.stdout.readline()
    proc.stdout.close()
    err = proc.stderr.read().decode("latin-1")
    code = proc.wait(timeout=120)
    assert first.startswith(b"//")
    if under_emulator():
        # Under Wine no write fails after the reader closed: the run just ends, whole.
        assert code == 0
    else:
        assert code == 109  # ERROR_BROKEN_PIPE, not a death by SIGPIPE (-13)
        assert err == ""
