"""-firewall:open/close. nftables is only ever touched inside the namespaces these tests create;
the machine's own ruleset is compared before and after every test."""
import json
import os
import shutil
import subprocess
import time

import pytest

from conftest import after_banner, emulated

NFT = "/usr/sbin/nft"
OURS = {  # comment -> (protocol, port) of the rows a client opens
    "Chronwell II CW2-UDP": ("udp", 9909),
    "Chronwell II CW2-TCP": ("tcp", 9909),
    "Chronwell II PTPv2-Event": ("udp", 319),
    "Chronwell II PTPv2-General": ("udp", 320),
    "Chronwell II NTP": ("udp", 123),
    "Chronwell II Status Monitor-UDP": ("udp", 9911),
    "Chronwell II Status Monitor-TCP": ("tcp", 9911),
}
SERVER_KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Chronwell Server"
SERVER_PARAMETERS = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Server\Parameters"


def exit_code(status):
    return status % 256


def nft(ns, *args, input=None, check=True):
    r = subprocess.run(["ip", "netns", "exec", ns, NFT, *args], input=input, capture_output=True,
                       text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"nft {' '.join(args)}: {r.stderr}")
    return r


def rules(ns):
    """(table, comment, protocol, port) of every rule in the namespace, single-port ones only."""
    listing = json.loads(nft(ns, "-j", "list", "ruleset").stdout)["nftables"]
    found = []
    for obj in listing:
        rule = obj.get("rule")
        if not rule:
            continue
        match = rule["expr"][0].get("match", {})
        payload = match.get("left", {}).get("payload", {})
        found.append((f"{rule['family']} {rule['table']}", rule.get("comment"),
                      payload.get("protocol"), match.get("right")))
    return found


def ours(ns):
    return sorted((c, p, n) for t, c, p, n in rules(ns) if t == "inet chronwell" and c in OURS)


@pytest.fixture(autouse=True)
def host_ruleset_unchanged():
    if emulated() or not os.path.exists(NFT) or os.geteuid() != 0:
        yield
        return
    before = subprocess.run([NFT, "-j", "list", "ruleset"], capture_output=True, text=True).stdout
    yield
    after = subprocess.run([NFT, "-j", "list", "ruleset"], capture_output=True, text=True).stdout
    assert after == before, "the machine's own ruleset changed"


@pytest.fixture
def firewall(cwcheck, netns):
    if not os.path.exists(NFT):
        pytest.skip("nftables is not installed")

    def run(*args, **kw):
        return cwcheck(*args, netns=kw.pop("netns", netns.peer), **kw)

    return run


@pytest.mark.parametrize("args,text", [
    (("-firewall:close", "-domain"),
     "Cannot close only specific profiles. Use -firewall:close without extra options\n"),
    (("-firewall:open", "-standard"),
     "Vista and above only has public, private, and domain profiles, not standard\n"),
    (("-firewall:shut",), "Was expecting -firewall:open or -firewall:close\n"),
])
def test_refusals_before_anything_is_read(cwcheck, args, text):
    r = cwcheck(*args)
    assert r.code == exit_code(87), r.screen
    out = after_banner(r.screen)
    assert out.startswith("Firewall Control\n\n"), out
    assert text in out
    assert "Add " not in out and "Delete " not in out


