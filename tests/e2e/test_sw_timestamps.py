"""-swTimestamps on Linux, in a network namespace made here (a veth pair, a tap and a tun) with a
temporary registry store: which links are eligible (ethtool -T is the oracle for their software
receive time-stamps), the enable/disable flow read back from the store's text, Windows-style class
subkeys in the store filtered by interface type and description, and which named targets are this
machine. Under Wine the command ends with a refusal and changes nothing."""
import os
import re
import shutil
import socket
import subprocess
import uuid

import pytest

from conftest import after_banner, under_emulator

CLASS_KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}"
HEADER = "Windows Registry Editor Version 5.00\n\n"
LINUX_NOTE = (
    "NOTE:\n\nIn order for your changes on {0} to take effect, you must restart the\n"
    "time service or reboot {0}.\n\n"
    "The changes made by CWCheck only affect the registry, and the registry settings\n"
    "are only re-read when the time service starts.\n")


class Links:
    def __init__(self):
        tag = uuid.uuid4().hex[:6]
        self.ns = f"cwts-{tag}"
        self.veth, self.veth_peer, self.tap, self.tun = f"cwa{tag}", f"cwb{tag}", f"cwp{tag}", f"cwn{tag}"

    def ip(self, *args):
        subprocess.run(["ip", "-n", self.ns, *args], check=True, capture_output=True)

    def software_receive(self, ifname):
        r = subprocess.run(["ip", "netns", "exec", self.ns, "ethtool", "-T", ifname],
                           capture_output=True, text=True)
        return r.returncode == 0 and "software-receive" in r.stdout


@pytest.fixture
def links():
    if under_emulator():
        pytest.skip("the links of a namespace are a Linux matter")
    if os.geteuid() != 0 or not shutil.which("ip") or not shutil.which("ethtool"):
        pytest.skip("needs root, iproute2 and ethtool (CI has all three)")
    l = Links()
    subprocess.run(["ip", "netns", "add", l.ns], check=True, capture_output=True)
    try:
        l.ip("link", "add", l.veth, "type", "veth", "peer", "name", l.veth_peer)
        l.ip("tuntap", "add", "dev", l.tap, "mode", "tap")
        l.ip("tuntap", "add", "dev", l.tun, "mode", "tun")
        yield l
    finally:
        subprocess.run(["ip", "netns", "del", l.ns], capture_output=True)


def store(cw_env):
    return cw_env["CHRONWELL_REGISTRY"]


def adapter_block(name, value, changed=False, device="veth", subkey=None):
    return (f"Friendly Name:              {name}\n"
            f"Adapter Device Name:        {device}\n"
            f"Registry Device Enum:       {subkey or name}\n"
            f"NDIS Software Timestamping: {value}{' -- Changed' if changed else ''}\n\n")


def computer_name():
    return socket.gethostname().split(".")[0]


@pytest.mark.linux_only
def test_veth_is_eligible_and_the_setting_round_trips_through_the_store(cwcheck, cw_env, links):
    # The tap and the tun report software receive stamps too: only their link kind rules them out.
    for ifname in (links.veth, links.veth_peer, links.tap, links.tun):
        assert links.software_receive(ifname), ifname
    reg = store(cw_env)
    with open(reg, "w") as f:
        f.write(HEADER + f"[{CLASS_KEY}\\{links.veth}]\n\"SoftwareTimestampSettings\"=dword:00000003\n\n")
    name = computer_name()

    r = cwcheck("-swTimestamps", netns=links.ns)
    assert r.code == 0, r.out
    shown = after_banner(r.out)
    # Link order is the kernel's: the veth end made first has the lower index.
    blocks = {links.veth: adapter_block(links.veth, "Value 3 (All RX/All TX)"),
              links.veth_peer: adapter_block(links.veth_peer, "Value 0 (Disabled)")}
    assert shown.startswith("NDIS Software Timestamping Show Current Status\n\n")
    assert sorted(re.findall(r"Friendly Name: +(\S+)", shown)) == sorted(blocks)
    for block in blocks.values():
        assert block in shown
    assert links.tap not in shown and links.tun not in shown and "NOTE" not in shown

    r = cwcheck("-swTimestamps:enable", netns=links.ns)
    assert r.code == 0, r.out
    shown = after_banner(r.out)
    assert shown.startswith("NDIS Software Timestamping Enable\n\nChanges saved successfully. See NOTE below.\n\n")
    assert adapter_block(links.veth, "Value 5 (All RX/Selective TX)", changed=True) in shown
    assert adapter_block(links.veth_peer, "Value 5 (All RX/Selective TX)", changed=True) in shown
    assert shown.endswith(LINUX_NOTE.format(name)), shown
    text = open(reg).read()
    for ifname in (links.veth, links.veth_peer):
        assert re.search(rf"\[{re.escape(CLASS_KEY)}\\{ifname}\]\r?\n\"SoftwareTimestampSettings\"=dword:00000005",
                         text, re.IGNORECASE), text
    assert links.tap not in text and links.tun not in text

    r = cwcheck("-swTimestamps:enable", netns=links.ns)
    assert r.code == 0, r.out
    shown = after_banner(r.out)
    assert shown.startswith("NDIS Software Timestamping Enable\n\n"
                            "All eligible adapters already have NDIS software timestamps enabled.\n\n")
    assert " -- Changed" not in shown and "NOTE" not in shown
    assert open(reg).read() == text

    r = cwcheck("-swTimestamps:disable", netns=links.ns)
    assert r.code == 0, r.out
    assert adapter_block(links.veth, "Value 0 (Disabled)", changed=True) in after_banner(r.out)
    assert "SoftwareTimestampSettings" not in open(reg).read()


