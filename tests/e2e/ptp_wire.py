"""IEEE 1588 (PTPv2) messages as they travel on the wire, built with struct from the standard's
message layouts (network byte order), and a small sender to put them on a network.

Used as a module (builders) and as a program run inside a test namespace:
    python3 ptp_wire.py send --to 224.0.1.129 --port 319 --type sync --seq 10 [--seq 11 ...]
    python3 ptp_wire.py respond --iface IF --source4 A --source6 A6 --config JSON --log FILE

The responder plays one of the suite's PTP nodes for the node list: it joins 224.0.1.129 and
FF05::181 on port 320, logs every request's bytes, and answers a Management GET by unicast to the
requester's address and port, with the vendor records of the suite's node documentation
(ChronwellProperties 0xDEEF, AllowedMasterList 0xDEEE, KeysetProperties 0xDEED).
"""
import argparse
import json
import select
import socket
import struct
import sys
import time

# messageType (low nibble of octet 0)
SYNC, DELAY_REQ, PDELAY_REQ, PDELAY_RESP = 0x0, 0x1, 0x2, 0x3
FOLLOW_UP, DELAY_RESP, PDELAY_RESP_FOLLOW_UP, ANNOUNCE, SIGNALING, MANAGEMENT = 0x8, 0x9, 0xA, 0xB, 0xC, 0xD

TYPES = {"sync": SYNC, "delay_req": DELAY_REQ, "follow_up": FOLLOW_UP, "delay_resp": DELAY_RESP,
         "announce": ANNOUNCE, "signaling": SIGNALING, "management": MANAGEMENT}

# controlField values of PTPv1 compatibility, by message type
CONTROL = {SYNC: 0, DELAY_REQ: 1, FOLLOW_UP: 2, DELAY_RESP: 3, MANAGEMENT: 4}

DEFAULT_CLOCK = bytes.fromhex("001122fffe334455")


def header(msg_type, length, seq, domain=0, clock=DEFAULT_CLOCK, port=1, flags=0, correction=0,
           log_interval=0):
    """The 34-octet common header."""
    return struct.pack(">BBHBBHq4s8sHHBb", msg_type & 0x0F, 0x02, length, domain, 0, flags, correction,
                       b"\0" * 4, clock, port, seq, CONTROL.get(msg_type, 5), log_interval)


def timestamp(seconds=0, nanoseconds=0):
    """A PTP Timestamp: 48-bit seconds, 32-bit nanoseconds."""
    return struct.pack(">HII", seconds >> 32, seconds & 0xFFFFFFFF, nanoseconds)


def timed(msg_type, seq, seconds=1700000000, nanoseconds=0, **kw):
    """Sync, Delay_Req, Follow_Up: header and one timestamp (44 octets)."""
    return header(msg_type, 44, seq, **kw) + timestamp(seconds, nanoseconds)


def delay_resp(seq, requester=DEFAULT_CLOCK, requester_port=1, **kw):
    body = timestamp(1700000000, 0) + struct.pack(">8sH", requester, requester_port)
    return header(DELAY_RESP, 54, seq, **kw) + body


def announce(seq, utc_offset=37, priority1=128, clock_class=248, accuracy=0xFE, variance=0xFFFF,
             priority2=128, grandmaster=DEFAULT_CLOCK, steps=0, time_source=0xA0, **kw):
    body = timestamp(0, 0) + struct.pack(">hBBBBHB8sHB", utc_offset, 0, priority1, clock_class, accuracy,
                                         variance, priority2, grandmaster, steps, time_source)
    return header(ANNOUNCE, 64, seq, **kw) + body


def build(kind, seq, **kw):
    t = TYPES[kind]
    if t in (SYNC, DELAY_REQ, FOLLOW_UP):
        return timed(t, seq, **kw)
    if t == DELAY_RESP:
        return delay_resp(seq, **kw)
    if t == ANNOUNCE:
        return announce(seq, **kw)
    return header(t, 44, seq, **kw) + b"\0" * 10


def sender_socket(to, iface=None):
    family = socket.AF_INET6 if ":" in to else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    if family == socket.AF_INET:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        if iface:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
    else:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 1)
        if iface:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, socket.if_nametoindex(iface))
    return s


# ---------------------------------------------------------------------------------------------
# A suite PTP node answering Management GETs (the node list's counterpart).

SUITE_OUI = bytes.fromhex("4c7a1e")
ACTION_GET, ACTION_RESPONSE = 0, 2
TLV_MANAGEMENT, TLV_MANAGEMENT_ERROR_STATUS = 1, 2
CHRONWELL_PROPERTIES, ALLOWED_MASTER_LIST, KEYSET_PROPERTIES = 0xDEEF, 0xDEEE, 0xDEED


