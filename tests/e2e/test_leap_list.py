"""-leapfile against real servers on 127.0.0.1: python's http.server for plain HTTP, openssl
s_server for HTTPS (certificates made per run, trusted through SSL_CERT_FILE in cwcheck's
environment only), a small python TLS server that ends without close_notify, and curl as the
reference client for what must be refused. Lists are generated with a SHA-1 "#h" from hashlib."""
import hashlib
import os
import select
import socket
import ssl
import struct
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import _emulator as emulator_command, after_banner, under_emulator
from tls_certs import make_certificates

NTP_UNIX = 2208988800
DAY = 86400
TZDATA_LIST = Path(__file__).parent.parent / "data" / "leap-seconds.list"  # tzdata's copy
ROLE_KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Chronwell Server"
PARAMETERS_KEY = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Server\Parameters"
PTP_KEY = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Server\Time Sources\PTPv2 (IEEE 1588)"


def exit_code(status):
    return status & 0xFF


def build_list(updated_unix, expires_unix, tamper=False):
    """tzdata's entries with our own dates and a matching "#h" (then one digit changed when
    tampering)."""
    entries = [line.split()[:2] for line in TZDATA_LIST.read_text().splitlines() if line[:1].isdigit()]
    updated, expires = updated_unix + NTP_UNIX, expires_unix + NTP_UNIX
    digest = hashlib.sha1((f"{updated}{expires}" + "".join(a + b for a, b in entries)).encode()).hexdigest()
    body = [f"#\tleap-seconds.list made for a test\n#$\t{updated}\n#@\t{expires}\n#\n"]
    body += [f"{a}\t{b}\t# entry\n" for a, b in entries]
    body.append("#h\t" + " ".join(digest[i:i + 8] for i in range(0, 40, 8)) + "\n")
    text = "".join(body)
    if tamper:
        text = text.replace("3124137600\t32", "3124137600\t33")
    return text.encode()


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """The served directory: a current list, an expired one, a tampered one; and the certificates."""
    root = tmp_path_factory.mktemp("leap-site")
    now = int(time.time())
    (root / "leap-seconds.list").write_bytes(build_list(now - 30 * DAY, now + 180 * DAY))
    (root / "expired.list").write_bytes(build_list(now - 200 * DAY, now - 20 * DAY))
    (root / "tampered.list").write_bytes(build_list(now - 30 * DAY, now + 180 * DAY, tamper=True))
    certs = root / "certs"
    certs.mkdir()
    crl_port = free_port()  # where the CRL is served, for clients that check revocation
    ca, servers = make_certificates(certs, f"http://127.0.0.1:{crl_port}/ca.crl")
    servers["crl_port"] = crl_port
    return root, ca, servers


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"server exited {proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server not listening")


class Server:
    def __init__(self, args, cwd, port):
        self.log = open(Path(cwd) / f"server-{port}.log", "w+b")
        self.proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.port = port
        if "s_server" in args:  # s_server's own probe would count as a connection: wait for its line
            deadline = time.monotonic() + 10
            while b"ACCEPT" not in self.output().encode() and time.monotonic() < deadline:
                time.sleep(0.05)
        else:
            wait_listening(port, self.proc)

    def output(self):
        self.log.flush()
        return Path(self.log.name).read_text(errors="replace")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


@pytest.fixture
def servers():
    started = []

    def http(directory, port=None):
        port = port or free_port()
        started.append(Server(["python3", "-m", "http.server", "--bind", "127.0.0.1", str(port),
                               "--directory", str(directory)], directory, port))
        return started[-1]

    def https(directory, cert, *extra):
        port = free_port()
        started.append(Server(["openssl", "s_server", "-WWW", "-accept", f"127.0.0.1:{port}",
                               "-cert", str(cert.cert), "-key", str(cert.key), *extra], directory, port))
        return started[-1]

    yield http, https
    for s in started:
        s.stop()


def native_path(path):
    """A directory as the binary under test names it (Wine sees the Linux root as Z:)."""
    return "Z:" + str(path).replace("/", "\\") if under_emulator() else str(path)


