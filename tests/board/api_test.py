#!/usr/bin/env python3
"""The board's API against a real orvenhal-board on 127.0.0.1, on SQLite or
on a PostgreSQL 15 cluster of the test's own:

    api_test.py BOARD GAME sqlite|postgres [unittest arguments]

BOARD is orvenhal-board (orvenhal-verify beside it), GAME the orvenhal
program whose --verify-replay the board must agree with."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

import board_harness as h

BOARD, GAME, DATABASE = sys.argv[1:4]
VERIFIER = os.path.join(os.path.dirname(BOARD), "orvenhal-verify")
MAX_BYTES = 200000
REASONS = {"no_such_game", "empty", "not_a_replay", "bad_header", "rules_version", "cut_short", "malformed", "too_long",
           "too_large", "duplicate"}

state = {}


def database(tag):
    if DATABASE == "postgres":
        return state["postgres"].database(tag)
    return ["--sqlite", os.path.join(state["dir"].name, tag + ".sqlite")]


def start_board(tag, *args):
    # Generous time limits: a sanitizer build on a busy machine verifies slowly.
    board = h.Board(BOARD, database(tag), ["--max-recording-bytes", str(MAX_BYTES), "--verify-cpu", "60", "--verify-timeout", "120",
                                           "--lease", "180"] + list(args))
    state.setdefault("boards", []).append(board)
    return board.start()


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-board-")
    if DATABASE == "postgres":
        state["postgres"] = h.Postgres().start()
    state["board"] = start_board("main", "--verifiers", "2", "--submit-rate", "0", "--read-rate", "0")


def tearDownModule():
    h.stop_module(state)


def verify_replay_lines(path):
    """What `orvenhal --verify-replay` prints for each game: (score, frames)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    done = subprocess.run([GAME, "--verify-replay", path], capture_output=True, text=True, env=env, timeout=300)
    games = []
    for line in done.stdout.splitlines():
        if line.startswith("game "):
            score = int(line.split("score ")[1].split(",")[0])
            frames = int(line.split(", ")[1].split(" frames")[0].replace(",", ""))
            games.append((score, frames))
    return games


class Verification(unittest.TestCase):
    def test_ten_minutes_gives_what_verify_replay_prints(self):
        board = state["board"]
        status, answer = board.submit(h.ten_minutes(), "ten minutes")
        self.assertEqual(status, 202, answer)
        run = board.finished(answer["id"])
        self.assertEqual(run["state"], "verified", run)
        expected = verify_replay_lines(h.TEN_MINUTES)
        self.assertEqual(len(expected), 42)
        self.assertEqual([(g["score"], g["frames"]) for g in run["games"]], expected)
        self.assertEqual(run["frames"], 36000)
        # Each game is a row on the board under the run's name.
        status, top = board.json("GET", "/api/top?limit=100")
        mine = sorted(e["score"] for e in top["entries"] if e["run"] == answer["id"])
        self.assertEqual(mine, sorted(s for s, _ in expected))
        # The recording comes back byte for byte, to watch with --replay.
        status, headers, data = board.request("GET", "/api/runs/%d/recording" % answer["id"])
        self.assertEqual((status, data), (200, h.ten_minutes()))
        self.assertIn("attachment", headers["Content-Disposition"])

    def test_bad_recordings_are_refused_with_their_reason(self):
        good = h.ten_minutes()
        short = h.first_frames(good, 800)
        random_bytes = random.Random(23).randbytes(3000)
        cases = [
            ("other_rules", h.with_rules_version(short, 2), "rules_version"),
            ("newer_format", short[:8] + b"\x02" + short[9:], "bad_header"),
            ("forged_version_length", short[:15] + b"\xff" + short[16:], "bad_header"),
            ("forged_magic", b"ORVRPLX\x1a" + short[8:], "not_a_replay"),
            ("random_bytes", random_bytes, "not_a_replay"),
            ("cut_in_header", short[:12], "bad_header"),
            ("cut_short", short[:-40], "cut_short"),
            ("bytes_after_end", short + b"\x00", "malformed"),
            ("end_count_wrong", short[:-2] + bytes([short[-2], short[-1] ^ 1]), "malformed"),
        ]
        board = state["board"]
        submitted = {}
        for name, data, _ in cases:
            status, answer = board.submit(data, name[:16])
            self.assertEqual(status, 202, (name, answer))
            submitted[name] = answer["id"]
        for name, _, reason in cases:
            with self.subTest(name):
                run = board.finished(submitted[name])
                self.assertEqual((run["state"], run["reason"]), ("refused", reason), run)
                self.assertTrue(run["message"])
                self.assertNotIn("games", run)

    def test_empty_and_oversized_are_refused_at_once(self):
        board = state["board"]
        self.assertEqual(board.submit(b"")[1]["error"], "empty")
        status, answer = board.submit(b"\0" * (MAX_BYTES + 1))
        self.assertEqual((status, answer["error"]), (413, "too_large"))

    def test_one_game_of_a_recording(self):
        board = state["board"]
        expected = verify_replay_lines(h.TEN_MINUTES)
        path = "/api/runs?name=one&game=%s"
        ids = {}
        for k, game in enumerate(("24", "43", "0", "x")):
            ids[game] = board.json("POST", path % game, h.variant(h.ten_minutes(), k + 1),
                                   {"Content-Type": "application/octet-stream"})
        self.assertEqual([ids[g][0] for g in ("0", "x")], [400, 400])
        run = board.finished(ids["24"][1]["id"])
        self.assertEqual((run["state"], run["game"]), ("verified", 24), run)
        self.assertEqual([(g["game"], g["score"], g["frames"]) for g in run["games"]], [(24,) + expected[23]])
        run = board.finished(ids["43"][1]["id"])
        self.assertEqual((run["state"], run["reason"]), ("refused", "no_such_game"), run)

    def test_too_long_a_recording_is_refused(self):
        board = start_board("short_limit", "--max-frames", "500")
        status, answer = board.submit(h.first_frames(h.ten_minutes(), 800))
        run = board.finished(answer["id"])
        self.assertEqual((run["state"], run["reason"]), ("refused", "too_long"), run)


