"""Expected report texts written from the report rules, for the golden tests: dates in the
date form of the reports, time spans, and the rate text of a counter."""
import socket
import time

TZ_ENV = {"TZ": "UTC"}  # the reports' local dates then read as UTC dates


def date_text(seconds, utc_suffix=False):
    """'Thu Jan 01 1970 00:00:00' (local form; the suffix ' UTC' for the UTC form)."""
    return time.strftime("%a %b %d %Y %H:%M:%S", time.gmtime(seconds)) + (" UTC" if utc_suffix else "")


def parse_date(text):
    return int(time.mktime(time.strptime(text + " UTC", "%a %b %d %Y %H:%M:%S %Z")) - time.timezone)


def plural(n):
    return "" if n == 1 else "s"


def seconds_span(s):
    days, hours, minutes, secs = s // 86400, s // 3600 % 24, s // 60 % 60, s % 60
    parts = []
    if days:
        parts.append(f"{days} day{plural(days)}")
    if days or hours:
        parts.append(f"{hours} hour{plural(hours)}")
    if days or hours or minutes:
        parts.append(f"{minutes} minute{plural(minutes)}")
    if secs or s == 0:
        parts.append(f"{secs} second{plural(secs)}")
    return ", ".join(parts)


def rate(count, since_reset):
    if count == 0:
        return ""
    r = count / since_reset
    return f", {r:.2f} per second" if r >= 1 else f", {r * 60:.2f} per minute"


def reverse_name(address):
    """What the report shows as the DNS name of an address: its name, else the address."""
    try:
        return socket.gethostbyaddr(address)[0]
    except OSError:
        return address


def aligned(pairs):
    """Label-value pairs laid out in two columns (column 28); None is an empty line."""
    out = []
    for p in pairs:
        out.append("" if p is None else p[0].ljust(28) + p[1])
    return "\n".join(out) + "\n"


def header(responder):
    h = f"\n{responder}: "
    return h + " " * max(0, 30 - len(h))
