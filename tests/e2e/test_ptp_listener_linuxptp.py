"""-ptpTest hearing real PTP: linuxptp's ptp4l as master in M and as slave in S, cwcheck in L (ptp4l
turns multicast loop off, so the listener needs a namespace of its own), over IPv4 and IPv6.

ptp4l runs free (free_running 1: it never adjusts a clock), with software time-stamps, without
phc2sys, under setpriv without CAP_SYS_TIME (the namespaces share CLOCK_REALTIME, so the kernel
refuses any clock write), and is stopped by its pid. The run-wide clock guard checks the clock."""
import re
import shutil
import subprocess
import time

import pytest

from linuxptp import Ptp4l

READY = "Press any key or Ctrl-C to stop..."
L, M, S = 0, 1, 2

pytestmark = [
    pytest.mark.linux_only,
    pytest.mark.skipif(not shutil.which("ptp4l") or not shutil.which("pmc"),
                       reason="linuxptp (ptp4l, pmc) is not installed; scripts/setup installs it"),
]

MASTER_PRIORITY = 100


def config(path, transport, extra=""):
    with open(path, "w") as f:
        f.write(f"""[global]
free_running 1
kernel_leap 0
udp_ttl 1
time_stamping software
network_transport {transport}
udp6_scope 0x05
delay_mechanism E2E
domainNumber 0
logAnnounceInterval 0
logSyncInterval 0
logMinDelayReqInterval 0
uds_address {path}.uds
{extra}""")
    return path


def master_identity(pmc_output):
    """The clockIdentity of the responder whose priority1 is the master's, in cwcheck's form."""
    for block in re.split(r"\n(?=\S+-\d+ seq \d+ RESPONSE)", pmc_output):
        if re.search(rf"priority1\s+{MASTER_PRIORITY}\b", block):
            ident = re.search(r"clockIdentity\s+([0-9a-f]{6})\.([0-9a-f]{4})\.([0-9a-f]{6})", block)
            if ident:
                return "-".join(ident.groups())
    return None


@pytest.mark.parametrize("family", ["4", "6"])
def test_listener_hears_master_slave_and_management(ptp_hub, live_run, tmp_path, family):
    hub = ptp_hub(3)
    transport = "UDPv4" if family == "4" else "UDPv6"
    master = Ptp4l(hub.exec_prefix(M), hub.ifname,
                   config(tmp_path / "m.cfg", transport, f"priority1 {MASTER_PRIORITY}\n"),
                   tmp_path / "m.log")
    slave = Ptp4l(hub.exec_prefix(S), hub.ifname, config(tmp_path / "s.cfg", transport, "slaveOnly 1\n"),
                  tmp_path / "s.log")
    try:
        run = live_run("-ptpTest", prefix=hub.exec_prefix(L))
        run.read_until(READY)
        # The slave's delay requests start once it has chosen the master.
        run.read_until("Delay Request", timeout=40)
        run.read_until("Delay Response", timeout=20)
        pmc_cfg = tmp_path / "pmc.cfg"
        pmc_cfg.write_text("[global]\nudp6_scope 0x05\nudp_ttl 1\n")
        pmc = subprocess.run(hub.exec_prefix(S) + ["pmc", f"-{family}", "-b", "0", "-i", hub.ifname, "-f", str(pmc_cfg),
                                                   "GET DEFAULT_DATA_SET"],
                             capture_output=True, text=True, timeout=30)
        run.read_until("Management", timeout=10)
        run.key()
        code, out, _ = run.finish()
    finally:
        slave.stop()
        master.stop()
    logs = (tmp_path / "m.log").read_text() + (tmp_path / "s.log").read_text()
    assert code == 0, out + logs
    identity = master_identity(pmc.stdout)
    assert identity, pmc.stdout + pmc.stderr

    m_addr = re.escape(hub.addr4[M]) if family == "4" else rf"\[(?:{re.escape(hub.addr6[M])}|fe80::[0-9a-f:]+)\]"
    s_addr = re.escape(hub.addr4[S]) if family == "4" else rf"\[(?:{re.escape(hub.addr6[S])}|fe80::[0-9a-f:]+)\]"
    line = r"\d\d:\d\d:\d\d PTP-{} dom 0 from {}:{} {} \(seq \d+\)"
    assert re.search(line.format("Evt", m_addr, 319, "Sync"), out), out
    assert re.search(line.format("Gen", m_addr, 320, "Sync Follow-up"), out), out
    assert re.search(line.format("Gen", m_addr, 320, "Announce"), out), out
    assert re.search(line.format("Gen", m_addr, 320, "Delay Response"), out), out
    assert re.search(line.format("Evt", s_addr, 319, "Delay Request"), out), out

    packets = len([l for l in out.splitlines() if " PTP-" in l])
    summary = re.search(r"1 master, 1 slave observed in (\d+) packets", out)
    assert summary and int(summary.group(1)) >= packets, out
    m_plain = hub.addr4[M] if family == "4" else None
    master_line = re.search(rf"\n  {identity}\.1 \((\S+)\)\n", out)
    assert master_line, out
    if m_plain:
        assert master_line.group(1) == m_plain
    assert "Master PTP servers announcing availability:" in out
    assert "Slaves using multicast for delay measurement:" in out