class Verifiers(unittest.TestCase):
    def test_a_crashing_or_hanging_verifier_refuses_only_its_run(self):
        # A verifier that crashes on one recording and hangs on another,
        # and verifies the rest as the real one does.
        wrapper = os.path.join(state["dir"].name, "flaky-verify")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\ncase "$(head -c 5 /dev/stdin)" in\n'
                    '  CRASH) kill -SEGV $$ ;;\n  HANG!) exec sleep 60 ;;\nesac\nexec %s "$@"\n' % VERIFIER)
        os.chmod(wrapper, 0o755)
        # A hang is tried three times, 5 and 10 s apart, before it is refused.
        board = start_board("flaky", "--verifier", wrapper, "--verify-timeout", "2", "--lease", "10",
                            "--verifiers", "2", "--read-rate", "0")
        short = h.first_frames(h.ten_minutes(), 800)
        ids = [board.submit(data)[1]["id"] for data in (b"CRASH" + short, b"HANG!" + short, short)]
        crashed, hung, good = (board.finished(i) for i in ids)
        self.assertEqual((crashed["reason"], hung["reason"]), ("verifier_failed", "verifier_failed"))
        self.assertIn("crashed", crashed["message"])
        self.assertIn("longer than 2 s", hung["message"])
        self.assertEqual((good["state"], len(good["games"])), ("verified", 1), good)

    def test_fuzz_corpus_and_random_bytes_are_refused_cleanly(self):
        board = state["board"]
        corpus = os.path.join(h.SOURCE, "fuzz", "corpus", "replay")
        inputs = []
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), "rb") as f:
                inputs.append(f.read())
        generator = random.Random(2326)
        short = h.first_frames(h.ten_minutes(), 800)
        for _ in range(30):  # a few bytes of a real recording changed
            data = bytearray(short)
            for _ in range(generator.randint(1, 4)):
                data[generator.randrange(len(data))] = generator.randrange(256)
            inputs.append(bytes(data))
        for _ in range(20):
            inputs.append(h.MAGIC + generator.randbytes(generator.randint(0, 400)))
            inputs.append(generator.randbytes(generator.randint(1, 2000)))
        ids = []
        for data in inputs:
            status, answer = board.submit(data, "fuzz")
            self.assertEqual(status, 202, answer)
            ids.append(answer["id"])
        for run_id in ids:
            run = board.finished(run_id)
            if run["state"] == "refused":
                self.assertIn(run["reason"], REASONS, run)  # never the verifier failing
        self.assertEqual(board.json("GET", "/api/queue")[0], 200)


