#!/usr/bin/env python3
"""The board on several hosts, each a network namespace of the test's own on
one bridge (10.231.0.0/24, nothing outside the namespaces is touched): a
PostgreSQL host, two board hosts (HTTP only, --verifiers 0) behind the
front (nginx with board/front/'s configuration, its upstream listing both),
two verifier-only hosts (--no-http) and a client host whose players send
from 1,000 addresses of their own (10.231.4.0/22).

    multihost_test.py BOARD            the test: 100 submissions a second for
                                       30 s; one board host and one verifier
                                       host killed (SIGKILL) and restarted
    multihost_test.py BOARD --measure OUT [RUNS]
                                       verification throughput with one and
                                       with two verifier hosts, as JSON in OUT

The test passes when every acknowledged (202) run is verified, every run in
the database has exactly one verdict (a trigger the test adds records each
write of a verdict and the host that made it), both board hosts stored runs
(the restarted one too), both verifier hosts verified runs, and the front
answered all but the requests in hand at the killed board host. It needs
root (namespaces); without them it says why and is skipped (status 77)."""

import concurrent.futures
import http.client
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import board_harness as h

SKIP = 77
PREFIX = "orvmh"  # namespace names: PREFIX + the test's process id + "-" + host
SUBNET = "10.231.0"
FRONT = SUBNET + ".1"
DATABASE = SUBNET + ".2"
BOARD_HOSTS = {"b1": SUBNET + ".11", "b2": SUBNET + ".12"}
VERIFIER_HOSTS = {"v1": SUBNET + ".21", "v2": SUBNET + ".22"}
CLIENT = SUBNET + ".100"
PLAYERS_NET = "10.231.4.0/22"  # the players' addresses, all on the client host
PLAYERS = 1000
TOP_READER = "10.231.7.251"  # in the players' block, no player's
BOARD_PORT = 8080
FRONT_PORT = 8080
RATE = 100
SECONDS = 30
TOP_RATE = 5
SHORT_FRAMES = 800
# A verifier host killed holding a run: the run is claimed again once its
# lease runs out (a short one here, so that the test sees it).
VERIFIER_OPTIONS = ["--verifiers", "1", "--verify-timeout", "10", "--lease", "15"]
# The queue's drain may take as long as the machine needs, but never stands
# still for longer than a lease and a half.
STALL = 25
# When, from the load's start, a board host and a verifier host are killed
# and started again.
KILL_BOARD_AT, RESTART_BOARD_AT = 8.0, 11.0
KILL_VERIFIER_AT, RESTART_VERIFIER_AT = 15.0, 18.0
# Answers of 500 or more the front may give: the requests a board host had
# in hand when it was killed (a submission that reached a board is never
# sent to another, which could store it twice). Any retry that failed would
# show as far more (the host gets half the requests).
MOST_FAILED = 10

NOW_MS = "(extract(epoch from clock_timestamp()) * 1000)::bigint"



