"""-json: one JSON document per run, parsed by Python's json and by jq, holding the values the
text report of the same run form shows (the statistics report, a -cmd= reply, a variance survey in
a network namespace, a sync)."""
import json
import re
import shutil
import subprocess
from datetime import datetime

import pytest

from conftest import after_banner, under_emulator
from report_text import TZ_ENV, parse_date
from test_segment import OFFSETS4, OFFSETS6, peer_args, segment  # noqa: F401 (fixture)


def document(cwcheck, *args, **kw):
    r = cwcheck(*args, "-json", **kw)
    doc = json.loads(r.out)  # the whole of standard output is the one document
    assert doc["program"] == "Chronwell Check" and doc["version"] == "5.2.b.20240101"
    assert "\x1b" not in r.out
    return r, doc


def jq(doc_text, program, *args):
    """jq's verdict on the document (-e: exit 0 only for a true result)."""
    if not shutil.which("jq"):
        pytest.skip("jq is not installed (scripts/setup installs it)")
    return subprocess.run(["jq", "-e", *args, program], input=doc_text.encode(), capture_output=True).returncode


def section(doc, heading):
    found = [s for s in doc["sections"] if s["heading"] == heading]
    assert len(found) == 1, [s["heading"] for s in doc["sections"]]
    return found[0]["items"]


def labelled(items):
    return {i["label"]: i for i in items if "label" in i}


def shown(item):
    return item.get("text", item["value"])


def instant(iso):
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", iso), iso
    return datetime.fromisoformat(iso.replace("Z", "+00:00")).timestamp()


def text_pairs(text):
    """The report's "Label:   value" lines, in order."""
    return [(m.group(1), m.group(2)) for m in re.finditer(r"^ *([^:\n]+):[ \t]+(.*?) *$", text, re.M)]


def test_statistics_report(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback)
    text = cwcheck(loopback, env=TZ_ENV)
    r, doc = document(cwcheck, loopback, env=TZ_ENV)
    assert r.code == 0 and (doc["status"], doc["diagnostics"]) == (0, [])
    items = section(doc, f"Stats on {loopback}")
    fields = labelled(items)
    # Every line of the text report is there, in its order; what does not change between two
    # runs a second apart has the same text.
    assert [i["label"] for i in items if "label" in i] == [k for k, _ in text_pairs(after_banner(text.out))]
    steady = {k: v for k, v in text_pairs(after_banner(text.out))
              if not re.search(r"Time|per (second|minute)|Next Check|\d\d:\d\d:\d\d", k + v)}
    assert {k: shown(fields[k]) for k in steady} == steady
    # Typed: numbers as numbers (with their unit), dates as instants, the rest as text.
    assert fields["IP changes"]["value"] == 2
    assert fields["Total Bytes Out"]["value"] == 8294400  # the count, its rate only in the text
    assert (fields["Last Delta"]["value"], fields["Last Delta"]["unit"]) == (-4.0, "milliseconds")
    assert (fields["Cumulative Drift"]["value"], fields["Cumulative Drift"]["unit"]) == (-1234, "ms")
    assert fields["Serial Number"]["value"] == "1234-ABCD"
    assert fields["Chronwell Component"]["value"] == "Indp. Server, 5.2.b.20240101"
    for label in ("Startup Time", "Current Time", "Stats Last Reset", "Time Last Checked"):
        assert instant(fields[label]["value"]) == parse_date(fields[label]["text"]), label
    assert jq(r.out, '.status == 0 and ([.sections[].items[] | select(.label == "IP changes") | .value] == [2])') == 0


def test_cmd_replies(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback)
    r, doc = document(cwcheck, loopback, "-cmd=getslew")
    assert r.code == 0
    fields = labelled(item for s in doc["sections"] for item in s["items"])
    assert fields["Slew Limit"] == {"label": "Slew Limit", "value": 60000, "unit": "milliseconds",
                                    "text": "60000 (milliseconds)"}
    assert "    Slew Limit:    60000 (milliseconds)\n" in cwcheck(loopback, "-cmd=getslew").out
    r, doc = document(cwcheck, loopback, "-cmd=Version")
    fields = labelled(item for s in doc["sections"] for item in s["items"])
    assert fields["Install Date"]["value"] == "2024-01-01T00:00:00.000Z"
    assert fields["CW Version"]["value"] == "5.2.b.20240101"
    assert jq(r.out, '[.sections[].items[] | select(.label == "Install Date") | .value] '
                     '== ["2024-01-01T00:00:00.000Z"]') == 0


def test_a_refusal_is_the_status_and_its_text(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--status", "128=1347")
    r, doc = document(cwcheck, loopback)
    assert r.code == 1347 % 256
    assert (doc["status"], doc["statusText"]) == (1347, "Password required")
    assert jq(r.out, ".status == 1347") == 0
    if not under_emulator():  # the error line still reaches standard error for a person
        assert r.err == "\nError 1347: Password required\n"


@pytest.mark.linux_only
def test_variance_survey(cwcheck, cwpeer, segment):  # noqa: F811
    ns = segment
    cwpeer(*peer_args(ns, OFFSETS4, OFFSETS6), netns=ns.peer)
    r, doc = document(cwcheck, "-variance:500", "-nodns", netns=ns.client)
    assert r.code == 0, r.err
    items = section(doc, "System Variance Report")
    nodes = [i["cells"] for i in items if "cells" in i]
    configured = dict(zip(ns.peer4, OFFSETS4)) | dict(zip(ns.peer6, OFFSETS6))
    assert sorted(n for _, _, n in nodes) == sorted([f"{a} (bcast)" for a in ns.peer4] +
                                                   [f"{a} (mcast4)" for a in ns.peer4] +
                                                   [f"{a} (mcast6)" for a in ns.peer6])
    for remote, variance, name in nodes:
        assert isinstance(variance, float | int)
        assert abs(variance * 1000 - configured[name.split(" ")[0]]) <= 60, nodes
        assert abs(instant(remote) - datetime.now().timestamp()) < 120
    earliest = min(configured, key=configured.get)
    assert labelled(items)["Earliest clock"]["value"] == earliest
    assert jq(r.out, '[.sections[].items[] | select(.cells) | .cells[1] | numbers] | length == 12') == 0


def test_sync(cwcheck, cwpeer, loopback):
    cwpeer("--address", loopback, "--sync-delay", "200", "--sync-outcome", "within", "--sync-delta", "3")
    text = cwcheck(loopback, "-sync", "-wait")
    r, doc = document(cwcheck, loopback, "-sync", "-wait")
    assert (text.code, r.code, doc["status"], doc["statusText"]) == (0, 0, 0, "No error")
    lines = [i["text"] for i in section(doc, "Sync")]
    assert lines == [line for line in after_banner(text.out).split("\n")[2:] if line]
    assert lines[-1] == f"{loopback} corrected 3 ms to match Averaged Time using Chronwell II UDP."
    assert jq(r.out, '.sections[-1].items[-1].text | test("corrected 3 ms")') == 0
