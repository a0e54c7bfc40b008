"""Opt-in only: -resetTimings against the machine's real systemd. Runs when CWCHECK_SYSTEMD_E2E=1
is set on a disposable machine whose PID 1 is systemd; it creates a transient unit
"chronwell-client.service" (systemd-run) running a cwpeer, has cwcheck cycle it, and removes it.
No other unit is touched, and every other test keeps away from the real service manager."""
import os
import subprocess
import time

import pytest

from conftest import native_tool

pytestmark = pytest.mark.linux_only
UNIT = "chronwell-client.service"
SYSTEM_BUS = "unix:path=/run/dbus/system_bus_socket"  # the machine's own bus, on purpose here


def systemd_reason():
    if os.environ.get("CWCHECK_SYSTEMD_E2E") != "1":
        return "opt-in: set CWCHECK_SYSTEMD_E2E=1 on a disposable machine whose PID 1 is systemd"
    try:
        with open("/proc/1/comm") as f:
            if f.read().strip() != "systemd":
                return "PID 1 is not systemd"
    except OSError:
        return "PID 1 cannot be read"
    return None


def main_pid():
    out = subprocess.run(["systemctl", "show", "-p", "MainPID", "--value", UNIT],
                         capture_output=True, text=True, check=True).stdout
    return int(out.strip() or 0)


@pytest.mark.skipif(systemd_reason() is not None, reason=systemd_reason() or "")
def test_reset_timings_cycles_a_transient_unit(cwcheck, loopback, tmp_path):
    subprocess.run(["systemd-run", f"--unit={UNIT}", "--property=Type=simple", native_tool("cwpeer"),
                    "--address", loopback, "--platform", "windows", "--version", "5.2.b.20190101"],
                   check=True, capture_output=True)
    try:
        time.sleep(1)
        before = main_pid()
        assert before
        (tmp_path / "registry.reg").write_text(
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Client\\Parameters]\n"
            "\"Clock Adjustment (100-ns intervals)\"=dword:00000064\n\n")
        r = cwcheck(loopback, "-resetTimings", env={"DBUS_SYSTEM_BUS_ADDRESS": SYSTEM_BUS})
        assert r.code == 0, r.out
        assert r.out.endswith("Resetting timings...\nRestarting service...\n"), r.out
        assert main_pid() not in (0, before)
        assert "Clock Adjustment (100-ns intervals)" not in (tmp_path / "registry.reg").read_text()
    finally:
        subprocess.run(["systemctl", "stop", UNIT], capture_output=True)
        subprocess.run(["systemctl", "reset-failed", UNIT], capture_output=True)
