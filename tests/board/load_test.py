#!/usr/bin/env python3
"""Bounded load on loopback: a board server on a PostgreSQL 15 cluster of
the test's own, with two verifier processes beside it, takes 100
submissions a second for 30 s (short recordings of one game, 800 frames),
the ten-minute recording every 3 s and the top scores 5 times a second.
Every submission must be acknowledged, none lost, all verified once the
queue has drained. Prints the figures (and writes them as JSON to OUT):
p50/p99 latency of submit and of the top scores during the load, how long
the queue took to drain, and verification per CPU second of the verifiers.

    load_test.py BOARD OUT"""

import concurrent.futures
import json
import os
import resource
import signal
import sys
import threading
import time

import board_harness as h

BOARD, OUT = sys.argv[1:3]
RATE = 100
SECONDS = 30
SHORT_FRAMES = 800
LONG_EVERY = 3.0
TOP_RATE = 5


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))] if ordered else None


def main():
    postgres = h.Postgres().start()
    boards = []
    try:
        database = postgres.database("load")
        server = h.Board(BOARD, database, ["--verifiers", "0", "--submit-rate", "0", "--read-rate", "0",
                                           "--http-threads", "16"]).start()
        boards.append(server)
        verifiers = [h.Board(BOARD, database, ["--verifiers", "1"], http=False).start() for _ in range(2)]
        boards += verifiers

        ten = h.ten_minutes()
        lock = threading.Lock()
        submit_ms, top_ms, acknowledged, failures = [], [], {}, []

        def submit(data, kind):
            started = time.monotonic()
            try:
                status, answer = server.submit(data, kind)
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
            status, _ = server.json("GET", "/api/top?limit=20")
            with lock:
                top_ms.append((time.monotonic() - started) * 1000)
                if status != 200:
                    failures.append((status, "top"))

        # The schedule: each request at its own time from the start.
        events = [(k / RATE, "short", k) for k in range(RATE * SECONDS)]
        events += [(k * LONG_EVERY, "long", k) for k in range(int(SECONDS / LONG_EVERY))]
        events += [(k / TOP_RATE, "top", k) for k in range(TOP_RATE * SECONDS)]
        events.sort()
        shorts = {k: h.first_frames(ten, SHORT_FRAMES, "load-%d" % k) for k in range(RATE * SECONDS)}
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
                    pool.submit(submit, shorts[k], "short")
                elif kind == "long":
                    pool.submit(submit, ten, "long")
                else:
                    pool.submit(top)
        load_end = time.monotonic()
        load_seconds = load_end - start

        def drained():
            status, counts = server.json("GET", "/api/queue")
            return counts if status == 200 and counts["queued"] == 0 else None

        counts = h.wait_until(drained, 900, "the queue to drain")
        drain_seconds = time.monotonic() - load_end

        # Every acknowledged run verified, with its games once.
        lost, wrong = [], []
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            runs = dict(zip(acknowledged, pool.map(server.run, acknowledged)))
        for run_id, kind in acknowledged.items():
            run = runs[run_id]
            if run is None:
                lost.append(run_id)
            elif run["state"] != "verified" or len(run["games"]) != (1 if kind == "short" else 42):
                wrong.append(run)
        longs = sum(1 for kind in acknowledged.values() if kind == "long")
        shorts_done = len(acknowledged) - longs
        expected_games = shorts_done + 42 * longs

        # The verifiers' CPU, their verifying children included.
        cpu = 0.0
        for v in verifiers:
            v.process.send_signal(signal.SIGTERM)
            _, _, usage = os.wait4(v.process.pid, 0)
            v.process.returncode = 0
            cpu += usage.ru_utime + usage.ru_stime
        frames = shorts_done * SHORT_FRAMES + longs * 36000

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
        for b in boards:
            b.stop(signal.SIGKILL)
        postgres.stop()


if __name__ == "__main__":
    sys.exit(main())
