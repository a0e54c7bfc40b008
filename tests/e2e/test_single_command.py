"""-cmd= against cwpeer: the exact text of each reply form (text replies, time replies, the time-
zone report, the audit record in its native and legacy forms), the refusals, commands that expect
no reply, -out, and one broadcast over a network namespace. Times that come from the service's
clock are checked against this machine's clock."""
import re
import time
from datetime import datetime, timezone

import pytest

from conftest import after_banner

from report_text import TZ_ENV, date_text, header


@pytest.fixture
def report(cwcheck):
    """Runs cwcheck; the result's output starts after the banner."""

    def run(*args, **kw):
        r = cwcheck(*args, **kw)
        r.out = after_banner(r.out)
        return r

    return run


def sending(name, target):
    return f"Sending {name} command to {target}...\n\n"


@pytest.mark.parametrize("command, name, body", [
    ("noop", "Noop", "Okay\n"),
    ("Version", "Version",
     "\n    CW Role:      Indp. Server\n    CW Version:   5.2.b.20240101\n"
     "    NetBIOS Name: CWPEER\n    Install Date: Mon Jan 01 2024 00:00:00 UTC\n"),
    ("discoverany", "Discover Any", "\n    CWPEER\n"),
    ("Audit Trigger", "Audit Trigger", "\n    CWPEER\n"),
    ("getslew", "Get Slew",
     "\n    Slew Limit:    60000 (milliseconds)\n    Slew Backward: Enabled\n"
     "    Slew Forward:  Enabled\n    Stepping:      Enabled\n"),
    ("0x97", "Get Slew",
     "\n    Slew Limit:    60000 (milliseconds)\n    Slew Backward: Enabled\n"
     "    Slew Forward:  Enabled\n    Stepping:      Enabled\n"),
    ("setslew:limit=3600000", "Set Slew", "Okay\n"),
    ("message:the clocks go back tonight", "Message", "Message sent\n"),
])
def test_text_replies(report, cwpeer, loopback, command, name, body):
    cwpeer("--address", loopback)
    r = report(f"-cmd={command}", loopback)
    assert (r.code, r.screen) == (0, sending(name, loopback) + header(loopback) + body), r.err


ZONES = {
    "eastern": (
        "\n    Base Time Zone Name:    Eastern Standard Time\n"
        "    Zone DST Status:        Standard\n"
        "    Zone DST Disabled:      No\n"
        "    Remote TZ Set Enabled:  Yes\n"
        "    Provides TZ to Clients: Yes\n"
        "      Current TZ Name:      Eastern Standard Time\n"
        "      Zone Standard Offset: UTC -0500\n"
        "      Standard Bias:        None, starts 02:00 First Sun of Nov\n"
        "      Standard Name:        Eastern Standard Time\n"
        "      Zone Daylight Offset: UTC -0400\n"
        "      Daylight Bias:        +60 minutes, starts 02:00 Second Sun of Mar\n"
        "      Daylight Name:        Eastern Daylight Time\n"),
    "berlin": (
        "\n    Base Time Zone Name:    W. Europe Standard Time\n"
        "    Zone DST Status:        Daylight\n"
        "    Zone DST Disabled:      No\n"
        "    Remote TZ Set Enabled:  Yes\n"
        "    Provides TZ to Clients: Yes\n"
        "      Current TZ Name:      W. Europe Daylight Time\n"
        "      Zone Standard Offset: UTC +0100\n"
        "      Standard Bias:        None, starts 03:00 Last Sun of Oct\n"
        "      Standard Name:        W. Europe Standard Time\n"
        "      Zone Daylight Offset: UTC +0200\n"
        "      Daylight Bias:        +60 minutes, starts 02:00 Last Sun of Mar\n"
        "      Daylight Name:        W. Europe Daylight Time\n"),
    "utc": (
        "\n    Base Time Zone Name:    Coordinated Universal Time\n"
        "    Zone DST Status:        Standard\n"
        "    Zone DST Disabled:      No\n"
        "    Remote TZ Set Enabled:  Yes\n"
        "    Provides TZ to Clients: Yes\n"
        "      Current TZ Name:      Coordinated Universal Time\n"
        "      Zone Standard Offset: UTC +0000\n"
        "      Standard Bias:        N/A, starts Always\n"
        "      Standard Name:        Coordinated Universal Time\n"
        "      Zone Daylight Offset: UTC +0000\n"
        "      Daylight Bias:        N/A, starts Never\n"
        "      Daylight Name:        Coordinated Universal Time\n"),
}


