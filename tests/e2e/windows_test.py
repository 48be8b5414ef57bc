#!/usr/bin/env python3
"""The Windows program, from its zip, under Wine in a virtual X display.

The zip is unpacked into a temporary folder; each case copies that folder
(the exe, img/, msc/ and the fallback font, as a player has it) and runs
orvenhal.exe there through scripts/windows/wine.sh, with the same harness as
the Linux end-to-end tests:

  play              caption and 640 x 480 client area, the title picture and
                    "Please Left-Click"; a click starts play with "Score:0";
                    holding D moves the player right; a click on a target
                    raises the score; Alt+F4 ends the program with status 0
  second_copy       a second copy ends at once with status 0 while the first
                    runs on
  missing:<file>    each of the seven pictures and sounds missing in turn: the
                    game still starts, plays and ends with status 0
  high_dpi:<driver> on a desktop scaled to 150% (LogPixels 144, a prefix of
                    its own), with Direct3D and with the software renderer:
                    the window's client area is 960 x 720 pixels and the
                    title fills it at 1.5x; a click where the title's point
                    (320, 400) is drawn starts play, a click on a target
                    drawn there raises the score; Alt+F4 ends with status 0

Wine is closed with Alt+F4, which Wine turns into the window's close command:
with no window manager in the Xvfb, an X close request does not reach it.
The cases share a Wine prefix of their own (made once and cached, like the
one the unit tests use), and so one Windows session in which the single-copy
guard lives: they run one after another, and runs of this script take turns
through a lock file.

    windows_test.py --zip build/windows/Orvenhal-1.0-win64.zip [case ...]
"""

import argparse
import fcntl
import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bad_files_test  # noqa: E402
import harness  # noqa: E402
import screen_test  # noqa: E402
import window_test  # noqa: E402
from harness import check, log  # noqa: E402

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE = os.path.join(REPO, "scripts", "windows", "wine.sh")
# A Wine prefix of these tests' own: copies of the game run by other tests in
# the shared prefix (a replay check, say) would meet the single-copy guard.
WINE_PREFIX_ROLE = "e2e"
# The prefix of a desktop scaled to 150%.
HIGH_DPI_ROLE = "e2e-dpi144"
# Without a window manager Wine waits two seconds for one while it destroys the
# window (SDL_DestroyWindow); the Linux build has a second.
EXIT_LIMIT = 4.0


class WineProgram(harness.Program):
    """orvenhal.exe from the unpacked zip, run under Wine from a scratch folder
    that holds all of the unpacked Orvenhal/, as a player's does."""

    def __init__(self, unpacked, role=WINE_PREFIX_ROLE):
        super().__init__(os.path.join(unpacked, "orvenhal.exe"))
        self.unpacked = unpacked
        self.role = role

    def start(self, xserver, folder, env=None, name="game"):
        # The exe and the font beside it; img/ and msc/ are the scratch
        # folder's own copies, which cases may break.
        for entry in os.listdir(self.unpacked):
            source, copy = os.path.join(self.unpacked, entry), os.path.join(folder, entry)
            if os.path.isfile(source) and not os.path.exists(copy):
                os.link(source, copy)
        env = dict(env or {}, ORVENHAL_WINE_PREFIX_ROLE=self.role)
        return harness.Game(xserver, WINE, folder, env=env, name=name, args=["orvenhal.exe"])

    def close(self, game):
        # Typed (XTEST) into the focused window: Wine ignores sent key events.
        game.xserver.focus(game.window)
        game.xserver.run("xdotool", "key", "alt+F4")


def session(program):
    """window_test's session (an X server, a scratch copy of img/ and msc/,
    one game), with the game started under Wine."""
    return window_test.Session(None, program.unpacked, program=program)


def expect_exit_after_alt_f4(program, game, what):
    started = time.monotonic()
    program.close(game)
    status = game.wait_exit(EXIT_LIMIT + 6)
    took = time.monotonic() - started
    check(status == 0, "%s: exit status %s" % (what, status))
    check(took <= EXIT_LIMIT, "%s: the program took %.2f s to end" % (what, took))
    log("%s: status 0 after %.2f s" % (what, took))


