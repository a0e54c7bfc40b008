"""Directed and broadcast CW2 exchanges against small scripted responders written here, each
showing one way a real service or network behaves: a reply from another of the service's
addresses, a connection whose first SYN is lost, a peer that drips or overflows a TCP reply,
over-long and repeated broadcast answers. Driven through cw2drive (the CW2 core) and cwcheck."""
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import tool_command
from test_transport import drive

PORT = 9909


class Responder(threading.Thread):
    """Runs `script(sock)` on a socket bound to (address, 9909) in a thread; stop() closes it."""

    def __init__(self, address, kind, script, backlog=5, family=socket.AF_INET):
        super().__init__(daemon=True)
        self.sock = socket.socket(family, kind)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, PORT))
        if kind == socket.SOCK_STREAM:
            self.sock.listen(backlog)
        self.script = script
        self.error = None
        self.start()

    def run(self):
        try:
            self.script(self.sock)
        except OSError as e:  # the socket closed by stop()
            self.error = e

    def stop(self):
        self.sock.close()
        self.join(5)


@pytest.fixture
def responders():
    started = []

    def start(*args, **kw):
        r = Responder(*args, **kw)
        started.append(r)
        return r

    yield start
    for r in started:
        r.stop()


def near(loopback, k):
    """Another loopback address beside the test's own: the k-th one after it."""
    a, b, c, d = map(int, loopback.split("."))
    return f"{a}.{b}.{c}.{(d - 1 + k) % 253 + 2}"


def second_loopback(loopback):
    return near(loopback, 1)


def test_a_directed_udp_reply_from_another_address_of_the_service_is_taken(responders, loopback):
    # A service bound to the wildcard address answers from its first address, not the one asked.
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((second_loopback(loopback), 0))

    def answer(sock):
        data, client = sock.recvfrom(2048)
        other.sendto(b"ACK\0", client)

    responders(loopback, socket.SOCK_DGRAM, answer)
    r = drive("request", loopback, 0)
    other.close()
    assert (r["status"], r["reply"]) == ("0", "41434b00")
    assert r["from"].startswith(second_loopback(loopback) + ":")


def test_an_ipv6_reply_with_another_scope_is_taken(responders):
    try:
        responder = responders("::1", socket.SOCK_DGRAM,
                               lambda s: s.sendto(b"ACK\0", s.recvfrom(2048)[1]), family=socket.AF_INET6)
    except OSError:
        pytest.skip("[::1]:9909 is taken by another program")
    r = drive("request", "::1%1", 0)  # asked with scope 1, answered with scope 0
    responder.stop()
    assert (r["status"], r["reply"]) == ("0", "41434b00")


def test_a_tcp_connect_survives_a_lost_first_syn(responders, loopback):
    # A full accept queue makes the kernel drop a SYN; the client's retransmission (after about a
    # second) comes once the queue has room again. The send time-out must not cut that short.
    filler = socket.socket()

    def answer(sock):
        filler.connect((loopback, PORT))  # fills the queue of a listen(0) socket
        time.sleep(0.5)
        sock.accept()[0].close()           # the filler goes: room for the retransmitted SYN
        conn, _ = sock.accept()
        conn.recv(2048)
        conn.sendall(b"ACK\0")
        conn.close()

    responders(loopback, socket.SOCK_STREAM, answer, backlog=0)
    time.sleep(0.2)
    started = time.monotonic()
    r = drive("request", loopback, 0, "--tcp")
    filler.close()
    assert (r["status"], r.get("reply")) == ("0", "41434b00")
    assert time.monotonic() - started >= 0.9  # the first SYN really was lost


def tcp_reply(chunks, pause=0.0):
    def answer(sock):
        conn, _ = sock.accept()
        conn.recv(2048)
        try:
            for chunk in chunks:
                conn.sendall(chunk)
                time.sleep(pause)
        except OSError:
            pass
        conn.close()
    return answer


@pytest.mark.parametrize("what, chunks, status, size", [
    ("the whole buffer, then close", [b"x" * 1000, b"y" * 536], "0", "1536"),
    ("one byte more than the buffer", [b"x" * 1537], "10040", None),
    ("far more than the buffer", [b"x" * 1000] * 5, "10040", None),
])
def test_tcp_reply_sizes(responders, loopback, what, chunks, status, size):
    responders(loopback, socket.SOCK_STREAM, tcp_reply(chunks, 0.05))
    r = drive("request", loopback, 0, "--tcp")
    assert r["status"] == status, what
    if size:
        assert r["bytes"] == size, what


def test_a_dripping_tcp_peer_runs_into_the_deadline(responders, loopback):
    responders(loopback, socket.SOCK_STREAM, tcp_reply([b"x"] * 20, 1.9))
    r = drive("request", loopback, 0, "--tcp")  # 2000 ms a chunk, four of them in all
    assert r["status"] == "10060"
    assert 7500 <= int(r["elapsed_ms"]) < 12000


def broadcast_answers(replies, gap=0.0):
    """Answers one request with each (payload, k) in turn, from the k-th address beside its own."""
    def answer(sock):
        _, client = sock.recvfrom(2048)
        senders = {}
        for payload, source in replies:
            s = senders.get(source)
            if s is None:
                s = senders[source] = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind((near(sock.getsockname()[0], source), 0))
            s.sendto(payload, client)
            time.sleep(gap)
        for s in senders.values():
            s.close()
    return answer


def senders_and_sizes(r, loopback):
    out = []
    for line in r["replies"]:
        sender, _, rest = line.partition(" bytes=")
        k = next(k for k in range(1, 10) if near(loopback, k) == sender)
        out.append((k, int(rest.split()[0]), "terminated=1" in rest))
    return out


def test_a_collection_keeps_1024_byte_answers_and_skips_longer_ones(responders, loopback):
    responders(loopback, socket.SOCK_DGRAM, broadcast_answers(
        [(b"a" * 1024, 1), (b"b" * 1100, 2), (b"c" * 1025, 3), (b"d" * 16, 4)], 0.02))
    r = drive("xcast", loopback, 2, "--timeout", 500)
    assert r["status"] == "0"
    assert senders_and_sizes(r, loopback) == [(1, 1024, True), (4, 16, True)]


def test_a_node_repeating_its_answer_does_not_keep_a_collection_alive(responders, loopback):
    responders(loopback, socket.SOCK_DGRAM, broadcast_answers([(b"r" * 16, 1)] * 50, 0.1))
    started = time.monotonic()
    r = drive("xcast", loopback, 2, "--timeout", 500)
    elapsed = time.monotonic() - started
    assert r["status"] == "0"
    assert senders_and_sizes(r, loopback) == [(1, 16, True)]
    assert elapsed < 2.5  # ends half a second after the first answer, not after five seconds


def test_request_ids_of_processes_started_together_are_unrelated(responders, loopback):
    ids = []

    def collect(sock):
        while True:
            data, _ = sock.recvfrom(2048)
            ids.append(struct.unpack_from("<I", data, 0)[0])

    responders(loopback, socket.SOCK_DGRAM, collect)
    procs = [subprocess.Popen(tool_command("cw2drive") + ["request", loopback, "0", "--timeout", "1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(8)]
    for p in procs:
        p.wait(60)
    assert len(ids) == 8
    assert len(set(ids)) == 8
    # A seed from the clock and the process ids gives ids that share their upper half.
    assert len({i >> 16 for i in ids}) >= 7, [hex(i) for i in ids]