@pytest.mark.parametrize("zone", sorted(ZONES))
def test_time_zone_report(report, cwpeer, loopback, zone):
    cwpeer("--address", loopback, "--zone", zone)
    r = report("-cmd=querytimezone", loopback)
    assert (r.code, r.screen) == (0, sending("Query Timezone", loopback) + header(loopback) + ZONES[zone])


def shown_time(text, pattern):
    m = re.search(pattern, text)
    assert m, text
    return datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").replace(tzinfo=timezone.utc).timestamp()


@pytest.mark.parametrize("command, name, zone, suffix, shift", [
    ("systemtime", "Systemtime", "utc", "UTC", 0),
    ("localtime", "Localtime", "eastern", "(local time)", -5 * 3600),
    ("localtime", "Localtime", "berlin", "(local time)", 2 * 3600),
])
def test_time_replies(report, cwpeer, loopback, command, name, zone, suffix, shift):
    cwpeer("--address", loopback, "--zone", zone, "--offset", "90000")
    before = time.time()
    r = report(f"-cmd={command}", loopback)
    after = time.time()
    assert r.code == 0
    prefix = sending(name, loopback) + header(loopback)
    assert re.fullmatch(re.escape(prefix) + r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} " + re.escape(suffix) + "\n", r.screen), r.screen
    shown = shown_time(r.screen, r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})") - shift - 90
    assert before - 0.01 <= shown <= after + 0.01


