"""-ptpMasters and -ptpSlaves against cwpeer answering the three Stats payloads: the exact reports
(times and durations matched by pattern), -noExpired, and the statuses of replies that cannot be
shown."""
import re
import time

import pytest

import ptp_records as rec
from conftest import after_banner

CURRENT_ID = bytes.fromhex("001122fffe334455")  # the statistics record's master
FORMER_ID = bytes.fromhex("001122fffe000002")
POTENTIAL_ID = bytes.fromhex("001122fffe000003")
EXPIRED_ID = bytes.fromhex("001122fffe000004")
REFUSED_ID = bytes.fromhex("001122fffe000005")

DATE = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}"


@pytest.fixture
def stats_peer(cwpeer, loopback, tmp_path, cw_env):
    """start({selector: bytes}, *cwpeer args): a cwpeer on the test's loopback address answering
    Stats requests for each selector with its bytes."""

    def start(replies, *args):
        more = []
        for selector, data in replies.items():
            path = tmp_path / f"stats-{selector}.bin"
            path.write_bytes(data)
            more += ["--stats-reply", f"{selector}={path}"]
        return cwpeer("--address", loopback, *more, *args, env=cw_env)

    return start


def status(r):
    m = re.search(r"\nError (\d+): [^\n]*\n$", r.screen)
    full = int(m.group(1)) if m else 0
    assert r.code in (full, full % 256 or (255 if full else 0)), (r.code, r.screen)
    return full


def slave_record():
    return rec.record(sync_timeout=60, receipt_timeout=3, master_id=CURRENT_ID, master_port=1)


def four_masters(now):
    v21_auth = ((16, 1, 0), (0, 0, 0), (20, 2, 7), (5, 0, 0), (24, 0, 0))
    return [
        rec.master_entry(now, REFUSED_ID, sender=(192, 0, 2, 5), status=41, first_announce_ago=900),
        rec.master_entry(now, EXPIRED_ID, sender=(192, 0, 2, 4), last_announce_ago=200, syncs=0),
        rec.master_entry(now, POTENTIAL_ID, sender=(192, 0, 2, 3), arrival=1,
                         utc_valid=False, utc_offset=0xFFFF - 65536),
        rec.master_entry(now, FORMER_ID, sender=(192, 0, 2, 2), parent=True, first_announce_ago=300,
                         two_step=True, follow_ups=298),
        rec.master_entry(now, CURRENT_ID, sender=(192, 0, 2, 1), parent=True, first_announce_ago=500,
                         minor_version=1, announce_auth=(16, 3, 42), auth=v21_auth,
                         pdelay_fu_auth=True),
    ]


def masked(text):
    """Dates and durations as placeholders: they follow the moment the fixture was written."""
    text = re.sub(DATE, "<date>", text)
    return re.sub(r"(Time since last:  )[^\n]*", r"\1<duration>", text)


QUALITY = ("  Domain:           0\n"
           "  Clock class:      0x06 (Primary)\n"
           "  Clock accuracy:   0x21 (100ns)\n"
           "  Clock source:     0x20 (GNSS)\n"
           "  OfsScaledLogVar:  0x4e5d\n"
           "  Time traceable:   Yes\n"
           "  Freq traceable:   No\n"
           "  Priority          128/128\n"
           "  Steps removed:    0\n"
           "  Time scale:       PTP\n")


