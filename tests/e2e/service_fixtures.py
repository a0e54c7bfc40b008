"""A private D-Bus bus and the simulated systemd on it, for the service tests. Nothing here
touches the machine's own bus or service manager: the bus is a dbus-daemon of the test's own
(its socket, EXTERNAL authentication and an allow-all policy in the test's directory), and every
process started is stopped by its PID."""
import json
import os
import socket
import subprocess
import time
from pathlib import Path

import pytest

HERE = Path(__file__).parent
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def _stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture
def service_bus(tmp_path, cw_env):
    """A private bus; cwcheck's runs in this test reach it as their system bus."""
    for tool in ("/usr/bin/dbus-daemon",):
        if not os.path.exists(tool):
            pytest.skip(f"{tool} missing (scripts/setup installs dbus-daemon)")
    config = tmp_path / "bus.conf"
    config.write_text(BUS_CONFIG.format(socket=tmp_path / "bus.sock"))
    proc = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address", f"--config-file={config}"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    address = proc.stdout.readline().decode().strip()
    if not address:
        _stop(proc)
        pytest.fail("dbus-daemon gave no address: " + proc.stderr.read().decode(errors="replace"))
    cw_env["DBUS_SYSTEM_BUS_ADDRESS"] = address
    yield address
    _stop(proc)


class SimulatedManager:
    def __init__(self, proc, log):
        self.proc = proc
        self.log = log

    def entries(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def calls(self):
        return [(e["call"], e.get("unit")) for e in self.entries() if "call" in e]

    def pids(self, event):
        return [e["pid"] for e in self.entries() if e.get("event") == event]


@pytest.fixture
def service_manager(service_bus, tmp_path):
    """start(units) -> SimulatedManager: the simulated systemd with these units (see
    service_manager.py), ready on the private bus."""
    started = []

    def start(units):
        config = tmp_path / "units.json"
        config.write_text(json.dumps(units))
        ready = tmp_path / "manager.ready"
        log = tmp_path / "manager.jsonl"
        proc = subprocess.Popen(["/usr/bin/python3", str(HERE / "service_manager.py"), "--bus", service_bus,
                                 "--config", str(config), "--log", str(log), "--ready", str(ready)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        started.append(proc)
        deadline = time.monotonic() + 20
        while not ready.exists():
            if proc.poll() is not None or time.monotonic() > deadline:
                _stop(proc)
                pytest.fail("simulated manager did not start: " + proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
        return SimulatedManager(proc, log)

    yield start
    for proc in started:
        _stop(proc)


@pytest.fixture
def syslog(cw_env):
    """The socket cwcheck's stop reasons go to; read() returns the datagrams received so far."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(cw_env["CHRONWELL_SYSLOG_SOCKET"])
    sock.setblocking(False)

    class Reader:
        @staticmethod
        def read():
            lines = []
            while True:
                try:
                    lines.append(sock.recv(4096).decode(errors="replace"))
                except BlockingIOError:
                    return lines

    yield Reader
    sock.close()