def test_filetime_reply(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--offset", "-2500", "--serial", "0BAD-F00D")
    before = time.time()
    r = report("-cmd=filetime", loopback)
    after = time.time()
    assert r.code == 0
    lines = r.screen.split("\n")
    assert r.screen.startswith(sending("Filetime", loopback) + header(loopback))
    assert lines[4:] == [
        "    Serial number:  0BAD-F00D",
        "    Client timings: Enabled",
        "    Max disparity:  3600 seconds",
        "    Min correction: 10 milliseconds",
        "    Targeting:      Disabled",
        "    Success retry:  3600 seconds",
        "    Failure retry:  300 seconds",
        "",
    ], r.screen
    shown = shown_time(lines[3], r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) UTC$") + 2.5
    assert before - 0.01 <= shown <= after + 0.01


def audit_times(out):
    unix = re.search(r"^    Unix time:     (.+ UTC)$", out, re.M)
    utc = re.search(r"^    UTC:           (.+)$", out, re.M)
    assert unix and utc, out
    return unix.group(1), utc.group(1)


def test_audit_record(report, cwpeer, loopback):
    cwpeer("--address", loopback)
    before = time.time()
    r = report("-cmd=auditdata", loopback)
    assert r.code == 0, r.screen
    unix, utc = audit_times(r.screen)
    now = int(datetime.strptime(unix, "%a %b %d %Y %H:%M:%S UTC").replace(tzinfo=timezone.utc).timestamp())
    assert int(before) - 1 <= now <= time.time() + 1
    assert utc.startswith(datetime.fromtimestamp(now, timezone.utc).strftime("%Y-%m-%d %H:%M:%S."))
    assert r.screen == sending("Audit Data", loopback) + header(loopback) + (
        "\n    Machine name:  Uncategorized/CWPEER\n"
        "    Serial number: 1234-ABCD\n"
        "    Version:       5.2.b.20240101\n"
        "    Components:    Server\n"
        "    Platform:      Linux 6.1\n"
        "    CW Role:       Indp. Server\n"
        "    Checks:        3456\n"
        "    Corrections:   12\n"
        "    Errors:        0\n"
        "    Install date:  Mon Jan 01 2024 00:00:00 UTC\n"
        "    Last start:    Mon Jan 01 2024 00:00:00 UTC\n"
        f"    Last set:      {date_text(now - 60, True)}\n"
        "    How long ago:  60 seconds\n"
        "    Last set from: Averaged Time\n"
        "    Last protocol: CW2-UDP\n"
        "    Last delta:    0 milliseconds\n"
        "      Source 1:    127.0.0.1, NTP stratum 1, delta  +0.0012345 secs\n"
        "      Source 2:    ::1, CW2-UDP stratum 2, delta  -0.0004000 secs\n"
        f"    Unix time:     {unix}\n"
        f"    UTC:           {utc}\n"
        "    Local time:    Not provided\n"
        "    Timezone:      Coordinated Universal Time (UTC+00:00)\n"
        "    Leap second:   No leap second pending\n"
        "    PTP state:     Not provided\n"
        "    Eff. stratum:  2\n"
        "    Read-Only:     No\n"
        "    Pass Req'd:    No\n"
        "\n")


@pytest.mark.parametrize("version, sources", [
    ("36", "      Source 1:    127.0.0.1, NTP, delta  +0.0030000 secs\n"
           "      Source 3:    127.0.0.1, CW1, delta  -0.0010000 secs\n"),
    ("35", "      Source 1:    127.0.0.1, NTP, delta  +0.0020000 secs\n"
           "      Source 2:    0.0.0.0, CW2-UDP, delta  +0.0020000 secs\n"
           "      Source 3:    127.0.0.1, CW1, delta  +0.0020000 secs\n"
           "      Source 4:    0.0.0.0, CW2-UDP, delta  +0.0020000 secs\n"),
])
def test_legacy_audit_record(report, cwpeer, loopback, version, sources):
    cwpeer("--address", loopback, "--audit-version", version, "--zone", "eastern",
           "--version", "3.6.a.20100101", "--name", "OLDBOX")
    r = report("-cmd=auditdata", loopback)
    assert r.code == 0, r.screen
    unix, utc = audit_times(r.screen)
    now = int(datetime.strptime(unix, "%a %b %d %Y %H:%M:%S UTC").replace(tzinfo=timezone.utc).timestamp())
    local = datetime.fromtimestamp(now - 5 * 3600, timezone.utc).strftime("%Y-%m-%d %H:%M:%S") + utc[-4:]
    assert r.screen == sending("Audit Data", loopback) + header(loopback) + (
        "\n    Machine name:  OLDBOX\n"
        "    Serial number: 1234-ABCD\n"
        "    Version:       3.6.a.20100101\n"
        "    Components:    Server\n"
        "    Platform:      Win2008 x64\n"
        "    CW Role:       Indp. Server\n"
        "    Checks:        3456\n"
        "    Corrections:   12\n"
        "    Errors:        0\n"
        "    Install date:  Mon Jan 01 2024 00:00:00 UTC\n"
        "    Last start:    Mon Jan 01 2024 00:00:00 UTC\n"
        f"    Last set:      {date_text(now - 60, True)}\n"
        "    How long ago:  60 seconds\n"
        "    Last set from: Averaged Time\n"
        "    Last protocol: NTP\n"
        "    Last delta:    2 milliseconds\n"
        f"{sources}"
        f"    Unix time:     {unix}\n"
        f"    UTC:           {utc}\n"
        f"    Local time:    {local}\n"
        "    Timezone:      Eastern Standard Time\n"
        "    Leap second:   Not provided\n"
        "    PTP state:     Not provided\n"
        "\n")


@pytest.mark.parametrize("peer_args, code, text", [
    (["--status", "200=1347"], 1347, "Error 1347: Password required"),
    (["--status", "1=5"], 5, "Error 5:"),
    (["--status", "200=0"], 1756, "Response not recognized"),
])
def test_refusals_in_place_of_a_record(report, cwpeer, loopback, peer_args, code, text):
    cwpeer("--address", loopback, *peer_args)
    command = "-cmd=filetime" if "1=5" in peer_args else "-cmd=auditdata"
    r = report(command, loopback)
    assert r.code == code % 256, r.screen  # the exit status keeps the low 8 bits on Linux
    assert text in r.screen


@pytest.mark.parametrize("args, text", [
    (["-cmd=99", "LOOP"], 'Command "Unknown 99" (0x63) not supported through this interface\n\n'),
    (["-cmd=0x14", "LOOP"], 'Command "Unknown 20" (0x14) not supported through this interface\n\n'),
    (["-cmd=message"], "Broadcasting Message command...\n\n"
                       "The Message command may not be broadcast. Please specify a machine name.\n"),
    (["-cmd=message", "LOOP"], "Sending Message command to LOOP...\n\n"
                               'The Message command requires a message. Please use cmd=message:"message text"\n'),
    (["-cmd=setslew:limit=0", "LOOP"],
     "Sending Set Slew command to LOOP...\n\nThe Set Slew command limits are 1 through 3600000 milliseconds\n"),
    (["-cmd=setslew:limit=3600001", "LOOP"],
     "Sending Set Slew command to LOOP...\n\nThe Set Slew command limits are 1 through 3600000 milliseconds\n"),
    (["-cmd=setslew:limit=", "LOOP"],
     "Sending Set Slew command to LOOP...\n\nThe Set Slew command limits are 1 through 3600000 milliseconds\n"),
    (["-cmd=setslew:limit=-1", "LOOP"],
     "Sending Set Slew command to LOOP...\n\nThe Set Slew command limits are 1 through 3600000 milliseconds\n"),
    (["-cmd=setslew", "LOOP"], "Sending Set Slew command to LOOP...\n\n"
     "The Set Slew command requires a parameter of :never, :always, :auto, or :limit=xx\n"),
    (["-cmd=getslew"], "Broadcasting Get Slew command...\n\n"
                       "The Get Slew command may not be broadcast. Please specify a machine name.\n"),
])
def test_refused_command_lines(report, loopback, args, text):
    r = report(*[loopback if a == "LOOP" else a for a in args])
    assert r.code == 87
    assert r.screen.startswith(text.replace("LOOP", loopback)), r.screen


@pytest.mark.parametrize("transport", [[], ["-tcp"]])
def test_notification_is_reported_as_sent(report, cwpeer, loopback, transport):
    cwpeer("--address", loopback)
    r = report("-cmd=masterchanged", loopback, *transport)
    assert (r.code, r.screen) == (0, sending("Master Changed", loopback) +
                               f"Master Changed command sent to {loopback} successfully\n")


@pytest.mark.parametrize("command, name, shown", [
    ("message:the clocks go back tonight", "Message", "Error: Target is set to read-only\n"),
    ("masterchanged", "Master Changed", "Error 2147942405: Error: Target is set to read-only\n"),
])
@pytest.mark.parametrize("transport", [[], ["-tcp"]])
def test_a_refused_command_is_not_sent(report, cwpeer, loopback, command, name, shown, transport):
    # The service's 4-byte status in answer to a command that expects none is its refusal.
    type_number = {"Message": 102, "Master Changed": 80}[name]
    cwpeer("--address", loopback, "--status", f"{type_number}=0x80070005")
    r = report(f"-cmd={command}", loopback, *transport)
    assert r.code == 0x80070005 % 256, r.screen
    assert r.screen.startswith(sending(name, loopback) + header(loopback) + shown), r.screen
    assert "successfully" not in r.screen and "Message sent" not in r.screen


def test_audit_sources_are_on_this_machine_unless_asked(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--audit-source", "192.0.2.10", "--audit-source", "2001:db8::10")
    r = report("-cmd=auditdata", loopback)
    assert "      Source 1:    192.0.2.10, NTP stratum 1," in r.screen, r.screen
    assert "      Source 2:    2001:db8::10, CW2-UDP stratum 2," in r.screen, r.screen


def test_query_to_a_silent_service_times_out(report, cwpeer, loopback):
    cwpeer("--address", loopback, "--silent", "--udp-only")
    r = report("-cmd=noop", loopback)
    assert r.code == 10060 % 256
    assert r.screen.startswith(sending("Noop", loopback))
    assert "Error 10060: Timed out" in r.screen
    assert header(loopback) not in r.screen


@pytest.mark.parametrize("command", ["-cmd=querytimezone", "-stats", "-cmd=noop"])
def test_out_file_holds_what_was_shown(report, cwpeer, loopback, tmp_path, command):
    peer = cwpeer("--address", loopback, "--zone", "berlin")
    path = tmp_path / "zone.txt"
    r = report(command, loopback, f"-out={path}")
    assert r.code == 0, r.screen
    assert path.read_text() == r.screen
    # A failed command leaves an earlier file as it was.
    path.write_text("earlier\n")
    peer.stop()
    r = report("-cmd=querytimezone", loopback, "-tcp", "-out=" + str(path))
    assert r.code == 10061 % 256 and "Error 10061: Connection refused" in r.screen
    assert path.read_text() == "earlier\n"


@pytest.mark.linux_only  # network namespaces
def test_broadcast_collects_every_node(report, cwpeer, netns):
    ns = netns
    cwpeer("--address", "0.0.0.0", "--address", "::", "--join", f"239.192.99.9%{ns.peer_if}",
           "--join", f"ff05::9909%{ns.peer_if}", "--node", f"{ns.peer4[0]},0",
           "--node", f"{ns.peer4[1]},0", "--node", f"{ns.peer6[0]},0", netns=ns.peer)
    r = report("-cmd=noop", netns=ns.client)
    assert r.code == 0, r.screen
    lines = r.screen.split("\n")
    assert lines[:2] == ["Broadcasting Noop command...", ""]
    sends = [l for l in lines if l.startswith("Sending ")]
    assert sends[0] == "Sending IPv4 bcast to 255.255.255.255...2 replies"
    assert sends[1] == f"Sending IPv4 mcast to 239.192.99.9 on {ns.CLIENT4}...2 replies"
    assert f"Sending IPv6 mcast to FF05::9909 on {ns.CLIENT6}...1 reply" in sends
    total = sum(int(re.search(r"\.\.\.(\d+) repl", s).group(1)) for s in sends)
    replies = r.screen[r.screen.index(sends[-1]) + len(sends[-1]) + 1:]
    assert replies == (
        header(ns.peer4[0]) + "Okay\n" + header(ns.peer4[1]) + "Okay\n" +
        header(ns.peer6[0]) + "Okay\n" +
        f"\n{total} responses (3 unique) to all bcast/mcast queries\n")


@pytest.mark.linux_only  # network namespaces
def test_out_file_of_a_broadcast_notification(report, netns, tmp_path):
    path = tmp_path / "out.txt"
    r = report("-cmd=MasterChanged", "-4", f"-out={path}", netns=netns.client)
    assert r.code == 0, r.screen
    assert r.screen.endswith("Master Changed command broadcast successfully\n")
    assert path.read_text() == r.screen


@pytest.mark.linux_only  # network namespaces
def test_broadcast_without_answer(report, netns):
    r = report("-cmd=version", "-4", netns=netns.client)
    assert r.code == 1911 % 256, r.screen
    assert "\n0 responses (0 unique) to all bcast/mcast queries\n\nError 1911: " in r.screen


@pytest.mark.linux_only  # network namespaces
def test_broadcast_audit_records_of_every_node(report, cwpeer, netns):
    ns = netns
    cwpeer("--address", "0.0.0.0", "--node", f"{ns.peer4[0]},0", "--node", f"{ns.peer4[1]},0",
           netns=ns.peer)
    r = report("-cmd=auditdata", "-4", netns=ns.client)
    assert r.code == 0, r.screen
    # Each node's whole 624-byte record came through the broadcast collection.
    for k, address in ((1, ns.peer4[0]), (2, ns.peer4[1])):
        block = r.screen.split(header(address), 1)[1]
        assert block.startswith(f"\n    Machine name:  Uncategorized/CWPEER-{k}\n"
                                f"    Serial number: 1234-ABC{0xD + k:X}\n"), r.screen
        assert "    Pass Req'd:    No\n\n" in block
    assert r.screen.endswith(" (2 unique) to all bcast/mcast queries\n")