def block(position, count, identity, address, state, received="mcast", version="2.0",
          auth="  Authentication:   None\n", utc="37 seconds (valid)", grandmaster="self",
          sync="one-step"):
    sync_lines = {
        "one-step": ("  Sync type:        One-step\n  Sync frequency:   2^-3 (8 pkts/sec)\n"
                     "  Sync timestamp:   <date>\n  Time since last:  <duration>\n"
                     "  Sync packets:     300\n  Last seq number:  777\n"),
        "two-step": ("  Sync type:        Two-step\n  Sync frequency:   2^-3 (8 pkts/sec)\n"
                     "  Sync timestamp:   <date>\n  Time since last:  <duration>\n"
                     "  Sync packets:     300\n  Sync follow-ups:  298 (2 missing)\n"
                     "  Last seq number:  777\n"),
        "none": ("  Sync type:        Unknown\n  Sync frequency:   2^-3 (8 pkts/sec)\n"
                 "  Sync timestamp:   Waiting\n  Time since last:  <duration>\n"
                 "  Sync packets:     0\n  Last seq number:  777\n"),
        "old": "",
    }[sync]
    return (f"{position} of {count}: {identity} ({address})\n"
            f"  Master Status:    {state}\n"
            f"  Received by:      192.0.2.200:319 {received} on interface 7\n"
            f"  PTP version:      {version}\n"
            "  SdoId:            0x000\n" + auth + QUALITY +
            f"  UTC Offset:       {utc}\n"
            f"  GrandMaster:      {identity[:18]} ({grandmaster})\n"
            "  Leap status:      None\n"
            "  Announce freq:    2^4 (1 pkt/16 secs)\n"
            "  First announce:   <date>\n"
            "  Last announce:    <date>\n"
            "  Time since last:  <duration>\n"
            "  Last seq number:  4321\n"
            "  Total announces:  150\n" + sync_lines + "\n")


CURRENT_AUTH = ("  Announce Auth:    HMAC-SHA256-128, SPP 3, KeyId 42\n"
                "  Sync Auth:        HMAC-SHA256-128\n"
                "  E2E Delay Auth:   Pass, SPP 2, KeyId 7\n"
                "  P2P Delay Auth:   Hash does not match\n"
                "  PFollow-Up Auth:  Unknown\n")


def masters_report(loopback, no_expired=False, sync="one-step"):
    blocks = [
        block(1, 5, "001122-fffe-334455.1", "192.0.2.1", "Current Master", version="2.1",
              auth=CURRENT_AUTH, sync=sync),
        block(2, 5, "001122-fffe-000002.1", "192.0.2.2", "Former Master",
              sync="two-step" if sync != "old" else "old"),
        block(3, 5, "001122-fffe-000003.1", "192.0.2.3", "Potential Master", received="ucast",
              utc="65535 seconds (invalid)", sync=sync),
    ]
    if not no_expired:
        blocks.append(block(4, 5, "001122-fffe-000004.1", "192.0.2.4", "Announce interval expired",
                            sync="none" if sync != "old" else "old"))
    blocks.append(block(5, 5, "001122-fffe-000005.1", "192.0.2.5", "Authentication failure",
                        sync=sync))
    return f"\nPTP Masters seen by {loopback}\n\n" + "".join(blocks)


def run_masters(cwcheck, loopback, *args):
    r = cwcheck(loopback, "-ptpMasters", *args)
    r.out = after_banner(r.out)
    heading = f"PTP stats on {loopback} (network)\n\n"
    assert r.screen.startswith(heading + "Enabled:            Yes\n"), r.screen
    # The statistics summary ends with its delta line and a blank line.
    summary_end = r.screen.index(" microseconds)\n\n", r.screen.index("Current Delta:")) + len(" microseconds)\n\n")
    assert "Measurements" not in r.screen[:summary_end]
    r.masters = r.screen[summary_end:]
    return r


@pytest.mark.parametrize("no_expired", [False, True], ids=["all", "noExpired"])
def test_masters_report_golden(cwcheck, stats_peer, loopback, no_expired):
    now = int(time.time())
    stats_peer({rec.SELECTOR: slave_record(), rec.MASTERS_SELECTOR: rec.master_table(four_masters(now))})
    r = run_masters(cwcheck, loopback, *(["-noExpired"] if no_expired else []))
    assert r.code == 0, r.screen
    assert masked(r.masters) == masters_report(loopback, no_expired), r.masters
    # Just heard: the announce and Sync ages are a second or two, never a wrapped count.
    for duration in re.findall(r"Time since last:  ([^\n]*)", r.masters):
        assert re.fullmatch(r"\d+ seconds?|Waiting|\d+ minutes?, \d+ seconds?", duration), duration


