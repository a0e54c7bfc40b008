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


# The table of PTP masters a service has heard (3088 bytes), answered to the selectors below.
MASTERS_SELECTOR = 20160701
MASTERS_SIZE = 3088
MASTERS_VERSION = 20160720


def sockaddr_in(ipv4, port=0):
    """A 28-byte socket address holding an IPv4 SOCKADDR_IN."""
    return struct.pack("<H", 2) + struct.pack(">H4B", port, *ipv4) + bytes(20)


def master_entry(now, clock_id, port=1, sender=(192, 0, 2, 1), status=0, parent=False,
                 arrival=3, interface=7, minor_version=0, two_step=False, log_announce=4,
                 last_announce_ago=1, first_announce_ago=600, announces=150, syncs=300,
                 follow_ups=0, sync_ago=1, utc_offset=37, utc_valid=True, sequence=4321,
                 sync_sequence=777, log_sync=-3, clock_class=6, accuracy=0x21, variance=0x4E5D,
                 priority=(128, 128), gm_id=None, steps=0, time_source=0x20,
                 announce_auth=(0, 0, 0), auth=((0, 0, 0),) * 5, pdelay_fu_auth=False):
    """One 192-byte entry, times relative to `now` (Unix seconds). Authentication blocks are
    (result, SPP, keyId)."""
    b = bytearray(192)
    struct.pack_into("<B", b, 2, status)
    struct.pack_into("<Q", b, 8, filetime(now - last_announce_ago))
    b[16:44] = sockaddr_in(sender)
    struct.pack_into("<I", b, 44, interface)
    b[48:76] = sockaddr_in((192, 0, 2, 200), 319)
    struct.pack_into("<B", b, 76, arrival | (0x04 if parent else 0))
    struct.pack_into("<BB", b, 80, 0x0B, minor_version << 4 | 2)
    struct.pack_into("<BBBB", b, 84, 0, 0, 0x02 if two_step else 0,
                     0x08 | 0x10 | (0x04 if utc_valid else 0) | (0x80 if pdelay_fu_auth else 0))
    result, spp, key = announce_auth
    struct.pack_into("<HBB", b, 96, key, spp, result)
    b[100:108] = clock_id
    struct.pack_into("<HHxb", b, 108, port, sequence, log_announce)
    sync_seconds = now - sync_ago + (utc_offset if utc_valid else 0)
    struct.pack_into("<HHHI", b, 114, sync_seconds & 0xFFFF, (sync_seconds >> 16) & 0xFFFF,
                     (sync_seconds >> 32) & 0xFFFF, 0)
    struct.pack_into("<h", b, 124, utc_offset)
    struct.pack_into("<BBBHB", b, 127, priority[0], clock_class, accuracy, variance, priority[1])
    b[133:141] = gm_id if gm_id is not None else clock_id
    struct.pack_into("<HB", b, 141, steps, time_source)
    struct.pack_into("<QIiiiHb", b, 144, filetime(now - first_announce_ago), announces, 0, syncs,
                     follow_ups, sync_sequence, log_sync)
    for i, (result, spp, key) in enumerate(auth):
        struct.pack_into("<BBH", b, 172 + 4 * i, result, spp, key)
    return bytes(b)


def master_table(entries, version=MASTERS_VERSION, count=16, size=MASTERS_SIZE):
    b = bytearray(MASTERS_SIZE)
    struct.pack_into("<III", b, 0, size, version, count)
    for i, e in enumerate(entries):
        b[16 + 192 * i:16 + 192 * (i + 1)] = e
    return bytes(b)


# The telecom slaves holding a lease (a 20-byte header and up to 256 entries of 48 bytes).
SLAVES_SELECTOR = 20180630
SLAVES_SIZE = 12308


def subscriber(clock_id, address, grants, delay_type=9, port=1):
    """grants: ((announce seconds, log), (sync seconds, log), (delay seconds, log))."""
    (a, la), (s, ls), (d, ld) = grants
    return (clock_id + struct.pack("<H", port) + sockaddr_in(address, 320)
            + struct.pack("<HHHbbbB", a, s, d, la, ls, ld, delay_type))


def slave_table(port_state=6, domain=24, flags=0x01, subscribers=(), count=None, size=SLAVES_SIZE):
    b = bytearray(size)
    struct.pack_into("<I", b, 8, len(subscribers) if count is None else count)
    struct.pack_into("<BBB", b, 16, port_state, domain, flags)
    for i, e in enumerate(subscribers):
        b[20 + 48 * i:20 + 48 * (i + 1)] = e
    return bytes(b)
