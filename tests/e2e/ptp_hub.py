"""A PTP test network: a bridge namespace and N node namespaces joined to it by veth pairs, each
node with an IPv4 and an IPv6 address; multicast and broadcast leave through the veth. Names
carry the test process's pid; everything is removed again (also when a test fails).

And a live run of cwcheck: started in a namespace, its output read up to a pattern, a byte written
to its standard input as the key that stops it."""
import os
import select
import signal
import subprocess
import time
import uuid

BRIDGE = "br0"


def _ip(*args, ns=None, check=True):
    cmd = (["ip", "-n", ns] if ns else ["ip"]) + list(args)
    r = subprocess.run(cmd, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.strip()}")
    return r


class PtpHub:
    def __init__(self, nodes=3):
        tag = f"{os.getpid()}-{uuid.uuid4().hex[:4]}"
        self.bridge_ns = f"cwptp-b-{tag}"
        self.nodes = [f"cwptp-{i}-{tag}" for i in range(nodes)]
        self.ifname = "eth0"
        self.addr4 = [f"10.77.0.{i + 1}" for i in range(nodes)]
        self.addr6 = [f"fd77::{i + 1:x}" for i in range(nodes)]
        self.created = []

    def create(self):
        _ip("netns", "add", self.bridge_ns)
        self.created.append(self.bridge_ns)
        _ip("link", "add", BRIDGE, "type", "bridge", "mcast_snooping", "0", ns=self.bridge_ns)
        _ip("link", "set", BRIDGE, "up", ns=self.bridge_ns)
        for i, ns in enumerate(self.nodes):
            _ip("netns", "add", ns)
            self.created.append(ns)
            port = f"p{i}"
            _ip("link", "add", self.ifname, "netns", ns, "type", "veth", "peer", "name", port,
                "netns", self.bridge_ns)
            _ip("link", "set", port, "master", BRIDGE, ns=self.bridge_ns)
            _ip("link", "set", port, "up", ns=self.bridge_ns)
            _ip("link", "set", "lo", "up", ns=ns)
            _ip("addr", "add", f"{self.addr4[i]}/24", "dev", self.ifname, ns=ns)
            _ip("addr", "add", f"{self.addr6[i]}/64", "dev", self.ifname, "nodad", ns=ns)
            _ip("link", "set", self.ifname, "up", ns=ns)
            _ip("route", "add", "default", "dev", self.ifname, ns=ns)
            _ip("-6", "route", "add", "default", "dev", self.ifname, ns=ns)
        self.wait_link_local()
        return self

    def wait_link_local(self, timeout=10):
        """The veths' link-local IPv6 addresses (ptp4l's IPv6 source) out of tentative state."""
        deadline = time.monotonic() + timeout
        for ns in self.nodes:
            while time.monotonic() < deadline:
                r = _ip("-6", "addr", "show", "dev", self.ifname, "scope", "link", ns=ns, check=False)
                if "inet6" in r.stdout and "tentative" not in r.stdout:
                    break
                time.sleep(0.1)

    def remove(self):
        for ns in reversed(self.created):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        self.created = []

    def exec_prefix(self, i):
        return ["ip", "netns", "exec", self.nodes[i]]

    def bridge_port(self, i):
        return f"p{i}"


class LiveRun:
    """cwcheck (or any program) running in the background with a pipe on each side."""

    def __init__(self, command, env=None):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.out = b""

    def read_until(self, pattern, timeout=20):
        """Output up to and including the first `pattern` (bytes or str); fails after `timeout`."""
        if isinstance(pattern, str):
            pattern = pattern.encode()
        deadline = time.monotonic() + timeout
        while pattern not in self.out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {pattern!r} within {timeout} s; output so far:\n"
                                     + self.out.decode("latin-1"))
            r, _, _ = select.select([self.proc.stdout], [], [], left)
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError(f"output ended before {pattern!r}:\n" + self.out.decode("latin-1"))
                self.out += chunk
        return self.out.decode("latin-1")

    def key(self):
        self.proc.stdin.write(b"q")
        self.proc.stdin.flush()

    def signal(self, sig=signal.SIGINT):
        self.proc.send_signal(sig)

    def finish(self, timeout=20):
        """Waits for the end; returns (exit code, whole output, standard error)."""
        try:
            rest, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rest, err = self.proc.communicate()
            raise AssertionError("the run did not end:\n" + (self.out + rest).decode("latin-1"))
        self.out += rest
        return self.proc.returncode, self.out.decode("latin-1"), err.decode("latin-1")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