def player(k):
    """The k-th player's address (k from 0): 10.231.4.1 ... 10.231.7.250."""
    return "10.231.%d.%d" % (4 + k // 250, 1 + k % 250)


def run(*command, check=True, **kwargs):
    return subprocess.run(list(command), check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs)


# --- The network -----------------------------------------------------------

class Network:
    """A namespace per host, each with one end of a veth pair whose other end
    is on a bridge in a namespace of its own (the "hub")."""

    def __init__(self):
        self.prefix = "%s%d-" % (PREFIX, os.getpid())
        self.made = []

    def name(self, host):
        return self.prefix + host

    def add(self, host, address):
        ns = self.name(host)
        run("ip", "netns", "add", ns)
        self.made.append(ns)
        run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", self.name("hub"), "link", "add", "v-" + host, "type", "veth", "peer", "name", "eth0",
            "netns", ns)
        run("ip", "-n", self.name("hub"), "link", "set", "v-" + host, "master", "br0", "up")
        run("ip", "-n", ns, "addr", "add", address + "/24", "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")

    def build(self, hosts):
        hub = self.name("hub")
        run("ip", "netns", "add", hub)
        self.made.append(hub)
        run("ip", "-n", hub, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", hub, "link", "set", "br0", "up")
        for host, address in hosts.items():
            self.add(host, address)
        # Every address of the players' block is the client host's own, and
        # the front answers them through it.
        run("ip", "-n", self.name("client"), "route", "add", "local", PLAYERS_NET, "dev", "lo")
        run("ip", "-n", self.name("front"), "route", "add", PLAYERS_NET, "via", CLIENT)

    def command(self, host, *command):
        return ["ip", "netns", "exec", self.name(host)] + list(command)

    def remove(self):
        for ns in reversed(self.made):
            remove_namespace(ns)
        self.made = []


def remove_namespace(ns):
    """Ends whatever still runs in the namespace (only this test's programs
    run there) and removes it."""
    for _ in range(50):
        pids = run("ip", "netns", "pids", ns, check=False).stdout.split()
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        time.sleep(0.1)
    run("ip", "netns", "del", ns, check=False)


def remove_stale_namespaces():
    """Namespaces an earlier run of this test left when it was killed (its
    process is gone)."""
    for line in run("ip", "netns", "list", check=False).stdout.splitlines():
        match = re.match(r"(%s(\d+)-\S+)" % PREFIX, line)
        if match and not os.path.exists("/proc/%s" % match.group(2)):
            remove_namespace(match.group(1))


def namespaces_usable():
    """None, or why this machine cannot give the test namespaces."""
    if os.geteuid() != 0:
        return "not root"
    probe = "%s%d-probe" % (PREFIX, os.getpid())
    result = run("ip", "netns", "add", probe, check=False)
    if result.returncode != 0:
        return "ip netns add failed: " + result.stderr.strip()
    try:
        for what, link in (("bridge", ["br0", "type", "bridge"]),
                           ("veth pair", ["v0", "type", "veth", "peer", "name", "v1"])):
            result = run("ip", "-n", probe, "link", "add", *link, check=False)
            if result.returncode != 0:
                return "no %s in a namespace: %s" % (what, result.stderr.strip())
    finally:
        run("ip", "netns", "del", probe, check=False)
    return None


# --- The database host -----------------------------------------------------

class Database:
    """A PostgreSQL 15 cluster listening on the database host's address. The
    board hosts (and only they) log in as `board` with a password the test
    makes, given them in a password file; the test itself uses the cluster's
    Unix socket, in a folder only root and postgres reach."""

    NAME = "orvenhal"

    def __init__(self, network, folder):
        self.network = network
        self.bin = "/usr/lib/postgresql/15/bin"
        if not os.path.exists(os.path.join(self.bin, "initdb")):
            raise AssertionError("PostgreSQL 15 is not installed (scripts/install-deps.sh --tests)")
        self.dir = os.path.join(folder, "pg")
        os.mkdir(self.dir, 0o700)
        shutil.chown(self.dir, "postgres", "postgres")
        self.data = os.path.join(self.dir, "data")
        password = secrets.token_urlsafe(24)
        secret = os.path.join(self.dir, "password")
        with open(os.open(secret, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(password + "\n")
        shutil.chown(secret, "postgres", "postgres")
        self.as_postgres("initdb", "-D", self.data, "-U", "board", "--pwfile", secret, "-E", "UTF8",
                         "--no-locale", "--auth-local=trust", "--auth-host=scram-sha-256")
        os.unlink(secret)
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all all trust\n")
            for address in list(BOARD_HOSTS.values()) + list(VERIFIER_HOSTS.values()):
                f.write("host %s board %s/32 scram-sha-256\n" % (self.NAME, address))
        # The boards' side: libpq's password file (never the connection string).
        self.passfile = os.path.join(folder, "pgpass")
        with open(os.open(self.passfile, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("%s:5432:%s:board:%s\n" % (DATABASE, self.NAME, password))
        self.options = ["--postgres", "host=%s port=5432 dbname=%s user=board" % (DATABASE, self.NAME)]

    def as_postgres(self, program, *args):
        run("runuser", "-u", "postgres", "--", os.path.join(self.bin, program), *args)

    def start(self):
        options = ("-c listen_addresses=%s -c port=5432 -c unix_socket_directories=%s -c fsync=off "
                   "-c max_connections=200" % (DATABASE, self.dir))
        run(*self.network.command("db", "runuser", "-u", "postgres", "--", os.path.join(self.bin, "pg_ctl"),
                                  "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o", options,
                                  "start"))
        self.as_postgres("createdb", "-h", self.dir, "-U", "board", self.NAME)
        return self

    def stop(self):
        run("runuser", "-u", "postgres", "--", os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-w", "-m",
            "immediate", "stop", check=False)

    def sql(self, statement):
        """Rows of `statement`'s result, each a list of text fields."""
        out = run(os.path.join(self.bin, "psql"), "-h", self.dir, "-U", "board", "-d", self.NAME, "-X", "-q",
                  "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-c", statement).stdout
        return [line.split("\t") for line in out.splitlines() if line]

    def value(self, statement):
        return self.sql(statement)[0][0]

    def log(self):
        try:
            with open(os.path.join(self.dir, "log")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""


# Each verdict written and each run stored, with the host that wrote it: a
# run verified twice (two verdicts committed) shows as two rows.
AUDIT = r"""
CREATE TABLE audit_verdicts (run_id BIGINT NOT NULL, state TEXT NOT NULL, attempts INTEGER NOT NULL,
                             frames BIGINT, host INET, at_ms BIGINT NOT NULL);
CREATE TABLE audit_stored (run_id BIGINT NOT NULL, host INET, at_ms BIGINT NOT NULL);
CREATE FUNCTION audit_verdict() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO audit_verdicts VALUES (NEW.id, NEW.state, NEW.attempts, NEW.frames, inet_client_addr(),
                                     (extract(epoch from clock_timestamp()) * 1000)::bigint);
  RETURN NULL;
END $$;
CREATE FUNCTION audit_stored() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO audit_stored VALUES (NEW.id, inet_client_addr(),
                                   (extract(epoch from clock_timestamp()) * 1000)::bigint);
  RETURN NULL;
END $$;
CREATE TRIGGER audit_verdict AFTER UPDATE ON runs FOR EACH ROW WHEN (NEW.state <> 'queued')
  EXECUTE FUNCTION audit_verdict();
CREATE TRIGGER audit_stored AFTER INSERT ON runs FOR EACH ROW EXECUTE FUNCTION audit_stored();
"""


# --- Board hosts and the front ---------------------------------------------

class Host:
    """orvenhal-board on a host of its own: an HTTP board (listening on the
    host's address, the front's address as --front) or a verifier-only one."""

    def __init__(self, network, name, address, program, database, args, folder):
        self.network = network
        self.name = name
        self.address = address
        self.program = program
        self.database = database
        self.args = list(args)
        self.logfile = os.path.join(folder, name + ".log")
        self.process = None

    def start(self):
        command = [self.program] + self.database.options + self.args
        if self.name in BOARD_HOSTS:
            command += ["--host", self.address, "--port", str(BOARD_PORT), "--front", FRONT]
        else:
            command += ["--no-http"]
        env = dict(os.environ, PGPASSFILE=self.database.passfile)
        with open(self.logfile, "a") as log:
            # ip netns exec runs the program in the namespace's place: its
            # process id is the board's own.
            self.process = subprocess.Popen(self.network.command(self.name, *command), stdout=subprocess.PIPE,
                                            stderr=log, text=True, env=env)
        line = self.process.stdout.readline()
        if not line.startswith("orvenhal-board: "):
            self.process.kill()
            self.process.wait()
            raise AssertionError("%s did not start: %r\n%s" % (self.name, line, self.log()))
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        return self

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.kill()

    def stop_counting(self):
        """Stops the board; the CPU seconds it and its verifying children
        used (user and system)."""
        self.process.send_signal(signal.SIGTERM)
        _, _, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = 0
        return usage.ru_utime + usage.ru_stime

    def log(self):
        with open(self.logfile) as f:
            return f.read()[-3000:]


def front_config(state, page, boards):
    """The front's files in `state` (nginx -p STATE), made from the committed
    ones as scripts/board-stack.sh makes them, the upstream's one server
    line made one a board host."""
    root = h.SOURCE
    with open(os.path.join(root, "board", "front", "orvenhal-board.conf")) as f:
        site = f.read()
    servers = "".join("    server %s:%d;\n" % (address, BOARD_PORT) for address in boards)
    site, count = re.subn(r"^[ \t]*server @BOARD@;\n", servers, site, flags=re.M)
    if count != 1:
        raise AssertionError("board/front/orvenhal-board.conf has no 'server @BOARD@;' line")
    site = site.replace("@LISTEN@", "%s:%d" % (FRONT, FRONT_PORT)).replace("@PAGE@", page)
    for folder in ("conf/snippets", "logs", "tmp"):
        os.makedirs(os.path.join(state, folder), exist_ok=True)
    with open(os.path.join(state, "conf", "orvenhal-board.conf"), "w") as f:
        f.write(site)
    shutil.copy(os.path.join(root, "board", "front", "orvenhal-headers.conf"), os.path.join(state, "conf", "snippets"))
    shutil.copy(os.path.join(root, "board", "front", "nginx.conf"), os.path.join(state, "conf"))


class Front:
    def __init__(self, network, folder):
        self.network = network
        self.state = os.path.join(folder, "front")
        page = os.path.join(folder, "page")
        os.makedirs(page)
        with open(os.path.join(page, "index.html"), "w") as f:
            f.write("<!doctype html><title>Orvenhal</title>\n")
        front_config(self.state, page, BOARD_HOSTS.values())
        self.process = None

    def start(self):
        with open(os.path.join(self.state, "logs", "stderr.log"), "w") as log:
            self.process = subprocess.Popen(
                self.network.command("front", "nginx", "-p", self.state, "-c",
                                     os.path.join(self.state, "conf", "nginx.conf"), "-e", "stderr", "-g",
                                     "user root root;"),
                stdout=subprocess.DEVNULL, stderr=log)
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def log(self):
        try:
            with open(os.path.join(self.state, "logs", "error.log")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""


# --- The client (run on the client host) -----------------------------------

def request(method, path, body=None, headers=None, source=None, timeout=30):
    connection = http.client.HTTPConnection(FRONT, FRONT_PORT, timeout=timeout,
                                            source_address=(source, 0) if source else None)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def client(mode, first, count, out):
    """On the client host. "load": `count` submissions at RATE a second (runs
    numbered from `first`, each another recording, three per player 10 s
    apart), the top scores TOP_RATE times a second, each request on a fresh
    connection; "fill": `count` submissions as fast as the front takes them.
    Writes every answer (time from the start, kind, status, run id) to `out`."""
    deadline = time.monotonic() + 20
    while True:
        try:
            request("GET", "/", source=CLIENT, timeout=2)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    short = h.first_frames(h.ten_minutes(), SHORT_FRAMES)
    recordings = {k: h.variant(short, first + k) for k in range(count)}
    answers = []
    lock = threading.Lock()

    def submit(k, at):
        try:
            status, body = request("POST", "/api/runs?name=" + urllib.parse.quote("player %d" % (k % PLAYERS)),
                                   recordings[k], {"Content-Type": "application/octet-stream"},
                                   source=player(k % PLAYERS))
            run_id = json.loads(body)["id"] if status == 202 else None
        except (OSError, ValueError) as e:
            status, run_id = "error: %s" % e, None
        with lock:
            answers.append((round(at, 3), "submit", status, run_id))

    def top(at):
        try:
            status, _ = request("GET", "/api/top?limit=20", source=TOP_READER)
        except OSError as e:
            status = "error: %s" % e
        with lock:
            answers.append((round(at, 3), "top", status, None))

    print("started", flush=True)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=48) as pool:
        if mode == "fill":
            list(pool.map(lambda k: submit(k, time.monotonic() - start), range(count)))
        else:
            events = [(k / RATE, "submit", k) for k in range(count)]
            events += [(k / TOP_RATE, "top", k) for k in range(int(count / RATE * TOP_RATE))]
            events.sort()
            for at, kind, k in events:
                delay = start + at - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                if kind == "submit":
                    pool.submit(submit, k, at)
                else:
                    pool.submit(top, at)
    with open(out, "w") as f:
        json.dump(answers, f)


# --- The test ----------------------------------------------------------------

class Cluster:
    """The whole network, its hosts started: the database, both board hosts
    and the front; verifier hosts as asked."""

    def __init__(self, program):
        self.program = program
        self.folder = tempfile.mkdtemp(prefix="orvenhal-multihost-")
        os.chmod(self.folder, 0o755)
        self.network = Network()
        self.hosts = {}
        self.front = None
        self.database = None

    def __enter__(self):
        try:
            hosts = {"front": FRONT, "db": DATABASE, "client": CLIENT}
            hosts.update(BOARD_HOSTS)
            hosts.update(VERIFIER_HOSTS)
            self.network.build(hosts)
            self.database = Database(self.network, self.folder).start()
            # The first board makes the tables; then the audit goes on them.
            for k, (name, address) in enumerate(BOARD_HOSTS.items()):
                self.hosts[name] = Host(self.network, name, address, self.program, self.database,
                                        ["--verifiers", "0"], self.folder).start()
                if k == 0:
                    self.database.sql(AUDIT)
            self.front = Front(self.network, self.folder).start()
            for name, address in VERIFIER_HOSTS.items():
                self.hosts[name] = Host(self.network, name, address, self.program, self.database, VERIFIER_OPTIONS,
                                        self.folder)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.dump()
        for host in self.hosts.values():
            if host.process:
                host.stop()
        if self.front:
            self.front.stop()
        if self.database:
            self.database.stop()
        self.network.remove()
        shutil.rmtree(self.folder, ignore_errors=True)

    def dump(self):
        for name, host in self.hosts.items():
            if host.process:
                print("--- %s's log:\n%s" % (name, host.log()))
        if self.front:
            print("--- the front's error log:\n%s" % self.front.log())
        if self.database:
            print("--- PostgreSQL's log:\n%s" % self.database.log())

    def client(self, mode, first, count):
        """Starts the client on its host; (process, answers file)."""
        out = os.path.join(self.folder, "answers-%s-%d.json" % (mode, first))
        process = subprocess.Popen(self.network.command("client", sys.executable, os.path.abspath(__file__),
                                                        "--client", mode, str(first), str(count), out),
                                   stdout=subprocess.PIPE, text=True)
        line = process.stdout.readline()
        if line.strip() != "started":
            process.wait()
            raise AssertionError("the client did not start: %r" % line)
        return process, out

    def wait_client(self, process, out, timeout):
        process.wait(timeout=timeout)
        if process.returncode != 0:
            raise AssertionError("the client failed (status %d)" % process.returncode)
        with open(out) as f:
            return json.load(f)

    def queued(self):
        return int(self.database.value("SELECT count(*) FROM runs WHERE state = 'queued'"))

    def drained(self, stall, most):
        """Waits for the queue to empty. The verifiers' pace is the machine's
        (shared, it may be slow), so the bound is on progress: the queue must
        shrink at least every `stall` s (longer than a lease, so that a run a
        killed verifier held is claimed again within it), and empty within
        `most` s."""
        deadline = time.monotonic() + most
        left, since = self.queued(), time.monotonic()
        while left:
            time.sleep(0.2)
            now_left = self.queued()
            if now_left < left:
                left, since = now_left, time.monotonic()
            if time.monotonic() - since > stall or time.monotonic() > deadline:
                print("queued runs left:", self.database.sql(
                    "SELECT id, attempts, lease_token IS NOT NULL, lease_until - " + NOW_MS + " FROM runs "
                    "WHERE state = 'queued' ORDER BY id LIMIT 10"))
                raise AssertionError("%d runs still queued: none verified for %.0f s, %.0f s in all"
                                     % (left, time.monotonic() - since, most))


def test(program):
    with Cluster(program) as cluster:
        for name in VERIFIER_HOSTS:
            cluster.hosts[name].start()
        process, out = cluster.client("load", 0, RATE * SECONDS)
        start = time.time()
        events = [(KILL_BOARD_AT, "kill", "b1"), (RESTART_BOARD_AT, "start", "b1"),
                  (KILL_VERIFIER_AT, "kill", "v1"), (RESTART_VERIFIER_AT, "start", "v1")]
        when = {}
        for at, action, name in events:
            time.sleep(max(0.0, start + at - time.time()))
            getattr(cluster.hosts[name], action)()
            when[(action, name)] = time.time() * 1000
        answers = cluster.wait_client(process, out, SECONDS + 60)
        load_end = time.time()
        cluster.drained(STALL, 600)
        drain = time.time() - load_end

        db = cluster.database
        problems = []
        acknowledged = [a[3] for a in answers if a[1] == "submit" and a[2] == 202]
        statuses = {}
        for _, kind, status, _ in answers:
            statuses.setdefault(kind, {}).setdefault(str(status), 0)
            statuses[kind][str(status)] += 1
        failed = [a for a in answers if not (isinstance(a[2], int) and a[2] < 500)]
        runs = {int(r[0]): r[1:] for r in db.sql("SELECT id, state, (SELECT count(*) FROM games g WHERE "
                                                 "g.run_id = r.id) FROM runs r")}
        verdicts = {}
        for run_id, state, attempts, host, at in db.sql("SELECT run_id, state, attempts, host, at_ms FROM "
                                                        "audit_verdicts"):
            verdicts.setdefault(int(run_id), []).append((state, int(attempts), host, int(at)))
        stored = [(host, int(at)) for host, at in db.sql("SELECT host, at_ms FROM audit_stored")]

        lost = [i for i in acknowledged if i not in runs]
        unverified = [(i, runs[i]) for i in acknowledged if i in runs and runs[i] != ["verified", "1"]]
        twice = {i: v for i, v in verdicts.items() if len(v) != 1}
        never = [i for i in runs if i not in verdicts]
        if lost:
            problems.append("%d acknowledged runs are not in the database: %r" % (len(lost), lost[:10]))
        if unverified:
            problems.append("%d acknowledged runs not verified with their one game: %r"
                            % (len(unverified), unverified[:10]))
        if twice:
            problems.append("%d runs have more than one verdict: %r" % (len(twice), list(twice.items())[:5]))
        if never:
            problems.append("%d runs have no verdict: %r" % (len(never), never[:10]))
        if len(acknowledged) < RATE * SECONDS - MOST_FAILED:
            problems.append("only %d of %d submissions acknowledged" % (len(acknowledged), RATE * SECONDS))
        if len(failed) > MOST_FAILED:
            problems.append("the front failed %d requests (at most %d expected): %r"
                            % (len(failed), MOST_FAILED, failed[:10]))
        # Both board hosts stored runs, the killed one again once restarted;
        # both verifier hosts verified, the killed one again once restarted.
        b1, b2 = BOARD_HOSTS["b1"], BOARD_HOSTS["b2"]
        v1, v2 = VERIFIER_HOSTS["v1"], VERIFIER_HOSTS["v2"]
        after_board = sum(1 for host, at in stored if host == b1 and at > when[("start", "b1")])
        during_board = sum(1 for host, at in stored if host == b1 and when[("kill", "b1")] < at < when[("start", "b1")])
        if after_board == 0 or not any(host == b2 for host, _ in stored):
            problems.append("the board hosts did not both store runs (b1 after its restart: %d)" % after_board)
        if during_board:
            problems.append("b1 stored %d runs while it was down" % during_board)
        flat = [v for vs in verdicts.values() for v in vs]
        after_verifier = sum(1 for _, _, host, at in flat if host == v1 and at > when[("start", "v1")])
        if after_verifier == 0 or not any(host == v2 for _, _, host, _ in flat):
            problems.append("the verifier hosts did not both verify (v1 after its restart: %d)" % after_verifier)
        if any(host not in (v1, v2) for _, _, host, _ in flat):
            problems.append("verdicts from elsewhere than the verifier hosts")
        taken_over = sorted(i for i, v in verdicts.items() if v[0][1] > 1)
        figures = {
            "submissions": RATE * SECONDS,
            "acknowledged": len(acknowledged),
            "answers": statuses,
            "failed": failed[:MOST_FAILED + 5],
            "runs_stored": len(runs),
            "stored_by_host": {host: sum(1 for x, _ in stored if x == host) for host in (b1, b2)},
            "b1_stored_after_restart": after_board,
            "verified_by_host": {host: sum(1 for _, _, x, _ in flat if x == host) for host in (v1, v2)},
            "v1_verified_after_restart": after_verifier,
            "claimed_more_than_once": taken_over[:20],
            "drain_seconds_after_load": round(drain, 1),
            "load_average": os.getloadavg(),
        }
        print(json.dumps(figures, indent=2))
        if problems:
            print("\n".join(problems))
            cluster.dump()
            return 1
        return 0


def measure(program, out, count):
    """Verification throughput with one verifier host, then two: each time
    `count` runs are queued with no verifier running, then the hosts start;
    the time from their start to the last verdict."""
    results = {}
    load_before = os.getloadavg()
    with Cluster(program) as cluster:
        first = 0
        for hosts in (["v1"], ["v1", "v2"]):
            process, answers_file = cluster.client("fill", first, count)
            answers = cluster.wait_client(process, answers_file, 600)
            first += count
            acknowledged = [a[3] for a in answers if a[2] == 202]
            if len(acknowledged) != count:
                raise AssertionError("only %d of %d acknowledged: %r" % (len(acknowledged), count, answers[:5]))
            begin = time.time() * 1000
            for name in hosts:
                cluster.hosts[name].start()
            cluster.drained(STALL, 1800)
            ids = ",".join(str(i) for i in acknowledged)
            last, frames, n = cluster.database.sql("SELECT max(at_ms), sum(frames), count(*) FROM audit_verdicts "
                                                   "WHERE run_id IN (%s)" % ids)[0]
            seconds = (int(last) - begin) / 1000
            cpu = sum(cluster.hosts[name].stop_counting() for name in hosts)
            results["%d verifier host%s" % (len(hosts), "s" if len(hosts) > 1 else "")] = {
                "runs": int(n), "frames": int(frames), "seconds": round(seconds, 2),
                "runs_per_second": round(int(n) / seconds, 1), "frames_per_second": round(int(frames) / seconds),
                "verifier_cpu_seconds": round(cpu, 2), "runs_per_cpu_second": round(int(n) / cpu, 1),
                "load_average_after": os.getloadavg()[0]}
    results["verifier_options"] = VERIFIER_OPTIONS
    results["load_average_before"] = load_before
    print(json.dumps(results, indent=2))
    with open(out, "w") as f:
        json.dump(results, f, indent=2)
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "--client":
        client(argv[2], int(argv[3]), int(argv[4]), argv[5])
        return 0
    program = os.path.abspath(argv[1])
    why = namespaces_usable()
    if why:
        print("multihost_test: skipped: this test builds its network from namespaces, and cannot here (%s)" % why)
        return SKIP
    if not shutil.which("nginx"):
        raise AssertionError("nginx is not installed (scripts/install-deps.sh --board)")
    remove_stale_namespaces()
    # A stop from ctest (its timeout) still removes the namespaces.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(argv) >= 4 and argv[2] == "--measure":
        return measure(program, argv[3], int(argv[4]) if len(argv) > 4 else 1000)
    return test(program)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