@pytest.fixture
def leap(cwcheck, tmp_path, site):
    """run(url, *more, ca=True) -> Result, with a fresh installed-copy directory per test."""
    install_dir = tmp_path / "system"
    install_dir.mkdir()

    def run(url, *more, ca=True, registry=None):
        env = {"CHRONWELL_LEAP_DIR": native_path(install_dir)}
        if ca:
            env["SSL_CERT_FILE"] = str(site[1])
        if registry is not None:
            (tmp_path / "registry.reg").write_text(registry)
        return cwcheck(f"-leapfile:{url}", *more, "-nopause", env=env, timeout=120)

    run.installed = install_dir / "leap-seconds.list"
    run.dir = install_dir
    return run


SUMMARY_TAIL = ("Last leapsecond:  2016-12-31 23:59:60, TAI-UTC offset 37\n"
                "Next leapsecond:  Not scheduled yet\n")


def summary(list_bytes):
    """The four lines of a list made by build_list."""
    text = list_bytes.decode()
    dates = []
    for tag in ("#$", "#@"):
        ntp = int(next(line for line in text.splitlines() if line.startswith(tag)).split()[1])
        dates.append(time.strftime("%Y-%m-%d", time.gmtime(ntp - NTP_UNIX)))
    return f"Last updated:     {dates[0]}\nFile expires:     {dates[1]}\n" + SUMMARY_TAIL


def test_plain_http_installs_then_finds_it_current(leap, servers, site):
    root = site[0]
    http, _ = servers
    server = http(root)
    url = f"http://127.0.0.1:{server.port}/leap-seconds.list"
    served = (root / "leap-seconds.list").read_bytes()

    r = leap(url)
    assert r.code == 0, r.screen
    assert after_banner(r.screen) == (f"Fetching from {url}\n\nLeap-second.list: Updated successfully\n"
                                   + summary(served))
    assert leap.installed.read_bytes() == served
    assert os.listdir(leap.dir) == ["leap-seconds.list"]

    r = leap(url)
    assert r.code == 0
    assert after_banner(r.screen) == "Leap-second.list: Already up to date\n" + summary(served)
    assert server.output().count("GET /leap-seconds.list") == 1  # no second request


@pytest.mark.parametrize("name, status, message", [
    ("expired.list", 1931, "Error 1931: file on server has expired\n"),
    ("tampered.list", 2013, "Error 2013: file hash does not match\n"),
    ("missing.list", 12153, "Error 12153: unexpected reply from server: HTTP response code 404\n"),
])
def test_refused_lists_leave_the_installed_copy_alone(leap, servers, site, name, status, message):
    root = site[0]
    http, _ = servers
    server = http(root)
    old = build_list(int(time.time()) - 400 * DAY, int(time.time()) - 200 * DAY)  # expired: fetch runs
    leap.installed.write_bytes(old)
    os.utime(leap.installed, (1_600_000_000, 1_600_000_000))
    r = leap(f"http://127.0.0.1:{server.port}/{name}")
    assert r.code == exit_code(status), r.screen
    out = after_banner(r.screen)
    assert out.startswith("Error 1931: file on server has expired\nFetching from")  # the installed copy
    assert message in out
    assert leap.installed.read_bytes() == old
    assert leap.installed.stat().st_mtime == 1_600_000_000
    assert os.listdir(leap.dir) == ["leap-seconds.list"]


@pytest.mark.parametrize("installed, message", [
    (b"#\tnot a list\n", "Error 2013: file is unexpected format\n"),
    (b"#" * 65536, "Error 2013: file is unexpected format\n"),  # above the limit: never read whole
    (build_list(0, 0, tamper=True), "Error 2013: file hash does not match\n"),
])
def test_an_unusable_installed_copy_is_replaced(leap, servers, site, installed, message):
    root = site[0]
    http, _ = servers
    server = http(root)
    leap.installed.write_bytes(installed)
    r = leap(f"http://127.0.0.1:{server.port}/leap-seconds.list")
    assert r.code == 0, r.screen
    assert after_banner(r.screen).startswith(message + "Fetching from ")
    assert "Leap-second.list: Updated successfully\n" in r.screen
    assert leap.installed.read_bytes() == (root / "leap-seconds.list").read_bytes()


def test_nothing_installed_and_nothing_left_behind_on_refusal(leap, servers, site):
    http, _ = servers
    server = http(site[0])
    r = leap(f"http://127.0.0.1:{server.port}/tampered.list")
    assert r.code == exit_code(2013)
    assert os.listdir(leap.dir) == []


