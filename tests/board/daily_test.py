#!/usr/bin/env python3
"""The daily challenge against a real orvenhal-board on 127.0.0.1, on SQLite
or on a PostgreSQL 15 cluster of the test's own:

    daily_test.py BOARD GAME sqlite|postgres [unittest arguments]

GAME is the orvenhal program (orvenhal-submit beside it), for --daily.

Each day's seed is HMAC-SHA256(secret, "YYYY-MM-DD"); the test gives the
board its secret in a file and so knows every day's seed, as nobody else
can."""

import datetime
import hashlib
import hmac
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import board_harness as h

BOARD, GAME, DATABASE = sys.argv[1:4]
SUBMIT = os.path.join(os.path.dirname(GAME), "orvenhal-submit")
SECRET = b"a test's daily secret, 32 bytes."
DAY_MS = 86400 * 1000
GRACE_MS = 5 * 60 * 1000

state = {}


def database(tag):
    if DATABASE == "postgres":
        return state["postgres"].database(tag)
    return ["--sqlite", os.path.join(state["dir"].name, tag + ".sqlite")]


def start_board(tag, *args, secret=True):
    options = ["--verify-cpu", "60", "--verify-timeout", "120", "--lease", "180", "--submit-rate", "0",
               "--read-rate", "0"] + list(args)
    if secret:
        options += ["--daily-secret-file", state["secret"]]
    board = h.Board(BOARD, database(tag), options)
    state.setdefault("boards", []).append(board)
    return board.start()


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-daily-")
    state["secret"] = os.path.join(state["dir"].name, "daily.secret")
    with open(state["secret"], "wb") as f:
        f.write(SECRET + b"\n")  # a line's end is not part of the secret
    if DATABASE == "postgres":
        state["postgres"] = h.Postgres().start()
    state["board"] = start_board("main", "--verifiers", "2")


def tearDownModule():
    h.stop_module(state)


def day_text(day):
    return (datetime.date(1970, 1, 1) + datetime.timedelta(days=day)).isoformat()


def today():
    return int(time.time() * 1000) // DAY_MS


def seed_of(day):
    digest = hmac.new(SECRET, day_text(day).encode(), hashlib.sha256).digest()
    return struct.unpack("<I", digest[:4])[0]


def with_seed(data, seed):
    return data[:11] + struct.pack("<I", seed) + data[15:]


def recording(k, seed):
    """The ten-minute recording's inputs (other inputs for each k: no copy of
    another run) played from `seed`."""
    return with_seed(h.variant(h.ten_minutes(), 300 + k), seed)


def submit_daily(board, data, day, name="daily"):
    return board.json("POST", "/api/runs?name=%s&daily=%s" % (name, day), data,
                      {"Content-Type": "application/octet-stream"})


class Daily(unittest.TestCase):
    def test_today_and_its_seed(self):
        before = today()
        status, answer = state["board"].json("GET", "/api/daily")
        self.assertEqual(status, 200, answer)
        day = before if answer["day"] == day_text(before) else today()  # midnight may pass
        self.assertEqual(answer["day"], day_text(day))
        self.assertEqual(answer["seed"], seed_of(day))
        self.assertEqual(answer["ends_at"], (day + 1) * DAY_MS)
        self.assertTrue(0 < answer["seconds_left"] <= 86400, answer)

    def test_todays_run_is_on_the_days_board_and_the_all_time_one(self):
        board = state["board"]
        day = today()
        status, answer = submit_daily(board, recording(1, seed_of(day)), day_text(day), "today")
        self.assertEqual(status, 202, answer)
        run = board.finished(answer["id"])
        self.assertEqual(run["state"], "verified", run)
        self.assertGreater(len(run["games"]), 0, run)
        # The same seed without `daily`: the all-time board only.
        plain = board.submit(recording(2, seed_of(day)), "not daily")[1]
        self.assertEqual(board.finished(plain["id"])["state"], "verified")

        status, top = board.json("GET", "/api/daily/top?day=%s&limit=100" % day_text(day))
        self.assertEqual(status, 200, top)
        self.assertEqual(top["day"], day_text(day))
        listed = {(e["run"], e["game"], e["score"]) for e in top["entries"]}
        self.assertEqual(listed, {(run["id"], g["game"], g["score"]) for g in run["games"]})
        self.assertEqual([e["rank"] for e in top["entries"]], list(range(1, len(listed) + 1)))
        self.assertEqual(sorted((e["score"] for e in top["entries"]), reverse=True),
                         [e["score"] for e in top["entries"]])
        self.assertEqual({e["name"] for e in top["entries"]}, {"today"})
        # Without a day: today's (unless midnight passed meanwhile).
        if today() == day:
            self.assertEqual(board.json("GET", "/api/daily/top?limit=100")[1]["entries"], top["entries"])
        everything = board.json("GET", "/api/top?limit=100")[1]["entries"]
        self.assertTrue({run["id"], plain["id"]} <= {e["run"] for e in everything})

    def test_refused_for_the_days_board_and_no_run_made(self):
        board = state["board"]
        day = today()
        cases = [
            ("another day's seed", recording(10, seed_of(day - 2)), day_text(day), 400, "daily_wrong_seed"),
            ("the recording's own seed", h.variant(h.ten_minutes(), 311), day_text(day), 400, "daily_wrong_seed"),
            ("not a recording", b"hello", day_text(day), 400, "daily_wrong_seed"),
            ("arriving after the day", recording(12, seed_of(day - 2)), day_text(day - 2), 403, "daily_closed"),
            ("a day not begun", recording(13, seed_of(day + 1)), day_text(day + 1), 400, "daily_not_yet"),
            ("no such date", recording(14, seed_of(day)), "2026-02-30", 400, "bad_request"),
            ("not a date", recording(15, seed_of(day)), "today", 400, "bad_request"),
        ]
        before = board.queue()
        for label, data, asked, status, error in cases:
            with self.subTest(label):
                got, answer = submit_daily(board, data, asked)
                self.assertEqual((got, answer["error"]), (status, error), answer)
                self.assertIn("message", answer)
        after = board.queue()
        self.assertEqual(sum(before[k] for k in ("queued", "verified", "refused")),
                         sum(after[k] for k in ("queued", "verified", "refused")))

    def test_yesterdays_board_takes_a_run_for_its_length_and_the_grace(self):
        board = state["board"]
        day = today()
        frames = len(h.decode_frames(h.ten_minutes())[1])
        closes = day * DAY_MS + frames * 1000 // 60 + GRACE_MS
        now_ms = int(time.time() * 1000)
        if abs(now_ms - closes) < 5000:
            self.skipTest("too near the moment yesterday's board closes to tell")
        got, answer = submit_daily(board, recording(16, seed_of(day - 1)), day_text(day - 1), "yesterday")
        if now_ms < closes:
            self.assertEqual(got, 202, answer)
            self.assertEqual(board.finished(answer["id"])["state"], "verified")
            top = board.json("GET", "/api/daily/top?limit=100&day=" + day_text(day - 1))[1]
            self.assertIn(answer["id"], {e["run"] for e in top["entries"]})
        else:
            self.assertEqual((got, answer["error"]), (403, "daily_closed"), answer)

    def test_bad_day_queries(self):
        board = state["board"]
        for query in ["day=%s" % day_text(today() + 1), "day=1969-12-31", "day=2026-1-1", "limit=0",
                      "limit=101", "offset=-1"]:
            with self.subTest(query):
                status, answer = board.json("GET", "/api/daily/top?" + query)
                self.assertEqual((status, answer["error"]), (400, "bad_request"), answer)


