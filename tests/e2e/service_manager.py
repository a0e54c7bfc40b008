#!/usr/bin/python3
"""A simulated systemd for the service tests: owns org.freedesktop.systemd1 on a private bus and
answers the subset of its Manager and Unit interfaces cwcheck uses (LoadUnit, GetUnit, StartUnit,
StopUnit, ReloadOrRestartUnit, Subscribe, the JobRemoved signal, the properties LoadState,
ActiveState, CanReload, TimeoutStartUSec and MainPID). Each unit really runs a program (a
cwpeer), started and stopped by PID; every call and every PID is logged as a JSON line.

    service_manager.py --bus ADDRESS --config UNITS.json --log CALLS.jsonl --ready FILE

UNITS.json maps unit names to {"command": [...], "ready_file": path, "active": bool,
"can_reload": bool, "stop_refused": bool, "stop_delay": seconds, "timeout_start_usec": n}; a unit not in it is
"not-found", as systemd reports a unit without a unit file.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.systemd1"
MANAGER_PATH = "/org/freedesktop/systemd1"
MANAGER = "org.freedesktop.systemd1.Manager"
UNIT = "org.freedesktop.systemd1.Unit"
SERVICE = "org.freedesktop.systemd1.Service"
PROPERTIES = "org.freedesktop.DBus.Properties"


def escape(name):
    """systemd's object-path escaping of a unit name."""
    return "".join(c if c.isalnum() else "_%02x" % ord(c) for c in name)


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def __call__(self, **entry):
        self.file.write(json.dumps(entry) + "\n")


class Unit(dbus.service.Object):
    def __init__(self, bus, name, settings, log):
        self.name = name
        self.settings = settings or {}
        self.path = f"{MANAGER_PATH}/unit/{escape(name)}"
        self.log = log
        self.proc = None
        self.state = "inactive"
        super().__init__(bus, self.path)
        if self.settings.get("active"):
            self.start()

    @property
    def found(self):
        return bool(self.settings)

    def start(self):
        if self.proc and self.proc.poll() is None:
            return
        ready = self.settings.get("ready_file")
        if ready and os.path.exists(ready):
            os.unlink(ready)
        self.proc = subprocess.Popen(self.settings["command"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Active once the program says it is ready (cwpeer writes its ready file when bound).
        deadline = time.monotonic() + 10
        while ready and not os.path.exists(ready) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.state = "active"
        self.log(event="started", unit=self.name, pid=self.proc.pid)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            pid = self.proc.pid
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.log(event="stopped", unit=self.name, pid=pid)
        self.state = "inactive"

    def properties(self, interface):
        if interface == UNIT:
            return {"LoadState": "loaded" if self.found else "not-found",
                    "ActiveState": self.state,
                    "CanReload": dbus.Boolean(self.settings.get("can_reload", False))}
        if interface == SERVICE:
            pid = self.proc.pid if self.proc and self.proc.poll() is None else 0
            return {"TimeoutStartUSec": dbus.UInt64(self.settings.get("timeout_start_usec", 90_000_000)),
                    "MainPID": dbus.UInt32(pid)}
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.properties(interface)
        if name not in values:
            raise dbus.exceptions.DBusException(f"no property {name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties(interface)


class Manager(dbus.service.Object):
    def __init__(self, bus, units, log):
        super().__init__(bus, MANAGER_PATH)
        self.bus = bus
        self.unit_settings = units
        self.units = {}
        self.log = log
        self.job_id = 0
        for name in units:
            self.unit(name)

    def unit(self, name):
        if name not in self.units:
            self.units[name] = Unit(self.bus, name, self.unit_settings.get(name), self.log)
        return self.units[name]

    def known(self, name):
        unit = self.unit(name)
        if not unit.found:
            raise dbus.exceptions.DBusException(f"Unit {name} not found.",
                                                name="org.freedesktop.systemd1.NoSuchUnit")
        return unit

    def job(self, unit, work, delay=0.0):
        """Queues a job: `work` runs after `delay` seconds, then JobRemoved is sent."""
        self.job_id += 1
        job_id = self.job_id
        path = dbus.ObjectPath(f"{MANAGER_PATH}/job/{job_id}")

        def run():
            work()
            self.JobRemoved(dbus.UInt32(job_id), path, unit.name, "done")
            return False

        GLib.timeout_add(int(delay * 1000), run)
        return path

    @dbus.service.signal(MANAGER, signature="uoss")
    def JobRemoved(self, job_id, path, unit, result):
        pass

    @dbus.service.method(MANAGER, in_signature="", out_signature="")
    def Subscribe(self):
        self.log(call="Subscribe")

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def LoadUnit(self, name):
        self.log(call="LoadUnit", unit=name)
        return dbus.ObjectPath(self.unit(name).path)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetUnit(self, name):
        self.log(call="GetUnit", unit=name)
        return dbus.ObjectPath(self.known(name).path)

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StartUnit(self, name, mode):
        self.log(call="StartUnit", unit=name, mode=mode)
        unit = self.known(name)
        return self.job(unit, unit.start)

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StopUnit(self, name, mode):
        self.log(call="StopUnit", unit=name, mode=mode)
        unit = self.known(name)
        if unit.settings.get("stop_refused"):
            raise dbus.exceptions.DBusException("Access denied",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        delay = unit.settings.get("stop_delay", 0)
        if delay and unit.state == "active":
            unit.state = "deactivating"
        return self.job(unit, unit.stop, delay)

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def ReloadOrRestartUnit(self, name, mode):
        self.log(call="ReloadOrRestartUnit", unit=name, mode=mode)
        unit = self.known(name)
        if unit.settings.get("can_reload") and unit.state == "active":
            def reload():
                unit.proc.send_signal(signal.SIGHUP)
                self.log(event="reloaded", unit=name, pid=unit.proc.pid)
            return self.job(unit, reload)

        def restart():
            unit.stop()
            unit.start()
        return self.job(unit, restart)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bus", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.bus)
    log = Log(args.log)
    with open(args.config) as f:
        units = json.load(f)
    manager = Manager(bus, units, log)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def finish(*_):
        for unit in manager.units.values():
            unit.stop()
        loop.quit()

    signal.signal(signal.SIGTERM, finish)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, lambda: finish() or False)
    with open(args.ready, "w") as f:
        f.write("ready\n")
    loop.run()
    del name
    sys.exit(0)


if __name__ == "__main__":
    main()
