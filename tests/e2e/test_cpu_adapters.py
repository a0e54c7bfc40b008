"""-cpuid against the cpuid tool, -interfaces and -adapters against iproute2 inside a network
namespace (extra links, a gateway, a multicast group, a DHCP lease from dnsmasq)."""
import json
import os
import re
import shutil
import subprocess
import time

import pytest

from conftest import _binary, _emulator, after_banner, emulated

ROW = re.compile(r"^(0x[0-9a-f]{8})    (0x[0-9a-f]{8})    (0x[0-9a-f]{8})    (0x[0-9a-f]{8})    (0x[0-9a-f]{8})$", re.M)
CPUID_TOOL_ROW = re.compile(
    r"^\s+(0x[0-9a-f]{8}) 0x00: eax=(0x[0-9a-f]{8}) ebx=(0x[0-9a-f]{8}) ecx=(0x[0-9a-f]{8}) edx=(0x[0-9a-f]{8})$", re.M)


def pinned(cmd, env=None):
    r = subprocess.run(["taskset", "-c", "0", *cmd], capture_output=True, timeout=120, env=env)
    return r.returncode, r.stdout.decode("latin-1").replace("\r\n", "\n")


@pytest.fixture
def pinned_cwcheck(cw_env):
    if not shutil.which("taskset"):
        pytest.skip("taskset (util-linux) is not installed")

    def run(*args):
        return pinned(_emulator() + [_binary(), *args], env=cw_env)
    return run


def test_cpuid_rows_equal_the_cpuid_tool(pinned_cwcheck):
    if not shutil.which("cpuid"):
        pytest.skip("the cpuid tool is not installed (scripts/setup installs it)")
    code, out = pinned_cwcheck("-cpuid")
    assert code == 0, out
    body = after_banner(out)
    assert body.startswith("CPUID\n\nInfo Type     EAX           EBX           ECX          EDX\n")
    ours = {m.group(1): m.groups()[1:] for m in ROW.finditer(body)}
    _, tool = pinned(["cpuid", "-r", "-1"])
    theirs = {m.group(1): m.groups()[1:] for m in CPUID_TOOL_ROW.finditer(tool)}
    assert ours, body
    for leaf, registers in ours.items():
        assert theirs.get(leaf) == registers, leaf
    # Every leaf of the three ranges that the tool shows is in the report too.
    highest = {base: int(ours[base][0], 16) for base in ("0x00000000", "0x80000000")}
    for leaf in theirs:
        n = int(leaf, 16)
        if n <= highest["0x00000000"] or 0x80000000 <= n <= highest["0x80000000"]:
            assert leaf in ours, leaf
    hypervisor = int(ours["0x00000001"][2], 16) >> 31
    assert ("Hypervisor present: Yes\n" if hypervisor else "Hypervisor present: No\n") in body
    if hypervisor:
        top = int(ours["0x40000000"][0], 16)
        assert all(f"0x{n:08x}" in ours for n in range(0x40000000, min(top, 0x400000ff) + 1))


@pytest.mark.linux_only
def test_cpuid_names_an_unknown_hypervisor_on_kvm(cwcheck):
    if not shutil.which("virt-what"):
        pytest.skip("virt-what is not installed")
    what = subprocess.run(["virt-what"], capture_output=True, text=True).stdout.split()
    if "kvm" not in what:
        pytest.skip(f"not a KVM guest (virt-what: {what})")
    r = cwcheck("-cpuid")
    assert r.code == 0
    name = re.search(r"^Hostname: (.*)$", r.out, re.M).group(1)
    assert "Hypervisor vendor:  Unknown vendor\n" in r.out
    assert f'Hypervisor role:    Unknown vendor guest "{name}" on host "Unknown host"\n' in r.out


@pytest.mark.parametrize("switch", ["-cpuid", "-adapters", "-interfaces"])
def test_local_reports_refuse_a_named_target(cwcheck, switch):
    r = cwcheck(switch, "otherhost")
    assert r.code == 87
    assert "CWCheck cannot run this function on a remote machine\n" in r.out