class Secret(unittest.TestCase):
    def test_without_a_file_the_board_runs_no_daily_challenge(self):
        # No secret is ever made up and kept in the database, where a backup
        # would give every day's seed away.
        board = start_board("none", "--verifiers", "0", secret=False)
        status, answer = board.json("GET", "/api/daily")
        self.assertEqual(status, 404, answer)
        status, answer = submit_daily(board, recording(9, seed_of(today())), day_text(today()))
        self.assertEqual((status, answer["error"]), (404, "no_daily"), answer)
        self.assertEqual(board.json("GET", "/api/queue")[1]["queued"], 0)
        # The same recording without `daily` goes on the all-time board.
        self.assertEqual(board.submit(recording(9, seed_of(today())), "plain")[0], 202)

    def test_a_bad_secret_file_stops_the_board_without_showing_it(self):
        short = os.path.join(state["dir"].name, "short.secret")
        with open(short, "w") as f:
            f.write("hunter2\n")
        for label, path, says in [("too short", short, "16 to 4096 bytes"),
                                  ("missing", short + ".none", "cannot read")]:
            with self.subTest(label):
                done = subprocess.run([BOARD] + database("bad") + ["--port", "0", "--daily-secret-file", path],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(says, done.stderr)
                self.assertNotIn("hunter2", done.stderr + done.stdout)


class Desktop(unittest.TestCase):
    """orvenhal --daily: the day's seed through orvenhal-submit, a session
    recorded from it, and the recording submitted for the day's board."""

    def game(self, *args, frames=30):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", ORVENHAL_EXIT_AFTER_FRAMES=str(frames),
                   TMPDIR=self.tmp)
        return subprocess.run([GAME] + list(args), capture_output=True, text=True, env=env, timeout=120)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=state["dir"].name)
        self.url = "http://127.0.0.1:%d" % state["board"].port

    def test_plays_and_records_from_the_days_seed(self):
        before = today()
        done = self.game("--daily", "--board", self.url, "--name", "desk")
        recorded = os.listdir(self.tmp)
        self.assertEqual(len(recorded), 1, done.stdout + done.stderr)
        self.assertIn(recorded[0], done.stdout)
        with open(os.path.join(self.tmp, recorded[0]), "rb") as f:
            seed = struct.unpack("<I", f.read()[11:15])[0]
        self.assertIn(seed, {seed_of(before), seed_of(today())})
        # Nobody clicked the title: no game was finished, so nothing is sent.
        self.assertEqual(done.returncode, 1)
        self.assertIn("no game was finished", done.stderr)

    def test_without_a_board_or_a_name_nothing_is_played(self):
        for label, args, says in [("no board", ["--board", "http://127.0.0.1:9", "--name", "x"], "no daily challenge"),
                                  ("no name", ["--board", self.url], "needs --name")]:
            with self.subTest(label):
                done = self.game("--daily", *args)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(says, done.stderr)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_the_helper_submits_for_the_days_board(self):
        # What --daily runs once the window closes: orvenhal-submit FILE NAME URL DAY.
        day = today()
        path = os.path.join(self.tmp, "daily.orvreplay")
        for label, seed, status, says in [("the day's seed", seed_of(day), 0, "verified"),
                                          ("another seed", seed_of(day - 3), 1, "not played from")]:
            with self.subTest(label):
                with open(path, "wb") as f:
                    f.write(recording(40 + status, seed))
                done = subprocess.run([SUBMIT, path, "desk", self.url, day_text(day)], capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(says, done.stdout + done.stderr)
        top = state["board"].json("GET", "/api/daily/top?limit=100&day=" + day_text(day))[1]["entries"]
        self.assertIn("desk", {e["name"] for e in top})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
