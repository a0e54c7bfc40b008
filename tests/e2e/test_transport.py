"""Directed CW2 exchanges, the audit probe, and broadcast/multicast collection, driven through
cw2drive against cwpeer: loopback for directed requests, a pair of network namespaces for the
group exchanges."""
import re
import subprocess

import pytest

from conftest import tool_command


def drive(*args, netns=None, timeout=60):
    prefix = ["ip", "netns", "exec", netns] if netns else []
    r = subprocess.run(prefix + tool_command("cw2drive") + [*map(str, args)], capture_output=True,
                       text=True, timeout=timeout)
    fields = {}
    replies = []
    for line in r.stdout.splitlines():
        key, _, value = line.partition(" ")
        if key == "reply" and "bytes=" in value:
            replies.append(value)
        else:
            fields.setdefault(key, value)
    fields["code"] = r.returncode
    fields["replies"] = replies
    return fields


AUDIT_PAYLOAD = "0500000001050000"


def test_directed_udp_and_tcp_exchanges(cwpeer, loopback):
    cwpeer("--address", loopback)
    for tcp in ([], ["--tcp"]):
        r = drive("request", loopback, 0, *tcp)
        assert (r["status"], r["reply"]) == ("0", "41434b"), tcp  # "ACK"
        r = drive("request", loopback, 200, "--payload", AUDIT_PAYLOAD, *tcp)
        assert r["status"] == "0" and r["bytes"] == "624", tcp
        assert r["from"] == f"{loopback}:9909"


def test_silent_udp_target_times_out_after_at_least_two_seconds(cwpeer, loopback):
    cwpeer("--address", loopback, "--silent")
    r = drive("request", loopback, 0, "--timeout", 500)
    assert r["status"] == "10060"
    assert 1950 <= int(r["elapsed_ms"]) < 4000


@pytest.mark.parametrize("knobs, expected", [
    (["--tcp-close"], "10054"),      # accepted and closed without a byte
    (["--udp-only"], "10061"),       # nobody listens on the TCP port
])
def test_tcp_failures(cwpeer, loopback, knobs, expected):
    cwpeer("--address", loopback, *knobs)
    assert drive("request", loopback, 0, "--tcp")["status"] == expected


@pytest.mark.parametrize("knobs, expected", [
    ([], "0"),
    (["--status", "200=1347"], "1347"),
    (["--wrong-audit-id"], "13913"),
    (["--silent"], "10060"),
])
def test_audit_probe(cwpeer, loopback, knobs, expected):
    cwpeer("--address", loopback, "--serial", "0BAD-F00D", "--name", "AUDITED", *knobs)
    r = drive("audit", loopback)
    assert r["status"] == expected
    assert r["address"] == loopback
    if expected == "0":
        assert (r["serial"], r["name"]) == ("0BADF00D", "AUDITED")


def reply_senders(r):
    return [re.match(r"(\S+) bytes=(\d+)", line).group(1) for line in r["replies"]]


def group_peer(cwpeer, ns, *knobs, nodes=3):
    node_args = []
    for i in range(nodes):
        node_args += ["--node", f"{ns.peer4[i]},{i * 10}", "--node", f"{ns.peer6[i]},{i * 10}"]
    return cwpeer("--address", "0.0.0.0", "--address", "::",
                  "--join", f"239.192.99.9%{ns.peer_if}", "--join", f"ff05::9909%{ns.peer_if}",
                  *node_args, *knobs, netns=ns.peer)


@pytest.mark.parametrize("group, multicast, family", [
    ("255.255.255.255", False, 4),
    ("239.192.99.9", True, 4),
    ("ff05::9909", True, 6),
])
def test_group_exchange_collects_every_node(cwpeer, netns, group, multicast, family):
    group_peer(cwpeer, netns)
    bind = netns.CLIENT4 if family == 4 else netns.CLIENT6
    flags = ["--multicast"] if multicast else []
    r = drive("xcast", group, 2, "--bind", bind, "--timeout", 500, *flags, netns=netns.client)
    assert r["status"] == "0"
    nodes = (netns.peer4 if family == 4 else netns.peer6)[:3]
    assert sorted(reply_senders(r)) == sorted(nodes)
    assert all("bytes=16 " in line and "terminated=1" in line for line in r["replies"])


def test_group_exchange_sender_rules_and_maximum(cwpeer, netns):
    ns = netns
    # Every node answers twice in a row: each is listed once.
    p = group_peer(cwpeer, ns, "--repeat", "2")
    r = drive("xcast", "255.255.255.255", 2, "--bind", ns.CLIENT4, "--timeout", 500, netns=ns.client)
    assert sorted(reply_senders(r)) == sorted(ns.peer4[:3])
    # The maximum ends the collection early.
    r = drive("xcast", "239.192.99.9", 2, "--multicast", "--max", 2, "--timeout", 500,
              netns=ns.client)
    assert r["status"] == "0" and len(r["replies"]) == 2
    p.stop()
    # Interleaved repeats are different senders in a row each time: listed twice.
    group_peer(cwpeer, ns, "--repeat", "2", "--interleave")
    r = drive("xcast", "255.255.255.255", 2, "--timeout", 500, netns=ns.client)
    assert sorted(reply_senders(r)) == sorted(ns.peer4[:3] * 2)
    # Nobody answering a group is a time-out.
    r = drive("xcast", "239.192.99.10", 2, "--multicast", "--timeout", 300, netns=ns.client)
    assert r["status"] == "10060" and r["replies"] == []


def test_directed_ipv6_exchange_to_one_node(cwpeer, netns):
    group_peer(cwpeer, netns, nodes=2)
    target = netns.peer6[1]
    name = b"CWPEER-4"  # group_peer lists each index's IPv4 node, then its IPv6 node
    for tcp in ([], ["--tcp"]):
        r = drive("request", target, 4, *tcp, netns=netns.client)  # Version
        assert r["status"] == "0", tcp
        assert r["from"] == f"[{target}]:9909"
        reply = bytes.fromhex(r["reply"])
        assert reply[48:57] == name + b"\0"  # only the addressed node answered
    r = drive("audit", target, netns=netns.client)
    assert (r["status"], r["address"], r["name"]) == ("0", target, name.decode())