def test_interfaces_lists_loopback(cwcheck):
    r = cwcheck("-interfaces")
    assert r.code == 0, r.out
    body = after_banner(r.out)
    assert body.startswith("Interface Information\n")
    # Wine reports the loopback address with an origin of its own choosing.
    origin = r"[a-z-]+" if emulated() else "well-known"
    assert re.search(rf"^ +(Unicast address: +)?127\.0\.0\.1 \({origin}\)$", body, re.M), body


# ---------------------------------------------------------------------------------------------
# In a namespace: the reports against `ip -j`.

def ip_json(ns, *args):
    r = subprocess.run(["ip", "-n", ns, "-j", *args], capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


def blocks(body, first_label):
    """The report's blocks by interface: {name: {label: [values]}}; continuation lines (only
    blanks before the value) belong to the label above them."""
    out, current, label = {}, None, None
    for line in body.split("\n"):
        m = re.match(r"^    ([A-Za-z][A-Za-z0-9 ]*?):\s+(.*)$", line)
        if m:
            label, value = m.group(1), m.group(2)
            if label == first_label:
                current = {}
                out[value] = current
            if current is not None:
                current.setdefault(label, []).append(value)
        elif current is not None and label and re.match(r"^ {15,}\S", line):
            current[label].append(line.strip())
    return out


OPER = {"UP": "Up", "DOWN": "Down", "LOWERLAYERDOWN": "Lower layer down", "DORMANT": "Dormant",
        "NOTPRESENT": "Not present", "TESTING": "Test"}


@pytest.fixture
def segment(netns):
    """The namespaces with more to show: a default route via 10.99.0.2, a veth whose peer is
    down (MTU 9000), a multicast group joined by address, and a tap."""
    tag = str(os.getpid() % 100000)
    ns = netns
    ns.lonely, ns.lonely_peer, ns.tap = f"cwl{tag}", f"cwm{tag}", f"cwt{tag}"
    c = ns.client

    def ip(*args):
        subprocess.run(["ip", "-n", c, *args], check=True, capture_output=True)
    ip("route", "replace", "default", "via", "10.99.0.2", "dev", ns.client_if)
    ip("link", "add", ns.lonely, "mtu", "9000", "type", "veth", "peer", "name", ns.lonely_peer)
    ip("link", "set", ns.lonely, "up")
    ip("addr", "add", "239.1.2.3/32", "dev", ns.client_if, "autojoin")
    ip("tuntap", "add", "dev", ns.tap, "mode", "tap")
    return ns


@pytest.mark.linux_only
def test_interfaces_match_iproute2(cwcheck, segment):
    r = cwcheck("-interfaces", netns=segment.client)
    assert r.code == 0, r.out
    ours = blocks(after_banner(r.out), "Friendly name")
    links = ip_json(segment.client, "addr", "show")
    assert sorted(ours) == sorted(link["ifname"] for link in links)
    for link in links:
        name = link["ifname"]
        b = ours[name]
        assert b["GUID string"] == [name]
        assert b["Current index"] == [f"IPv4: {link['ifindex']}, IPv6: {link['ifindex']}"]
        assert b["Interface MTU"] == [str(link["mtu"])]
        mac = link.get("address", "")
        if link["link_type"] == "loopback" or not mac or set(mac) <= {"0", ":"}:
            assert b["MAC address"] == ["None"], name
        else:
            assert b["MAC address"] == [mac.replace(":", ".")], name
        state = link["operstate"]
        expected = "Up" if state == "UNKNOWN" and "UP" in link["flags"] and "LOWER_UP" in link["flags"] \
            else OPER.get(state, "Unknown")
        assert b["Interface status"] == [expected], name
        addresses = [a["local"] for a in link.get("addr_info", [])
                     if "local" in a and not re.match(r"^(22[4-9]|23\d)\.|^ff", a["local"])]
        shown = [re.sub(r"%\d+ \(.*\)$| \(.*\)$", "", v) for v in b.get("Unicast address", [])]
        assert sorted(shown) == sorted(addresses), name
    assert ours["lo"]["Interface status"] == ["Up"]
    assert ours["lo"]["Adapter type"] == ["Loopback"]
    assert ours[segment.lonely]["Interface status"] == ["Lower layer down"]
    assert ours[segment.lonely]["Interface MTU"] == ["9000"]
    assert "239.1.2.3" in ours[segment.client_if]["Multicast address"]
    assert ours[segment.tap]["Adapter type"] == ["Ethernet"]
    assert ours[segment.client_if]["Timestamp Support"] == ["Disabled"]
    assert ours["lo"]["Timestamp Support"] == ["N/A"]
    assert ours[segment.client_if]["Unicast address"][0] == "10.99.0.1 (manual)"


@pytest.mark.linux_only
def test_adapters_gateway_and_subnet(cwcheck, segment):
    r = cwcheck("-adapters", netns=segment.client)
    assert r.code == 0, r.out
    body = after_banner(r.out)
    assert body.startswith("Adapter Information (IPv4)\n\n")
    ours = blocks(body, "GUID string")
    assert "lo" not in ours
    main = ours[segment.client_if]
    assert main["Gateway"] == ["10.99.0.2"]
    assert main["IP address"] == ["10.99.0.1, 255.255.255.0 (10.99.0.0/24)"]
    assert main["DHCP enabled"] == ["No"]
    assert ours[segment.lonely]["Gateway"] == ["None"]
    assert ours[segment.lonely]["IP address"] == ["0.0.0.0, 0.0.0.0 (0.0.0.0/0)"]


DHCLIENT_SCRIPT = """#!/bin/sh
# Only puts the leased address on the interface, with the lease's lifetime.
case "$reason" in
  BOUND|RENEW|REBIND|REBOOT)
    ip addr replace "$new_ip_address/$new_subnet_mask" dev "$interface" \\
      valid_lft "$new_dhcp_lease_time" preferred_lft "$new_dhcp_lease_time" ;;
esac
exit 0
"""


def kill_pidfile(path):
    try:
        pid = int(open(path).read().strip())
        os.kill(pid, 15)
    except (OSError, ValueError):
        pass


@pytest.mark.linux_only
def test_adapters_dhcp_lease(cwcheck, segment, tmp_path):
    for tool in ("dnsmasq", "dhclient"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed (scripts/setup installs it)")
    lease_seconds = 600
    root = tmp_path / "host"
    (root / "var/lib/dhcp").mkdir(parents=True)
    leases = root / "var/lib/dhcp" / f"dhclient.{segment.client_if}.leases"
    script = tmp_path / "dhclient-script"
    script.write_text(DHCLIENT_SCRIPT)
    script.chmod(0o755)
    dns_pid, dh_pid = tmp_path / "dnsmasq.pid", tmp_path / "dhclient.pid"
    dnsmasq = subprocess.Popen(
        ["ip", "netns", "exec", segment.peer, "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
         "--port=0", "--bind-interfaces", f"--interface={segment.peer_if}", "--user=root",
         f"--dhcp-range=10.99.0.50,10.99.0.60,255.255.255.0,{lease_seconds}",
         f"--dhcp-leasefile={tmp_path / 'dnsmasq.leases'}", f"--pid-file={dns_pid}", "--log-facility=-"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        got = subprocess.run(
            ["ip", "netns", "exec", segment.client, "dhclient", "-4", "-1", "-v", "-sf", str(script),
             "-lf", str(leases), "-pf", str(dh_pid), segment.client_if],
            capture_output=True, text=True, timeout=60)
        assert got.returncode == 0, got.stderr
        r = cwcheck("-adapters", netns=segment.client,
                    env={"CHRONWELL_HOST_ROOT": str(root), "TZ": "UTC"})
    finally:
        kill_pidfile(dh_pid)
        dnsmasq.terminate()
        dnsmasq.wait(timeout=10)
    assert r.code == 0, r.out
    main = blocks(after_banner(r.out), "GUID string")[segment.client_if]
    assert main["DHCP enabled"] == ["Yes"]
    assert main["DHCP server"] == ["10.99.0.2"]
    fmt = "%a %b %d %Y %H:%M:%S"
    import datetime
    obtained = datetime.datetime.strptime(main["LeaseObtained"][0], fmt)
    expires = datetime.datetime.strptime(main["Lease expires"][0], fmt)
    assert abs((expires - obtained).total_seconds() - lease_seconds) <= 2
    # dnsmasq picks the address from the range by the client's hardware address: .50 to .60.
    leased = [f"10.99.0.{n}" for n in range(50, 61)]
    assert any(v.split(",")[0] in leased for v in main["IP address"]), main
