"""Resets and reloads that go through the service manager, against the simulated systemd on a
private bus: each unit really runs a cwpeer (a Windows node of an older build, so that nothing is
done over CW2), and the registry is a store in the test's directory."""
import re

import pytest

from conftest import native_tool
from service_fixtures import service_bus, service_manager, syslog  # noqa: F401

pytestmark = pytest.mark.linux_only

CLIENT = "chronwell-client.service"
OLD_WINDOWS = ("--platform", "windows", "--version", "5.2.b.20190101", "--serial", "1234-ABCD")

PARAMS = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Client\Parameters"
PTP = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Client\Time Sources\PTPv2 (IEEE 1588)"
HISTORY = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Client\History\Clock"
INFO = r"HKEY_LOCAL_MACHINE\Software\Classes\Asg\CW2\Info"
STORE = {
    INFO: {"Serial Number": "dword:1234abcd"},
    PARAMS: {"Clock Adjustment (100-ns intervals)": "dword:00000064",
             "Clock Adjustment Training Iterations": "dword:00000030",
             "Clock Adjustment Training Period (seconds)": "dword:0000003c",
             "Critical Timing Threshold": "dword:00000005",
             "Software Timestamps Enabled": "dword:00000001",
             "Slave Mode": "dword:00000000"},
    PTP: {"Continuously Variable Gain": "dword:00000002", "ClockIdentity Cache": "hex:01,02,03,04,05,06,07,08",
          "PortNumber Cache": "dword:00000001", "Domain": "dword:00000000"},
    HISTORY: {"2024-01-01": "\"drift\""},
}


def write_store(path, store):
    text = "Windows Registry Editor Version 5.00\n\n"
    for key, values in store.items():
        text += f"[{key}]\n" + "".join(f'"{name}"={value}\n' for name, value in values.items()) + "\n"
    path.write_text(text)


def read_store(path):
    """{key: set of value names} of a .reg store."""
    keys, key = {}, None
    for line in path.read_text().splitlines():
        if line.startswith("["):
            key = line[1:-1]
            keys.setdefault(key, set())
        elif line.startswith('"') and key:
            keys[key].add(line[1:line.index('"', 1)])
    return keys


def names(store):
    return {key: set(values) for key, values in store.items()}


@pytest.fixture
def unit(tmp_path, loopback, service_manager):
    """start(active=True, **knobs) -> manager with the client unit running a cwpeer on loopback."""
    def start(active=True, **knobs):
        ready = tmp_path / "peer.ready"
        settings = {"command": [native_tool("cwpeer"), "--address", loopback, *OLD_WINDOWS,
                            "--ready-file", str(ready)],
                "ready_file": str(ready), "active": active, **knobs}
        return service_manager({CLIENT: settings})
    return start


def status(r):
    m = re.search(r"\nError (0x[0-9a-f]+|\d+): [^\n]*\n$", r.screen)
    full = int(m.group(1), 0) if m else 0
    assert r.code in (full, full % 256 or (255 if full else 0)), (r.code, r.screen)
    return full


def test_prepclone_stops_deletes_exactly_and_leaves_it_stopped(cwcheck, unit, loopback, tmp_path, syslog):
    store = tmp_path / "registry.reg"
    write_store(store, STORE)
    manager = unit()
    first_pid = manager.pids("started")[0]
    r = cwcheck(loopback, "-prepclone")
    assert status(r) == 0, r.screen
    assert r.screen.endswith("Stopping the Chronwell Client service...\nConnecting to registry...\n"
                          "Resetting serial number...\nResetting PTP clockIdentity...\n"
                          "Resetting timings...\nLeaving service stopped\n"), r.screen
    expected = names(STORE)
    expected[INFO] -= {"Serial Number"}
    expected[PARAMS] -= {"Clock Adjustment (100-ns intervals)", "Critical Timing Threshold",
                         "Software Timestamps Enabled"}
    expected[PTP] -= {"Continuously Variable Gain", "ClockIdentity Cache", "PortNumber Cache"}
    expected[HISTORY] = set()
    assert read_store(store) == expected
    assert manager.pids("stopped") == [first_pid] and len(manager.pids("started")) == 1
    assert ("StartUnit", CLIENT) not in manager.calls()
    assert any("CWCheck -PrepClone" in line and CLIENT in line for line in syslog.read()), syslog.read()