@pytest.mark.parametrize("url", [
    "ftp://127.0.0.1/leap-seconds.list",
    "http://127.0.0.1",
    "https://user:secret@127.0.0.1/leap-seconds.list",
    "http://127.0.0.1/a b",
    "http://127.0.0.1/" + "a" * 2074,  # 2084 characters after "://"
], ids=["ftp", "no-slash", "userinfo", "space", "too-long"])
def test_bad_urls_are_refused_silently(leap, url):
    r = leap(url)
    assert r.code == exit_code(12005)
    assert after_banner(r.screen) == "\nError 12005: Invalid URL\n"  # main's line; nothing of its own


def role_registry(offset=None, service_address=None):
    text = f"Windows Registry Editor Version 5.00\n\n[{ROLE_KEY}]\n\n"
    if service_address:
        # The local service answers on this address (the default target of -reload).
        data = (service_address + "\0\0").encode("utf-16-le")
        text += (f"[{PARAMETERS_KEY}]\n\"CW2 Active IPs (ephemeral)\"=hex(7):"
                 + ",".join(f"{b:02x}" for b in data) + "\n\n")
    if offset is not None:
        text += f"[{PTP_KEY}]\n\"TAI-UTC Offset Discovered (seconds)\"=dword:{offset:08x}\n\n"
    return text


@pytest.mark.linux_only
def test_yes_stores_the_offset_for_the_server_role(leap, servers, site, tmp_path, cwpeer, loopback):
    http, _ = servers
    server = http(site[0])
    url = f"http://127.0.0.1:{server.port}/leap-seconds.list"

    r = leap(url, "-yes", registry=role_registry(37))
    assert r.code == 0, r.screen
    assert after_banner(r.screen).endswith(
        SUMMARY_TAIL + "\nChronwell II's current TAI-UTC offset is already 37.\nNo change required.\n")

    # The offset is stored, then the local service reloads its parameters (-reload's way: a
    # current CWLinux service takes it over CW2).
    peer = cwpeer("--address", loopback, "--log")
    r = leap(url, "-y", registry=role_registry(36, service_address=loopback))
    assert r.code == 0, r.screen
    assert (SUMMARY_TAIL + "\nChronwell II's TAI-UTC offset changed from 36 to 37.\n"
            "Restarting the service to reflect the new offset.\nReload parameters\n\n") in after_banner(r.screen)
    assert after_banner(r.screen).endswith(
        f"Reload parameters on {loopback} has been signalled\nService parameters reloaded\n"), r.screen
    _, log, _ = peer.stop()
    assert "type=206" in log
    assert '"TAI-UTC Offset Discovered (seconds)"=dword:00000025' in (tmp_path / "registry.reg").read_text()


@pytest.mark.linux_only
def test_without_a_role_yes_stores_nothing(leap, servers, site, tmp_path):
    http, _ = servers
    server = http(site[0])
    r = leap(f"http://127.0.0.1:{server.port}/leap-seconds.list", "-yes",
             registry="Windows Registry Editor Version 5.00\n\n")
    assert r.code == 0
    assert after_banner(r.screen).endswith(SUMMARY_TAIL)
    assert "TAI-UTC" not in (tmp_path / "registry.reg").read_text()


# --- HTTPS -----------------------------------------------------------------------------------

def curl_fetch(url, ca):
    return subprocess.run(["curl", "-sS", "--max-time", "20", "--cacert", str(ca), "-o", os.devnull, url],
                          capture_output=True).returncode


@pytest.mark.linux_only
@pytest.mark.parametrize("protocol, extra, level", [
    ("1.3", [], None),
    ("1.2 pinned", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256", "-groups", "P-256"],
     "Cert Level: Security TLS1.2, cipher AES128, hash SHA256, keyxchg ECDH256\n"),
])
def test_https_fetch_verifies_and_installs(leap, servers, site, protocol, extra, level):
    root, ca, certs = site
    _, https = servers
    server = https(root, certs["localhost"], *extra)
    url = f"https://localhost:{server.port}/leap-seconds.list"
    r = leap(url)
    assert r.code == 0, r.screen
    out = after_banner(r.screen)
    assert out.startswith(f"Fetching from {url}\n\nCert Level: Security ")
    if level:
        assert level in out
    else:
        assert "Cert Level: Security 0x2000, cipher " in out
    assert "Cert Subject: CN=localhost\n\nLeap-second.list: Updated successfully\n" in out
    assert leap.installed.read_bytes() == (root / "leap-seconds.list").read_bytes()
    assert curl_fetch(url, ca) == 0