class Names(unittest.TestCase):
    def test_names_any_script_kept_literally(self):
        board = state["board"]
        short = h.variant(h.first_frames(h.ten_minutes(), 800), 20)
        for name in ["<script>", "日本語の名前を十六文字まで書ける", "Ωmega-ñ", "a", "x" * 16, " spaced name ",
                     "e\u0301t\u00e9", "\u2764"]:
            with self.subTest(name=name):
                status, answer = board.submit(short, name)
                self.assertEqual(status, 202, answer)
                self.assertEqual(board.run(answer["id"])["name"], name)

    def test_bad_names_are_refused(self):
        board = state["board"]
        short = h.first_frames(h.ten_minutes(), 800)
        # Names that show nothing, or look like another name: only visible characters.
        for label, raw in [("empty", ""), ("seventeen", "x" * 17), ("only_spaces", "   "),
                           ("newline", "a\nb"), ("bidi_override", "a\u202eb"), ("nul", "a\0b"),
                           ("word_joiner", "\u2060"), ("byte_order_mark", "a\ufeff"), ("soft_hyphen", "\u00ad"),
                           ("hangul_filler", "\u3164"), ("halfwidth_filler", "\uffa0"),
                           ("braille_blank", "\u2800\u2800"), ("tag_characters", "\U000e0041\U000e0042"),
                           ("grapheme_joiner", "a\u034f"), ("mongolian_separator", "\u180e"),
                           ("zero_width_space", "a\u200bb"), ("ideographic_space", "\u3000"),
                           ("private_use", "\ue000"), ("unassigned", "\u0378"), ("noncharacter", "\ufdd0"),
                           ("variation_selector", "a\ufe0f")]:
            with self.subTest(label):
                status, answer = board.submit(short, raw)
                self.assertEqual((status, answer["error"]), (400, "bad_name"))
        status, answer = board.json("POST", "/api/runs?name=%FF%FE", short,
                                    {"Content-Type": "application/octet-stream"})
        self.assertEqual((status, answer["error"]), (400, "bad_name"))
        status, answer = board.json("POST", "/api/runs", short, {"Content-Type": "application/octet-stream"})
        self.assertEqual((status, answer["error"]), (400, "bad_name"))


class Surface(unittest.TestCase):
    def test_only_the_api_answers_and_always_with_the_policy(self):
        board = state["board"]
        for method, path, status in [("GET", "/", 404), ("GET", "/api/runs", 404), ("GET", "/api/runs/999999", 404),
                                     ("GET", "/api/runs/abc", 404), ("DELETE", "/api/runs/1", 404),
                                     ("GET", "/../../etc/passwd", 404), ("GET", "/api/top?limit=0", 400),
                                     ("GET", "/api/top?limit=101", 400), ("GET", "/api/top?period=year", 400),
                                     ("GET", "/api/top?offset=-1", 400), ("GET", "/api/queue", 200)]:
            with self.subTest(method=method, path=path):
                got, headers, body = board.request(method, path)
                self.assertEqual(got, status, body)
                self.assertIn("default-src 'none'", headers.get("Content-Security-Policy", ""))
                self.assertEqual(headers.get("X-Content-Type-Options"), "nosniff")
        got, _, body = board.request("POST", "/api/runs?name=x", b"abc", {"Content-Type": "text/plain"})
        self.assertEqual(got, 415, body)

    def test_bodies_it_cannot_size_encodings_ranges_and_floods_are_refused(self):
        board = state["board"]
        web = tempfile.TemporaryDirectory(prefix="orvenhal-web-")
        with open(os.path.join(web.name, "board.js"), "w") as f:
            f.write("// the page's script\n")
        with_page = start_board("with_page", "--web", web.name, "--verifiers", "0")
        run = board.finished(board.submit(h.variant(h.first_frames(h.ten_minutes(), 800), 40), "ranges")[1]["id"])
        recording = "/api/runs/%d/recording" % run["id"]
        post = "POST /api/runs?name=x HTTP/1.1\r\nHost: b\r\nContent-Type: application/octet-stream\r\n"
        flood = "".join("X-Header-%d: %d\r\n" % (k, k) for k in range(100))
        cases = [
            ("chunked", board, post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411),
            ("no_length", board, post + "Connection: close\r\n\r\nhello", 411),
            ("gzip", board, post + "Content-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", 415),
            ("two_ranges", board, "GET %s HTTP/1.1\r\nHost: b\r\nRange: bytes=0-0,1-1\r\n\r\n" % recording, 416),
            ("range_bomb", board, "GET %s HTTP/1.1\r\nHost: b\r\nRange: bytes=%s\r\n\r\n" % (recording, ",".join(["-"] * 2000)), 416),
            ("one_range", board, "GET %s HTTP/1.1\r\nHost: b\r\nRange: bytes=0-9\r\n\r\n" % recording, 206),
            ("header_flood", board, "GET /api/queue HTTP/1.1\r\nHost: b\r\n" + flood + "\r\n", 431),
            ("nul_in_path", with_page, "GET /board.js%00.html HTTP/1.1\r\nHost: b\r\n\r\n", 400),
            ("the_file_itself", with_page, "GET /board.js HTTP/1.1\r\nHost: b\r\n\r\n", 200),
        ]
        for label, target, request, expected in cases:
            with self.subTest(label):
                status, headers, body = h.raw_request(target.port, request.encode())
                self.assertEqual(status, expected, body[:200])
                self.assertIn("default-src 'none'", headers.get("content-security-policy", ""))
                if expected == 206:
                    self.assertEqual(len(body), 10)
        web.cleanup()

    def test_a_board_stopped_as_it_starts_ends_cleanly(self):
        # SIGTERM right after the listening line: before serving has begun.
        for k in range(5):
            board = h.Board(BOARD, database("stopped_at_once"), ["--verifiers", "1"]).start()
            self.assertEqual(board.stop(), 0)

    def test_top_pages_and_orders(self):
        board = start_board("paging", "--submit-rate", "0", "--read-rate", "0")
        run = board.finished(board.submit(h.ten_minutes(), "pager")[1]["id"])
        scores = sorted((g["score"] for g in run["games"]), reverse=True)
        first = board.json("GET", "/api/top?limit=10")[1]
        second = board.json("GET", "/api/top?limit=10&offset=10")[1]
        self.assertTrue(first["more"])
        self.assertEqual([e["score"] for e in first["entries"] + second["entries"]], scores[:20])
        self.assertEqual([e["rank"] for e in second["entries"]], list(range(11, 21)))
        week = board.json("GET", "/api/top?period=week&limit=100")[1]
        self.assertEqual(len(week["entries"]), 42)
        last = board.json("GET", "/api/top?limit=10&offset=40")[1]
        self.assertEqual((len(last["entries"]), last["more"]), (2, False))

    def test_rate_limits_per_address(self):
        board = start_board("limited", "--submit-rate", "1/2", "--read-rate", "1/3", "--verifiers", "0")
        short = h.first_frames(h.ten_minutes(), 800)
        statuses = [board.submit(short)[0] for _ in range(3)]
        self.assertEqual(statuses, [202, 202, 429])
        got, headers, _ = board.request("POST", "/api/runs?name=x", short, {"Content-Type": "application/octet-stream"})
        self.assertEqual(got, 429)
        self.assertGreaterEqual(int(headers["Retry-After"]), 1)
        reads = [board.request("GET", "/api/queue")[0] for _ in range(4)]
        self.assertEqual(reads, [200, 200, 200, 429])


