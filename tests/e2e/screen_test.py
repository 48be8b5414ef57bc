#!/usr/bin/env python3
"""The real program on a big screen: full screen, a resized window, the
picture scaled whole and the mouse mapped to the game's 640 x 480 pixels.

Each case runs in an Xvfb of its own with a 1920 x 1080 screen:

  fullscreen_play   (with openbox, which full screen needs) F11 covers the
                    screen and shows the title at 2x, centred, bars black; a
                    click at the screen position of the title's point
                    (320, 400) starts play; the player is drawn at 2x where
                    (100, 240) lands; focus taken away freezes play in full
                    screen; a click on a target drawn at 2x raises the score;
                    holding D moves the player; Alt+Enter gives back the
                    640 x 480 window in its place
  resized_window    (no window manager; xdotool resizes) at 1300 x 1000 the
                    picture is at 2x with offsets (10, 20); at 500 x 400 it is
                    shrunk whole to 500 x 375 at (0, 12), and a click there
                    still starts play
  fitted_1366x768,  (with openbox, on a screen of that size) F11 shows the
  fitted_1280x800   title fitted, 1024 x 768 at (171, 0) or 1066 x 800 at
                    (107, 0), bars black; a click where the title's point
                    (320, 400) is drawn starts play; a click on a target
                    drawn there raises the score; Alt+Enter gives back the
                    640 x 480 window

    screen_test.py --binary build/debug/src/orvenhal --assets . [case ...]
"""

import operator
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import window_test  # noqa: E402
from harness import check, log  # noqa: E402

SCREEN = (1920, 1080)
TITLE_LEFT = (640 - 600) // 2  # where the title screen draws its 600-pixel picture


