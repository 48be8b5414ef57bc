#!/usr/bin/env python3
"""What the board promises when clients cheat and the database fails, on
SQLite or on a PostgreSQL 15 cluster of the test's own:

    integrity_test.py BOARD sqlite|postgres [unittest arguments]

- a copy of a run (any name, any header, any game of it) adds nothing to
  the board: `duplicate`; new games in a recording beside copied ones stay;
- the queue counts what verifying costs: frames per address and in all;
- the frame limit is exact, and a verifier that overran the wall-clock
  limit once is tried again, not refused;
- acknowledged means committed: on SQLite with the disk filling up (a small
  tmpfs) every 202 is there afterwards and ids are never given twice, and
  reads go on while another process holds the file's write lock; on
  PostgreSQL stopped (SIGSTOP) or killed, the board answers 503 quickly and
  loses nothing it acknowledged."""

import concurrent.futures
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import board_harness as h

BOARD, DATABASE = sys.argv[1:3]
VERIFIER = os.path.join(os.path.dirname(BOARD), "orvenhal-verify")
SHORT = h.first_frames(h.ten_minutes(), 800)  # one finished game

state = {}


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-integrity-")
    if DATABASE == "postgres":
        state["postgres"] = h.Postgres().start()


def tearDownModule():
    for board in state.get("boards", []):
        board.stop(signal.SIGKILL)
    if "postgres" in state:
        state["postgres"].stop()
    state["dir"].cleanup()


def database(tag, folder=None):
    if DATABASE == "postgres":
        return state["postgres"].database(tag)
    return ["--sqlite", os.path.join(folder or state["dir"].name, tag + ".sqlite")]


def start_board(tag, *args, folder=None):
    board = h.Board(BOARD, database(tag, folder), ["--submit-rate", "0", "--read-rate", "0"] + list(args))
    state.setdefault("boards", []).append(board)
    return board.start()


def timed(call):
    started = time.monotonic()
    result = call()
    return result, time.monotonic() - started


class Copies(unittest.TestCase):
    def test_a_copy_adds_nothing_whatever_its_header_name_or_game(self):
        board = start_board("copies", "--verifiers", "1")
        original = h.variant(SHORT, 0)
        run = board.finished(board.submit(original, "original")[1]["id"])
        self.assertEqual((run["state"], len(run["games"])), ("verified", 1), run)
        top = board.json("GET", "/api/top")[1]["entries"]

        forged_header = h.first_frames(original, 800, "someone-else-1.0")
        copies = [
            ("same_bytes", "POST", "/api/runs?name=copier", original),
            ("other_header", "POST", "/api/runs?name=copier", forged_header),
            ("its_game", "POST", "/api/runs?name=copier&game=1", original),
            ("same_name", "POST", "/api/runs?name=original", original),
        ]
        for label, method, path, data in copies:
            with self.subTest(label):
                status, answer = board.json(method, path, data, {"Content-Type": "application/octet-stream"})
                self.assertEqual(status, 202, answer)
                copy = board.finished(answer["id"])
                self.assertEqual((copy["state"], copy["reason"]), ("refused", "duplicate"), copy)
                self.assertNotIn("original", copy["message"])
                self.assertNotIn(str(run["id"]), copy["message"])
        self.assertEqual(board.json("GET", "/api/top")[1]["entries"], top)

        # Other inputs are another run, even with the same games.
        other = board.finished(board.submit(h.variant(SHORT, 1), "other")[1]["id"])
        self.assertEqual(other["state"], "verified", other)

    def test_the_earlier_run_keeps_its_games_when_a_copy_is_verified_first(self):
        # The original's verification waits until the test has seen the copy verified.
        release = os.path.join(state["dir"].name, "release-original-" + DATABASE)
        wrapper = os.path.join(state["dir"].name, "original-last-" + DATABASE)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nif head -c 40 /dev/stdin | grep -q original; then\n'
                    '  while [ ! -e %s ]; do sleep 0.05; done\nfi\nexec %s "$@"\n' % (release, VERIFIER))
        os.chmod(wrapper, 0o755)
        board = start_board("race", "--verifiers", "2", "--verifier", wrapper)
        played = h.variant(SHORT, 3)
        original = board.submit(h.first_frames(played, 800, "original"), "original")[1]["id"]
        copy = board.submit(h.first_frames(played, 800, "copy"), "copier")[1]["id"]
        copied = board.finished(copy)
        self.assertEqual(copied["state"], "verified", copied)  # first come, for now
        with open(release, "w"):
            pass
        mine = board.finished(original)
        self.assertEqual((mine["state"], len(mine["games"])), ("verified", 1), mine)
        copied = board.run(copy)
        self.assertEqual((copied["state"], copied["reason"]), ("refused", "duplicate"), copied)
        self.assertEqual([e["name"] for e in board.json("GET", "/api/top")[1]["entries"]], ["original"])

    def test_new_games_beside_copied_ones_stay(self):
        board = start_board("partial", "--verifiers", "1")
        longer = h.first_frames(h.variant(h.ten_minutes(), 7), 4000)
        first = board.finished(board.submit(h.first_frames(longer, 800), "first")[1]["id"])
        self.assertEqual(len(first["games"]), 1, first)
        both = board.finished(board.submit(longer, "second")[1]["id"])
        self.assertEqual(both["state"], "verified", both)
        numbers = [g["game"] for g in both["games"]]
        self.assertGreater(len(numbers), 1, both)
        self.assertNotIn(1, numbers)  # the first game is the first run's
        self.assertEqual(board.queue()["games"], 1 + len(numbers))