class Submit(unittest.TestCase):
    """orvenhal --submit FILE --name NAME --board URL against the board."""

    def submit(self, path, *args):
        return subprocess.run([GAME, "--submit", path] + list(args), capture_output=True, text=True, timeout=120)

    def test_accepted_prints_the_verified_games(self):
        url = "http://127.0.0.1:%d" % state["board"].port
        # Other inputs than the ten minutes the other tests submit: not a copy.
        path = os.path.join(state["dir"].name, "native.orvreplay")
        with open(path, "wb") as f:
            f.write(h.variant(h.ten_minutes(), 9))
        done = self.submit(path, "--name", "ネイティブ", "--board", url)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertIn("verified", lines[0])
        expected = verify_replay_lines(path)
        self.assertEqual(expected, verify_replay_lines(h.TEN_MINUTES))  # the same games
        self.assertEqual(lines[1:], ["game %d: score %d, %s frames" % (k + 1, score, format(frames, ","))
                                     for k, (score, frames) in enumerate(expected)])

    def test_refused_or_unsent_is_status_1_with_the_reason(self):
        url = "http://127.0.0.1:%d/" % state["board"].port
        other_rules = os.path.join(state["dir"].name, "other_rules.orvreplay")
        with open(other_rules, "wb") as f:
            f.write(h.with_rules_version(h.first_frames(h.ten_minutes(), 800), 9))
        for label, args, says in [
            ("other_rules", [other_rules, "--name", "x", "--board", url], "rules differ"),
            ("bad_name", [h.TEN_MINUTES, "--name", "x" * 17, "--board", url], "longer than 16"),
            ("no_name", [h.TEN_MINUTES, "--board", url], "needs --name"),
            ("missing_file", [other_rules + ".none", "--name", "x", "--board", url], "no such file"),
            ("no_board", [h.TEN_MINUTES, "--name", "x", "--board", "http://127.0.0.1:9"], "cannot reach"),
        ]:
            with self.subTest(label):
                done = self.submit(*args)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(says, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_a_run_taken_off_the_board_says_so(self):
        hide = subprocess.run([BOARD] + database("main") + ["--hide-name", "taken off", "--reason", "test"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(hide.returncode, 0, hide.stderr)
        path = os.path.join(state["dir"].name, "taken_off.orvreplay")
        with open(path, "wb") as f:
            f.write(h.variant(h.first_frames(h.ten_minutes(), 800), 77))
        done = self.submit(path, "--name", "taken off", "--board", "http://127.0.0.1:%d" % state["board"].port)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("taken off the board by its operator", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
