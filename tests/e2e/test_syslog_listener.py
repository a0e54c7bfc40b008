"""-syslog in a network namespace of the test's own (lo up), so the machine's port 514 and its
system log stay untouched; util-linux logger sends, cwcheck runs under a pty to show colours."""
import os
import pty
import re
import shutil
import socket
import subprocess
import uuid

import pytest

from conftest import _binary, after_banner, emulated
from live_process import LiveProcess

pytestmark = pytest.mark.linux_only  # Wine's server owns the sockets of the Windows build

RED, YELLOW, NORMAL, WHITE, GREEN = "\033[91m", "\033[93m", "\033[0m", "\033[97m", "\033[92m"
READY = "Press any key or Ctrl-C to stop...\n\n"


@pytest.fixture
def ns():
    if os.geteuid() != 0 or emulated() or not shutil.which("ip") or not shutil.which("logger"):
        pytest.skip("needs root, the native build, ip and logger")
    name = f"cwt-syslog-{uuid.uuid4().hex[:8]}"
    r = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip(f"cannot create a network namespace: {r.stderr}")
    try:
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        yield name
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)


class PtyRun(LiveProcess):
    """cwcheck with a terminal for standard input and output (colours on, keys from the pty)."""

    def __init__(self, argv, env):
        master, slave = pty.openpty()
        super().__init__(argv, env=env, stdin=slave, stdout=slave)
        os.close(slave)
        self.master = master

    crlf = True

    def read_until(self, wanted, timeout=10, fd=None):
        return super().read_until(wanted, timeout, self.master)

    def press_key(self):
        os.write(self.master, b"x")

    def finish(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            os.close(self.master)


@pytest.fixture
def listener(ns, cw_env):
    runs = []

    def start(*args):
        run = PtyRun(["ip", "netns", "exec", ns, _binary(), "-syslog", *args], cw_env)
        runs.append(run)
        run.read_until(READY)
        return run

    yield start
    for run in runs:
        if run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()


def send(ns, message, host="127.0.0.1", priority="user.notice", rfc="--rfc3164", *extra):
    subprocess.run(["ip", "netns", "exec", ns, "logger", "--udp", "-n", host, "-P", "514", rfc,
                    "-p", priority, "-t", "cwtest", *extra, message], check=True)


def send_raw(ns, data, host="127.0.0.1"):
    family = "AF_INET6" if ":" in host else "AF_INET"
    code = (f"import socket,sys; s=socket.socket(socket.{family}, socket.SOCK_DGRAM); "
            f"s.sendto(sys.stdin.buffer.read(), ({host!r}, 514))")
    subprocess.run(["ip", "netns", "exec", ns, "python3", "-c", code], input=data, check=True)


def test_messages_are_coloured_by_priority_and_stamped_with_time_and_sender(ns, listener):
    run = listener()
    for priority, word, colour in (("daemon.warning", "pri28", YELLOW), ("daemon.info", "pri30", NORMAL),
                                   ("user.err", "pri11", RED), ("local5.notice", "pri173", WHITE)):
        send(ns, f"message {word}", priority=priority)
        out = run.read_until(f"message {word}")
        block = out[out.rindex(GREEN):]
        assert re.match(re.escape(GREEN) + r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} from 127\.0\.0\.1:\d+\n    ", block), block
        pri = re.search(r"<(\d+)>", block).group(1)
        assert pri == word[3:]
        assert colour + "<" + pri + ">" in block, block
    send_raw(ns, b"<13>escape\x1b[2Jand\x07bell")
    out = run.read_until("escape?[2Jand?bell")
    assert "\x1b[2J" not in out and "\x07" not in out
    run.press_key()
    assert run.finish() == 0


@pytest.mark.parametrize("switch, shown, hidden", [
    ("-4", "127.0.0.1", "::1"), ("-ipv6", "::1", "127.0.0.1"), (None, None, None)])
def test_family_switches_choose_the_senders_shown(ns, listener, switch, shown, hidden):
    run = listener(*([switch] if switch else []))
    if hidden:
        send(ns, "from the hidden family", host=hidden)
    send(ns, "first shown", host=shown or "::1")
    send(ns, "last shown", host=shown or "127.0.0.1")
    out = run.read_until("last shown")
    assert "first shown" in out
    assert "hidden family" not in out
    if not switch:
        assert re.search(r"from \[?::1\]?:\d+", out) and "from 127.0.0.1:" in out
    run.press_key()
    assert run.finish() == 0


def test_a_datagram_longer_than_the_buffer_is_cut_and_the_next_still_shows(ns, listener):
    run = listener()
    body = "x" * 3000
    send(ns, body, "127.0.0.1", "user.notice", "--rfc3164", "--size", "5000")
    send(ns, "after the long one")
    out = run.read_until("after the long one")
    longest = max(re.findall(r"x+", out), key=len)
    header = len(out[:out.index(longest)].rsplit("\n", 1)[1]) - 4  # "<13>Dec 13 ... cwtest: " before it
    assert len(longest) + header + 1 <= 2048 and len(longest) > 1900
    run.press_key()
    assert run.finish() == 0


def test_a_held_port_ends_with_its_error_and_nothing_after_the_heading(ns, cwcheck):
    holder = subprocess.Popen(["ip", "netns", "exec", ns, "python3", "-c",
                               "import socket,sys; s=socket.socket(socket.AF_INET6, socket.SOCK_DGRAM); "
                               "s.bind(('::', 514)); print('bound', flush=True); sys.stdin.read()"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"bound\n"
        r = cwcheck("-syslog", netns=ns)
        assert r.code == 10048 % 256
        assert after_banner(r.screen) == "Syslog Test\n\n\nError 10048: Address/port in use\n"
    finally:
        holder.stdin.close()
        holder.wait()


def test_without_root_the_bind_asks_for_the_administrator(ns, tmp_path):
    os.chmod(tmp_path, 0o777)
    prefix = ["ip", "netns", "exec", ns, "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    env = dict(os.environ, CHRONWELL_REGISTRY=str(tmp_path / "nobody.reg"),
               CHRONWELL_SHM_PREFIX=f"cwt-nobody-{uuid.uuid4().hex[:6]}-")
    proc = subprocess.run(prefix + [_binary(), "-syslog", "-nopause"], capture_output=True, env=env,
                          stdin=subprocess.DEVNULL, timeout=60)
    out = proc.stdout.decode("latin-1")
    assert proc.returncode == 1314 % 256, out + proc.stderr.decode()
    assert out.endswith("Syslog Test\n\n"), out  # the report; the error line on standard error
    assert proc.stderr.decode("latin-1").endswith("\n\nError 1314: Required privilege not held\n")


def test_a_named_target_is_refused(cwcheck):
    r = cwcheck("othermachine", "-syslog", "-nopause")
    assert r.code == 87
    assert "CWCheck cannot run this function on a remote machine\n" in r.screen