class Fit:
    """The picture's place in the window: top-left corner and size, worked
    out by hand for each window size (the expectation, not a copy of the
    program's rule). scale is the whole multiple, 0 for a fitted picture."""

    def __init__(self, left, top, scale, size=None):
        self.left, self.top, self.scale = left, top, scale
        self.width, self.height = size or (640 * scale, 480 * scale)
        # The window column and row under the centre of each picture pixel.
        self.columns = [left + (2 * x + 1) * self.width // 1280 for x in range(640)]
        self.rows = [top + (2 * y + 1) * self.height // 960 for y in range(480)]

    def to_window(self, x, y):
        """Window point under the centre of picture pixel (x, y)."""
        return (self.left + (2 * x + 1) * self.width // 1280, self.top + (2 * y + 1) * self.height // 960)

    def view(self, picture, origin=(0, 0)):
        """The 640 x 480 picture read back from a screenshot of the window
        (whose top-left pixel is the window's `origin`): the pixel under each
        picture pixel's centre."""
        pick = operator.itemgetter(*[3 * (x - origin[0]) + c for x in self.columns for c in range(3)])
        stride = 3 * picture.width
        rows = [bytes(pick(picture.rgb[(y - origin[1]) * stride:(y - origin[1] + 1) * stride])) for y in self.rows]
        return harness.Picture(640, 480, b"".join(rows))

    def bars_black(self, picture):
        """True when nothing is drawn outside the picture."""
        right, bottom = self.left + self.width, self.top + self.height
        for box in ((0, 0, picture.width, self.top), (0, bottom, picture.width, picture.height),
                    (0, 0, self.left, picture.height), (right, 0, picture.width, picture.height)):
            if box[0] < box[2] and box[1] < box[3] and harness.ink_box(picture, *box) is not None:
                return False
        return True


def scaled(sprite, k):
    """The sprite with each pixel drawn as a k x k block."""
    rows = []
    for y in range(sprite.height):
        line = b"".join(sprite.rgba[(y * sprite.width + x) * 4:(y * sprite.width + x + 1) * 4] * k
                        for x in range(sprite.width))
        rows.append(line * k)
    return harness.Sprite(sprite.width * k, sprite.height * k, b"".join(rows))


class ScaledGame:
    """The game seen through a fit: screenshots as 640 x 480 views, read
    straight from the X server (quicker than a screenshot of the screen)."""

    def __init__(self, game, fit):
        self.game, self.fit = game, fit

    def screenshot(self):
        check(self.game.alive(), "the program has ended (status %s)" % self.game.process.returncode)
        fit = self.fit
        box = (fit.left, fit.top, fit.width, fit.height)
        if fit.scale:
            return self.game.xserver.grab(self.game.window, box, sample=fit.scale)
        return fit.view(self.game.xserver.grab(self.game.window, box), origin=(fit.left, fit.top))


class OtherWindow:
    """A small window of another program on the left bar (xmessage), to take
    the focus from the game: openbox gives the focus straight back to the game
    when it is set to the root window."""

    def __init__(self, session):
        self.xserver = session.xserver
        self.process = subprocess.Popen(["xmessage", "-title", "focus-elsewhere", "-geometry", "+0+500", "."],
                                        env=self.xserver.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        session.others.append(self.process)  # killed with the session
        self.window = int(self.xserver.run("xdotool", "search", "--sync", "--name", "^focus-elsewhere$").split()[0])

    def take_focus(self):
        self.xserver.run("xdotool", "windowactivate", "--sync", str(self.window))


def title_at(picture, fit, title):
    """True when the window shows the title screen through the fit: the
    title picture at its scale, the invitation below it, bars black."""
    if not fit.bars_black(picture) or not harness.title_shown(fit.view(picture)):
        return False
    left, top = fit.to_window(TITLE_LEFT, 0)
    return harness.sprite_matches(picture, title, left - fit.scale // 2, top - fit.scale // 2, min_visible=1000)


def wait_after_switch(game, predicate, what, timeout=15):
    """game.wait_for, right after a switch into or out of full screen: until
    the window manager has settled the window, reading it back may fail,
    which counts as not shown yet, and until the game has presented a frame
    at the new size the window may show nothing."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            picture = game.screenshot()
            if predicate(picture):
                return picture
        except harness.Failure:
            check(game.alive(), "the program has ended (status %s)" % game.process.returncode)
        check(time.monotonic() < deadline, "timed out waiting for %s" % what)
        time.sleep(0.05)


def lit_pixels(picture, box):
    """How many pixels of box (x0, y0, x1, y1) are not black."""
    return sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2]) if not picture.is_dark(x, y))


def player_lefts(view, player, lefts=range(-20, 640)):
    return harness.find_sprite_in_row(view, player, 240 - player.height // 2, lefts, min_fraction=0.75)


def score_covered(view, fit):
    """harness.score_covered, for a view of a fitted picture too: there the
    reduction blends the text's edges with black into greys, which are text."""
    if fit.scale:
        return harness.score_covered(view)
    x0, y0, x1, y1 = harness.SCORE_SURROUNDS
    return any(len(set(view.pixel(x, y))) != 1 for y in range(y0, y1) for x in range(x0, x1))


def score_region(screenshot, fit, timeout=5):
    """harness.clear_score through the fit: the score's region once nothing
    passes over it."""
    deadline = time.monotonic() + timeout
    while True:
        view = screenshot()
        if not score_covered(view, fit) or time.monotonic() > deadline:
            return view.region(*harness.SCORE_BOX)
        time.sleep(0.05)


def wait_frozen(scaled_game, timeout=10):
    """The picture once play has stopped: two screenshots 0.7 s apart alike
    (a slow build may take a few frames to see the focus go)."""
    deadline = time.monotonic() + timeout
    earlier = scaled_game.screenshot()
    while True:
        time.sleep(0.7)
        later = scaled_game.screenshot()
        if later.rgb == earlier.rgb:
            return later
        check(time.monotonic() < deadline, "play went on in full screen without focus")
        earlier = later


def hit_frozen_target(s, scaled_game, fit, player_right):
    """Clicks on targets until the score changes; (picture spot hit, tries).
    A click on a target, aimed while play is frozen by taking the focus
    away (it freezes in full screen too): a screenshot of the whole screen
    takes too long to follow a moving target. The pointer is put on the
    target while frozen; the button goes down a few frames after the focus
    comes back (SDL ignores a click within 10 ms of the focus arriving), when
    the target has moved a few pixels of the 16 that count."""
    game, xserver = s.game, s.xserver
    other = OtherWindow(s)
    score_zero = score_region(scaled_game.screenshot, fit)
    hit = None
    tries = 0
    deadline = time.monotonic() + 60
    while hit is None and time.monotonic() < deadline:
        other.take_focus()
        check(xserver.focused_window() != game.window, "the focus did not leave the window")
        frozen = wait_frozen(scaled_game)
        spots = [(x, y) for (x, y) in harness.targets(frozen, (0, 0, player_right, 480))
                 if 150 <= x <= 600 and 40 <= y <= 440 and harness.safe_from_player(x, y)]
        if not spots:
            xserver.run("xdotool", "windowactivate", "--sync", str(game.window))
            time.sleep(0.5)  # more targets come on
            continue
        tries += 1
        spot = (int(spots[0][0]), int(spots[0][1]))
        xserver.run("xdotool", "mousemove", "--window", str(game.window), *map(str, fit.to_window(*spot)))
        xserver.run("xdotool", "windowactivate", "--sync", str(game.window), "sleep", "0.03",
                    "mousedown", "1", "sleep", "0.05", "mouseup", "1")
        # On a loaded machine the click may come late and miss; then try another.
        waited = time.monotonic() + 2
        while time.monotonic() < waited:
            view = scaled_game.screenshot()
            if not score_covered(view, fit) and view.region(*harness.SCORE_BOX) != score_zero:
                hit = spot
                break
            time.sleep(0.1)
    return hit, tries


# ---------------------------------------------------------------------------

def fullscreen_play(binary, assets):
    with window_test.Session(binary, assets, screen=SCREEN, window_manager=True) as s:
        game, xserver = s.game, s.xserver
        game.wait_for(harness.title_shown, "the title screen in the 640 x 480 window")
        windowed = xserver.placement(game.window)
        check(windowed[2:] == (640, 480), "the window starts at %d x %d" % windowed[2:])

        xserver.key("F11")
        xserver.wait_placement(game.window, lambda p: p == (0, 0) + SCREEN, "F11 to cover the screen")
        fit = Fit(320, 60, 2)
        title = scaled(s.sprite("title.png"), 2)
        wait_after_switch(game, lambda p: title_at(p, fit, title), "the title at 2x centred, bars black")
        log("F11: the window covers the screen, the title at 2x from (%d, %d)" % fit.to_window(0, 0))

        scaled_game = ScaledGame(game, fit)
        harness.start_play_through(xserver, game, scaled_game, fit)

        player = s.sprite("my.png")
        home = 100 - player.width // 2
        shot = game.screenshot()
        corner = fit.to_window(home, 240 - player.height // 2)
        check(harness.sprite_matches(shot, scaled(player, 2), corner[0] - 1, corner[1] - 1, min_visible=400,
                                     min_fraction=0.75),
              "the player is not drawn at 2x around (%d, %d) of the screen" % fit.to_window(100, 240))
        log("play: the player at 2x around screen (%d, %d)" % fit.to_window(100, 240))

        hit, tries = hit_frozen_target(s, scaled_game, fit, home + player.width + 2)
        check(hit is not None, "no click on a target drawn at 2x raised the score (%d tries)" % tries)
        log("focus taken away: play frozen in full screen; a click on a target drawn at 2x "
            "(picture (%d, %d), screen (%d, %d)) raised the score on try %d" % (hit + fit.to_window(*hit) + (tries,)))

        xserver.key_down("d")
        try:
            time.sleep(0.3)
        finally:
            xserver.key_up("d")
        # (A target passing over the player may hide it in one screenshot.)
        lefts = []
        for _ in range(5):
            lefts = player_lefts(scaled_game.screenshot(), player, range(home, 640))
            if lefts:
                break
        check(len(lefts) == 1 and lefts[0] > home, "holding D did not move the player (lefts %s)" % lefts)
        log("holding D: the player's centre went from x 100 to %d" % (lefts[0] + player.width // 2))

        xserver.key("alt+Return")
        back = xserver.wait_placement(game.window, lambda p: p[2:] == (640, 480), "Alt+Enter to leave full screen")
        check(back == windowed, "the window came back at %s, not at %s" % (back, windowed))
        wait_after_switch(game, lambda p: harness.ink_box(p, *harness.SCORE_BOX) is not None,
                          "the 640 x 480 window to show play")
        log("Alt+Enter: the 640 x 480 window back at (%d, %d)" % windowed[:2])
        game.check_clean()


def resized_window(binary, assets):
    with window_test.Session(binary, assets, screen=SCREEN) as s:
        game, xserver = s.game, s.xserver
        first = game.wait_for(harness.title_shown, "the title screen in the 640 x 480 window")
        ink = harness.ink_box(first, 0, 0, 640, 480)

        # At the top-left corner, so that the whole window is on the screen
        # (a screenshot takes only what the screen shows).
        xserver.run("xdotool", "windowmove", str(game.window), "0", "0")
        xserver.run("xdotool", "windowsize", str(game.window), "1300", "1000")
        xserver.wait_placement(game.window, lambda p: p == (0, 0, 1300, 1000), "the window to be 1300 x 1000 at (0, 0)")
        fit = Fit(10, 20, 2)
        title = scaled(s.sprite("title.png"), 2)
        game.wait_for(lambda p: title_at(p, fit, title), "the title at 2x from (10, 20), bars black")
        log("1300 x 1000: the title at 2x from (10, 20)")

        xserver.run("xdotool", "windowsize", str(game.window), "500", "400")
        xserver.wait_placement(game.window, lambda p: p[2:] == (500, 400), "the window to be 500 x 400")
        # Shrunk whole: 500 x 375 from (0, 12); the ink of the title screen
        # where its 640 x 480 ink lands, give or take a pixel of sampling.
        expected = (ink[0] * 500 // 640, 12 + ink[1] * 375 // 480, ink[2] * 500 // 640, 12 + ink[3] * 375 // 480)

        def shrunk(picture):
            box = harness.ink_box(picture, 0, 0, 500, 400)
            return box is not None and all(abs(a - b) <= 2 for a, b in zip(box, expected))

        small = game.wait_for(shrunk, "the title shrunk whole into %s" % (expected,))
        log("500 x 400: ink %s, expected %s" % (harness.ink_box(small, 0, 0, 500, 400), expected))

        time.sleep(0.2)
        # (320, 400) of the picture: x 320 * 500 / 640, y 12 + 400 * 375 / 480.
        xserver.click(game.window, 250, 12 + 312)
        # The title's picture gone: a few targets and the score are far fewer pixels.
        title_area = (0, 12, 500, 12 + 147)
        title_ink = lit_pixels(small, title_area)
        game.wait_for(lambda p: lit_pixels(p, title_area) < title_ink // 5,
                      "a click in the shrunk picture to start play (the title gone)")
        log("500 x 400: a click at the shrunk title started play")
        game.check_clean()


def close_to(view, picture):
    """The share of the picture's pixels that the view shows within the
    harness's tolerance."""
    same = sum(1 for y in range(0, 480, 2) for x in range(0, 640, 2)
               if all(abs(a - b) <= harness.TOLERANCE for a, b in zip(view.pixel(x, y), picture.pixel(x, y))))
    return same / (320 * 240)


def fitted(screen, fit):
    """Full screen on a screen whose largest whole multiple is 1x: the
    picture fills its height, fitted sharp, and the mouse maps through the
    fractional scale."""
    def case(binary, assets):
        with window_test.Session(binary, assets, screen=screen, window_manager=True) as s:
            game, xserver = s.game, s.xserver
            small = game.wait_for(harness.title_shown, "the title screen in the 640 x 480 window")
            windowed = xserver.placement(game.window)
            check(windowed[2:] == (640, 480), "the window starts at %d x %d" % windowed[2:])
            ink = harness.ink_box(small, 0, 0, 640, 480)

            xserver.key("F11")
            xserver.wait_placement(game.window, lambda p: p == (0, 0) + screen, "F11 to cover the screen")
            # Where the title's ink lands at this size, give or take the pixel
            # a reduced edge may blend away.
            expected = (fit.left + ink[0] * fit.width // 640, fit.top + ink[1] * fit.height // 480,
                        fit.left + ((ink[2] + 1) * fit.width - 1) // 640,
                        fit.top + ((ink[3] + 1) * fit.height - 1) // 480)

            def shows_title(picture):
                box = harness.ink_box(picture, 0, 0, *screen)
                return (box is not None and all(abs(a - b) <= 1 for a, b in zip(box, expected)) and
                        fit.bars_black(picture) and harness.title_shown(fit.view(picture)))

            shot = wait_after_switch(game, shows_title, "the title fitted into %d x %d at (%d, %d), its ink at %s, bars black"
                                 % (fit.width, fit.height, fit.left, fit.top, expected))
            likeness = close_to(fit.view(shot), small)
            check(likeness >= 0.9, "the fitted title read back shows %.0f%% of the 640 x 480 one" % (likeness * 100))
            log("F11: the title fitted into %d x %d at (%d, %d), ink %s; read back, %.0f%% of its pixels as in "
                "640 x 480" % (fit.width, fit.height, fit.left, fit.top, harness.ink_box(shot, 0, 0, *screen),
                               likeness * 100))

            scaled_game = ScaledGame(game, fit)
            harness.start_play_through(xserver, game, scaled_game, fit)
            log("a click at screen (%d, %d), the title's point (320, 400), started play" % fit.to_window(320, 400))
            player = s.sprite("my.png")
            hit, tries = hit_frozen_target(s, scaled_game, fit, 100 + player.width // 2 + 2)
            check(hit is not None, "no click on a fitted target raised the score (%d tries)" % tries)
            log("a click on a fitted target (picture (%d, %d), screen (%d, %d)) raised the score on try %d"
                % (hit + fit.to_window(*hit) + (tries,)))

            xserver.key("alt+Return")
            back = xserver.wait_placement(game.window, lambda p: p[2:] == (640, 480),
                                          "Alt+Enter to leave full screen")
            check(back == windowed, "the window came back at %s, not at %s" % (back, windowed))
            wait_after_switch(game, lambda p: harness.ink_box(p, *harness.SCORE_BOX) is not None,
                              "the 640 x 480 window to show play")
            log("Alt+Enter: the 640 x 480 window back at (%d, %d)" % windowed[:2])
            game.check_clean()
    return case


CASES = {
    "fullscreen_play": fullscreen_play,
    "resized_window": resized_window,
    # 1.6x; 5/3 x, the width rounded down.
    "fitted_1366x768": fitted((1366, 768), Fit(171, 0, 0, (1024, 768))),
    "fitted_1280x800": fitted((1280, 800), Fit(107, 0, 0, (1066, 800))),
}

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES))
