"""-stats2 against cwpeer: the exact report for cwpeer's own extended record (UDP and TCP), for
golden records written here with struct (capability texts, no outgoing lines), a service that
refuses the request, and replies that are not a whole record."""
import struct

import pytest

from conftest import after_banner

VERSION = 20190508


def record(size=130, caps=0x31, flags=3, out_count=4321, out_sum=0):
    body = struct.pack("<IIIIIIIIQQQQIHIIIIIIIIQ", size, 2, 1234567, 89012, 345, 6, 78, 9,
                       2469135, 123456, out_sum, out_count, flags, caps,
                       12, 64, 3, 1048576, 1000, 2000, 16384, 2, 5000000000)
    return body + b"\xee" * 20


def report(caps_line, enabled="Yes", outgoing=""):
    return (
        f"NDIS timestamping available in OS:             {caps_line}\n"
        f"NDIS timestamping enabled by Chronwell:      {enabled}\n"
        "Adapters with NDIS timestamping configured:    2\n\n"
        "Incoming packets using software timestamping:  123,456\n"
        "Average NDIS-layer incoming transit delay:     20 hectonanoseconds\n\n"
        f"{outgoing}"
        "Multicast packets received:                    1,234,567\n"
        "Unicast packets received:                      89,012\n"
        "Broadcast packets received:                    345\n"
        "Duplicate UDP packets received:                6\n"
        "Suppressed UDP packets (echos from self):      78\n\n"
        "Denial-of-Service current table size:          16,384\n"
        "Denial-of-Service current poisoned IPs:        2\n"
        "Access Permission Policy blocked hits:         5,000,000,000\n"
        "Total refused connections (DoS or Policy):     9\n\n"
        "Internal unicast sharing packets in:           1,000\n"
        "Internal unicast sharing packets out:          2,000\n\n"
        "Open sockets:                                  12\n"
        "IOCP receive structures:                       64\n"
        "IOCP receive structure heap allocations:       3\n"
        "IOCP receive heap allocation size:             1,048,576 bytes\n\n")


def title(target):
    return f"NDIS and Packet Statistics on {target}\n\n"


@pytest.fixture
def stats2(cwcheck, cwpeer, loopback, tmp_path):
    """Starts cwpeer on the test's loopback address, answering the extended request with `reply`
    bytes when given, and runs -stats2 against it; the output starts after the banner."""

    def run(reply=None, peer_args=(), transport=()):
        args = list(peer_args)
        if reply is not None:
            path = tmp_path / "ext-stats.bin"
            path.write_bytes(reply)
            args += ["--stats-reply", f"{VERSION}={path}"]
        cwpeer("--address", loopback, *args)
        r = cwcheck("-stats2", loopback, *transport)
        r.out = after_banner(r.out)
        return r

    return run


@pytest.mark.parametrize("transport", [(), ("-tcp",)])
def test_cwpeer_record(stats2, loopback, transport):
    r = stats2(transport=transport)
    assert r.code == 0, r.out + r.err
    outgoing = ("Outgoing packets using software timestamping:  4,321\n"
                "Average NDIS-layer outgoing transit delay:     Not calculated\n\n")
    assert r.out == title(loopback) + report("0x0031 SO_TIMESTAMPING (TX/RX)", outgoing=outgoing)


@pytest.mark.parametrize("caps,flags,line,enabled", [
    (0x30, 2, "0x0030 SO_TIMESTAMPING (TX/RX)", "Yes"),
    (0x13, 0, "0x0013 SO_TIMESTAMPING (RX)", "No"),
    (0x03, 0, "0x0003 SO_TIMESTAMP (TX/RX)", "No"),
    (0x01, 0, "0x0001 SO_TIMESTAMP (RX)", "No"),
    (0x00, 0, "0x0000 None", "No"),
    (0x00, 1, "0x0000 Yes", "No"),
])
def test_golden_records(stats2, loopback, caps, flags, line, enabled):
    # No outgoing packets: no outgoing lines at all.
    r = stats2(record(caps=caps, flags=flags, out_count=0, out_sum=777))
    assert r.code == 0, r.out + r.err
    assert r.out == title(loopback) + report(line, enabled)


def test_outgoing_average(stats2, loopback):
    r = stats2(record(out_count=4, out_sum=1002), transport=("-tcp",))
    assert r.code == 0, r.out + r.err
    outgoing = ("Outgoing packets using software timestamping:  4\n"
                "Average NDIS-layer outgoing transit delay:     250 hectonanoseconds\n\n")
    assert r.out == title(loopback) + report("0x0031 SO_TIMESTAMPING (TX/RX)", outgoing=outgoing)


def test_service_without_extended_statistics(stats2, loopback):
    r = stats2(peer_args=["--status", "128=87"])
    assert r.code == 50, r.out + r.err
    assert r.out.startswith(title(loopback))
    assert "NDIS timestamping" not in r.out and "Unknown structure" not in r.out


@pytest.mark.parametrize("reply,shown", [
    (record(size=129), 129),
    (record()[:70], 70),  # the size field says 130, but only 70 bytes came
])
def test_not_a_whole_record(stats2, loopback, reply, shown):
    r = stats2(reply)
    assert r.code == 1305 % 256, r.out + r.err
    assert r.out.startswith(
        title(loopback) + f"Unknown structure returned; size is {shown} bytes, was expecting 130\n")
    assert "NDIS timestamping" not in r.out
