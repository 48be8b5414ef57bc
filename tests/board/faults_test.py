#!/usr/bin/env python3
"""The board's faults, on a PostgreSQL 15 cluster of the test's own (and
SQLite for the server restart):

    faults_test.py BOARD [unittest arguments]

- a verifier killed mid-job: its run is verified by another once the lease
  has run out, into one set of rows;
- PostgreSQL restarted while submissions pour in: every acknowledged one is
  there and verified afterwards;
- the server killed with runs queued and one in hand: a new server verifies
  them all."""

import os
import signal
import sys
import tempfile
import threading
import time
import unittest

import board_harness as h

BOARD = sys.argv[1]
VERIFIER = os.path.join(os.path.dirname(BOARD), "orvenhal-verify")

state = {}


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-faults-")
    state["postgres"] = h.Postgres().start()


def tearDownModule():
    for board in state.get("boards", []):
        board.stop(signal.SIGKILL)
    state["postgres"].stop()
    state["dir"].cleanup()


def board(database, *args, http=True):
    b = h.Board(BOARD, database, list(args), http=http)
    state.setdefault("boards", []).append(b)
    return b.start()


def blocking_verifier(tag):
    """A verifier that says it has started (a file appears) and then never
    finishes: a job in hand for as long as the test likes."""
    mark = os.path.join(state["dir"].name, tag + ".started")
    path = os.path.join(state["dir"].name, tag + "-verify")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ntouch %s\nexec sleep 600\n" % mark)
    os.chmod(path, 0o755)
    return path, mark


SHORT = h.first_frames(h.ten_minutes(), 800)


class Faults(unittest.TestCase):
    def test_verifier_killed_mid_job(self):
        database = state["postgres"].database("killed")
        server = board(database, "--verifiers", "0")
        run_id = server.submit(SHORT, "orphan")[1]["id"]
        blocker, started = blocking_verifier("killed")
        doomed = board(database, "--verifier", blocker, "--lease", "4", "--verify-timeout", "3", http=False)
        h.wait_until(lambda: os.path.exists(started), 30, "the first verifier to take the job")
        doomed.stop(signal.SIGKILL)
        self.assertEqual(server.run(run_id)["state"], "queued")
        board(database, "--lease", "10", "--verify-timeout", "5", http=False)
        run = server.finished(run_id, timeout=60)
        self.assertEqual((run["state"], len(run["games"])), ("verified", 1), run)
        rows = [e for e in server.json("GET", "/api/top?limit=100")[1]["entries"] if e["run"] == run_id]
        self.assertEqual(len(rows), 1)

    def test_postgres_restarted_under_load(self):
        database = state["postgres"].database("restarted")
        server = board(database, "--verifiers", "0", "--submit-rate", "0", "--read-rate", "0")
        for _ in range(2):
            board(database, "--lease", "10", "--verify-timeout", "5", http=False)
        acknowledged, refused_for_now = [], []
        stop = threading.Event()

        def submit_steadily(k):
            count = 0
            while not stop.is_set():
                try:
                    status, answer = server.submit(h.variant(SHORT, k * 10000 + count))
                except (OSError, ValueError):
                    status, answer = None, None
                count += 1
                if status == 202:
                    acknowledged.append(answer["id"])
                else:
                    refused_for_now.append(status)
                time.sleep(0.04)

        clients = [threading.Thread(target=submit_steadily, args=(k,)) for k in range(2)]
        for c in clients:
            c.start()
        h.wait_until(lambda: len(acknowledged) >= 40, 30, "submissions before the restart")
        state["postgres"].restart()
        before = len(acknowledged)
        h.wait_until(lambda: len(acknowledged) >= before + 40, 60, "submissions after the restart")
        stop.set()
        for c in clients:
            c.join()
        h.wait_until(lambda: (lambda q: q and q["queued"] == 0)(self.queue(server)), 300, "the queue to drain")
        for run_id in acknowledged:
            run = server.run(run_id)
            self.assertEqual((run["state"], len(run["games"])), ("verified", 1), run)
        self.assertEqual(server.queue()["games"], len(acknowledged))
        print("%d acknowledged, %d turned away during the restart" % (len(acknowledged), len(refused_for_now)))

    @staticmethod
    def queue(server):
        try:
            status, counts = server.json("GET", "/api/queue")
            return counts if status == 200 else None
        except OSError:
            return None

    def test_server_restarted_queued_jobs_resume(self):
        database = ["--sqlite", os.path.join(state["dir"].name, "restart.sqlite")]
        blocker, started = blocking_verifier("restart")
        first = board(database, "--verifier", blocker, "--lease", "3", "--verify-timeout", "2")
        ids = [first.submit(h.variant(SHORT, k), "queued %d" % k)[1]["id"] for k in range(5)]
        h.wait_until(lambda: os.path.exists(started), 30, "the server to take a job")
        first.stop(signal.SIGKILL)
        second = board(database, "--verifiers", "2")
        for run_id in ids:
            run = second.finished(run_id, timeout=60)
            self.assertEqual((run["state"], len(run["games"])), ("verified", 1), run)
        self.assertEqual(second.queue()["games"], 5)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
