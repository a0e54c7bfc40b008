"""-blockList against cwpeer: the table in every sort order, counts the reply cannot back, local
times, the statuses of replies that hold no table, and clearing."""
import datetime
import re
import zoneinfo

import pytest

from conftest import after_banner

# IPv4, IPv6 and IPv4-mapped entries whose keys tie in every column but the address.
ROWS = [("192.0.2.5", 10, 1700000000, 1700003600),
        ("2001:db8::7", 10, 1720000000, 1720000000),
        ("::ffff:198.51.100.9", 10, 1700003600, 1690000000)]

SETTINGS = ("Total IPs in table:   {n}\n"
            "IPs currently banned: {banned}\n"
            "DoS enabled:          Yes\n"
            "DoS threshold:        20 requests within 10 seconds\n"
            "DoS absolution:       3600 seconds\n"
            "DoS auto-extend:      {extend}\n")
TABLE_HEAD = ("                             IP Address  yyyy-mm-dd hh:mm:ss  Ext  HitCount\n"
              "---------------------------------------  -------------------  ---  --------\n")
LINES = {"192.0.2.5": "                              192.0.2.5  2023-11-14 23:13:20   *   10\n",
         "2001:db8::7": "                            2001:db8::7  2024-07-03 09:46:40       10\n",
         "198.51.100.9": "                           198.51.100.9  2023-11-14 23:13:20       10\n"}


def ends_with(r_code, out, status):
    """The run ended with `status`: the exit code (cut to a byte on Linux) and its error line."""
    assert r_code in (status, status % 256), out
    if status:
        assert re.search(rf"\nError {status}: [^\n]*\n$", out), out


def table_file(tmp_path, rows):
    path = tmp_path / "blocklist.txt"
    path.write_text("".join(f"{a} {h} {b} {e}\n" for a, h, b, e in rows))
    return str(path)


def show(cwcheck, target, *args, env=None):
    r = cwcheck(target, "-blockList", *args, env=env)
    return r.code, after_banner(r.screen)


@pytest.mark.parametrize("column,order", [
    (1, ["192.0.2.5", "198.51.100.9", "2001:db8::7"]),   # address bytes: family 2 before 23
    (7, ["192.0.2.5", "198.51.100.9", "2001:db8::7"]),
    (2, ["192.0.2.5", "198.51.100.9", "2001:db8::7"]),   # 1700003600 twice, then 1720000000
    (3, ["192.0.2.5", "198.51.100.9", "2001:db8::7"]),   # the extended one, then by address
    (4, ["192.0.2.5", "198.51.100.9", "2001:db8::7"]),   # hits all tie
])
def test_golden_in_every_sort_order(cwcheck, cwpeer, loopback, tmp_path, column, order):
    cwpeer("--address", loopback, "--blocklist", table_file(tmp_path, ROWS))
    code, out = show(cwcheck, loopback, f"-sortcol:{column}")
    assert code == 0, out
    assert out == (f"Denial-of-Service Blocked IPs on {loopback}\n\n"
                   + SETTINGS.format(n=3, banned=3, extend="Enabled")
                   + "Date/time column is:  UTC\n\n" + TABLE_HEAD + "".join(LINES[a] for a in order))


def test_sort_orders_differ_where_keys_differ(cwcheck, cwpeer, loopback, tmp_path):
    rows = [("192.0.2.1", 30, 1700000000, 1700000000), ("192.0.2.2", 20, 1600000000, 1800000000),
            ("192.0.2.3", 10, 1650000000, 1650000000)]
    cwpeer("--address", loopback, "--blocklist", table_file(tmp_path, rows))
    firsts = {}
    for column in (1, 2, 3, 4):
        code, out = show(cwcheck, loopback, f"-sortcol:{column}")
        assert code == 0, out
        firsts[column] = [line.split()[0] for line in out.splitlines()[-3:]]
    assert firsts[1] == ["192.0.2.1", "192.0.2.2", "192.0.2.3"]
    assert firsts[2] == ["192.0.2.3", "192.0.2.1", "192.0.2.2"]
    assert firsts[3] == ["192.0.2.2", "192.0.2.3", "192.0.2.1"]
    assert firsts[4] == ["192.0.2.3", "192.0.2.2", "192.0.2.1"]


def test_auto_extend_off_shows_the_ban_time_without_a_mark(cwcheck, cwpeer, loopback, tmp_path):
    cwpeer("--address", loopback, "--blocklist", table_file(tmp_path, ROWS[:1]), "--blocklist-flags", "1")
    code, out = show(cwcheck, loopback)
    assert code == 0, out
    assert "DoS auto-extend:      Disabled\n" in out
    assert out.endswith("                              192.0.2.5  2023-11-14 22:13:20       10\n")


