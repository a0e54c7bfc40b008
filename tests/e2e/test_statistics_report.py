"""The statistics report against cwpeer: the exact text of the report for the records a service
sends (with and without extended counters, role 0), and the refusals. The service's times are
relative to its clock, so the expected text is built around the current time the report shows;
the report's own "now" (running time, rates) may be up to two seconds later."""
import re
import select
import socket
import struct
import threading

import pytest

from conftest import after_banner

from report_text import TZ_ENV, aligned, date_text, parse_date, rate, reverse_name, seconds_span


@pytest.fixture
def report(cwcheck):
    """Runs cwcheck; the result's output starts after the banner."""

    def run(*args, **kw):
        r = cwcheck(*args, **kw)
        r.out = after_banner(r.out)
        return r

    return run

UP = 266400  # cwpeer's service started (and reset its statistics) this long before its now


def current_time(out):
    m = re.search(r"^Current Time: +(.+)$", out, re.M)
    assert m, out
    return parse_date(m.group(1))


def matches_for_some_now(out, expected_for, now):
    """True when the output is the expected text for a report read 0..2 s after `now`."""
    candidates = [expected_for(now + lag) for lag in (0, 1, 2)]
    return out in candidates, candidates[0]


def extended_report(target, now, since):
    r = lambda n: rate(n, since)
    body = aligned([
        ("Chronwell Component:", "Indp. Server, 5.2.b.20240101"),
        ("NetBIOS/DNS Name:", reverse_name(target)),
        ("Serial Number:", "1234-ABCD"),
        ("Machine Time Zone:", "Coordinated Universal Time"),
        ("Startup Time:", date_text(now - UP)),
        ("Current Time:", date_text(now)),
        ("Stats Last Reset:", date_text(now - UP)),
        ("Time Last Checked:", date_text(now - 600)),
        None,
        ("Sync in Progress:", "No"),
        ("Window Size:", "1 hour, 0 minutes"),
        ("Next Check Due at:", date_text(now + 3000)),
        ("Time until Next Check:", "50 minutes"),
        ("Last Delta:", "-4.000 milliseconds"),
        ("Last Time Set From:", "Averaged Time"),
        ("Time Corrections:", "3456 checks, 2 errors, 12 corrections"),
        ("Running Time:", seconds_span(since)),
        ("Cumulative Drift:", "-1234 ms"),
        ("Clock Stability:", "0.00463 ms per second"),
        ("Leap Second Status:", "No leap second pending"),
        None,
        ("CW2-UDP:", f"Running  103680 hits{r(103680)}, 2 errors"),
        ("CW2-TCP:", f"Running  34560 hits{r(34560)}, 0 errors"),
        ("NTP:", f"Running  34560 hits{r(34560)}, 0 errors"),
        ("CW1:", "Disabled"),
        ("TIME-UDP:", "Disabled"),
        ("TIME-TCP:", "Disabled"),
        ("CW2-HTTP:", f"Running  30 hits{r(30)}, 0 errors"),
        ("HTTP hit sources:", "10 browsers, 20 servers, 0 clients"),
        ("Daytime UDP:", "Running  0 hits, 0 errors"),
        ("Daytime TCP:", "Disabled"),
        None,
        ("UDP Bytes In:", f"2073600{r(2073600)}"),
        ("TCP Bytes In:", f"691200{r(691200)}"),
        ("Total Bytes In:", f"2764800{r(2764800)}"),
        ("UDP Bytes Out:", f"6220800{r(6220800)}"),
        ("TCP Bytes Out:", f"2073600{r(2073600)}"),
        ("Total Bytes Out:", f"8294400{r(8294400)}"),
        ("UDP packets received:", f"103680{r(103680)}"),
        ("UDP duplicate packets:", f"3{r(3)}"),
        ("TCP connections:", f"34560{r(34560)}, 1 timeout"),
        ("IOCP dequeues:", f"138240{r(138240)}, 0 errors"),
        ("IP changes:", "2"),
    ])
    return f"Stats on {target}\n\n\nStats on {target}\n{body}\n"


@pytest.mark.parametrize("transport", [[], ["-tcp"]])
def test_report_with_extended_counters(report, cwpeer, loopback, transport):
    cwpeer("--address", loopback)
    r = report(loopback, *transport, env=TZ_ENV)
    assert r.code == 0, r.screen
    now = current_time(r.screen)
    ok, first = matches_for_some_now(r.screen, lambda t: extended_report(loopback, now, t - now + UP), now)
    assert ok, f"expected (for a report read at once):\n{first}\ngot:\n{r.screen}"


