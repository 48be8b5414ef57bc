#!/usr/bin/env python3
"""Verifies a committed replay with the real program and compares what it
prints with the lines kept beside it. The replay pins the game's rules: a
change that makes the same input play out differently shows here, and then
the rules version in src/app/rules_version.h must go up (and the replay be
recorded again with bench/replay_bench.cpp's ORVENHAL_KEEP_REPLAY).

    verify_golden.py PROGRAM REPLAY EXPECTED [RUNNER ...]

RUNNER, when given, is put before PROGRAM (for example `wine`, for the
Windows build: the same file must give the same lines there). No display is
needed: --verify-replay opens no window.
"""

import os
import subprocess
import sys
import time


def main():
    program, replay, expected_path = sys.argv[1:4]
    runner = sys.argv[4:]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    started = time.monotonic()
    done = subprocess.run(runner + [program, "--verify-replay", replay], env=env, capture_output=True,
                          timeout=600)
    took = time.monotonic() - started
    printed = done.stdout.decode(errors="replace").replace("\r\n", "\n")
    with open(expected_path) as f:
        expected = f.read()
    if done.returncode != 0:
        print("--verify-replay ended with status %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
        return 1
    if printed != expected:
        print("--verify-replay printed other lines than %s:" % expected_path)
        for a, b in zip(expected.splitlines(), printed.splitlines()):
            if a != b:
                print("  expected %r\n  printed  %r" % (a, b))
                break
        print("  (%d lines expected, %d printed)" % (len(expected.splitlines()), len(printed.splitlines())))
        return 1
    print("%s: the same %d lines (%.2f s, run and check)" % (os.path.basename(replay), len(expected.splitlines()), took))
    return 0


if __name__ == "__main__":
    sys.exit(main())