class Queue(unittest.TestCase):
    def test_frames_waiting_are_limited_per_address_and_in_all(self):
        # The front hands the client's address over; others' headers are not believed.
        board = start_board("queue", "--verifiers", "0", "--front", "127.0.0.1", "--max-frames", "5000",
                            "--max-queued-frames-per-address", "2000", "--max-queued-frames", "5000")

        def submit(k, address):
            return board.json("POST", "/api/runs?name=q", h.variant(SHORT, k),
                              {"Content-Type": "application/octet-stream", "X-Real-IP": address})

        statuses = [submit(k, "192.0.2.1")[0] for k in range(3)]
        self.assertEqual(statuses, [202, 202, 429])
        status, answer = submit(3, "192.0.2.1")
        self.assertEqual(answer["error"], "address_busy")
        self.assertEqual([submit(k, "192.0.2.%d" % (k - 2))[0] for k in range(4, 8)], [202] * 4)
        status, headers, data = board.request("POST", "/api/runs?name=q", h.variant(SHORT, 9),
                                              {"Content-Type": "application/octet-stream", "X-Real-IP": "192.0.2.9"})
        self.assertEqual(status, 503, data)
        self.assertIn(b"queue_full", data)
        self.assertGreaterEqual(int(headers["Retry-After"]), 1)

    def test_an_address_header_from_anyone_but_the_front_is_ignored(self):
        board = start_board("no_front", "--verifiers", "0", "--max-queued-frames-per-address", "1000")
        statuses = [board.json("POST", "/api/runs?name=q", h.variant(SHORT, k),
                               {"Content-Type": "application/octet-stream", "X-Real-IP": "192.0.2.%d" % k,
                                "X-Forwarded-For": "192.0.2.%d" % k})[0] for k in range(2)]
        self.assertEqual(statuses, [202, 429])


class Verification(unittest.TestCase):
    def test_the_frame_limit_is_exact(self):
        board = start_board("limit", "--verifiers", "1", "--max-frames", "800")
        at_limit = board.finished(board.submit(h.variant(SHORT, 0))[1]["id"])
        self.assertEqual(at_limit["state"], "verified", at_limit)
        over = h.first_frames(h.variant(h.ten_minutes(), 1), 801)
        past = board.finished(board.submit(over)[1]["id"])
        self.assertEqual((past["state"], past["reason"]), ("refused", "too_long"), past)

    def test_a_verifier_past_the_clock_once_is_tried_again(self):
        flag = os.path.join(state["dir"].name, "slow-once-" + DATABASE)
        wrapper = os.path.join(state["dir"].name, "slow-once-verify-" + DATABASE)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nif [ ! -e %s ]; then touch %s; exec sleep 60; fi\nexec %s "$@"\n'
                    % (flag, flag, VERIFIER))
        os.chmod(wrapper, 0o755)
        board = start_board("slow_once", "--verifier", wrapper, "--verify-timeout", "2", "--lease", "30")
        run = board.finished(board.submit(h.variant(SHORT, 0))[1]["id"], timeout=90)
        self.assertEqual((run["state"], len(run["games"])), ("verified", 1), run)
        self.assertTrue(os.path.exists(flag))


