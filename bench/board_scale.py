#!/usr/bin/env python3
"""The board's reads on a large board: 100,000 runs (90% verified with one to
three games, 5% refused, 5% queued, each with a 2 KB recording) written
straight into a database the board made, then the queue count, the top
lists, a run and its recording asked for one after another, each on a fresh
connection, and their latencies printed (p50, p99, ms).

    board_scale.py BOARD sqlite|postgres [RUNS] [OUT.json]"""

import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "board"))
import board_harness as h  # noqa: E402

BOARD, DATABASE = sys.argv[1:3]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
OUT = sys.argv[4] if len(sys.argv) > 4 else None
REQUESTS = 200


def rows(now_ms):
    """(runs, recordings, games) rows: ids from 1, submitted over 30 days."""
    generator = random.Random(100000)
    runs, recordings, games = [], [], []
    blob = generator.randbytes(2048)
    for run_id in range(1, RUNS + 1):
        kind = generator.random()
        state = "verified" if kind < 0.90 else "refused" if kind < 0.95 else "queued"
        submitted = now_ms - generator.randrange(30 * 24 * 3600 * 1000)
        runs.append((run_id, "player%d" % (run_id % 5000), 2048, submitted, state,
                     "malformed" if state == "refused" else None, 800 * 3, "192.0.2.%d" % (run_id % 250)
                     if state == "queued" else None))
        recordings.append((run_id, blob))
        if state == "verified":
            for game in range(1, generator.randint(1, 3) + 1):
                games.append((run_id, game, generator.randrange(300), 800, "%064x" % (run_id * 4 + game)))
    return runs, recordings, games


def fill_sqlite(path):
    db = sqlite3.connect(path)
    runs, recordings, games = rows(int(time.time() * 1000))
    with db:
        db.executemany("INSERT INTO runs (id, name, size, submitted_at, state, reason, input_frames, address) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)", runs)
        db.executemany("INSERT INTO recordings (run_id, bytes) VALUES (?, ?)", recordings)
        db.executemany("INSERT INTO games (run_id, game, score, frames, fingerprint) VALUES (?, ?, ?, ?, ?)", games)
    db.execute("ANALYZE")
    db.close()


def fill_postgres(postgres, name):
    runs, recordings, games = rows(int(time.time() * 1000))
    path = os.path.join(postgres.dir, "fill.sql")
    with open(path, "w") as f:
        f.write("COPY runs (id, name, size, submitted_at, state, reason, input_frames, address) FROM stdin;\n")
        for r in runs:
            f.write("\t".join("\\N" if v is None else str(v) for v in r) + "\n")
        f.write("\\.\nCOPY recordings (run_id, bytes) FROM stdin;\n")
        for run_id, blob in recordings:
            f.write("%d\t\\\\x%s\n" % (run_id, blob.hex()))
        f.write("\\.\nCOPY games (run_id, game, score, frames, fingerprint) FROM stdin;\n")
        for g in games:
            f.write("\t".join(str(v) for v in g) + "\n")
        f.write("\\.\nSELECT setval('runs_id_seq', %d);\nANALYZE;\n" % RUNS)
    os.chmod(postgres.dir, 0o755)
    os.chmod(path, 0o644)
    subprocess.run(postgres.as_user + [os.path.join(postgres.bin, "psql"), "-q", "-h", postgres.dir, "-U", "board",
                                       "-d", name, "-f", path], check=True, stdout=subprocess.DEVNULL)


def latencies(board, path):
    took = []
    for _ in range(REQUESTS):
        started = time.monotonic()
        status, _, _ = board.request("GET", path)
        took.append((time.monotonic() - started) * 1000)
        if status != 200:
            raise AssertionError("%s answered %d" % (path, status))
    took.sort()
    return {"p50_ms": round(took[len(took) // 2], 2), "p99_ms": round(took[int(len(took) * 0.99) - 1], 2)}


def main():
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-scale-")
    postgres = None
    try:
        if DATABASE == "postgres":
            postgres = h.Postgres().start()
            database = postgres.database("scale")
        else:
            database = ["--sqlite", os.path.join(folder.name, "scale.sqlite")]
        options = ["--verifiers", "0", "--read-rate", "0"]
        board = h.Board(BOARD, database, options).start()  # makes the tables
        board.stop()
        started = time.monotonic()
        if postgres:
            fill_postgres(postgres, "scale")
        else:
            fill_sqlite(database[1])
        print("%d runs written in %.1f s" % (RUNS, time.monotonic() - started))
        board = h.Board(BOARD, database, options).start()
        try:
            middle = RUNS // 2
            figures = {path: latencies(board, path) for path in [
                "/api/queue", "/api/top?limit=20", "/api/top?period=week&limit=20",
                "/api/top?limit=20&offset=10000", "/api/runs/%d" % middle, "/api/runs/%d/recording" % middle]}
        finally:
            board.stop(signal.SIGKILL)
        result = {"database": DATABASE, "runs": RUNS, "requests_each": REQUESTS, "latency": figures}
        print(json.dumps(result, indent=2))
        if OUT:
            with open(OUT, "w") as f:
                json.dump(result, f, indent=2)
    finally:
        if postgres:
            postgres.stop()
        folder.cleanup()


if __name__ == "__main__":
    main()
