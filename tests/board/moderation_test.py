#!/usr/bin/env python3
"""The operator's moderation and operations, against a real orvenhal-board on
127.0.0.1, on SQLite or on a PostgreSQL 15 cluster of the test's own:

    moderation_test.py BOARD sqlite|postgres [unittest arguments]

- `orvenhal-board --hide/--unhide RUN`, `--hide-name/--unhide-name NAME` on
  the board's database, and the same through the admin API behind its token:
  a hidden run leaves the top list and the counts, its state and recording
  answer 410, each action is in the moderation log, nothing is deleted;
- the admin API refuses every request without the token, and does not exist
  without a token file;
- a database made before moderation is brought up to date;
- /healthz and /metrics answer, and the log holds one line per request and
  per verdict with no name in it."""

import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import board_harness as h

BOARD, DATABASE = sys.argv[1:3]
SHORT = h.first_frames(h.ten_minutes(), 800)  # one finished game
TOKEN = "k3Yq-operator-token-0123456789"

state = {}


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-moderation-")
    state["token"] = os.path.join(state["dir"].name, "admin-token")
    with open(state["token"], "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(state["token"], 0o600)
    if DATABASE == "postgres":
        state["postgres"] = h.Postgres().start()


def tearDownModule():
    h.stop_module(state)


def database(tag):
    if DATABASE == "postgres":
        return state["postgres"].database(tag)
    return ["--sqlite", os.path.join(state["dir"].name, tag + ".sqlite")]


def start_board(tag, *args, log=None):
    board = h.Board(BOARD, database(tag), ["--submit-rate", "0", "--read-rate", "0"] + list(args), log=log)
    state.setdefault("boards", []).append(board)
    return board.start()


def cli(tag, *args):
    """orvenhal-board's moderation options on database `tag`: (status, output)."""
    done = subprocess.run([BOARD] + database(tag) + list(args), capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def admin(board, method, path, body=None, token=TOKEN):
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    data = json.dumps(body).encode() if isinstance(body, dict) else body
    return board.json(method, path, data, headers)


def submit_verified(board, k, name):
    """A run of one game (distinct inputs for each k) under `name`, once verified."""
    status, answer = board.submit(h.variant(SHORT, k), name)
    assert status == 202, answer
    run = board.finished(answer["id"])
    assert run["state"] == "verified", run
    return run["id"]


def listed_runs(board):
    return {e["run"] for e in board.json("GET", "/api/top?limit=100")[1]["entries"]}


class Moderation(unittest.TestCase):
    def assert_shown(self, board, run, shown):
        """The run on every list and served, or on none and refused 410."""
        self.assertEqual(run in listed_runs(board), shown)
        self.assertEqual(run in {e["run"] for e in board.json("GET", "/api/top?period=week&limit=100")[1]["entries"]},
                         shown)
        status, _, body = board.request("GET", "/api/runs/%d" % run)
        self.assertEqual(status, 200 if shown else 410, body)
        status, _, body = board.request("GET", "/api/runs/%d/recording" % run)
        self.assertEqual(status, 200 if shown else 410)
        if not shown:
            self.assertEqual(json.loads(body)["error"], "hidden")

    def test_hide_and_unhide_a_run_or_a_name_from_the_command_line_and_the_api(self):
        board = start_board("moderated", "--verifiers", "1", "--admin-token-file", state["token"])
        cheat = [submit_verified(board, k, "cheater") for k in (1, 2)]
        honest = submit_verified(board, 3, "honest")
        before = board.queue()

        def by_cli(action, target):
            status, output = cli("moderated", "--" + action, str(target), "--reason", "by hand: " + action)
            self.assertEqual(status, 0, output)

        def by_api(action, target):
            verb, what = action.split("-", 1) if "-" in action else (action, "run")
            status, answer = admin(board, "POST", "/api/admin/" + verb, {what: target, "reason": "api: " + action})
            self.assertEqual(status, 200, answer)

        # (how, action, target, the runs shown after it)
        steps = [
            (by_cli, "hide", cheat[0], {cheat[1], honest}),
            (by_api, "unhide", cheat[0], {cheat[0], cheat[1], honest}),
            (by_api, "hide-name", "cheater", {honest}),
            (by_cli, "unhide", cheat[0], {honest}),  # still hidden by its name
            (by_api, "hide", cheat[1], {honest}),
            (by_cli, "unhide-name", "cheater", {cheat[0], honest}),  # cheat[1] hidden itself
            (by_cli, "hide-name", "honest", {cheat[0]}),
            (by_api, "unhide-name", "honest", {cheat[0], honest}),
        ]
        for how, action, target, shown in steps:
            with self.subTest(how=how.__name__, action=action, target=target):
                how(action, target)
                for run in cheat + [honest]:
                    self.assert_shown(board, run, run in shown)
        queue = board.queue()
        self.assertEqual((queue["verified"], queue["games"], queue["hidden"]),
                         (before["verified"] - 1, before["games"] - 1, 1))

        # A run of a hidden name submitted later is hidden too.
        cli("moderated", "--hide-name", "cheater", "--reason", "again")
        later = board.submit(h.variant(SHORT, 4), "cheater")[1]["id"]
        h.wait_until(lambda: board.queue()["queued"] == 0, 60, "the later run to be verified")
        self.assert_shown(board, later, False)

        # Every action in the log, newest first, with its reason.
        status, log = admin(board, "GET", "/api/admin/moderation?limit=100")
        self.assertEqual(status, 200)
        entries = list(reversed(log["entries"]))
        self.assertEqual([(e["action"], e["target"]) for e in entries],
                         [(a.replace("-", "_"), str(t)) for _, a, t, _ in steps] + [("hide_name", "cheater")])
        self.assertEqual(entries[0]["reason"], "by hand: hide")
        self.assertEqual(entries[1]["reason"], "api: unhide")
        self.assertTrue(all(e["at"] > 1.7e12 for e in entries))

    def test_nothing_is_deleted_and_unknown_runs_are_refused(self):
        board = start_board("kept", "--verifiers", "1", "--admin-token-file", state["token"])
        run = submit_verified(board, 10, "kept")
        self.assertEqual(cli("kept", "--hide", str(run), "--reason", "spam")[0], 0)
        self.assertEqual(cli("kept", "--unhide", str(run), "--reason", "appeal")[0], 0)
        self.assertEqual(board.request("GET", "/api/runs/%d/recording" % run)[2], h.variant(SHORT, 10))
        # No such run: status 1 (and 404), nothing logged.
        status, output = cli("kept", "--hide", "999999", "--reason", "x")
        self.assertEqual(status, 1, output)
        self.assertEqual(admin(board, "POST", "/api/admin/hide", {"run": 999999, "reason": "x"})[0], 404)
        self.assertEqual(len(admin(board, "GET", "/api/admin/moderation")[1]["entries"]), 2)

    def test_bad_moderation_commands_are_refused(self):
        for label, args in [("no_reason", ["--hide", "1"]), ("empty_reason", ["--hide", "1", "--reason", ""]),
                            ("not_a_run", ["--hide", "x1", "--reason", "r"]),
                            ("two_actions", ["--hide", "1", "--hide-name", "a", "--reason", "r"]),
                            ("long_reason", ["--hide-name", "a", "--reason", "r" * 501]),
                            ("reason_alone", ["--reason", "r"])]:
            with self.subTest(label):
                status, output = cli("refused", *args)
                self.assertEqual(status, 2, output)

    def test_the_admin_api_takes_only_its_token(self):
        board = start_board("tokens", "--verifiers", "0", "--admin-token-file", state["token"])
        hide = {"name": "someone", "reason": "r"}
        for label, method, path, body, token, expected in [
            ("no_token", "POST", "/api/admin/hide", hide, None, 401),
            ("wrong_token", "POST", "/api/admin/hide", hide, "x" + TOKEN[1:], 401),
            ("prefix_of_token", "POST", "/api/admin/hide", hide, TOKEN[:-1], 401),
            ("token_and_more", "POST", "/api/admin/hide", hide, TOKEN + "x", 401),
            ("huge_token", "POST", "/api/admin/hide", hide, "x" * 20000, 401),
            ("log_no_token", "GET", "/api/admin/moderation", None, None, 401),
            ("both_run_and_name", "POST", "/api/admin/hide", {"run": 1, "name": "a", "reason": "r"}, TOKEN, 400),
            ("neither", "POST", "/api/admin/hide", {"reason": "r"}, TOKEN, 400),
            ("no_reason", "POST", "/api/admin/unhide", {"name": "a"}, TOKEN, 400),
            ("run_not_a_number", "POST", "/api/admin/hide", {"run": "1", "reason": "r"}, TOKEN, 400),
            ("not_json", "POST", "/api/admin/hide", b"run=1", TOKEN, 400),
            ("big_body", "POST", "/api/admin/hide", {"name": "a", "reason": "r" * 5000}, TOKEN, 413),
            ("bad_limit", "GET", "/api/admin/moderation?limit=0", None, TOKEN, 400),
            ("right_token", "POST", "/api/admin/hide", hide, TOKEN, 200),
        ]:
            with self.subTest(label):
                try:
                    status, answer = admin(board, method, path, body, token)
                except (ConnectionError, OSError):
                    status, answer = 431, None  # a header too long for the server to read
                if label == "huge_token":
                    self.assertIn(status, (400, 401, 431))
                    continue
                self.assertEqual(status, expected, answer)
        # Without a token file there is no admin API at all.
        bare = start_board("no_admin", "--verifiers", "0")
        self.assertEqual(admin(bare, "POST", "/api/admin/hide", hide)[0], 404)

    def test_unusable_token_files_stop_the_board(self):
        short = os.path.join(state["dir"].name, "short-token")
        with open(short, "w") as f:
            f.write("tooshort\n")
        for label, path in [("missing", short + ".none"), ("short", short)]:
            with self.subTest(label):
                done = subprocess.run([BOARD] + database("tokens_bad") + ["--port", "0", "--admin-token-file", path],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("admin token", done.stderr)

    def test_a_board_made_before_moderation_is_brought_up_to_date(self):
        board = start_board("before", "--verifiers", "1")
        run = submit_verified(board, 20, "older")
        board.stop()
        # The schema as it was: no hidden column, no moderation tables.
        drop = ["DROP TABLE hidden_names", "DROP TABLE moderation", "DROP INDEX runs_hidden", "DROP INDEX runs_name",
                "ALTER TABLE runs DROP COLUMN hidden"]
        if DATABASE == "postgres":
            pg = state["postgres"]
            pg._run("psql", "-h", pg.dir, "-U", "board", "-d", "before", "-v", "ON_ERROR_STOP=1",
                    "-c", "; ".join(drop))
        else:
            db = sqlite3.connect(os.path.join(state["dir"].name, "before.sqlite"))
            with db:
                for statement in drop:
                    db.execute(statement)
            db.close()
        board = start_board("before", "--verifiers", "1")
        self.assertIn(run, listed_runs(board))
        self.assertEqual(cli("before", "--hide", str(run), "--reason", "old cheat")[0], 0)
        self.assertNotIn(run, listed_runs(board))


class Operations(unittest.TestCase):
    def test_health_metrics_and_one_log_line_per_request_and_verdict(self):
        log_path = os.path.join(state["dir"].name, "operations.log")
        log = open(log_path, "w")
        state.setdefault("logs", []).append(log)
        # Four submissions at once, one more a minute: the fifth is refused.
        board = start_board("operations", "--verifiers", "2", "--submit-rate", "1/4", log=log)
        status, health = board.json("GET", "/healthz")
        self.assertEqual((status, health["status"], health["database"], health["verifiers"]),
                         (200, "ok", "ok", {"threads": 2, "alive": 2}))

        name = "Secret Name"
        verified = submit_verified(board, 30, name)
        refused = board.finished(board.submit(h.with_rules_version(SHORT, 9), name)[1]["id"])["id"]
        self.assertEqual(board.submit(b"", name)[0], 400)
        self.assertEqual(board.submit(SHORT, "x" * 17)[0], 400)
        statuses = [board.submit(SHORT, name)[0] for _ in range(3)]
        self.assertEqual(statuses, [429] * 3)
        self.assertEqual(board.request("GET", "/api/queue?name=" + name.replace(" ", "+"))[0], 200)

        def scrape():
            status, headers, body = board.request("GET", "/metrics")
            self.assertEqual(status, 200)
            self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
            return {key: float(value) for key, value in
                    (line.rsplit(" ", 1) for line in body.decode().splitlines() if line and not line.startswith("#"))}

        expected = {
            'orvenhal_board_submissions_total{outcome="accepted"}': 2,
            'orvenhal_board_submissions_total{outcome="empty"}': 1,
            'orvenhal_board_submissions_total{outcome="bad_name"}': 1,
            'orvenhal_board_submissions_total{outcome="rate_limited"}': 3,
            'orvenhal_board_rate_limited_total{kind="submit"}': 3,
            'orvenhal_board_verdicts_total{outcome="verified"}': 1,
            'orvenhal_board_verdicts_total{outcome="rules_version"}': 1,
            'orvenhal_board_verification_seconds_count': 2,
            'orvenhal_board_verified_frames_total': 800,
            'orvenhal_board_queue_length': 0,
            'orvenhal_board_queue_oldest_age_seconds': 0,
            'orvenhal_board_verifiers{state="alive"}': 2,
        }
        # A verdict is counted just after it is written (which the run's
        # state shows first), a request just after its answer is sent.
        metrics = {}
        try:
            h.wait_until(lambda: metrics.update(scrape()) or all(metrics.get(k) == v for k, v in expected.items()),
                         30, "the counts to settle")
        except AssertionError:
            pass  # the table below says which
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(metrics.get(key), value)
        self.assertGreater(metrics["orvenhal_board_verification_frames_per_second"], 0)
        self.assertGreater(metrics["orvenhal_board_verification_seconds_sum"], 0)

        board.stop()
        with open(log_path) as f:
            lines = f.read().splitlines()
        self.assertNotIn("Secret", "\n".join(lines))
        self.assertFalse([line for line in lines if "x" * 17 in line or "name=" in line])
        # ("- - 400 -": what follows a refused body on its connection, unread, taken for a request.)
        request = re.compile(r"^orvenhal-board: (GET|POST|-) (/\S*|-) (\d{3}) (\d+\.\d ms|-)( run \d+)?$")
        others = [line for line in lines if not line.startswith("orvenhal-board: verdict")]
        self.assertEqual([line for line in others if not request.match(line)], [])
        requests = [request.match(line) for line in others]
        submits = [m for m in requests if m.group(1) == "POST"]
        self.assertEqual([(m.group(3), m.group(5)) for m in submits][:2],
                         [("202", " run %d" % verified), ("202", " run %d" % refused)])
        verdicts = [line for line in lines if line.startswith("orvenhal-board: verdict")]
        self.assertEqual({v.split(",")[0] for v in verdicts},
                         {"orvenhal-board: verdict run %d verified" % verified,
                          "orvenhal-board: verdict run %d refused rules_version" % refused})
        self.assertEqual(len(verdicts), 2)
    @unittest.skipUnless(DATABASE == "postgres", "a PostgreSQL server can be stopped and started again")
    def test_health_follows_the_database(self):
        board = start_board("health", "--verifiers", "1")
        pg = state["postgres"]
        options = "-c listen_addresses='' -c unix_socket_directories=%s -c fsync=off -c max_connections=200" % pg.dir
        pg._run("pg_ctl", "-D", pg.data, "-w", "-m", "fast", "stop")
        try:
            status, health = board.json("GET", "/healthz")
            self.assertEqual((status, health["status"], health["database"]), (503, "failing", "unreachable"))
        finally:
            pg._run("pg_ctl", "-D", pg.data, "-l", os.path.join(pg.dir, "log"), "-w", "-o", options, "start")
        h.wait_until(lambda: board.json("GET", "/healthz")[0] == 200, 30, "the board to find its database again")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
