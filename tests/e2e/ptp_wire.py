"""IEEE 1588 (PTPv2) messages as they travel on the wire, built with struct from the standard's
message layouts (network byte order), and a small sender to put them on a network.

Used as a module (builders) and as a program run inside a test namespace:
    python3 ptp_wire.py send --to 224.0.1.129 --port 319 --type sync --seq 10 [--seq 11 ...]
"""
import argparse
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


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["send"])
    p.add_argument("--to", action="append", required=True, help="destination address (repeatable)")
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
