"""Shared helpers of the black-box tests: run the real cwcheck binary and look at what it did.

The binary comes from CWCHECK_BIN (set by CTest); CWCHECK_EMULATOR (e.g. "wine") runs a
cross-compiled one. Every run gets its own registry file in a temporary directory, so tests never
touch the machine's settings.
"""
import os
import re
import shlex
import subprocess
from dataclasses import dataclass

import pytest

# The clock guard (a session fixture) and the wrapper every clock-changing run goes under.
from clock_safety import clock_guard, refuse_unwrapped, wrapper_prefix  # noqa: F401


@dataclass
class Result:
    code: int
    out: str  # standard output: the report
    err: str  # standard error: on Linux the final error line and the other diagnostics

    @property
    def screen(self):
        """What a terminal shows: the report, then the diagnostics. On Linux they leave on
        standard error and come last (the final error line ends the run); the Windows build keeps
        them on its console output (Wine's own messages on standard error are left out)."""
        return self.out if _emulator() else self.out + self.err


def _binary():
    path = os.environ.get("CWCHECK_BIN")
    if not path:
        here = os.path.dirname(__file__)
        path = os.path.join(here, "..", "..", "build", "default", "cwcheck")
    return os.path.abspath(path)


def _emulator():
    return shlex.split(os.environ.get("CWCHECK_EMULATOR", "").replace(";", " "))


BANNER = re.compile(r"Chronwell Check [^\n]*\n\nHostname: [^\n]*\nOperating system: [^\n]*\n\n")


def after_banner(out):
    """The output after the banner every run prints first."""
    m = BANNER.match(out)
    assert m, out[:300]
    return out[m.end():]


def under_emulator():
    """True when the binary is the Windows build run through Wine."""
    return bool(_emulator())


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "linux_only: needs the Linux build (namespaces, Linux stand-ins, cwpeer)")
    config.addinivalue_line("markers", "windows_only: needs the Windows build (under Wine)")


def pytest_collection_modifyitems(config, items):
    windows = under_emulator()
    for item in items:
        if windows and "linux_only" in item.keywords:
            item.add_marker(pytest.mark.skip(reason="Linux build only"))
        if not windows and "windows_only" in item.keywords:
            item.add_marker(pytest.mark.skip(reason="Windows build only"))


@pytest.fixture(scope="session", autouse=True)
def wine_services_on_devnull():
    """The Wine prefix's background programs (services.exe, plugplay, ...) start with the first
    Wine program that finds them missing and inherit its output. Started from a run whose output
    a test reads through a pipe, they keep that pipe open for as long as a persistent wineserver
    lives; started here, they hold /dev/null instead. scripts/test-windows has started them
    already; this matters when the tests are run by hand."""
    if under_emulator():
        subprocess.run(_emulator() + ["wineboot"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)
    yield


@pytest.fixture
def cw_env(tmp_path):
    env = dict(os.environ)
    env["CHRONWELL_REGISTRY"] = str(tmp_path / "registry.reg")
    # Named events live in shared memory: keep each test's names apart from the machine's.
    env["CHRONWELL_SHM_PREFIX"] = f"cwcheck-e2e-{os.getpid()}-{tmp_path.name}-"
    env.pop("NO_COLOR", None)
    # No run reaches the machine's service manager or system log: the bus is a socket nobody
    # listens on (the service tests start a private bus and point this at it), and stop reasons
    # go to a socket in the test's directory.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={tmp_path}/no-system-bus"
    env["CHRONWELL_SYSLOG_SOCKET"] = str(tmp_path / "syslog.sock")
    return env


@pytest.fixture
def cwcheck(cw_env):
    """Returns run(*args, input=None, env=None, timeout=60, cwd=None, netns=None,
    clock_wrapper=False) -> Result; with netns the binary runs inside that network namespace, with
    clock_wrapper without the right to change the clock (required for clock-changing commands)."""

    def run(*args, input=None, env=None, timeout=60, cwd=None, netns=None, clock_wrapper=False):
        refuse_unwrapped(args, clock_wrapper)
        full_env = dict(cw_env)
        if env:
            full_env.update(env)
        prefix = ["ip", "netns", "exec", netns] if netns else []
        if clock_wrapper:
            prefix = wrapper_prefix() + prefix
        proc = subprocess.run(
            prefix + _emulator() + [_binary(), *args],
            input=input.encode() if isinstance(input, str) else input,
            stdin=None if input is not None else subprocess.DEVNULL,
            capture_output=True,
            env=full_env,
            timeout=timeout,
            cwd=cwd,
        )
        out = proc.stdout.decode("latin-1")
        err = proc.stderr.decode("latin-1")
        if _emulator():
            out = out.replace("\r\n", "\n")
        return Result(proc.returncode, out, err)

    return run


# ---------------------------------------------------------------------------------------------
# The simulated time service (cwpeer) and network namespaces.

import random
import select
import shutil
import signal
import time
import uuid


def _build_dir():
    d = os.environ.get("CWCHECK_BUILD_DIR")
    if d:
        return d
    return os.path.join(os.path.dirname(__file__), "..", "..", "build", "default")


def tool_path(name):
    # The helper programs are Linux programs; the Windows build's tests use the Linux build's.
    tools = os.environ.get("CWCHECK_TOOLS_DIR") or os.path.join(_build_dir(), "tools")
    return os.path.abspath(os.path.join(tools, name))


def tool_command(name):
    """How to start a helper program of this build: under the emulator for a cross build."""
    path = tool_path(name)
    if _emulator() and os.path.exists(path + ".exe"):
        return _emulator() + [path + ".exe"]
    return [path]


def native_tool(name):
    """A Linux-only helper (cwpeer). A cross build has none of its own: the native build's serves
    (CWCHECK_NATIVE_BUILD_DIR, else build/default beside this tree)."""
    if not _emulator():
        return tool_path(name)
    native = os.environ.get("CWCHECK_NATIVE_BUILD_DIR") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "default")
    return os.path.abspath(os.path.join(native, "tools", name))