# A board's file as the board made it before recordings left the runs table.
EARLIER_SQLITE_BOARD = """
CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, recording BLOB NOT NULL,
  size INTEGER NOT NULL, submitted_at INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'queued',
  reason TEXT, message TEXT, frames INTEGER, verified_at INTEGER, attempts INTEGER NOT NULL DEFAULT 0,
  lease_token TEXT, lease_until INTEGER NOT NULL DEFAULT 0, only_game INTEGER NOT NULL DEFAULT 0);
CREATE INDEX runs_queue ON runs (id) WHERE state = 'queued';
CREATE TABLE games (run_id INTEGER NOT NULL REFERENCES runs (id), game INTEGER NOT NULL,
  score INTEGER NOT NULL, frames INTEGER NOT NULL, PRIMARY KEY (run_id, game));
CREATE INDEX games_score ON games (score DESC);
"""


@unittest.skipUnless(DATABASE == "sqlite", "SQLite's own faults")
class SqliteFaults(unittest.TestCase):
    def test_an_earlier_boards_file_is_brought_up_to_date_with_its_runs(self):
        path = os.path.join(state["dir"].name, "earlier.sqlite")
        db = sqlite3.connect(path)
        with db:
            db.executescript(EARLIER_SQLITE_BOARD)
            db.execute("INSERT INTO runs (name, recording, size, submitted_at, state, frames) "
                       "VALUES ('earlier', ?, ?, 1797000000000, 'verified', 725)", (SHORT, len(SHORT)))
            db.execute("INSERT INTO games VALUES (1, 1, 56, 725)")
            db.execute("INSERT INTO runs (name, recording, size, submitted_at) VALUES ('waiting', ?, ?, 1)",
                       (h.variant(SHORT, 1), len(SHORT)))
        db.close()
        board = start_board("earlier", "--verifiers", "1")
        self.assertEqual([(e["name"], e["score"]) for e in board.json("GET", "/api/top")[1]["entries"]][:1],
                         [("earlier", 56)])
        self.assertEqual(board.request("GET", "/api/runs/1/recording")[2], SHORT)
        self.assertEqual(board.finished(2)["state"], "verified")  # queued before, verified now
        status, answer = board.submit(h.variant(SHORT, 2))
        self.assertEqual((status, answer["id"]), (202, 3))

    @unittest.skipUnless(os.getuid() == 0, "mounting a tmpfs needs root")
    def test_a_full_disk_loses_no_acknowledged_run_and_gives_no_id_twice(self):
        folder = os.path.join(state["dir"].name, "small-disk")
        os.mkdir(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", folder], check=True)
        try:
            filler = os.path.join(folder, "filler")
            with open(filler, "wb") as f:
                f.write(b"\0" * (1 << 20))
            board = start_board("full", "--verifiers", "0", folder=folder)
            acknowledged, refused = {}, 0
            for k in range(60):  # 66 KB each: the disk fills long before
                data = h.variant(h.ten_minutes(), k)
                status, answer = board.submit(data)
                if status == 202:
                    self.assertNotIn(answer["id"], acknowledged)
                    acknowledged[answer["id"]] = data
                else:
                    self.assertEqual((status, answer["error"]), (503, "unavailable"), answer)
                    refused += 1
            self.assertGreater(refused, 5)
            self.assertGreater(len(acknowledged), 3)
            # Space again: the board takes runs, with ids never given before.
            os.unlink(filler)
            status, answer = board.submit(h.variant(h.ten_minutes(), 100))
            self.assertEqual(status, 202, answer)
            self.assertGreater(answer["id"], max(acknowledged))
            # Killed and started again, it has every run it acknowledged.
            board.stop(signal.SIGKILL)
            board.start()
            for run_id, data in acknowledged.items():
                status, _, body = board.request("GET", "/api/runs/%d/recording" % run_id)
                self.assertEqual((status, body == data), (200, True), run_id)
            board.stop()
        finally:
            subprocess.run(["umount", "-l", folder], check=True)

    def test_reads_go_on_while_another_process_holds_the_write_lock(self):
        board = start_board("locked", "--verifiers", "1")
        run = board.finished(board.submit(h.variant(SHORT, 0))[1]["id"])
        path = os.path.join(state["dir"].name, "locked.sqlite")
        holder = sqlite3.connect(path, isolation_level=None, timeout=10)
        holder.execute("BEGIN EXCLUSIVE")
        try:
            for path_read in ["/api/top", "/api/runs/%d" % run["id"], "/api/queue",
                              "/api/runs/%d/recording" % run["id"]]:
                (status, _, _), took = timed(lambda: board.request("GET", path_read))
                self.assertEqual(status, 200, path_read)
                self.assertLess(took, 1.0, path_read)
            # A write waits for the lock a while, then says so.
            (status, answer), took = timed(lambda: board.submit(h.variant(SHORT, 1)))
            self.assertEqual((status, answer["error"]), (503, "unavailable"))
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        self.assertEqual(board.submit(h.variant(SHORT, 1))[0], 202)


@unittest.skipUnless(DATABASE == "postgres", "PostgreSQL's own faults")
class PostgresFaults(unittest.TestCase):
    def postgres_processes(self):
        pg = state["postgres"]
        with open(os.path.join(pg.data, "postmaster.pid")) as f:
            leader = int(f.readline())
        children = subprocess.run(["pgrep", "-P", str(leader)], capture_output=True, text=True).stdout.split()
        return [leader] + [int(p) for p in children]

    def test_stopped_postgres_is_answered_quickly_and_loses_nothing(self):
        board = start_board("stopped", "--verifiers", "1", "--http-threads", "4")
        before = board.finished(board.submit(h.variant(SHORT, 0))[1]["id"])
        stopped = self.postgres_processes()
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        acknowledged, slowest = [], 0.0
        try:
            # Many clients at once, as on a real board; none waits long.
            def ask(k):
                if k % 4 == 0:
                    (status, answer), took = timed(lambda: board.submit(h.variant(SHORT, 100 + k)))
                    return status, answer, took
                (status, _, _), took = timed(lambda: board.request("GET", "/api/top", timeout=30))
                return status, None, took

            with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
                for status, answer, took in pool.map(ask, range(48)):
                    slowest = max(slowest, took)
                    self.assertIn(status, (202, 503))
                    if status == 202:
                        acknowledged.append(answer["id"])
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        self.assertLess(slowest, 8.0)  # the 4 s statement deadline, on a busy machine
        h.wait_until(lambda: board.request("GET", "/api/top")[0] == 200, 30, "the board to answer again")
        for run_id in acknowledged + [before["id"]]:
            self.assertEqual(board.finished(run_id)["state"], "verified")

    def test_killed_postgres_is_answered_quickly_and_loses_nothing(self):
        board = start_board("killed", "--verifiers", "1")
        ids = [board.submit(h.variant(SHORT, k))[1]["id"] for k in range(3)]
        processes = self.postgres_processes()
        os.kill(processes[0], signal.SIGKILL)
        try:
            # Its backends end once they notice; from then on nothing answers.
            # (PostgreSQL starts again only once the old postmaster is reaped.)
            h.wait_until(lambda: not any(os.path.exists("/proc/%d" % p) for p in processes), 30,
                         "the cluster's processes to end")
            for _ in range(5):
                (status, _, _), took = timed(lambda: board.request("GET", "/api/top"))
                self.assertEqual(status, 503)
                self.assertLess(took, 5.0)
        finally:
            state["postgres"].start()
        h.wait_until(lambda: board.request("GET", "/api/top")[0] == 200, 30, "the board to answer again")
        for run_id in ids:
            self.assertEqual(board.finished(run_id)["state"], "verified")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
