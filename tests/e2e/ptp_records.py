"""PTP statistics records as a time service writes them (696 bytes, little-endian), built from the
record's documented layout, for cwpeer to publish or send."""
import struct

SIZE = 696
VERSION = 20100912
SELECTOR = 20100909
SECTION = "Global\\chronwell-sync-status-ptp-stats"
FILETIME_1970 = 116444736000000000

COUNTER_LABELS = ["Sync", "Followup", "Announce", "Signaling", "Management", "DelayReq",
                  "DelayResp", "PDelayReq", "PDelayResp", "PDelayFollowup", "TOTALS"]


def filetime(unix_seconds):
    return FILETIME_1970 + int(unix_seconds) * 10_000_000


def record(enabled=1, running=1, port_state=9, mechanism=1, domain=0, smoothing=0,
           lost_time=0, query=2, lost_reason=0, dynamic=0, nanoseconds=True,
           sync_timeout=10, delay_req=2, announce_timeout=6, receipt_timeout=3,
           delta=0, delay=0, counters=None, master_ipv4=(192, 0, 2, 7),
           master_id=bytes.fromhex("001122fffe334455"), master_port=1,
           own_id=bytes.fromhex("4c7a1efffe000001"), own_port=1,
           size=SIZE, version=VERSION):
    """counters: up to 11 tuples (bytes_in, last_in_filetime, packets_in, bytes_out,
    last_out_filetime, packets_out) in the record's order."""
    b = bytearray(SIZE)
    struct.pack_into("<II", b, 0, size, version)
    struct.pack_into("<BB", b, 8, enabled, running)
    struct.pack_into("<BBBB", b, 12, port_state, mechanism, domain, smoothing)
    struct.pack_into("<IBB", b, 18, lost_time, query, lost_reason)
    struct.pack_into("<B", b, 34, dynamic)
    struct.pack_into("<B", b, 36, 0x04 if nanoseconds else 0)
    struct.pack_into("<IIII", b, 52, sync_timeout, delay_req, announce_timeout, receipt_timeout)
    struct.pack_into("<qQ", b, 104, delta, delay)
    for i, block in enumerate(counters or []):
        bi, ti, pi, bo, to, po = block
        struct.pack_into("<qQI4xqQI4x", b, 120 + 48 * i, bi, ti, pi, bo, to, po)
    # SOCKADDR_IN: family 2, port 319 in network order, the address.
    struct.pack_into("<H", b, 648, 2)
    struct.pack_into(">H4B", b, 650, 319, *master_ipv4)
    b[676:684] = master_id
    struct.pack_into("<H", b, 684, master_port)
    b[686:694] = own_id
    struct.pack_into("<H", b, 694, own_port)
    return bytes(b)


def status_word(value):
    return struct.pack("<I", value)