@pytest.mark.parametrize("rows,banned,claim,shown,note", [
    (255, 300, None, 255, " (showing first 255)"),
    (3, 1000, 1000, 3, " (showing first 3)"),   # a count the reply cannot back
])
def test_counts_the_reply_does_not_back(cwcheck, cwpeer, loopback, tmp_path, rows, banned, claim, shown, note):
    table = [(f"10.0.{i // 250}.{i % 250 + 1}", i, 1700000000, 1700000000) for i in range(rows)]
    args = ["--blocklist-banned", str(banned)] + (["--blocklist-claim", str(claim)] if claim else [])
    cwpeer("--address", loopback, "--blocklist", table_file(tmp_path, table), *args)
    code, out = show(cwcheck, loopback)
    assert code == 0, out
    assert f"IPs currently banned: {banned}{note}\n" in out
    assert out.count(" 2023-11-14 22:13:20 ") == shown


@pytest.mark.linux_only
def test_local_times_and_zone_name(cwcheck, cwpeer, loopback, tmp_path):
    summer, winter = 1720000000, 1700000000
    cwpeer("--address", loopback, "--blocklist",
           table_file(tmp_path, [("192.0.2.1", 1, summer, summer), ("192.0.2.2", 2, winter, winter)]))
    code, out = show(cwcheck, loopback, "-local", env={"TZ": "Europe/Berlin"})
    assert code == 0, out
    berlin = zoneinfo.ZoneInfo("Europe/Berlin")
    now = datetime.datetime.now(berlin)
    assert f"Date/time column is:  {now.tzname()}\n" in out
    for address, hits, t in (("192.0.2.1", 1, summer), ("192.0.2.2", 2, winter)):
        local = datetime.datetime.fromtimestamp(t, berlin).strftime("%Y-%m-%d %H:%M:%S")
        assert f"{address:>39}  {local}       {hits}\n" in out


@pytest.mark.parametrize("args,code", [((), 10060), (("-tcp",), 10054)], ids=["udp", "tcp"])
def test_an_empty_reply(cwcheck, cwpeer, loopback, tmp_path, args, code):
    (tmp_path / "empty").write_bytes(b"")
    cwpeer("--address", loopback, "--stats-reply", f"20190531={tmp_path / 'empty'}")
    r = cwcheck(loopback, "-blockList", *args)
    ends_with(r.code, r.screen, code)


@pytest.mark.parametrize("peer_args,code,text", [
    (("--blocklist-version", "20190606"), 777,
     "Was expecting table version 20190607; got version 20190606: you need to upgrade\n"),
    (("--status", "128=87"), 50, None),
    (("--status", "128=13837"), 13837, None),
])
def test_replies_that_hold_no_table(cwcheck, cwpeer, loopback, peer_args, code, text):
    cwpeer("--address", loopback, *peer_args)
    rc, out = show(cwcheck, loopback)
    ends_with(rc, out, code)
    if text:
        assert text in out


def test_a_cut_header_is_bad_data(cwcheck, cwpeer, loopback, tmp_path):
    head = (0).to_bytes(4, "little") + (20190607).to_bytes(4, "little") + bytes(12)
    (tmp_path / "cut").write_bytes(head)
    cwpeer("--address", loopback, "--stats-reply", f"20190531={tmp_path / 'cut'}")
    rc, out = show(cwcheck, loopback)
    ends_with(rc, out, 1756)


@pytest.mark.parametrize("peer_args,code,said", [
    (("--clear-reply", "41434B"), 0, "cleared"),
    (("--clear-reply", "41434B00"), 0, "cleared"),
    (("--clear-reply", "4E414B"), 50, "could not be cleared"),
    (("--status", "128=87"), 50, None),
    (("--status", "128=13837"), 13837, None),
])
def test_clear(cwcheck, cwpeer, loopback, peer_args, code, said):
    peer = cwpeer("--address", loopback, "--log", *peer_args)
    r = cwcheck(loopback, "-blockList", "-clear", "-tcp")
    out = after_banner(r.screen)
    ends_with(r.code, out, code)
    assert out.startswith(f"Clear Denial-of-Service Blocked IPs on {loopback}\n\n")
    if said:
        assert f"Block list on {loopback} {said}\n" in out
    else:
        assert "Block list on" not in out
    _, log, _ = peer.stop()
    assert "request udp type=128" in log and "request tcp" not in log