def emulated():
    return bool(_emulator())


class PeerProcess:
    """One running cwpeer. start() returns once it printed "ready" (every socket bound)."""

    def __init__(self, args, netns=None, env=None):
        self.args = list(args)
        self.netns = netns
        self.env = env
        self.proc = None
        self.lines = []

    def start(self, timeout=10):
        prefix = ["ip", "netns", "exec", self.netns] if self.netns else []
        self.proc = subprocess.Popen(
            prefix + [native_tool("cwpeer"), *self.args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        deadline = time.monotonic() + timeout
        buf = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                self.proc.kill()
                raise RuntimeError(f"cwpeer {self.args} not ready in {timeout}s: {buf!r}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                err = self.proc.stderr.read().decode(errors="replace")
                self.proc.wait()
                raise RuntimeError(f"cwpeer {self.args} exited {self.proc.returncode}: {err}")
            buf += chunk
            if b"ready\n" in buf:
                self.lines = buf.decode().splitlines()
                return self

    def reload(self, timeout=10):
        """SIGHUP: cwpeer reads its canned records again; returns once it said so."""
        self.proc.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + timeout
        buf = b""
        while b"reloaded\n" not in buf:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise RuntimeError(f"cwpeer {self.args} did not reload in {timeout}s: {buf!r}")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError(f"cwpeer {self.args} ended while reloading")
            buf += chunk

    def stop(self, timeout=10):
        """SIGTERM; returns (exit code, the rest of stdout, stderr)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


@pytest.fixture
def cwpeer():
    """start(*args, netns=None, env=None) -> PeerProcess, started and ready. Every peer is stopped at the
    end of the test and must have shut down cleanly (exit 0)."""
    peers = []
    if not os.path.exists(native_tool("cwpeer")):
        pytest.skip(f"no native cwpeer at {native_tool('cwpeer')} (build the default preset first)")

    def start(*args, netns=None, env=None):
        p = PeerProcess(args, netns, env).start()
        peers.append(p)
        return p

    yield start
    results = [(p, p.stop()) for p in peers if p.proc.returncode is None]
    for p, (code, _, err) in results:
        assert code == 0, f"cwpeer {p.args} exit {code}: {err}"


def _port_free(address, port=9909):
    import socket
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind((address, port))
            except OSError:
                return False
    return True


@pytest.fixture
def loopback():
    """A loopback address of its own (127.x.y.z) for this test: the port is fixed at 9909, and
    several test runs may share the machine. Skips when some program holds 9909 on every loopback
    address (a wildcard listener outside the tests' control)."""
    for _ in range(10):
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255),
                                    random.randint(2, 254))
        if _port_free(address):
            return address
    pytest.skip("port 9909 is taken on every loopback address tried (a wildcard listener?)")


class Namespaces:
    """Two network namespaces joined by a veth pair: the client side (cwcheck) and the peer side
    (cwpeer and its virtual nodes), with IPv4 and IPv6 test addresses and routes for broadcast
    and multicast."""

    CLIENT4, CLIENT6 = "10.99.0.1", "fd99::1"

    def __init__(self, nodes=4):
        tag = uuid.uuid4().hex[:8]
        self.client = f"cwt-c-{tag}"
        self.peer = f"cwt-p-{tag}"
        self.client_if = f"cwc{tag[:6]}"
        self.peer_if = f"cwp{tag[:6]}"
        self.peer4 = [f"10.99.0.{2 + i}" for i in range(nodes)]
        self.peer6 = [f"fd99::{2 + i:x}" for i in range(nodes)]

    def _ip(self, *args, ns=None):
        cmd = (["ip", "-n", ns] if ns else ["ip"]) + list(args)
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.strip()}")

    def create(self):
        self._ip("netns", "add", self.client)
        self._ip("netns", "add", self.peer)
        self._ip("link", "add", self.client_if, "netns", self.client, "type", "veth",
                 "peer", "name", self.peer_if, "netns", self.peer)
        for ns, ifname in ((self.client, self.client_if), (self.peer, self.peer_if)):
            self._ip("link", "set", "lo", "up", ns=ns)
            self._ip("link", "set", ifname, "up", ns=ns)
        self._ip("addr", "add", f"{self.CLIENT4}/24", "dev", self.client_if, ns=self.client)
        self._ip("addr", "add", f"{self.CLIENT6}/64", "dev", self.client_if, "nodad", ns=self.client)
        for a4, a6 in zip(self.peer4, self.peer6):
            self._ip("addr", "add", f"{a4}/24", "dev", self.peer_if, ns=self.peer)
            self._ip("addr", "add", f"{a6}/64", "dev", self.peer_if, "nodad", ns=self.peer)
        # Broadcasts (255.255.255.255) and multicasts leave the client through the veth.
        self._ip("route", "add", "default", "dev", self.client_if, ns=self.client)
        self._ip("-6", "route", "add", "default", "dev", self.client_if, ns=self.client)
        return self

    def remove(self):
        for ns in (self.client, self.peer):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)

    def exec_prefix(self, ns):
        return ["ip", "netns", "exec", ns]


