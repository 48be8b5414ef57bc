"""The board as it is deployed, for the tests: scripts/board-stack.sh (the
front, nginx with board/front/'s configuration, and the board behind it) on
a loopback port of its own, a page folder for it to serve, and clients that
send from any 127.x.y.z address (Linux routes all of 127/8 to lo), so that
each one has the front's per-address allowance of its own."""

import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse

import board_harness as h

STACK = os.path.join(h.SOURCE, "scripts", "board-stack.sh")
ASSEMBLE = os.path.join(h.SOURCE, "board", "web", "assemble.sh")
WEB_SOURCE = os.path.join(h.SOURCE, "src", "platform", "sdl", "web")


def source(k):
    """The k-th client address (k from 0): 127.1.0.1, 127.1.0.2, ... 127.1.0.250,
    127.1.1.1, ... never 127.0.0.1, the front's address towards the board."""
    return "127.1.%d.%d" % (k // 250, 1 + k % 250)


def stub_page(folder):
    """The board's page made by board/web/assemble.sh from a stand-in for the
    browser build: the build's own page, its worker, manifest and icons, and a
    few bytes in place of the program and its data. Enough to check how the
    front serves the page without building the game for the browser."""
    build = os.path.join(folder, "web-build")
    os.makedirs(build)
    for name in ("index.html", "page.css", "page.js", "sw.js", "manifest.webmanifest"):
        shutil.copy(os.path.join(WEB_SOURCE, name), build)
    for name in ("favicon.ico", "icon-192.png", "icon-512.png", "icon-maskable-512.png"):
        shutil.copy(os.path.join(WEB_SOURCE, "icons", name), build)
    for name, size in (("orvenhal.js", 4096), ("orvenhal.wasm", 65536), ("orvenhal.data", 262144)):
        with open(os.path.join(build, name), "wb") as f:
            f.write(bytes(k % 251 for k in range(size)))
    page = os.path.join(folder, "page")
    subprocess.run([ASSEMBLE, build, page], check=True)
    return page


class Stack:
    """scripts/board-stack.sh serving `page` with the board `program` on
    `database` (its options) and `args` beyond them."""

    def __init__(self, program, page, database, args=(), log=None):
        self.program = program
        self.page = page
        self.database = list(database)
        self.args = list(args)
        self.state = tempfile.mkdtemp(prefix="orvenhal-front-")
        self.log = log
        self.process = None
        self.port = None
        self.board_port = None

    def start(self):
        # The port is the kernel's choice, held (bound, not listening, with
        # SO_REUSEPORT) until nginx listens on it too, so that nothing else
        # takes it meanwhile.
        hold = socket.socket()
        hold.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        hold.bind(("127.0.0.1", 0))
        self.port = hold.getsockname()[1]
        try:
            command = [STACK, "--listen", "127.0.0.1:%d reuseport" % self.port, "--page", self.page,
                       "--board", self.program, "--state", self.state, "--"] + self.database + self.args
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True,
                                            start_new_session=True)
            line = self.process.stdout.readline()
        finally:
            hold.close()
        if not line.startswith("board-stack: http://127.0.0.1:%d/" % self.port):
            self.stop()
            raise AssertionError("the stack did not start: %r\n%s" % (line, self.error_log()))
        self.board_port = int(line.rsplit(":", 1)[1].rstrip(")\n"))
        # Anything more the board prints is passed on, never left to fill a pipe.
        threading.Thread(target=lambda: shutil.copyfileobj(self.process.stdout, sys.stdout), daemon=True).start()
        return self

    def stop(self):
        """Ends the stack as Ctrl+C or a service manager would; its status."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                # The board and nginx run in sessions of their own.
                for pid in self.pids_left():
                    os.kill(pid, signal.SIGKILL)
                self.process.kill()
                self.process.wait()
        return self.process.returncode if self.process else None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.state, ignore_errors=True)

    def error_log(self):
        try:
            with open(os.path.join(self.state, "logs", "error.log")) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    # --- Processes ------------------------------------------------------------

    def pids(self):
        """The board's process and nginx's (the master and its workers)."""
        with open(os.path.join(self.state, "board.pid")) as f:
            board = int(f.read())
        with open(os.path.join(self.state, "logs", "nginx.pid")) as f:
            master = int(f.read())
        workers = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        stat = f.read()
                except OSError:
                    continue
                if int(stat.rsplit(")", 1)[1].split()[1]) == master:
                    workers.append(int(entry))
        return board, [master] + workers

    def pids_left(self):
        """The board's and nginx's master process ids that are still running."""
        left = []
        for name in ("board.pid", os.path.join("logs", "nginx.pid")):
            try:
                with open(os.path.join(self.state, name)) as f:
                    pid = int(f.read())
                os.kill(pid, 0)
                left.append(pid)
            except (OSError, ValueError):
                pass
        return left

    def rss(self):
        """Resident memory of the board and of every nginx process, bytes."""
        board, nginx = self.pids()
        total = 0
        for pid in [board] + nginx:
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            total += int(line.split()[1]) * 1024
            except OSError:
                pass
        return total

    # --- Clients --------------------------------------------------------------

    def connect(self, source_address=None, timeout=30):
        """A TCP connection to the front from `source_address` (127.0.0.1 by default)."""
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout,
                                        source_address=(source_address, 0) if source_address else None)

    def request(self, method, path, body=None, headers=None, timeout=30, source_address=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                source_address=(source_address, 0) if source_address else None)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return response.status, response.headers, data
        finally:
            connection.close()

    def json(self, method, path, body=None, headers=None, source_address=None, timeout=30):
        status, headers, data = self.request(method, path, body, headers, timeout, source_address)
        return status, json.loads(data) if data else None

    def submit(self, recording, name="tester", source_address=None, headers=None):
        return self.json("POST", "/api/runs?name=" + urllib.parse.quote(name, safe=""), recording,
                         dict({"Content-Type": "application/octet-stream"}, **(headers or {})),
                         source_address=source_address)

    def run(self, run_id):
        return self.json("GET", "/api/runs/%d" % run_id)[1]

    def finished(self, run_id, timeout=60):
        """The run once it is verified or refused."""
        return h.wait_until(lambda: (lambda r: r if r and r["state"] != "queued" else None)(self.run(run_id)),
                            timeout, "run %d to be verified" % run_id)