def test_open_twice_then_close_leaves_others_rules(firewall, netns):
    ns = netns.peer
    nft(ns, "-f", "-", input="table inet chronwell {\n chain input {\n type filter hook input "
        "priority filter; policy accept;\n }\n}\n")
    fixture = [("Chronwell II NTP (lab)", 123), ('"x" ; flush ruleset', 5),
               ("Chronwell II NTP", 123), ("Chronwell II NTP", 123),
               ("Chronwell II Status Monitor-UDP", 9999)]
    batch = [{"add": {"rule": {
        "family": "inet", "table": "chronwell", "chain": "input", "comment": comment,
        "expr": [{"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}},
                            "right": port}}, {"accept": None}]}}} for comment, port in fixture]
    nft(ns, "-j", "-f", "-", input=json.dumps({"nftables": batch}))
    foreign = [r for r in rules(ns) if r[1] not in OURS]
    assert len(foreign) == 2

    r = firewall("-firewall:open")
    assert r.code == 0, r.screen
    assert after_banner(r.screen).endswith("Changes complete\n")
    assert "Update Chronwell II Status Monitor-UDP {All}...\n" in r.screen
    assert ours(ns) == sorted((c, p, n) for c, (p, n) in OURS.items())  # the copy is gone
    assert [r for r in rules(ns) if r[1] not in OURS] == foreign

    monitor = subprocess.Popen(["ip", "netns", "exec", ns, NFT, "monitor"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(0.3)
        r = firewall("-firewall:off")
        assert r.code == 0, r.screen
        assert after_banner(r.screen).endswith("No changes needed\n")
        time.sleep(0.3)
    finally:
        monitor.terminate()
        seen, _ = monitor.communicate(timeout=10)
    assert seen == ""

    r = firewall("-firewall:on")
    assert r.code == 0, r.screen
    assert after_banner(r.screen).endswith("Changes complete\n")
    assert ours(ns) == []
    assert [r for r in rules(ns) if r[1] not in OURS] == foreign  # table kept: not only ours


def test_close_removes_a_table_holding_only_ours(firewall, netns):
    assert firewall("-firewall:open").code == 0
    assert firewall("-firewall:close").code == 0
    assert "chronwell" not in nft(netns.peer, "list", "tables").stdout
    r = firewall("-firewall:close")
    assert r.code == 0 and after_banner(r.screen).endswith("No changes needed\n")


def test_server_role_opens_thirteen_rules_with_its_ports(firewall, netns, cw_env):
    with open(cw_env["CHRONWELL_REGISTRY"], "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n"
                f"[{SERVER_KEY}]\n\n"
                f"[{SERVER_PARAMETERS}]\n\"CW2 Monitor Port\"=dword:0000270f\n"
                "\"HTTP Server Listen Port\"=dword:00001f90\n\n")
    r = firewall("-firewall:open")
    assert r.code == 0, r.screen
    got = {c: (p, n) for t, c, p, n in rules(netns.peer)}
    assert len(got) == 13
    assert got["Chronwell II Status Monitor-UDP"] == ("udp", 9999)
    assert got["Chronwell II Status Monitor-TCP"] == ("tcp", 9999)
    assert got["Chronwell II CW2-HTTP"] == ("tcp", 8080)
    assert got["Chronwell II Real-Time Alert Sharing"] == ("tcp", 9910)
    assert got["Chronwell II TIME/ITP-UDP"] == ("udp", 37)


def test_table_owned_by_another_program_fails_with_nfts_message(firewall, netns):
    owner = subprocess.Popen(["ip", "netns", "exec", netns.peer, NFT, "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    try:
        owner.stdin.write("add table inet chronwell { flags owner; }\n")
        owner.stdin.flush()
        for _ in range(50):
            if "chronwell" in nft(netns.peer, "list", "tables").stdout:
                break
            time.sleep(0.1)
        r = firewall("-firewall:open")
        assert r.code != 0, r.screen
        if r.code == exit_code(1066):  # the change was refused: nft's message follows
            assert "\nError 1066, retcode 1\n" in r.screen
            assert "Error:" in r.screen.split("retcode 1\n", 1)[1]
        else:  # nft 1.0.6 lists an owned table's flags as broken JSON: refused before any change
            assert r.code == 13, r.screen
            assert "Could not read the rules of table inet chronwell\n" in r.screen
        assert "Changes complete" not in r.screen
    finally:
        owner.stdin.close()
        owner.wait(timeout=10)


def test_traffic_passes_only_while_open(firewall, cwcheck, cwpeer, netns):
    target = netns.peer4[0]
    cwpeer("--address", target, netns=netns.peer)
    nft(netns.peer, "-f", "-", input="table inet chronwell {\n chain input {\n type filter hook input "
        "priority filter; policy drop;\n ct state established,related accept\n }\n}\n")
    query = lambda: cwcheck(target, netns=netns.client)
    assert query().code == exit_code(10060)
    assert firewall("-firewall:open").code == 0
    r = query()
    assert r.code == 0, r.screen
    assert firewall("-firewall:close").code == 0
    assert query().code == exit_code(10060)


def test_drop_in_another_table_is_noted(firewall, cwcheck, cwpeer, netns):
    target = netns.peer4[0]
    cwpeer("--address", target, netns=netns.peer)
    nft(netns.peer, "-f", "-", input="table ip guard {\n chain in {\n type filter hook input priority "
        "0; policy drop;\n ct state established,related accept\n }\n}\n")
    r = firewall("-firewall:open")
    assert r.code == 0, r.screen
    assert after_banner(r.screen).endswith(
        "Changes complete\nNote: table ip guard chain in drops by policy; "
        "rules in table inet chronwell cannot lift it\n")
    assert cwcheck(target, netns=netns.client).code == exit_code(10060)


def test_windows_firewall_state_is_read_first(cwcheck):
    if not emulated():
        pytest.skip("the Windows firewall's service state: the Windows build only (never the host's nftables)")
    r = cwcheck("-firewall:open")
    assert r.code != 0, r.screen
    assert "Could not read the current state of the Windows Firewall service\n" in r.screen
    assert "Changes complete" not in r.screen
