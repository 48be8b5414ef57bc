#!/usr/bin/env python3
"""Hostile clients against the board as scripts/run-board.sh serves it: the
front (nginx, board/front/) and the board behind it on SQLite in a temporary
folder, started by scripts/board-stack.sh, everything on loopback.

Each attack runs while a probe, from an address of its own, asks for the top
scores and for the page every 0.2 s: every probe must be answered 200 within
1 s, and the resident memory of the board and nginx's processes together
must stay under MEMORY_LIMIT. And each attack must meet the refusal meant for
it:

  - slow headers (a header line every 2 s): reset by the front within its
    10 s for the whole header, never answered;
  - slow bodies: a trickling upload is held by the front (the board never
    sees it) while it keeps coming, 20 at most from one address (429 past
    them), and reset 10 s after it stops;
  - 600 idle keep-alive connections, each after an answer from the board;
  - range bombs on a 1 MiB recording and on the page's files (thousands of
    ranges, two ranges): the whole file or 416, never a multipart answer;
  - a gzip bomb (1 MB that inflates to 1000 MiB) and every other
    Content-Encoding on a request body: 415, the body never inflated;
  - chunked floods: a chunked body past the 1 MiB limit (413 once past it,
    twenty at once), a chunk of 1 MiB + 1 announced (413 as its first bytes
    come) and one of 2^64 bytes (400), a chunked body that never ends (reset
    10 s after it stops);
  - header floods: one header line of up to 64 MiB, 100,000 headers, 40 KB
    of headers, 65 headers: 400 (a line 8 KiB at most, 33 KiB and 64 headers
    in all); 64 small headers: answered (the board hears none of them);
  - pipelined requests: each answered, in order, on one connection;
  - paths holding %00: 400;
  - X-Forwarded-For, X-Real-IP and Forwarded sent by a client change
    nothing: the address past its submissions is the connection's, and
    another address naming it in those headers is not limited.

    hostile_test.py BOARD"""

import concurrent.futures
import os
import resource
import select
import socket
import struct
import sys
import tempfile
import threading
import time
import zlib

import board_harness as h
import front_harness as f

BOARD = sys.argv[1]
PROBE_PERIOD = 0.2
PROBE_LIMIT = 1.0
MEMORY_LIMIT = 192 << 20
LIMIT = 1 << 20  # the board's recording limit, and the front's body limit
HEADER_TIMEOUT = 10  # the front's client_header_timeout and client_body_timeout
SLACK = 4  # seconds beyond a front timeout within which the reset must come