def play(program):
    with session(program) as s:
        game = s.game
        check(s.xserver.run("xdotool", "getwindowname", str(game.window)).strip() == "Orvenhal",
              "caption is not Orvenhal")
        size = s.xserver.geometry(game.window)
        check(size == (640, 480), "client area is %d x %d" % size)
        picture = game.wait_for(window_test.title_shown, "the title screen", timeout=20)
        title = s.sprite("title.png")
        check(harness.sprite_matches(picture, title, (640 - title.width) // 2, 0, min_visible=100),
              "the title picture is not drawn")
        box = harness.ink_box(picture, 0, title.height, 640, 480)
        check(harness.all_white(picture, box) and abs((box[0] + box[2] + 1) / 2 - 320) <= 4,
              "\"Please Left-Click\" is not white and centred: %s" % (box,))
        log("title: picture and \"Please Left-Click\" in x %d..%d, y %d..%d" % (box[0], box[2], box[1], box[3]))

        player = s.sprite("my.png")
        picture = window_test.start_play(s)
        home = 100 - player.width // 2
        check(window_test.player_lefts(picture, player, [home]) == [home],
              "the player is not drawn centred at (100, 240)")
        log("play: \"Score:0\" and the player at (100, 240)")

        s.xserver.key_down("d")
        try:
            xs = []
            for _ in range(4):
                time.sleep(0.15)
                xs += [left + player.width // 2
                       for left in window_test.player_lefts(game.screenshot(), player, range(home, 640))]
        finally:
            s.xserver.key_up("d")
        log("holding D: centre x %s" % xs)
        check(len(xs) >= 2 and xs == sorted(xs) and xs[-1] > 100 and all((x - 100) % 4 == 0 for x in xs),
              "holding D did not move the player right in steps of 4: %s" % xs)

        # Back to the start for a clear field of fire: a fragment of the hit
        # must miss the player.
        s.xserver.key_down("a")
        time.sleep(1.5)
        s.xserver.key_up("a")
        _, _, target, spots, tries = harness.hit_a_target(s.xserver, game, harness.player_box(player))
        log("hit a target moving %.0f px/s with clicks at %s, on try %d" % (target.speed, spots, tries))

        expect_exit_after_alt_f4(program, game, "Alt+F4 during play")


def second_copy(program):
    with session(program) as s:
        game = s.game
        game.wait_for(window_test.title_shown, "the title screen", timeout=20)
        second = program.start(s.xserver, s.scratch.path, name="second")
        s.others.append(second)
        started = time.monotonic()
        status = second.wait_exit(20)
        took = time.monotonic() - started
        check(status == 0, "the second copy ended with status %s" % status)
        # Wine's own start-up is most of this.
        check(took <= 8.0, "the second copy took %.1f s to end" % took)
        check(len(s.xserver.windows_named("Orvenhal")) == 1, "the second copy left a window")
        window_test.start_play(s)
        check(game.alive(), "the first copy ended")
        log("second copy: status 0 after %.2f s; the first runs on into play" % took)
        expect_exit_after_alt_f4(program, game, "Alt+F4 after a second copy")


def make_high_dpi_prefix():
    """The Wine prefix whose desktop is scaled to 150%: 144 pixels an inch
    where Windows has 96 (Wine 8 reads the first key, older Wines the second)."""
    env = dict(os.environ, ORVENHAL_WINE_PREFIX_ROLE=HIGH_DPI_ROLE)
    subprocess.run([WINE, "--make-prefix"], env=env, check=True)
    for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
        subprocess.run([WINE, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE, "--wait-server"], env=env, check=True)


class FittedGame:
    """The game seen through a fit, as harness.hit_a_target uses a game:
    screenshots read back at 640 x 480."""

    def __init__(self, game, fit):
        self.game, self.fit, self.window = game, fit, game.window

    def screenshot(self):
        check(self.game.alive(), "the program has ended (status %s)" % self.game.process.returncode)
        return self.fit.view(self.game.xserver.grab(self.game.window, (0, 0, self.fit.width, self.fit.height)))


class FittedClicks:
    """Clicks at picture points, as harness.hit_a_target clicks through an
    X server, put where the fit draws them."""

    def __init__(self, xserver, fit):
        self.xserver, self.fit = xserver, fit

    def click(self, window, x, y, hold=0.05):
        self.xserver.click(window, *self.fit.to_window(x, y), hold=hold)


def high_dpi(unpacked, driver):
    program = WineProgram(unpacked, role=HIGH_DPI_ROLE)
    with window_test.Session(None, unpacked, program=program, env={"SDL_RENDER_DRIVER": driver}) as s:
        game = s.game
        size = s.xserver.geometry(game.window)
        check(size == (960, 720), "client area is %d x %d, not 640 x 480 units at 150%%" % size)
        fit = screen_test.Fit(0, 0, 0, (960, 720))
        fitted = FittedGame(game, fit)
        title = s.sprite("title.png")
        # At 1.5x the centre of every picture pixel lies on a screen
        # pixel it covers whole: the title reads back as drawn.
        game.wait_for(lambda p: harness.title_shown(fit.view(p)) and harness.sprite_matches(
            fit.view(p), title, (640 - title.width) // 2, 0, min_visible=1000, min_fraction=0.95),
            "the title filling the 960 x 720 window at 1.5x", timeout=20)
        log("%s: the title fills the 960 x 720 client area at 1.5x" % driver)

        harness.start_play_through(s.xserver, game, fitted, fit)
        _, _, target, spots, tries = harness.hit_a_target(FittedClicks(s.xserver, fit), fitted,
                                                          harness.player_box(s.sprite("my.png")))
        log("%s: a target moving %.0f px/s hit with clicks at picture %s, screen %s, on try %d"
            % (driver, target.speed, spots, [fit.to_window(*spot) for spot in spots], tries))
        expect_exit_after_alt_f4(program, game, "Alt+F4 at 150%")


def missing_file_cases():
    files = bad_files_test.PICTURES + bad_files_test.SOUNDS
    return {"missing:" + os.path.basename(f): bad_files_test.Case(os.path.basename(f) + ":missing", f,
                                                                  bad_files_test.remove)
            for f in files}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("patterns", nargs="*", help="fnmatch patterns of case names (all when none)")
    args = parser.parse_args()
    cases = {"play": play, "second_copy": second_copy}
    high_dpi_cases = {"high_dpi:" + driver: driver for driver in ("direct3d", "software")}
    missing = missing_file_cases()
    names = list(cases) + list(high_dpi_cases) + list(missing)
    if args.patterns:
        names = [n for n in names if any(fnmatch.fnmatchcase(n, p) for p in args.patterns)]
    if args.list:
        print("\n".join(names))
        return 0

    lock = open(os.path.join(tempfile.gettempdir(), "orvenhal-windows-e2e.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    # Made before the first case, where it would eat into the wait for a window.
    subprocess.run([WINE, "--make-prefix"], env=dict(os.environ, ORVENHAL_WINE_PREFIX_ROLE=WINE_PREFIX_ROLE),
                   check=True)
    if any(name in high_dpi_cases for name in names):
        make_high_dpi_prefix()
    unpacked_root = tempfile.mkdtemp(prefix="orvenhal-win-")
    failed = []
    try:
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(unpacked_root)
        program = WineProgram(os.path.join(unpacked_root, "Orvenhal"))
        sprites = {"title": harness.read_png(os.path.join(program.unpacked, "img", "title.png")),
                   "my": harness.read_png(os.path.join(program.unpacked, "img", "my.png"))}
        xserver = None
        for name in names:
            log("=== %s" % name)
            started = time.monotonic()
            try:
                if name in cases:
                    cases[name](program)
                elif name in high_dpi_cases:
                    high_dpi(program.unpacked, high_dpi_cases[name])
                else:
                    xserver = xserver or harness.XServer()
                    bad_files_test.run_case(missing[name], xserver, program, program.unpacked, sprites)
                log("--- passed %s (%.1f s)" % (name, time.monotonic() - started))
            except harness.Failure as failure:
                failed.append(name)
                log("--- FAILED %s: %s" % (name, failure))
        if xserver is not None:
            xserver.close()
    finally:
        shutil.rmtree(unpacked_root, ignore_errors=True)
        lock.close()
    return harness.summarize_cases(len(names), failed)


if __name__ == "__main__":
    sys.exit(main())
