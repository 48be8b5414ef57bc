#!/usr/bin/env python3
"""Replays of the real program in a virtual X display.

  record_watch_verify  a short game is recorded with --record while xdotool
                       clicks and holds keys; the program is held still after
                       a few chosen frames (ORVENHAL_HOLD_AFTER_FRAMES) and
                       each is captured. --replay in a window shows exactly
                       the same pictures at those frames and ends with status
                       0; --verify-replay opens no window, ends with status 0
                       and names the score the window showed: stopped where
                       each captured frame was drawn, it gives the same score
                       for the same digits on screen, and a different one for
                       different digits. A cut copy of the file verifies to its
                       last whole frame with a note; --replay of a file that is
                       no replay says so in one line, opens no window, status 0.

    replay_test.py --binary build/debug/src/orvenhal --assets . [case ...]
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check, log  # noqa: E402

# Presented frames at which the program is held for a picture. The first is
# the title; the click that starts play comes after it. Pairs of frames give
# the targets' speeds, for aiming.
HOLDS = [30, 80, 140, 141, 200, 201, 260, 261, 320]
END = HOLDS[-1]
SCORE_PREFIX = (0, 0, 48, 17)    # "Score:" (six glyphs of eight pixels)
SCORE_DIGITS = (48, 0, 120, 17)  # the number after it
FRAMES_PER_SECOND = 60


def hold_env():
    return {"ORVENHAL_HOLD_AFTER_FRAMES": ",".join(str(f) for f in HOLDS),
            "ORVENHAL_EXIT_AFTER_FRAMES": str(END)}


def run_holds(game, between):
    """At each held frame: the picture, then let it go on and call
    between(frame, picture) to send input, but after the last, where the
    program ends. The pictures by frame."""
    pictures = {}
    for frame in HOLDS:
        game.wait_held(frame)
        pictures[frame] = game.screenshot()
        game.go_on()
        if frame != END:
            between(frame, pictures[frame])
    return pictures


def aim(before, after, player_box):
    """Targets seen in two consecutive frames, as (x, y, vx, vy) per frame,
    slowest first, well inside the screen and safe from the player."""
    found = []
    first = harness.targets(before, player_box)
    for x2, y2 in harness.targets(after, player_box):
        near = [(abs(x2 - x1) + abs(y2 - y1), x1, y1) for x1, y1 in first]
        if not near or min(near)[0] > 12:
            continue
        _, x1, y1 = min(near)
        if 200 <= x2 <= 600 and 60 <= y2 <= 420 and harness.safe_from_player(x2, y2):
            found.append((abs(x2 - x1) + abs(y2 - y1), x2, y2, x2 - x1, y2 - y1))
    return [t[1:] for t in sorted(found)]


def click_ahead(xserver, window, target, since, clicks=3):
    """Clicks where the target will be when the click lands: frames pass at
    60 a second from `since` (when the program went on), and the xdotool
    calls take a few of them."""
    x, y, vx, vy = target
    for _ in range(clicks):
        frames = (time.monotonic() - since) * FRAMES_PER_SECOND + 3
        xserver.click(window, int(x + vx * frames), int(y + vy * frames), hold=0.02)
        time.sleep(0.03)


def verify(binary, folder, path, stop_after=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    if stop_after is not None:
        env["ORVENHAL_EXIT_AFTER_FRAMES"] = str(stop_after)
    started = time.monotonic()
    done = subprocess.run([binary, "--verify-replay", path], cwd=folder, env=env, capture_output=True,
                          text=True, timeout=120)
    return done, time.monotonic() - started


UNDER_WAY = "closed unfinished at score "


def score_under_way(output):
    """The score of the game under way at the end, from the final line; 0
    when none was (the next frame is a game's first)."""
    final = output.strip().splitlines()[-1]
    return int(final.split(UNDER_WAY)[1].split()[0]) if UNDER_WAY in final else 0


def last_score(output):
    """The score of the game under way at the end, from the final line; or,
    when none was, that of the last finished game."""
    lines = output.strip().splitlines()
    if UNDER_WAY in lines[-1]:
        return score_under_way(output)
    finished = [line for line in lines if line.startswith("game ")]
    check(finished, "no game in %r" % output)
    return int(finished[-1].split("score ")[1].split(",")[0])


def record_watch_verify(binary, assets):
    xserver = harness.XServer()
    scratch = harness.Scratch(assets)
    games = []
    try:
        path = scratch.file("run.orvreplay")
        record = harness.Game(xserver, binary, scratch.path, env=hold_env(), name="record",
                              args=("--record", path), held=True)
        games.append(record)
        record.wait_window()

        recorded = {}

        def play(frame, picture):
            went_on = time.monotonic()
            recorded[frame] = picture
            if frame == HOLDS[0]:
                check(harness.title_shown(picture), "the title is not shown at frame %d" % frame)
                xserver.click(record.window, 320, 400)
                xserver.key_down("w")
            elif frame == HOLDS[1]:
                xserver.key_up("w")
                xserver.key_down("d")
                time.sleep(0.2)
                xserver.key_up("d")
            elif frame - 1 in recorded:
                # The player stays near its start (a little up and right).
                targets = aim(recorded[frame - 1], picture, (80, 200, 150, 260))
                if targets:
                    click_ahead(xserver, record.window, targets[0], went_on)

        recorded = run_holds(record, play)
        check(record.wait_exit(30) == 0, "the recording run did not end with status 0")
        record.check_clean()
        size = os.path.getsize(path)
        log("recorded %d frames in %d bytes" % (END, size))

        # Verify: no window, status 0, and the game under way at the end.
        done, took = verify(binary, scratch.path, path)
        check(done.returncode == 0, "--verify-replay ended with status %d: %s" % (done.returncode, done.stderr))
        check(done.stderr == "", "--verify-replay complained: %r" % done.stderr)
        log("verified in %.2f s: %r" % (took, done.stdout.strip()))
        final_score = last_score(done.stdout)

        # The score each captured play frame showed: the frame draws the score
        # that the frames before it made, so stop the verifier one frame earlier.
        shown = {}
        play_prefix = recorded[HOLDS[1]].region(*SCORE_PREFIX)
        for frame in HOLDS[1:]:
            if recorded[frame].region(*SCORE_PREFIX) != play_prefix:
                continue  # not the play screen (the player was hit)
            if harness.score_covered(recorded[frame]):
                log("frame %d: something passes over the score; its digits are not compared" % frame)
                continue
            stopped, _ = verify(binary, scratch.path, path, stop_after=frame - 1)
            check(stopped.returncode == 0, "--verify-replay stopped at %d failed" % (frame - 1))
            shown[frame] = (score_under_way(stopped.stdout), recorded[frame].region(*SCORE_DIGITS))
        log("scores at the captured frames: %s" % {f: s for f, (s, _) in shown.items()})
        for a in shown:
            for b in shown:
                same_score = shown[a][0] == shown[b][0]
                same_digits = shown[a][1] == shown[b][1]
                check(same_score == same_digits,
                      "frames %d and %d: scores %d and %d, but the digits on screen %s" %
                      (a, b, shown[a][0], shown[b][0], "match" if same_digits else "differ"))
        if END in shown:
            check(final_score >= shown[END][0], "the final score is below the one shown at the end")

        # Watch it again: the same pictures at the same frames, status 0.
        watch = harness.Game(xserver, binary, scratch.path, env=hold_env(), name="watch",
                             args=("--replay", path), held=True)
        games.append(watch)
        watch.wait_window()
        watched = run_holds(watch, lambda frame, picture: None)
        for frame in HOLDS:
            check(watched[frame].rgb == recorded[frame].rgb, "--replay shows another picture at frame %d" % frame)
        check(watch.wait_exit(30) == 0, "--replay did not end with status 0")
        watch.check_clean()
        log("--replay showed the same %d frames and ended with status 0" % len(HOLDS))

        # A cut copy: valid up to its last whole frame, with a note.
        cut = scratch.file("cut.orvreplay")
        with open(path, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:len(data) * 2 // 3])
        done, _ = verify(binary, scratch.path, cut)
        check(done.returncode == 0, "a cut replay did not verify: %r" % done.stderr)
        check(done.stderr.count("\n") == 1 and "ends early" in done.stderr, "no note: %r" % done.stderr)
        log("cut copy: %r / %r" % (done.stdout.strip().splitlines()[-1], done.stderr.strip()))

        # Not a replay: one line, no window, status 0 for --replay and 1 for --verify-replay.
        bad = scratch.file("img/title.png")
        watch_bad = harness.Game(xserver, binary, scratch.path, name="bad", args=("--replay", bad))
        games.append(watch_bad)
        check(watch_bad.wait_exit(30) == 0, "--replay of a bad file did not end with status 0")
        said = watch_bad.text_output().decode(errors="replace")
        check(said.count("\n") == 1 and bad in said and "not a replay" in said, "--replay said %r" % said)
        check(not xserver.windows_named("Orvenhal"), "--replay of a bad file opened a window")
        done, _ = verify(binary, scratch.path, bad)
        check(done.returncode == 1 and done.stderr == said, "--verify-replay of a bad file: %d %r" %
              (done.returncode, done.stderr))
        log("bad file: %r" % said.strip())
    finally:
        for game in games:
            game.kill()
        xserver.close()
        scratch.remove()


CASES = {
    "record_watch_verify": record_watch_verify,
}

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES))