@pytest.mark.linux_only
def test_class_subkeys_of_the_store_are_filtered_by_type_and_description(cwcheck, cw_env, links):
    subkeys = [
        ("0000", 6, "Intel(R) Ethernet Connection I219-LM", "{AAA}", "PCI\\VEN_8086&DEV_15BB\\1", 5),
        ("0001", 6, "Intel(R) Wi-Fi 6 AX201 160MHz", "{BBB}", "", 0),
        ("0002", 6, "WAN Miniport (IP)", "{CCC}", "", 0),
        ("0003", 6, "Cisco AnyConnect VPN Virtual Miniport Adapter", "{DDD}", "", 0),
        ("0004", 71, "Realtek USB NIC", "{EEE}", "", 0),
        ("0005", 6, "Realtek PCIe GbE Family Controller", "{FFF}", "", 0),
        ("Properties", 6, "Not an adapter subkey", "{999}", "", 0),
    ]
    text = HEADER
    for subkey, if_type, desc, guid, device, setting in subkeys:
        text += (f"[{CLASS_KEY}\\{subkey}]\n\"*IfType\"=dword:{if_type:08x}\n\"DriverDesc\"=\"{desc}\"\n"
                 f"\"NetCfgInstanceId\"=\"{guid}\"\n")
        if device:
            text += f"\"DeviceInstanceID\"=\"{device.replace(chr(92), chr(92) * 2)}\"\n"
        if setting:
            text += f"\"SoftwareTimestampSettings\"=dword:{setting:08x}\n"
        text += "\n"
    text += ("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Network\\"
             "{4d36e972-e325-11ce-bfc1-08002be10318}\\{AAA}\\Connection]\n\"Name\"=\"Office LAN\"\n\n"
             "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_15BB\\1]\n"
             "\"FriendlyName\"=\"Intel(R) Ethernet I219-LM #2\"\n\n")
    with open(store(cw_env), "w") as f:
        f.write(text)
    r = cwcheck("-swTimestamps", netns=links.ns)
    assert r.code == 0, r.out
    shown = after_banner(r.out)
    expected = ("NDIS Software Timestamping Show Current Status\n\n"
                + adapter_block("Office LAN", "Value 5 (All RX/Selective TX)",
                                device="Intel(R) Ethernet I219-LM #2", subkey="0000")
                + adapter_block("Realtek PCIe GbE Family Controller", "Value 0 (Disabled)",
                                device="Realtek PCIe GbE Family Controller", subkey="0005"))
    assert shown.startswith(expected), shown
    assert sorted(re.findall(r"Registry Device Enum: +(\S+)", shown)) == sorted(
        ["0000", "0005", links.veth, links.veth_peer])


@pytest.mark.linux_only
@pytest.mark.parametrize("target, local", [
    ("localhost", True), ("127.0.0.1", True), ("127.0.0.2", True), ("::1", True), ("COMPUTER", True),
    ("COMPUTERx", False), ("mylocalhostsrv", False)])
def test_named_targets_that_are_this_machine(cwcheck, links, target, local):
    target = target.replace("COMPUTER", computer_name())
    r = cwcheck(target, "-swTimestamps", netns=links.ns)
    shown = after_banner(r.screen)
    assert "Connected to" not in shown
    if local:
        assert r.code == 0, r.out
        assert f"Friendly Name:              {links.veth}\n" in shown
    else:
        assert r.code == 50, r.out
        assert shown.startswith(f"NDIS Software Timestamping Show Current Status\n"
                                f"\nCould not connect to the registry on {target}.\n"), shown
        assert "Friendly Name" not in shown


@pytest.mark.windows_only
def test_windows_build_refuses_under_wine_and_changes_nothing(cwcheck, cw_env):
    # Wine's sockets accept none of the time-stamp options, so the probe finds nothing.
    r = cwcheck("-swTimestamps:enable")
    assert r.code == 50, r.out
    assert after_banner(r.out).startswith("NDIS Software Timestamping Enable\n\n"
                                          "This machine does not support NDIS software timestamping.\n")
    assert "Changes saved" not in r.out and " -- Changed" not in r.out
    assert not os.path.exists(store(cw_env)) or "SoftwareTimestampSettings" not in open(store(cw_env)).read()