def test_an_older_table_has_no_sync_block_and_no_sync_statuses(cwcheck, stats_peer, loopback):
    now = int(time.time())
    stats_peer({rec.SELECTOR: slave_record(),
                rec.MASTERS_SELECTOR: rec.master_table(four_masters(now), version=20160701)})
    r = run_masters(cwcheck, loopback)
    assert r.code == 0, r.screen
    assert masked(r.masters) == masters_report(loopback, sync="old"), r.masters


def test_no_master_in_use_says_none(cwcheck, stats_peer, loopback):
    stats_peer({rec.SELECTOR: slave_record(), rec.MASTERS_SELECTOR: rec.master_table([])})
    r = run_masters(cwcheck, loopback)
    assert r.code == 0, r.screen
    assert r.masters == f"\nPTP Masters seen by {loopback}\n\n  None\n"


def test_masters_stop_after_the_summary_when_ptp_is_not_running(cwcheck, stats_peer, loopback):
    stats_peer({rec.SELECTOR: rec.record(running=0), rec.MASTERS_SELECTOR: rec.status_word(5)})
    r = cwcheck(loopback, "-ptpMasters")
    assert r.code == 0, r.screen
    assert "Running:            No\n" in r.screen
    assert "PTP Masters seen by" not in r.screen


@pytest.mark.parametrize("table,peer_args,code", [
    (rec.status_word(0), [], 50),
    (rec.status_word(87), [], 50),
    (rec.status_word(5), [], 5),
    (bytes(3000), [], 50),
    (rec.master_table([], version=20160721), [], 1756),
    (rec.master_table([], count=15), [], 1756),
    (None, ["--silent"], 10060),
], ids=["refusal-0", "refusal-87", "refusal-5", "3000-bytes", "version-20160721", "count-15", "silent"])
def test_master_tables_that_cannot_be_shown_end_with_a_status(cwcheck, stats_peer, loopback, table,
                                                               peer_args, code):
    replies = {rec.SELECTOR: slave_record()}
    if table is not None:
        replies[rec.MASTERS_SELECTOR] = table
    stats_peer(replies, *peer_args)
    r = cwcheck(loopback, "-ptpMasters")
    r.out = after_banner(r.out)
    assert status(r) == code, r.screen
    assert " of " not in r.screen


def slaves_run(cwcheck, loopback, *args):
    r = cwcheck(loopback, "-ptpSlaves", *args)
    r.out = after_banner(r.out)
    return r


SLAVES_HEAD = "PTP Telecom Slaves subscribed to {}\n\n"


def test_slaves_report_golden(cwcheck, stats_peer, loopback):
    subscribers = [
        rec.subscriber(bytes.fromhex("0a0b0cfffe0d0e0f"), (198, 51, 100, 1), ((60, 1), (1, -4), (300, -3)), 9),
        rec.subscriber(bytes.fromhex("0a0b0cfffe0d0e10"), (198, 51, 100, 2), ((0, 1), (45, 0), (20, 0)), 3, port=2),
    ]
    stats_peer({rec.SLAVES_SELECTOR: rec.slave_table(flags=0x01 | 0x04 | 0x10, subscribers=subscribers)})
    r = slaves_run(cwcheck, loopback)
    assert r.code == 0, r.screen
    assert r.screen == (SLAVES_HEAD.format(loopback) +
                     "Current portState:      Master, domain 24\n"
                     "Telecom master enabled: Yes\n"
                     "Current subscribers:    2\n"
                     "PTP version:            v2.0\n"
                     "Announces:              Signed\n"
                     "Syncs/Followups:        Unsigned\n"
                     "E2E Delay Responses:    Signed if request is signed\n"
                     "P2P Delay Responses:    Unsigned\n"
                     "\n    1. 0a0b0c-fffe-0d0e0f.1 (198.51.100.1)\n"
                     "         Announce: 60 seconds remaining at 2^1 (1 pkt/2 secs)\n"
                     "             Sync: 1 second remaining at 2^-4 (16 pkts/sec)\n"
                     "            Delay: 300 seconds remaining at 2^-3 (8 pkts/sec) E2E\n"
                     "\n    2. 0a0b0c-fffe-0d0e10.2 (198.51.100.2)\n"
                     "             Sync: 45 seconds remaining at 2^0 (1 pkt/sec)\n"
                     "            Delay: 20 seconds remaining at 2^0 (1 pkt/sec) P2P\n"), r.screen