def ptp_text(text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return bytes([len(data)]) + data


def time_interval(seconds):
    """IEEE 1588 TimeInterval: nanoseconds x 2^16."""
    return int(round(seconds * 1e9 * 65536))


PROPERTIES = dict(version=1, port_state=9, clock_type=0x80, default_domain=255,
                  parent=bytes.fromhex("0011223344556677"), parent_port=1, steps=1,
                  offset=0.0000125, mean_path=0.00005, utc_offset=37, time_flags=0x0C | 0x10,
                  time_source=0x20, log_min_delay_req=0, log_announce=1, log_sync=-1,
                  announce_timeout=3, delay_mechanism=1, node_flags=0x01 | 0x20,
                  oui=SUITE_OUI, profile=bytes.fromhex("001b19000100"),
                  gm=bytes.fromhex("4c7a1efffe000001"), priority1=128, priority2=127,
                  gm_class=6, gm_accuracy=0x21, gm_variance=0x4E5D,
                  product="Ashgrove;CWServer;SN-0042", revision="Win64;10.0.19045;5.2.b.20240101",
                  user="node-a;Rack 4, Hall B")


def chronwell_properties(**over):
    """The ChronwellProperties record, field by field from the node documentation's table."""
    p = dict(PROPERTIES, **over)
    body = struct.pack(">BBBB8sHHqqHBBbbbBBB3sB6s8sBBBBBH",
                       p["version"], p["port_state"], p["clock_type"], p["default_domain"],
                       p["parent"], p["parent_port"], p["steps"], time_interval(p["offset"]),
                       time_interval(p["mean_path"]), p["utc_offset"], p["time_flags"],
                       p["time_source"], p["log_min_delay_req"], p["log_announce"], p["log_sync"],
                       p["announce_timeout"], p["delay_mechanism"], p["node_flags"], p["oui"], 0,
                       p["profile"], p["gm"], p["priority1"], p["priority2"], 0, p["gm_class"],
                       p["gm_accuracy"], p["gm_variance"])
    return body + ptp_text(p["product"]) + ptp_text(p["revision"]) + ptp_text(p["user"])


def allowed_master_list(flags=0x20, names=()):
    return bytes([flags, len(names)]) + b"".join(ptp_text(n) for n in names)


def keyset_properties(port_state=9, spp=0, flags=0, domain=0, keys=(0, 0, 0, 0, 0, 0)):
    """keyIds: Announce, Sync, Delay_Resp, Pdelay_Resp, Delay_Req, Pdelay_Req."""
    return struct.pack(">BBBB6I", port_state, spp, flags, domain, *keys)


def management(seq, target, target_port, tlv, clock, port=1, action=ACTION_RESPONSE, domain=0, flags=0):
    """A Management message: header, targetPortIdentity, hops, action, then the TLV."""
    body = struct.pack(">8sHBBBB", target, target_port, 1, 1, action, 0) + tlv
    return header(MANAGEMENT, 34 + len(body), seq, domain=domain, clock=clock, port=port,
                  flags=flags, log_interval=0x7F) + body


def management_tlv(management_id, data, length=None):
    value = struct.pack(">H", management_id) + data
    return struct.pack(">HH", TLV_MANAGEMENT, len(value) if length is None else length) + value


def error_tlv(management_id, error_id):
    return struct.pack(">HHHH4s", TLV_MANAGEMENT_ERROR_STATUS, 8, error_id, management_id, b"\0" * 4)


def parse_get(data):
    """(sequenceId, source clock, source port, managementId) of a Management GET, else None."""
    if len(data) < 54 or data[0] & 0x0F != MANAGEMENT or data[46] & 0x0F != ACTION_GET:
        return None
    clock, port, seq = struct.unpack_from(">8sHH", data, 20)
    tlv_type, = struct.unpack_from(">H", data, 48)
    if tlv_type != TLV_MANAGEMENT:
        return None
    management_id, = struct.unpack_from(">H", data, 52)
    return seq, clock, port, management_id


class Node:
    """What one responder answers, from its JSON knobs (all optional):
    clock (hex), domain, flags (first flag octet), families ["4","6"], silent, error (errorId),
    properties {field: value}, masters {flags, names}, keyset {port_state, spp, flags, domain, keys},
    length_field (instead of the true one), truncate (octets cut from the end), wrong_target,
    garbage (send these hex octets instead), flood ("unrelated": an unrelated datagram to the
    requester every 100 ms until stopped; "answers": the answer itself, again and again)."""

    def __init__(self, knobs):
        self.k = knobs
        self.clock = bytes.fromhex(knobs.get("clock", "4c7a1efffe0a0b0c"))

    def data(self, management_id):
        k = self.k
        if management_id == CHRONWELL_PROPERTIES:
            props = dict(k.get("properties", {}))
            for name in ("parent", "oui", "profile", "gm"):
                if name in props:
                    props[name] = bytes.fromhex(props[name])
            for name in ("product", "revision", "user"):
                if name in props and isinstance(props[name], list):  # octets, for control bytes
                    props[name] = bytes(props[name])
            return chronwell_properties(**props)
        if management_id == ALLOWED_MASTER_LIST:
            m = k.get("masters", {})
            return allowed_master_list(m.get("flags", 0x20), m.get("names", []))
        if management_id == KEYSET_PROPERTIES:
            return keyset_properties(**k.get("keyset", {}))
        return b""

    def answer(self, get):
        seq, clock, port, management_id = get
        k = self.k
        if "garbage" in k:
            return bytes.fromhex(k["garbage"])
        if k.get("wrong_target"):
            clock = bytes(b ^ 0xFF for b in clock)
        if "error" in k:
            tlv = error_tlv(management_id, k["error"])
        else:
            tlv = management_tlv(management_id, self.data(management_id), k.get("length_field"))
        msg = management(seq, clock, port, tlv, self.clock, domain=k.get("domain", 0), flags=k.get("flags", 0))
        if k.get("truncate"):
            msg = msg[:-k["truncate"]]
        return msg


def respond(a):
    node = Node(json.loads(a.config))
    families = node.k.get("families", ["4", "6"])
    index = socket.if_nametoindex(a.iface)
    listen4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen4.bind(("0.0.0.0", 320))
    listen4.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                       struct.pack("=4s4si", socket.inet_aton("224.0.1.129"), b"\0" * 4, index))
    listen6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    listen6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    listen6.bind(("::", 320))
    listen6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                       socket.inet_pton(socket.AF_INET6, "ff05::181") + struct.pack("=I", index))
    reply4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    reply4.bind((a.source4, 0))
    reply6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    reply6.bind((a.source6, 0))
    log = open(a.log, "a", buffering=1)
    print("ready", flush=True)
    flood_to = []
    next_flood = 0
    while True:
        timeout = max(0.0, next_flood - time.monotonic()) if flood_to else None
        readable, _, _ = select.select([listen4, listen6], [], [], timeout)
        if flood_to and time.monotonic() >= next_flood:
            for sock, to, answer in flood_to:
                sock.sendto(answer or b"\x0d\x02unrelated", to)
            next_flood = time.monotonic() + 0.1
        for sock in readable:
            data, sender = sock.recvfrom(4096)
            family = "4" if sock is listen4 else "6"
            log.write(f"{family} {sender[0]} {sender[1]} {data.hex()}\n")
            get = parse_get(data)
            if get is None or family not in families or node.k.get("silent"):
                continue
            out = reply4 if family == "4" else reply6
            if node.k.get("flood"):
                flood_to.append((out, sender, node.answer(get) if node.k["flood"] == "answers" else None))
                next_flood = time.monotonic()
                continue
            out.sendto(node.answer(get), sender)


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["send", "respond"])
    p.add_argument("--to", action="append", help="destination address (repeatable)")
    p.add_argument("--source4", help="respond: the IPv4 address answers come from")
    p.add_argument("--source6", help="respond: the IPv6 address answers come from")
    p.add_argument("--config", default="{}", help="respond: the node's knobs as JSON")
    p.add_argument("--log", default="/dev/null", help="respond: each request's bytes, one a line")
    p.add_argument("--port", type=int, default=319)
    p.add_argument("--iface")
    p.add_argument("--type", default="sync", choices=sorted(TYPES))
    p.add_argument("--seq", type=int, action="append", help="sequence ids in order (repeatable)")
    p.add_argument("--domain", type=int, default=0)
    p.add_argument("--size", type=int, help="pad (or cut) the message to this many octets")
    p.add_argument("--raw-hex", help="send these bytes instead of a built message")
    p.add_argument("--rate", type=float, default=0, help="messages per second for --count (0: at once)")
    p.add_argument("--count", type=int, default=0, help="send this many, sequence ids counting up")
    p.add_argument("--gap", type=float, default=0.05, help="seconds between --seq messages")
    a = p.parse_args(argv)
    if a.command == "respond":
        return respond(a)

    sockets = [(to, sender_socket(to, a.iface)) for to in a.to]

    def send(data):
        for to, s in sockets:
            s.sendto(data, (to, a.port))

    def message(seq):
        if a.raw_hex:
            return bytes.fromhex(a.raw_hex)
        data = build(a.type, seq, domain=a.domain)
        if a.size:
            data = (data + b"\0" * a.size)[:a.size]
        return data

    if a.count:
        start = time.monotonic()
        for i in range(a.count):
            send(message(i & 0xFFFF))
            if a.rate:
                delay = start + (i + 1) / a.rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        return 0
    for seq in a.seq or [1]:
        send(message(seq))
        time.sleep(a.gap)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