def read_response(stream, head=False):
    """One answer from the buffered socket file `stream`: (status, headers
    with lower-case names, body), or None when the connection ends first."""
    line = stream.readline()
    if not line:
        return None
    status = int(line.split()[1])
    headers = {}
    while True:
        line = stream.readline()
        if line in (b"\r\n", b"\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if head or status in (204, 304):
        body = b""
    elif "content-length" in headers:
        body = stream.read(int(headers["content-length"]))
    elif headers.get("transfer-encoding") == "chunked":
        body = bytearray()
        while True:
            size = int(stream.readline().split(b";")[0], 16)
            body += stream.read(size)
            stream.readline()
            if size == 0:
                break
        body = bytes(body)
    else:
        body = stream.read()
    return status, headers, body


def ended(sock):
    """True once the peer has closed or reset `sock` (which has nothing more
    to read that matters)."""
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        return bool(readable) and sock.recv(65536) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True


def answer_or_end(sock, timeout):
    """The first answer on `sock` within `timeout` s; None when the front
    closes or resets the connection without one."""
    sock.settimeout(timeout)
    try:
        return read_response(sock.makefile("rb"))
    except (ConnectionResetError, BrokenPipeError):
        return None


def send_quietly(sock, data):
    """Sends what the front still takes; False once it has closed."""
    try:
        sock.sendall(data)
        return True
    except (ConnectionResetError, BrokenPipeError, socket.timeout):
        return False


class Probe:
    """Asks for /api/top and / every PROBE_PERIOD s from its own address,
    noting the slowest answer, any failure and the stack's largest memory."""

    def __init__(self, stack):
        self.stack = stack
        self.stop_event = threading.Event()
        self.slowest = 0.0
        self.failures = []
        self.memory = 0
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def loop(self):
        next_at = time.monotonic()
        while not self.stop_event.is_set():
            for path in ("/api/top", "/"):
                started = time.monotonic()
                try:
                    status, _, _ = self.stack.request("GET", path, timeout=10, source_address="127.2.0.1")
                except OSError as e:
                    status = repr(e)
                took = time.monotonic() - started
                self.slowest = max(self.slowest, took)
                if status != 200 or took > PROBE_LIMIT:
                    self.failures.append("%s: %s after %.2f s" % (path, status, took))
            self.memory = max(self.memory, self.stack.rss())
            next_at += PROBE_PERIOD
            self.stop_event.wait(max(0.0, next_at - time.monotonic()))

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop_event.set()
        self.thread.join()


# --- The attacks ----------------------------------------------------------------
# Each takes the stack and a function giving its k-th client address (the
# attacks' addresses never overlap, so that no attack spends another's
# allowance) and raises AssertionError when the front answers otherwise
# than meant.


def slow_headers(stack, address):
    """40 connections from 4 addresses send a header line every 2 s."""
    socks = [stack.connect(address(k // 10)) for k in range(40)]
    started = time.monotonic()
    for s in socks:
        s.sendall(b"GET /api/top HTTP/1.1\r\nHost: board\r\n")
    open_socks = list(socks)
    line = 0
    while open_socks:
        elapsed = time.monotonic() - started
        assert elapsed < HEADER_TIMEOUT + SLACK, \
            "%d slow-header connections still open after %.1f s" % (len(open_socks), elapsed)
        line += 1
        for s in open_socks:
            send_quietly(s, b"X-Slow-%d: 1\r\n" % line)
        deadline = time.monotonic() + 2
        while open_socks and time.monotonic() < deadline:
            readable, _, _ = select.select(open_socks, [], [], max(0.0, deadline - time.monotonic()))
            for s in readable:
                try:
                    data = s.recv(65536)
                except ConnectionResetError:
                    data = b""
                assert not data.startswith(b"HTTP/1.1 2"), "a slow header was answered: %r" % data[:80]
                open_socks.remove(s)
    took = time.monotonic() - started
    assert took > HEADER_TIMEOUT - 1, "slow headers were cut after %.1f s, before the front's timeout" % took
    for s in socks:
        s.close()
    return "all 40 reset after %.1f s" % took


def slow_bodies(stack, address):
    """24 uploads from one address trickle 10 bytes a second; 8 from others
    stop after 1,000 bytes."""
    head = (b"POST /api/runs?name=slow HTTP/1.1\r\nHost: board\r\n"
            b"Content-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n")
    trickling = [stack.connect(address(0)) for _ in range(24)]
    stalled = [stack.connect(address(1 + k)) for k in range(8)]
    started = time.monotonic()
    for s in trickling:
        s.sendall(head)
    for s in stalled:
        s.sendall(head + b"x" * 1000)
    # Beyond the first 20 from one address, the front answers 429 at once.
    refused = []
    while len(refused) < 4:
        assert time.monotonic() - started < 5, "%d of 24 uploads from one address refused" % len(refused)
        readable, _, _ = select.select([s for s in trickling if s not in refused], [], [], 0.2)
        for s in readable:
            answer = answer_or_end(s, 5)
            assert answer and answer[0] == 429, "an upload past the address's 20 got %r" % (answer,)
            refused.append(s)
    held = [s for s in trickling if s not in refused]
    while True:
        elapsed = time.monotonic() - started
        for s in held:
            assert send_quietly(s, b"y" * 10) and not ended(s), "a trickling upload was cut after %.1f s" % elapsed
        gone = [s for s in stalled if ended(s)]
        if len(gone) == len(stalled):
            break
        assert elapsed < HEADER_TIMEOUT + SLACK, \
            "%d stalled uploads still open after %.1f s" % (len(stalled) - len(gone), elapsed)
        time.sleep(1)  # the trickle's pace
    took = time.monotonic() - started
    for s in trickling + stalled:
        s.close()
    return "20 held, 4 refused 429, stalled ones reset after %.1f s" % took


def idle_keepalive(stack, address):
    """600 keep-alive connections from 40 addresses, each idle after an
    answer from the board (15 from each address: the front lets 20 requests
    of one address be under way at once)."""
    socks = [stack.connect(address(k // 15)) for k in range(600)]
    for s in socks:
        s.sendall(b"GET /api/top HTTP/1.1\r\nHost: board\r\n\r\n")
    for s in socks:
        answer = answer_or_end(s, 10)
        assert answer and answer[0] == 200, "a keep-alive connection got %r" % (answer,)
    # They stay open, idle, while the probe runs.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        assert not any(ended(s) for s in socks), "the front closed an idle keep-alive connection early"
        time.sleep(0.5)
    for s in socks:
        s.close()
    return "600 held idle"


def range_bombs(stack, address, run_id):
    """Thousands of ranges, and two, on a 1 MiB recording and on the page's
    largest file; 40 of the worst at once."""
    recording = "/api/runs/%d/recording" % run_id
    data_size = os.path.getsize(os.path.join(stack.page, "orvenhal.data"))
    bomb = "bytes=" + ",".join(["-"] * 4000)
    cases = [  # path, Range, statuses allowed, the whole file's size
        (recording, bomb, (200, 416), LIMIT),
        (recording, "bytes=0-0,1-1", (200,), LIMIT),
        (recording, "bytes=0-99", (200,), LIMIT),
        ("/orvenhal.data", bomb, (200, 416), data_size),
        ("/orvenhal.data", "bytes=0-0,1-1", (200,), data_size),
        ("/orvenhal.data", "bytes=0-99", (206,), 100),
    ]
    seen = []

    def ask(k, path, ranges, allowed, size):
        status, headers, body = stack.request("GET", path, headers={"Range": ranges}, source_address=address(k % 4))
        assert status in allowed, "%s with Range %.40s: %d" % (path, ranges, status)
        assert "multipart" not in headers.get("Content-Type", ""), "a multipart answer to %.40s" % ranges
        if status in (200, 206):
            assert len(body) == size, "%s with Range %.40s: %d bytes" % (path, ranges, len(body))
        return status

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        jobs = [pool.submit(ask, k, *case) for k, case in enumerate(cases)]
        jobs += [pool.submit(ask, k, *cases[k % 2 * 3]) for k in range(40)]
        for job in jobs:
            seen.append(job.result())
    return "answers %s" % sorted(set(seen))


def gzip_bomb():
    """1 MB of gzip that inflates to 1000 MiB of zeros: one deflate block of
    1 MiB, then the same block (back references into zeros) 999 times."""
    zeros = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = packer.compress(zeros) + packer.flush(zlib.Z_SYNC_FLUSH)
    again = packer.compress(zeros) + packer.flush(zlib.Z_SYNC_FLUSH)
    crc = 0
    for _ in range(1000):
        crc = zlib.crc32(zeros, crc)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + first + again * 999 + b"\x03\x00" +
            struct.pack("<II", crc, (1000 << 20) & 0xFFFFFFFF))


def encoded_bodies(stack, address, bomb):
    """The gzip bomb, eight at once, and each other coding on a small body."""
    cases = [("gzip", bomb)] * 8 + [(coding, b"x" * 100) for coding in
                                    ("deflate", "br", "identity", "gzip, gzip", "x-anything")]

    def send(k, coding, body):
        status, answer = stack.submit(body, "bomb", source_address=address(k % 3),
                                      headers={"Content-Encoding": coding})
        assert status == 415 and answer["error"] == "bad_encoding", \
            "Content-Encoding %s: %d %r" % (coding, status, answer)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for job in [pool.submit(send, k, *case) for k, case in enumerate(cases)]:
            job.result()
    return "415 bad_encoding for all %d" % len(cases)


def chunked_floods(stack, address):
    """Twenty chunked uploads of 2 MiB at once, chunk sizes past the limit,
    and a chunked upload that stops without its last chunk."""
    head = (b"POST /api/runs?name=chunks HTTP/1.1\r\nHost: board\r\n"
            b"Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"10000\r\n" + b"z" * 0x10000 + b"\r\n"

    def flood(k):
        s = stack.connect(address(k % 4))
        sender = threading.Thread(target=lambda: send_quietly(s, head + chunk * 32 + b"0\r\n\r\n"))
        sender.start()
        answer = answer_or_end(s, 30)
        s.close()
        sender.join()
        assert answer and answer[0] == 413 and b"too_large" in answer[2], "a 2 MiB chunked body got %r" % (answer,)

    with concurrent.futures.ThreadPoolExecutor(max_workers=20) as pool:
        for job in [pool.submit(flood, k) for k in range(20)]:
            job.result()

    # A chunk announced past the limit is refused as its first bytes come,
    # not read; one past any number nginx reads, as a malformed body.
    for size, meant in ((b"100001", 413), (b"FFFFFFFFFFFFFFF0", 400)):
        s = stack.connect(address(4))
        s.sendall(head + size + b"\r\nzzzz")
        answer = answer_or_end(s, 10)
        s.close()
        assert answer and answer[0] == meant, "a chunk of 0x%s bytes got %r" % (size.decode(), answer)

    s = stack.connect(address(5))
    started = time.monotonic()
    s.sendall(head + b"400\r\n" + b"c" * 0x400 + b"\r\n")
    answer = answer_or_end(s, HEADER_TIMEOUT + SLACK)
    took = time.monotonic() - started
    s.close()
    assert answer is None and took < HEADER_TIMEOUT + SLACK, \
        "a chunked body without end got %r after %.1f s" % (answer, took)
    return "413 for 20 floods and a chunk of 1 MiB + 1, 400 for one of 2^64, the unended one reset after %.1f s" % took


def header_floods(stack, address):
    """One header line of up to 64 MiB, 100,000 headers, 40 KB of them, and
    a header more than the front takes; and as many as it takes, answered
    by the board."""

    def flood(k, first, piece, count):
        """The answer to `first` and then `piece` sent up to `count` times,
        and how many bytes had gone when it came."""
        s = stack.connect(address(k))
        answered = threading.Event()
        sent = [0]

        def send():
            s.settimeout(10)
            if send_quietly(s, first):
                for _ in range(count):
                    if answered.is_set() or not send_quietly(s, piece):
                        break
                    sent[0] += len(piece)

        sender = threading.Thread(target=send)
        sender.start()
        answer = answer_or_end(s, 20)
        at_answer = sent[0]
        answered.set()
        sender.join()
        s.close()
        return answer, at_answer

    def headers(count):
        return b"".join(b"X-N%d: 1\r\n" % k for k in range(count))

    top = b"GET /api/top HTTP/1.1\r\nHost: board\r\n"
    cases = [  # what, the request's start, a piece sent after it until the answer and at most how often, meant
        ("a 64 MiB header line", b"GET / HTTP/1.1\r\nHost: board\r\nX-Huge: ", b"a" * 65536, 1024, 400),
        ("100,000 headers", b"GET / HTTP/1.1\r\nHost: board\r\n", b"X-A: b\r\n" * 1000, 100, 400),
        ("five header lines of 8,000 bytes", top + b"".join(b"X-L%d: %s\r\n" % (k, b"l" * 7990) for k in range(5))
         + b"\r\n", b"", 0, 400),
        ("65 headers", top + headers(64) + b"\r\n", b"", 0, 400),
        ("64 headers", top + headers(63) + b"\r\n", b"", 0, 200),
    ]
    outcomes = []
    for k, (what, first, piece, count, meant) in enumerate(cases):
        answer, sent = flood(k, first, piece, count)
        assert answer and answer[0] == meant, "%s got %r" % (what, answer)
        outcomes.append("%s: %d%s" % (what, meant, " (%d KiB sent when it came)" % (sent >> 10) if count else ""))
    return ", ".join(outcomes)


def pipelined(stack, address, run_id, recording):
    """Nine requests in one write on one connection, the last closing it."""
    body = recording
    requests = [
        (b"GET /api/top HTTP/1.1\r\nHost: b\r\n\r\n", 200, False),
        (b"GET / HTTP/1.1\r\nHost: b\r\n\r\n", 200, False),
        (b"HEAD /page.js HTTP/1.1\r\nHost: b\r\n\r\n", 200, True),
        (b"GET /api/queue HTTP/1.1\r\nHost: b\r\n\r\n", 200, False),
        (b"GET /api/runs/%d HTTP/1.1\r\nHost: b\r\n\r\n" % run_id, 200, False),
        (b"POST /api/runs?name=pipe HTTP/1.1\r\nHost: b\r\nContent-Type: application/octet-stream\r\n"
         b"Content-Length: %d\r\n\r\n" % len(body) + body, 202, False),
        (b"GET /api/nothing-here HTTP/1.1\r\nHost: b\r\n\r\n", 404, False),
        (b"GET /no-such-file HTTP/1.1\r\nHost: b\r\n\r\n", 404, False),
        (b"GET /api/queue HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n", 200, False),
    ]
    s = stack.connect(address(0))
    s.sendall(b"".join(r[0] for r in requests))
    stream = s.makefile("rb")
    got = []
    for _, _, head in requests:
        answer = read_response(stream, head)
        got.append(answer[0] if answer else None)
    assert stream.read() == b"", "more answers than requests"
    s.close()
    assert got == [r[1] for r in requests], "pipelined answers %r, meant %r" % (got, [r[1] for r in requests])
    return "%d answers in order" % len(got)


def nul_paths(stack, address):
    """Paths with %00 in them, the page's and the API's."""
    for method, path in (("GET", "/board.js%00.html"), ("GET", "/index.html%00"), ("GET", "/%00"),
                         ("GET", "/api/top%00"), ("GET", "/api/runs/1%00/recording"),
                         ("POST", "/api/runs%00?name=x")):
        status, headers, _ = stack.request(method, path, body=b"" if method == "POST" else None,
                                           source_address=address(0))
        assert status == 400, "%s %s: %d %s" % (method, path, status, headers.get("Content-Type"))
    return "400 for each"


def spoofed_addresses(stack, address, recordings):
    """Six submissions, each naming another client address in every header
    a proxy might read, spend the sender's own allowance; another sender
    naming it is not limited."""
    sender, other = address(0), address(1)
    for k in range(6):
        spoof = "203.0.113.%d" % (k + 1)
        status, answer = stack.submit(recordings[k], "spoof", source_address=sender, headers={
            "X-Forwarded-For": spoof, "X-Real-IP": spoof, "Forwarded": "for=%s" % spoof})
        assert status == 202, "submission %d from a fresh address got %d %r" % (k + 1, status, answer)
    status, answer = stack.submit(recordings[6], "spoof", source_address=sender, headers={
        "X-Forwarded-For": "203.0.113.99", "X-Real-IP": "203.0.113.99"})
    assert status == 429 and answer["error"] == "rate_limited", "the seventh at once got %d %r" % (status, answer)
    status, answer = stack.submit(recordings[7], "spoof", source_address=other, headers={
        "X-Forwarded-For": sender, "X-Real-IP": sender, "Forwarded": "for=%s" % sender})
    assert status == 202, "another address naming the limited one got %d %r" % (status, answer)
    return "the sender limited after 6, another address naming it not"


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-hostile-")
    page = f.stub_page(folder.name)
    stack = f.Stack(BOARD, page, ["--sqlite", os.path.join(folder.name, "board.sqlite")]).start()
    failures = []
    try:
        short = h.first_frames(h.ten_minutes(), 800)
        recordings = [h.variant(short, k) for k in range(10)]
        # A 1 MiB run to ask for in ranges: stored whatever the verifier makes of it.
        status, answer = stack.submit(bytes(k % 253 for k in range(LIMIT)), "big", source_address="127.3.0.1")
        assert status == 202, "the 1 MiB run: %d %r" % (status, answer)
        big = answer["id"]
        bomb = gzip_bomb()
        baseline = stack.rss()
        print("stack memory at rest: %.1f MiB" % (baseline / 2 ** 20), flush=True)

        attacks = [
            ("slow headers", lambda a: slow_headers(stack, a)),
            ("slow bodies", lambda a: slow_bodies(stack, a)),
            ("idle keep-alive", lambda a: idle_keepalive(stack, a)),
            ("range bombs", lambda a: range_bombs(stack, a, big)),
            ("gzip bomb", lambda a: encoded_bodies(stack, a, bomb)),
            ("chunked floods", lambda a: chunked_floods(stack, a)),
            ("header floods", lambda a: header_floods(stack, a)),
            ("pipelined", lambda a: pipelined(stack, a, big, recordings[9])),
            ("%00 paths", lambda a: nul_paths(stack, a)),
            ("spoofed addresses", lambda a: spoofed_addresses(stack, a, recordings)),
        ]
        for k, (name, attack) in enumerate(attacks):
            started = time.monotonic()
            with Probe(stack) as probe:
                try:
                    outcome = attack(lambda j, k=k: f.source(1000 * k + j))
                except (AssertionError, OSError) as e:
                    outcome = "FAILED: %s" % e
                    failures.append("%s: %s" % (name, e))
            print("%-18s %5.1f s  probe at most %.3f s  memory at most %.1f MiB  %s" % (
                name, time.monotonic() - started, probe.slowest, probe.memory / 2 ** 20, outcome), flush=True)
            if probe.failures:
                failures.append("%s: the probe got %s" % (name, "; ".join(probe.failures[:5])))
            if probe.memory > MEMORY_LIMIT:
                failures.append("%s: the stack used %.1f MiB" % (name, probe.memory / 2 ** 20))
    finally:
        status = stack.stop()
        if failures:
            print(stack.error_log())
        stack.cleanup()
        folder.cleanup()
    if status != 0:
        failures.append("the stack ended with status %r on SIGTERM" % status)
    for failure in failures:
        print("FAIL: %s" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
