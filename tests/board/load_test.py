#!/usr/bin/env python3
"""Bounded load on loopback through the front, as the board is deployed
(scripts/board-stack.sh: nginx with board/front/'s configuration, the board
behind it) on a PostgreSQL 15 cluster of the test's own, with two verifier
processes beside it: 100 submissions a second for 30 s (short recordings of
one game, about 850 frames), the ten-minute recording every 3 s and the top
scores 5 times a second, each request on a fresh connection. The front and
the board keep their own per-address limits (12 submissions a minute), so
the submissions come from 1,000 loopback addresses, three each, 10 s apart,
as 1,000 players would; every recording is another (board_harness.variant),
since the board refuses copies. Every submission must be acknowledged, none
lost, all verified once the queue has drained. Prints the figures (and
writes them as JSON to OUT): p50/p99 latency of submit and of the top scores
during the load, the most memory nginx and the board held, how long the
queue took to drain, and verification per CPU second of the verifiers.

    load_test.py BOARD OUT"""

import concurrent.futures
import json
import os
import signal
import sys
import tempfile
import threading
import time

import board_harness as h
import front_harness as front

BOARD, OUT = sys.argv[1:3]
RATE = 100
SECONDS = 30
SHORT_FRAMES = 800
LONG_EVERY = 3.0
TOP_RATE = 5
PLAYERS = 1000  # addresses the short submissions come from, in turn


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))] if ordered else None


def main():
    postgres = h.Postgres().start()
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-load-")
    stack = None
    verifiers = []
    try:
        database = postgres.database("load")
        stack = front.Stack(BOARD, front.stub_page(folder.name), database, ["--verifiers", "0"]).start()
        verifiers = [h.Board(BOARD, database, ["--verifiers", "1"], http=False).start() for _ in range(2)]

        ten = h.ten_minutes()
        lock = threading.Lock()
        submit_ms, top_ms, acknowledged, failures = [], [], {}, []

        def submit(data, kind, address):
            started = time.monotonic()
            try:
                status, answer = stack.submit(data, kind, source_address=address)
            except OSError as e:
                status, answer = None, str(e)
            took = (time.monotonic() - started) * 1000
            with lock:
                submit_ms.append(took)
                if status == 202:
                    acknowledged[answer["id"]] = kind
                else:
                    failures.append((status, answer))

        def top():
            started = time.monotonic()
            status, _ = stack.json("GET", "/api/top?limit=20", source_address=front.source(PLAYERS + 100))
            with lock:
                top_ms.append((time.monotonic() - started) * 1000)
                if status != 200:
                    failures.append((status, "top"))

        # The schedule: each request at its own time from the start.
        events = [(k / RATE, "short", k) for k in range(RATE * SECONDS)]
        events += [(k * LONG_EVERY, "long", k) for k in range(int(SECONDS / LONG_EVERY))]
        events += [(k / TOP_RATE, "top", k) for k in range(TOP_RATE * SECONDS)]
        events.sort()
        # Each its own player's: no two share a game (the longs' variants
        # are numbered after the shorts', whose first game they also hold).
        short = h.first_frames(ten, SHORT_FRAMES)
        shorts = {k: h.variant(short, k) for k in range(RATE * SECONDS)}
        longs = {k: h.variant(ten, RATE * SECONDS + k) for k in range(int(SECONDS / LONG_EVERY))}
        # The stack's memory (nginx's processes and the board) while it lasts.
        memory = [0]
        loaded = threading.Event()

        def sample():
            while not loaded.wait(0.5):
                memory[0] = max(memory[0], stack.rss())

        sampler = threading.Thread(target=sample)
        sampler.start()
        late = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=48) as pool:
            start = time.monotonic()
            for at, kind, k in events:
                delay = start + at - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                elif delay < -0.1:
                    late += 1
                if kind == "short":
                    pool.submit(submit, shorts[k], "short", front.source(k % PLAYERS))
                elif kind == "long":
                    pool.submit(submit, longs[k], "long", front.source(PLAYERS + k))
                else:
                    pool.submit(top)
        load_end = time.monotonic()
        load_seconds = load_end - start
        loaded.set()
        sampler.join()

        def drained():
            status, counts = stack.json("GET", "/api/queue")
            return counts if status == 200 and counts["queued"] == 0 else None

        counts = h.wait_until(drained, 900, "the queue to drain")
        drain_seconds = time.monotonic() - load_end

        # Every acknowledged run verified, with its games once.
        lost, wrong = [], []
        # Each asked for by one of the players' addresses, as a player would.
        def fetch(k, run_id):
            return stack.json("GET", "/api/runs/%d" % run_id, source_address=front.source(k % PLAYERS))[1]

        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            runs = dict(zip(acknowledged, pool.map(fetch, range(len(acknowledged)), acknowledged)))
        for run_id, kind in acknowledged.items():
            run = runs[run_id]
            if run is None:
                lost.append(run_id)
            elif run["state"] != "verified" or len(run["games"]) != (1 if kind == "short" else 42):
                wrong.append(run)
        longs_done = sum(1 for kind in acknowledged.values() if kind == "long")
        expected_games = len(acknowledged) - longs_done + 42 * longs_done

        # The verifiers' CPU, their verifying children included.
        cpu = 0.0
        for v in verifiers:
            v.process.send_signal(signal.SIGTERM)
            _, _, usage = os.wait4(v.process.pid, 0)
            v.process.returncode = 0
            cpu += usage.ru_utime + usage.ru_stime
        frames = sum(run["frames"] for run in runs.values() if run and run["state"] == "verified")

        figures = {
            "submitted": RATE * SECONDS + int(SECONDS / LONG_EVERY),
            "acknowledged": len(acknowledged),
            "failures": failures[:10],
            "late_sends": late,
            "load_seconds": round(load_seconds, 2),
            "submit_p50_ms": round(percentile(submit_ms, 50), 1),
            "submit_p99_ms": round(percentile(submit_ms, 99), 1),
            "top_p50_ms": round(percentile(top_ms, 50), 1),
            "top_p99_ms": round(percentile(top_ms, 99), 1),
            "stack_memory_mib": round(memory[0] / 2 ** 20, 1),
            "drain_seconds_after_load": round(drain_seconds, 1),
            "games": counts["games"],
            "verifier_cpu_seconds": round(cpu, 1),
            "frames_verified": frames,
            "frames_per_cpu_second": round(frames / cpu) if cpu else None,
            "recordings_per_cpu_second": round(len(acknowledged) / cpu, 1) if cpu else None,
        }
        print(json.dumps(figures, indent=2))
        with open(OUT, "w") as f:
            json.dump(figures, f, indent=2)
        problems = []
        if failures:
            problems.append("%d submissions or top calls failed: %r" % (len(failures), failures[:3]))
        if lost or wrong:
            problems.append("%d lost, %d not verified as expected: %r" % (len(lost), len(wrong), wrong[:2]))
        if counts["games"] != expected_games:
            problems.append("%d games on the board, %d expected" % (counts["games"], expected_games))
        if problems:
            print("\n".join(problems))
            return 1
        return 0
    finally:
        for v in verifiers:
            v.stop(signal.SIGKILL)
        if stack:
            stack.cleanup()
        folder.cleanup()
        postgres.stop()


if __name__ == "__main__":
    sys.exit(main())
