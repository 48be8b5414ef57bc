"""What the board's tests share: a board server (or a verifier-only board
process) started on 127.0.0.1 on a free port, a PostgreSQL 15 cluster of its
own in a temporary folder on a Unix socket, the API over HTTP, and
recordings made from the committed ten-minute one."""

import glob
import http.client
import json
import os
import pwd
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TEN_MINUTES = os.path.join(SOURCE, "tests", "replays", "ten_minutes.orvreplay")
MAGIC = b"ORVRPLY\x1a"


def wait_until(condition, timeout, what):
    """Polls `condition` until it holds; fails naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %s s waiting for %s" % (timeout, what))
        time.sleep(0.05)


class Board:
    """An orvenhal-board process. `args` are its options beyond the database
    and the port; `http=False` makes it a verifier-only process."""

    def __init__(self, program, database, args=(), http=True, log=None):
        self.program = program
        self.database = database
        self.args = list(args)
        self.http = http
        self.port = None
        self.process = None
        self.log = log

    def start(self):
        command = [self.program] + self.database + self.args
        command += ["--port", "0"] if self.http else ["--no-http"]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("orvenhal-board: "):
            self.process.kill()
            raise AssertionError("the board did not start: %r" % line)
        if self.http:
            self.port = int(line.split("127.0.0.1:")[1].split("/")[0])
        return self

    def stop(self, sig=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=60)
        return self.process.returncode

    def request(self, method, path, body=None, headers=None, timeout=30):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return response.status, dict(response.getheaders()), data
        finally:
            connection.close()

    def json(self, method, path, body=None, headers=None):
        status, headers, data = self.request(method, path, body, headers)
        return status, json.loads(data) if data else None

    def submit(self, recording, name="tester"):
        return self.json("POST", "/api/runs?name=" + urllib.parse.quote(name, safe=""), recording,
                         {"Content-Type": "application/octet-stream"})

    def run(self, run_id):
        return self.json("GET", "/api/runs/%d" % run_id)[1]

    def finished(self, run_id, timeout=60):
        """The run once it is verified or refused."""
        return wait_until(lambda: (lambda r: r if r and r["state"] != "queued" else None)(self.run(run_id)),
                          timeout, "run %d to be verified" % run_id)

    def queue(self):
        return self.json("GET", "/api/queue")[1]


def stop_module(state):
    """A test module's end: its boards stopped (SIGTERM ends one cleanly with
    status 0; under the sanitizers, with no leak), its logs closed, its
    PostgreSQL stopped, its folder removed; then any board's other status
    fails the module."""
    statuses = [board.stop() for board in state.get("boards", [])]
    for log in state.get("logs", []):
        log.close()
    if "postgres" in state:
        state["postgres"].stop()
    state["dir"].cleanup()
    if any(statuses):
        raise AssertionError("a board ended with status %r" % statuses)


def raw_request(port, request, timeout=10):
    """Sends `request` (bytes, as they are) on a connection of its own and
    reads one answer: (status, headers with lower-case names, body)."""
    import socket
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(request)
        reader = sock.makefile("rb")
        status = int(reader.readline().split()[1])
        headers = {}
        while True:
            line = reader.readline().decode("latin-1").rstrip("\r\n")
            if not line:
                break
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        body = reader.read(int(headers.get("content-length", "0")))
        return status, headers, body


class Postgres:
    """A PostgreSQL 15 cluster in a temporary folder, reached only through a
    Unix socket there. As root, its programs run as the postgres user
    (initdb refuses root)."""

    def __init__(self):
        found = sorted(glob.glob("/usr/lib/postgresql/15/bin/initdb"))
        if not found:
            raise AssertionError("PostgreSQL 15 is not installed (scripts/install-deps.sh --tests)")
        self.bin = os.path.dirname(found[0])
        self.dir = tempfile.mkdtemp(prefix="orvenhal-pg-")
        self.data = os.path.join(self.dir, "data")
        self.as_user = []
        if os.getuid() == 0:
            owner = pwd.getpwnam("postgres")
            os.chown(self.dir, owner.pw_uid, owner.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        self._run("initdb", "-D", self.data, "-U", "board", "--auth=trust", "-E", "UTF8", "--no-locale")
        self.created = set()

    def _run(self, program, *args):
        subprocess.run(self.as_user + [os.path.join(self.bin, program)] + list(args), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def start(self):
        options = "-c listen_addresses='' -c unix_socket_directories=%s -c fsync=off -c max_connections=200" % self.dir
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o", options, "start")
        return self

    def restart(self):
        options = "-c listen_addresses='' -c unix_socket_directories=%s -c fsync=off -c max_connections=200" % self.dir
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-m", "fast", "-o", options,
                  "restart")

    def stop(self):
        try:
            self._run("pg_ctl", "-D", self.data, "-w", "-m", "immediate", "stop")
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def database(self, name="postgres"):
        """The board's options for database `name`, created if it is new."""
        if name != "postgres" and name not in self.created:
            self._run("createdb", "-h", self.dir, "-U", "board", name)
            self.created.add(name)
        return ["--postgres", "host=%s dbname=%s user=board" % (self.dir, name)]