@pytest.mark.parametrize("port_state,flags,state_line", [
    (4, 0x01, "Listening, domain 24"),
    (6, 0x00, "Master, domain 24"),
], ids=["listening", "not-enabled"])
def test_slaves_none(cwcheck, stats_peer, loopback, port_state, flags, state_line):
    one = [rec.subscriber(bytes(8), (198, 51, 100, 1), ((60, 1), (60, 1), (60, 1)))]
    stats_peer({rec.SLAVES_SELECTOR: rec.slave_table(port_state=port_state, flags=flags, subscribers=one)})
    r = slaves_run(cwcheck, loopback)
    assert r.code == 0, r.screen
    assert r.screen == (SLAVES_HEAD.format(loopback) + f"Current portState:      {state_line}\n"
                     f"Telecom master enabled: {'Yes' if flags else 'No'}\n"
                     "Current subscribers:    None\n"), r.screen


@pytest.mark.parametrize("table,peer_args,more,code", [
    (rec.slave_table(count=300), [], [], 50),
    (rec.slave_table(count=5, size=100), [], [], 50),
    (rec.status_word(0), [], [], 50),
    (rec.status_word(87), [], [], 50),
    (rec.status_word(5), [], [], 5),
    (rec.slave_table(), ["--silent"], [], 10060),
    # -tcp does not apply: the request still goes over UDP and is answered.
    (rec.slave_table(), ["--tcp-close"], ["-tcp"], 0),
], ids=["count-300", "short-reply", "refusal-0", "refusal-87", "refusal-5", "silent", "tcp-ignored"])
def test_slave_tables_that_cannot_be_shown_end_with_a_status(cwcheck, stats_peer, loopback, table,
                                                              peer_args, more, code):
    stats_peer({rec.SLAVES_SELECTOR: table}, *peer_args)
    r = slaves_run(cwcheck, loopback, *more)
    assert status(r) == code, r.screen
    assert r.screen.startswith(SLAVES_HEAD.format(loopback)), r.screen
    assert ("Current portState" in r.screen) == (code == 0), r.screen


@pytest.mark.linux_only
def test_without_a_target_the_default_local_target_serves_summary_heading_and_request(
        cwcheck, stats_peer, loopback, cw_env):
    utf16 = (loopback + "\0\0").encode("utf-16-le")
    with open(cw_env["CHRONWELL_REGISTRY"], "w", newline="") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
                '"CW2 Active IPs (ephemeral)"=hex(7):' + ",".join(f"{b:02x}" for b in utf16) + "\r\n")
    stats_peer({rec.SELECTOR: slave_record(), rec.MASTERS_SELECTOR: rec.master_table([]),
                rec.SLAVES_SELECTOR: rec.slave_table(port_state=4)})
    r = cwcheck("-ptpMasters")
    assert r.code == 0, r.screen
    assert f"PTP stats on {loopback} (network)\n" in r.screen
    assert r.screen.endswith(f"\nPTP Masters seen by {loopback}\n\n  None\n"), r.screen
    r = cwcheck("-ptpSlaves")
    assert r.code == 0, r.screen
    assert after_banner(r.screen).startswith(SLAVES_HEAD.format(loopback) + "Current portState:      Listening"), r.screen