def test_older_record_without_extended_counters(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--stats", "basic", "--role", "2", "--zone", "eastern",
           "--version", "4.1")
    r = report("-stats", loopback, env=TZ_ENV)
    assert r.code == 0, r.screen
    now = current_time(r.screen)

    def expected(since):
        rt = lambda n: rate(n, since)
        body = aligned([
            ("Chronwell Component:", "Slave Server, 4.1"),
            ("NetBIOS/DNS Name:", reverse_name(loopback)),
            ("Serial Number:", "1234-ABCD"),
            ("Machine Time Zone:", "Eastern Standard Time (UTC-05:00)"),
            ("Startup Time:", date_text(now - UP)),
            ("Current Time:", date_text(now)),
            ("Stats Last Reset:", date_text(now - UP)),
            ("Time Last Checked:", date_text(now - 600)),
            ("Window Size:", "1 hour, 0 minutes"),
            ("Next Check Due at:", date_text(now + 3000)),
            ("Time until Next Check:", "50 minutes"),
            ("Last Delta:", "-4 milliseconds"),
            ("Last Time Set From:", "Averaged Time"),
            ("Time Corrections:", "3456 checks, 2 errors, 12 corrections"),
            ("Running Time:", seconds_span(since)),
            ("Cumulative Drift:", "-1234 ms"),
            ("Clock Stability:", "0.00463 ms per second"),
            ("Leap Second Status:", "No leap second pending"),
            ("Chronwell II:", f"Running  138240 hits{rt(138240)}, 2 errors"),
            ("NTP:", f"Running  34560 hits{rt(34560)}, 0 errors"),
            ("CW1:", "Disabled"),
            ("TIME-UDP:", "Disabled"),
            ("TIME-TCP:", "Disabled"),
            ("CW2-HTTP:", f"Running  30 hits{rt(30)}, 0 errors"),
            ("Total Bytes In:", f"2764800{rt(2764800)}"),
            ("Total Bytes Out:", f"8294400{rt(8294400)}"),
        ])
        return f"Stats on {loopback}\n\n\nStats on {loopback}\n{body}\n"

    ok, first = matches_for_some_now(r.screen, lambda t: expected(t - now + UP), now)
    assert ok, f"expected:\n{first}\ngot:\n{r.screen}"


def test_role_zero_is_an_unusable_record(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--role", "0")
    r = report(loopback)
    assert r.code == 0
    assert r.screen == (
        f"Stats on {loopback}\n\n\nStats on {loopback}\n"
        "Stats structure is missing the machine role member. This usually indicates a corrupt "
        "installation or failed communications.\n\n")


@pytest.mark.parametrize("args, code, text", [
    # A refusal is the service's status, reported by the front end.
    (["--status", "128=1347"], 1347, "Error 1347: Password required"),
    # Nothing comes back: the directed time-out.
    (["--silent", "--udp-only"], 10060, "Error 10060: Timed out"),
])
def test_refusals_and_silence(report, cwpeer, loopback, args, code, text):
    cwpeer("--address", loopback, *args)
    r = report(loopback)
    assert r.code == code % 256, r.screen
    assert r.screen.startswith(f"Stats on {loopback}\n\n")
    assert text in r.screen
    assert "Stats on" not in r.screen[len(f"Stats on {loopback}\n\n"):]


def test_tcp_reset_without_reply(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--tcp-close")
    r = report(loopback, "-tcp")
    assert r.code == 10054 % 256 and "Error 10054: Connection reset" in r.screen, r.screen


class Responder:
    """A stand-in service on one loopback address that answers every CW2 request with fixed
    bytes (UDP), or sends them and closes (TCP): replies of the wrong size on demand."""

    def __init__(self, address, reply):
        self.reply = reply
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((address, 9909))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((address, 9909))
        self.tcp.listen(4)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stop.is_set():
            ready, _, _ = select.select([self.udp, self.tcp], [], [], 0.1)
            if self.udp in ready:
                _, sender = self.udp.recvfrom(2048)
                self.udp.sendto(self.reply, sender)
            if self.tcp in ready:
                conn, _ = self.tcp.accept()
                with conn:
                    conn.settimeout(2)
                    conn.recv(2048)
                    conn.sendall(self.reply)

    def close(self):
        self.stop.set()
        self.thread.join()
        self.udp.close()
        self.tcp.close()


@pytest.fixture
def responder(loopback):
    started = []

    def start(reply):
        started.append(Responder(loopback, reply))

    yield start
    for r in started:
        r.close()


@pytest.mark.parametrize("reply, transport, code, text", [
    (b"\1\0", [], 59, "Received back only 2 bytes; was expecting at least 4\n"),
    (b"\1\0", ["-tcp"], 10043, "Versions prior to 5.2.b.20140101 did not support stats via tcp. The "
                           "command was received, but ignored.\n"),
    (b"\0" * 600, [], 10040, "Error 10040: Packet too big"),
    (struct.pack("<I", 13837), [], 13837, "Error 13837: Forbidden by target's authorized.managers file"),
])
def test_replies_of_the_wrong_size_are_statuses(report, responder, loopback, reply, transport, code, text):
    responder(reply)
    r = report(loopback, *transport)
    assert r.code == code % 256, r.screen
    assert text in r.screen, r.screen
    assert "Chronwell Component" not in r.screen