# --- Recordings ---------------------------------------------------------------

def read_varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def header_length(data):
    return 16 + data[15]


def first_frames(data, frames, program_version=None):
    """The recording's first `frames` frames as a complete recording (its end
    mark counting them); the header's program version replaced if given (it
    is for messages only: the play is the same)."""
    at = header_length(data)
    head = data[:at]
    if program_version is not None:
        version = program_version.encode()
        head = data[:15] + bytes([len(version)]) + version
    out = bytearray(head)
    count = 0
    while count < frames:
        start = at
        tag = data[at]
        at += 1
        if tag == 0xF0:
            break
        if tag & 1:
            _, at = read_varint(data, at)
        if tag & 2:
            _, at = read_varint(data, at)
        if tag & 4:
            _, at = read_varint(data, at)
        if tag & 8:
            n, at = read_varint(data, at)
            at += n
        repeats = tag >> 4
        take = min(repeats, frames - count - 1)
        out += bytes([(tag & 0x0F) | (take << 4)]) + data[start + 1:at]
        count += 1 + take
    out += b"\xf0" + varint(count)
    return bytes(out)


def zigzag(value):
    value = (value + 2 ** 31) % 2 ** 32 - 2 ** 31
    return ((value << 1) ^ (value >> 31)) & 0xFFFFFFFF


def unzigzag(code):
    return (code >> 1) ^ -(code & 1)


def decode_frames(data):
    """The header's bytes and every frame as (buttons, x, y, keys down)."""
    at = header_length(data)
    buttons, x, y, keys = 0, 0, 0, frozenset()
    frames = []
    while data[at] != 0xF0:
        tag = data[at]
        at += 1
        if tag & 1:
            buttons, at = read_varint(data, at)
        if tag & 2:
            delta, at = read_varint(data, at)
            x = (x + unzigzag(delta) + 2 ** 31) % 2 ** 32 - 2 ** 31
        if tag & 4:
            delta, at = read_varint(data, at)
            y = (y + unzigzag(delta) + 2 ** 31) % 2 ** 32 - 2 ** 31
        if tag & 8:
            n, at = read_varint(data, at)
            keys = keys ^ frozenset(data[at:at + n])
            at += n
        frames += [(buttons, x, y, keys)] * (1 + (tag >> 4))
    return data[:header_length(data)], frames


def encode_frames(head, frames):
    """A complete recording of `frames` (as decode_frames gives them)."""
    out = bytearray(head)
    previous = (0, 0, 0, frozenset())
    k = 0
    while k < len(frames):
        buttons, x, y, keys = frames[k]
        tag, body = 0, bytearray()
        if buttons != previous[0]:
            tag |= 1
            body += varint(buttons & 0xFFFFFFFF)
        if x != previous[1]:
            tag |= 2
            body += varint(zigzag(x - previous[1]))
        if y != previous[2]:
            tag |= 4
            body += varint(zigzag(y - previous[2]))
        if keys != previous[3]:
            tag |= 8
            changed = sorted(keys ^ previous[3])
            body += varint(len(changed)) + bytes(changed)
        repeats = 0
        while repeats < 14 and k + 1 + repeats < len(frames) and frames[k + 1 + repeats] == frames[k]:
            repeats += 1
        out += bytes([tag | (repeats << 4)]) + body
        previous = frames[k]
        k += 1 + repeats
    out += b"\xf0" + varint(len(frames))
    return bytes(out)


def variant(data, k):
    """The recording with the cursor one step aside on one frame of the first
    game where no button is held: other inputs (so not a copy to the
    board), the same games. Distinct for each k up to some hundred
    thousands."""
    head, frames = decode_frames(data)
    quiet = [n for n in range(5, min(700, len(frames) - 1)) if not any(f[0] for f in frames[n - 1:n + 2])]
    at = quiet[k % len(quiet)]
    buttons, x, y, keys = frames[at]
    frames[at] = (buttons, (x + 1 + k // len(quiet)) % 640, y, keys)
    return encode_frames(head, frames)


def with_rules_version(data, rules):
    return data[:9] + struct.pack("<H", rules) + data[11:]


def ten_minutes():
    with open(TEN_MINUTES, "rb") as f:
        return f.read()