def test_reset_timings_with_training_restarts_the_service(cwcheck, unit, loopback, tmp_path):
    store = tmp_path / "registry.reg"
    write_store(store, {PARAMS: {"Clock Adjustment (100-ns intervals)": "dword:00000064"}})
    manager = unit()
    r = cwcheck(loopback, "-resetTimings", "-training:start")
    assert status(r) == 0, r.screen
    assert r.screen.endswith("Resetting timings...\nRestarting service...\n"), r.screen
    started = manager.pids("started")
    assert len(started) == 2 and started[0] != started[1]
    text = store.read_text()
    assert '"Clock Adjustment Training Count"=dword:0000002d' in text  # 45: no iterations stored
    assert "Clock Adjustment (100-ns intervals)" not in text


def test_a_stopped_service_stays_stopped(cwcheck, cwpeer, unit, loopback, tmp_path):
    store = tmp_path / "registry.reg"
    write_store(store, STORE)
    cwpeer("--address", loopback, *OLD_WINDOWS)  # the node answers CW2 while its unit is stopped
    manager = unit(active=False)
    r = cwcheck(loopback, "-resetTimings")
    assert status(r) == 0, r.screen
    assert "Stopping" not in r.screen and "Restarting" not in r.screen, r.screen
    assert manager.pids("started") == []
    assert "Critical Timing Threshold" not in store.read_text()


def test_a_refused_stop_deletes_nothing(cwcheck, unit, loopback, tmp_path):
    store = tmp_path / "registry.reg"
    write_store(store, STORE)
    before = store.read_text()
    unit(stop_refused=True)
    r = cwcheck(loopback, "-prepclone")
    assert status(r) == 5, r.screen
    assert "Stopping the Chronwell Client service...Access denied\n" in r.screen, r.screen
    assert "Connecting to registry" not in r.screen
    assert store.read_text() == before


@pytest.mark.parametrize("can_reload,same_pid", [(True, True), (False, False)], ids=["reload", "restart"])
def test_reload_through_the_manager(cwcheck, unit, loopback, can_reload, same_pid):
    manager = unit(can_reload=can_reload)
    r = cwcheck(loopback, "-reload")
    assert status(r) == 0, r.screen
    assert r.screen.endswith("Service parameters reloaded\n"), r.screen
    started = manager.pids("started")
    assert (len(started) == 1) == same_pid, manager.entries()
    assert bool(manager.pids("reloaded")) == same_pid, manager.entries()


def test_reload_of_a_stopped_service_is_1061(cwcheck, cwpeer, unit, loopback):
    cwpeer("--address", loopback, *OLD_WINDOWS)
    manager = unit(active=False)
    r = cwcheck(loopback, "-reload")
    assert status(r) == 1061, r.screen
    assert not any(call == "ReloadOrRestartUnit" for call, _ in manager.calls())


def test_missing_unit_falls_to_the_server_then_1060(cwcheck, cwpeer, service_manager, loopback):
    cwpeer("--address", loopback, *OLD_WINDOWS)
    manager = service_manager({})
    r = cwcheck(loopback, "-reload")
    assert status(r) == 1060, r.screen
    assert [u for call, u in manager.calls() if call == "LoadUnit"] == [CLIENT, "chronwell-server.service"]


def test_no_bus_is_1722(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, *OLD_WINDOWS)
    r = cwcheck(loopback, "-reload")
    assert status(r) == 1722, r.screen
    assert r.screen.endswith("Error 1722: Service manager not reachable\n"), r.screen
