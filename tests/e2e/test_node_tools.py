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


@pytest.mark.parametrize("switch,missing", [("-problemReport", "Target cwlinux machine name/IP missing\n"),
                                            ("-logFile", "Target cwlinux machine name/IP address missing\n")])
def test_a_machine_name_is_required(cwcheck, switch, missing):
    r = cwcheck(switch)
    assert ended_with(r, 87), r.out
    assert missing in r.out


@pytest.mark.parametrize("platform,switch", [("windows", "-problemReport"), ("linux", "-problemReport"),
                                             ("windows", "-logFile")])
def test_only_a_cwlinux_node_is_asked(cwcheck, cwpeer, loopback, work, archive, platform, switch):
    peer = cwpeer("--address", loopback, "--platform", platform, "--settings-zip", str(archive), "--log")
    r = cwcheck(loopback, switch, cwd=str(work[0]))
    assert ended_with(r, 0x800F023B), r.out
    assert f"{loopback} is not a CWLinux node.\n" in r.out
    assert leftovers(work[0]) == []
    _, log, _ = peer.stop()
    assert "type=207" not in log and "type=209" not in log


@pytest.mark.linux_only  # the .reg store stands in for the registry on Linux only
def test_machine_type_query_waits_as_long_as_the_local_settings_say(cwcheck, cwpeer, loopback, cw_env):
    """"UDP Recv Timeout (milliseconds)" sets the wait for the node's audit record: a long one is
    waited out in full, a short one ends well before the 2-second default."""
    cwpeer("--address", loopback, "--silent")
    elapsed = {}
    for ms in (100, 4500):
        with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
                    f'"UDP Recv Timeout (milliseconds)"=dword:{ms:08x}\r\n\r\n')
        start = time.monotonic()
        r = cwcheck(loopback, "-problemReport")
        elapsed[ms] = time.monotonic() - start
        assert ended_with(r, 10060), r.out
        assert f"Could not fetch machine type from {loopback}.\n" in r.out
    assert elapsed[4500] >= 4.4, elapsed
    assert elapsed[100] < elapsed[4500] - 2.5, elapsed


def log_lines(tmp_path, text):
    path = tmp_path / "log.txt"
    path.write_bytes(text)
    return str(path)


class Echo:
    """cwcheck -logFile running with a pipe as its input, read as its output arrives."""

    def __init__(self, target, *extra, env=None):
        self.proc = subprocess.Popen(_emulator() + [_binary(), target, "-logFile", *extra],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        self.out = b""

    @staticmethod
    def lines(raw):
        """Line ends as the log wrote them (Windows text output turns every LF into CR LF)."""
        return raw.replace(b"\r\r\n", b"\n").replace(b"\r\n", b"\n")

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.lines(self.out):
            left = deadline - time.monotonic()
            assert left > 0, self.out
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                assert chunk, self.out
                self.out += chunk

    def finish(self, timeout=30):
        out, _ = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, self.lines(self.out + out).decode("latin-1")


def stops_logged(peer):
    _, log, _ = peer.stop()
    return [line for line in log.splitlines() if "type=209" in line]


@pytest.mark.parametrize("ending", ["key", "sigint"])
def test_echo_until_a_key_or_ctrl_c_then_a_stop_request(cwpeer, loopback, tmp_path, cw_env, ending):
    if emulated():
        # Wine reads neither a piped byte as a key nor a signal to it as the program's Ctrl-C.
        pytest.skip("key and Ctrl-C are shown with the native build")
    text = b"line one\n\tline two\r\nline three\n"
    peer = cwpeer("--address", loopback, "--serial", SERIAL, "--log-text", log_lines(tmp_path, text),
                  "--log-interval", "100", "--log-silent-after", "3", "--log")
    echo = Echo(loopback, env=cw_env)
    echo.wait_for(b"Press any key or Ctrl-C to stop...\n")
    echo.wait_for(b"line three\n")
    if ending == "key":
        echo.proc.stdin.write(b"x")
        echo.proc.stdin.flush()
    else:
        echo.proc.send_signal(signal.SIGINT)
    code, out = echo.finish()
    assert code == 0, out
    assert "line one\n\tline two\nline three\n" in out
    assert "No response" not in out and "disconnected" not in out
    requests = stops_logged(peer)
    assert len(requests) == 2 and "word=1" in requests[0] and "word=0" in requests[1], requests


def test_disconnect_ends_the_echo_without_a_stop(cwcheck, cwpeer, loopback, tmp_path):
    peer = cwpeer("--address", loopback, "--serial", SERIAL, "--log-text", log_lines(tmp_path, b"a\nb\nc\n"),
                  "--log-interval", "50", "--log-close-after", "2", "--log")
    r = cwcheck(loopback, "-logFile")
    assert r.code == 0, r.out
    assert after_banner(r.out).endswith("a\nb\nRemote side disconnected.\n ")
    requests = stops_logged(peer)
    assert len(requests) == 1 and "word=1" in requests[0], requests


def test_unattended_echo_ends_after_quiet_and_controls_are_shown_not_obeyed(cwcheck, cwpeer, loopback, tmp_path):
    text = b"esc \x1b[2J nul \x00 end\n"
    peer = cwpeer("--address", loopback, "--serial", SERIAL, "--log-text", log_lines(tmp_path, text),
                  "--log-silent-after", "1", "--log")
    started = time.monotonic()
    r = cwcheck(loopback, "-logFile", "-nopause", input=b"")
    assert r.code == 0, r.out
    assert 9 <= time.monotonic() - started <= 20
    assert "esc ?[2J nul ? end\n" in r.out
    assert "Press any key" not in r.out
    assert len(stops_logged(peer)) == 2


def test_silent_node_gives_no_response(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--serial", SERIAL)
    r = cwcheck(loopback, "-logFile")
    assert ended_with(r, 10060), r.out
    assert f"No response from {loopback}\n" in r.out
