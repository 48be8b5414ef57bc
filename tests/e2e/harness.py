"""Drives the real orvenhal program in a virtual X display.

An Xvfb of its own per test (chosen with -displayfd, so parallel tests never
share one), the program started in a scratch folder holding copies of img/
and msc/, input through xdotool (press, hold about 50 ms, release: the game
reads key and button state once a frame, so a press is held across at least
one), and pixels read back with ImageMagick's `import` as PPM.

Only Python's standard library; the X tools are Debian's xvfb, xdotool,
x11-utils and imagemagick.

This module runs a script's cases and gathers the names the scripts use from
the modules that do each job: checks.py (Failure, check, log), pictures.py
(pictures and searching them), screens.py (what the game's screens look like,
hitting targets), isolation.py (processes kept to the test), xlib_calls.py
(libX11 through ctypes), xserver.py (the virtual display and the X tools) and
game_process.py (the program under test).
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

from checks import Failure, check, log  # noqa: E402,F401
from game_process import SANITIZER_MARKS, Game, Program, Scratch, sanitized_binary  # noqa: E402,F401
from isolation import Isolation  # noqa: E402,F401
from pictures import (TOLERANCE, Picture, Sprite, all_white, blobs, find_sprite_in_row, ink_box,  # noqa: E402,F401
                      parse_ppm, read_png, sprite_matches)
from screens import (SCORE_BOX, SCORE_SURROUNDS, Target, clear_score, click_on, hit_a_target,  # noqa: E402,F401
                     pick_target, player_box, safe_from_player, score_changed, score_covered,
                     start_play_through, targets, title_shown)
from xserver import XServer  # noqa: E402,F401


def summarize_cases(count, failed):
    """Logs how many of `count` cases passed, naming the `failed` ones; the exit status."""
    log("%d of %d cases passed%s" % (count - len(failed), count,
                                     "; failed: " + ", ".join(failed) if failed else ""))
    return 1 if failed else 0


def run_cases(cases, argv=None):
    """Command line of a test script: --binary, --assets, then the case names
    to run (all when none is given; --list prints them)."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--assets")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args(argv)
    if args.list:
        for name in cases:
            print(name)
        return 0
    names = args.names or list(cases)
    failed = 0
    for name in names:
        log("=== %s" % name)
        started = time.monotonic()
        try:
            cases[name](os.path.abspath(args.binary), os.path.abspath(args.assets))
            log("--- passed %s (%.1f s)" % (name, time.monotonic() - started))
        except Failure as failure:
            failed += 1
            log("--- FAILED %s: %s" % (name, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit("harness.py is a module; run one of the test scripts")