@pytest.fixture
def netns():
    """A client and a peer namespace joined by a veth pair; removed afterwards, also on failure.
    Needs root (CI runs as root); skips otherwise."""
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root (CI runs the tests as root)")
    if emulated():
        pytest.skip("group exchanges are tested with the native build")
    if not shutil.which("ip"):
        pytest.skip("the ip command (iproute2) is not installed")
    ns = Namespaces()
    try:
        ns.create()
    except Exception as e:
        ns.remove()
        pytest.skip(f"cannot create network namespaces here: {e}")
    try:
        yield ns
    finally:
        ns.remove()


# ---------------------------------------------------------------------------------------------
# Commands that store files in the current directory.

@pytest.fixture
def work(tmp_path):
    """(cwd, tmp): a current directory and a TMPDIR of their own, to check for leftovers."""
    cwd, tmp = tmp_path / "cwd", tmp_path / "tmp"
    cwd.mkdir()
    tmp.mkdir()
    return cwd, tmp


def leftovers(directory):
    """The names in a directory, leaving out what Wine itself puts there: its own wine-* files and
    the plain files that stand in for alternate data streams ("name:stream")."""
    names = sorted(os.listdir(directory))
    if emulated():
        names = [n for n in names if not n.startswith("wine-") and ":" not in n]
    return names


def printed_path(directory, name):
    """A path as the program prints it: under Wine the Windows form of the same file."""
    if emulated():
        return "Z:" + str(directory).replace("/", "\\") + "\\" + name
    return f"{directory}/{name}"


def ended_with(r, code):
    """The exit code carries the status's low byte; the final error line the whole of it."""
    if r.code != code & 0xFF:
        return False
    return code == 0 or (f"\nError {code}:" in r.screen if code < 0x10000 else "\nError 0x" in r.screen)


# ---------------------------------------------------------------------------------------------
# PTP: a bridged test network of namespaces, and live runs stopped by a key (tests/e2e/ptp_hub.py).

from ptp_hub import LiveRun, PtpHub


@pytest.fixture
def ptp_hub():
    """Returns make(nodes=3) -> PtpHub; every hub made is removed afterwards, also on failure.
    Needs root and the native build; skips otherwise."""
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root (CI runs the tests as root)")
    if emulated():
        pytest.skip("the Windows build's sockets belong to the wineserver's namespace")
    hubs = []

    def make(nodes=3):
        hub = PtpHub(nodes)
        hubs.append(hub)
        try:
            return hub.create()
        except Exception as e:
            hub.remove()
            pytest.skip(f"cannot create network namespaces here: {e}")

    try:
        yield make
    finally:
        for hub in hubs:
            hub.remove()


@pytest.fixture
def live_run(cw_env):
    """Returns start(*args, prefix=[], env=None) -> LiveRun of cwcheck; all are killed afterwards
    when still running."""
    runs = []

    def start(*args, prefix=(), env=None):
        full_env = dict(cw_env)
        if env:
            full_env.update(env)
        run = LiveRun(list(prefix) + _emulator() + [_binary(), *args], env=full_env)
        runs.append(run)
        return run

    try:
        yield start
    finally:
        for run in runs:
            run.kill()