@pytest.mark.linux_only
@pytest.mark.parametrize("cert, extra, status", [
    ("other", [], 0x800B010F),
    ("selfsigned", [], 0x800B0109),
    ("expired", [], 0x800B0101),
    ("localhost", ["-tls1", "-cipher", "DEFAULT@SECLEVEL=0"], 0x80090326),
])
def test_https_refusals_send_no_request(leap, servers, site, cert, extra, status):
    root, ca, certs = site
    _, https = servers
    server = https(root, certs[cert], *extra)
    url = f"https://localhost:{server.port}/leap-seconds.list"
    r = leap(url)
    assert r.code == exit_code(status), r.screen
    assert after_banner(r.screen).startswith(f"Fetching from {url}\n\n\nError ")  # main's error line only
    assert "FILE:" not in server.output()
    assert not leap.installed.exists()
    assert curl_fetch(url, ca) != 0


def wine_reg(args, log, check=False):
    """A Wine `reg` run with its output in a file: Wine programs that this run may start (the
    prefix's services) inherit its output and, with a persistent wineserver, never end, so a
    pipe read to its end would wait for ever."""
    with open(log, "w+b") as out:
        try:
            proc = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=60)
        except subprocess.TimeoutExpired:
            pytest.fail(f"{args[:3]} did not end in 60 s")
        if check and proc.returncode != 0:
            out.seek(0)
            pytest.fail(f"{args[:3]} failed ({proc.returncode}): {out.read().decode(errors='replace')}")


@pytest.mark.windows_only
def test_https_to_a_self_signed_server_under_wine(leap, servers, site):
    root, _, certs = site
    _, https = servers
    server = https(root, certs["selfsigned"])
    r = leap(f"https://localhost:{server.port}/leap-seconds.list")
    assert r.code == exit_code(0x800B0109), r.screen


@pytest.mark.windows_only
@pytest.mark.parametrize("extra", [[], ["-tls1_2"]], ids=["tls1.3-or-1.2", "tls1.2"])
def test_trusted_https_fetch_under_wine(leap, servers, site, extra, tmp_path):
    """The test CA enters this run's Wine prefix (its registry Root store, as a serialized
    certificate) for the test only, and the CRL its certificate names is served on loopback (the
    chain check asks for revocation); the fetch then goes through Schannel end to end."""
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    root, ca, certs = site
    der = x509.load_pem_x509_certificate(ca.read_bytes()).public_bytes(serialization.Encoding.DER)
    key = ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
           + hashlib.sha1(der).hexdigest().upper())
    blob = struct.pack("<III", 0x20, 1, len(der)) + der  # CERT_CERT_PROP_ID, X509_ASN_ENCODING
    wine = emulator_command()
    wine_reg(wine + ["reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
             tmp_path / "reg-add.log", check=True)
    try:
        http, https = servers
        http(root / "certs", port=certs["crl_port"])  # the CRL that Schannel's revocation check reads
        server = https(root, certs["published"], *extra)
        url = f"https://localhost:{server.port}/leap-seconds.list"
        r = leap(url)
    finally:
        wine_reg(wine + ["reg", "delete", key, "/f"], tmp_path / "reg-delete.log")
    assert r.code == 0, r.screen
    assert "Cert Subject: CN=localhost\n\nLeap-second.list: Updated successfully\n" in r.screen
    assert leap.installed.read_bytes() == (root / "leap-seconds.list").read_bytes()


@pytest.mark.linux_only
def test_tls_close_without_close_notify_is_a_cut_response(leap, site):
    """A server that sends the whole response but ends the connection without close_notify: the
    body might have been cut by anyone on the path, so nothing is installed."""
    root, _, certs = site
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certs["localhost"].cert, certs["localhost"].key)
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    body = (root / "leap-seconds.list").read_bytes()

    def serve():
        conn, _ = listener.accept()
        with context.wrap_socket(conn, server_side=True) as tls:
            request = b""
            while b"\r\n\r\n" not in request:
                request += tls.recv(4096)
            tls.sendall(b"HTTP/1.0 200 OK\r\n\r\n" + body)
            # close() of an SSLSocket sends no close_notify; the TCP connection just ends.

    thread = threading.Thread(target=serve)
    thread.start()
    try:
        r = leap(f"https://localhost:{port}/leap-seconds.list")
    finally:
        thread.join(timeout=30)
        listener.close()
    assert r.code == exit_code(10054), r.screen
    assert "Error 10054: recv failed unexpectedly\n" in after_banner(r.screen)
    assert not leap.installed.exists()
