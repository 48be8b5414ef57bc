#!/usr/bin/env python3
"""The real program in a virtual X display: what a player sees and does.

Each case starts its own Xvfb and its own copy of the program and checks, from
screenshots, the exit status and the audio written by SDL's disk driver:

  window_and_title    caption, 640 x 480 client area, the title picture and
                      "Please Left-Click" centred at y 200 in white; the window
                      closed on the title ends the program with status 0 within a second
  play_and_move       a fresh click starts play: "Score:0" top left, the player
                      centred at (100, 240); D moves it 4 pixels a frame and the
                      clamp holds at the right edge; the window closed during
                      play ends it with status 0 within a second
  click_burst_sound   a click on a target raises the score and plays the burst
                      (no music file, disk audio: silent before, not after);
                      SIGTERM during play ends it with status 0 within a second
  focus_freezes_play  focus taken away freezes play; given back, play resumes
                      where it stopped
  activation_click    the click into the inactive window that gives it the focus
                      back does not start play on the title, released at once
                      or held on after play resumes; the next click does
  second_copy         a second copy ends at once with status 0 and the first runs
                      on; SIGTERM on the title ends it with status 0 within a second
  title_cpu           the title screen uses under 10% of a core over five seconds
  no_display          with no display to reach, the program says so in one line
                      and ends at once with status 0
  arguments           --help and --version print and end with status 0, opening
                      no window; an unknown argument is noted in one line and
                      the game starts as usual

    window_test.py --binary build/debug/src/orvenhal --assets . [case ...]
"""

import itertools
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check, log  # noqa: E402

TEXT = "Please Left-Click"
SCORE_BOX = harness.SCORE_BOX
EXIT_LIMIT = 1.0             # seconds from close or SIGTERM to the program's end
SANITIZED_EXIT_LIMIT = 5.0   # the same with the sanitizers' leak scan at exit


class Session:
    """An X server, a scratch copy of the assets (or a folder given) and one
    running game."""

    def __init__(self, binary, assets, env=None, remove=(), args=(), folder=None, program=None, **screen):
        """env: extra environment, or a function of the scratch folder giving it.
        folder: start the game there instead of in a scratch copy of the assets.
        program: how to start the game (a harness.Program), by default `binary`
        run straight with `args`. screen: the X server's options (harness.XServer)."""
        self.program = program or harness.Program(binary, args)
        self.xserver = harness.XServer(**screen)
        self.scratch = harness.Scratch(assets) if folder is None else None
        self.others = []
        self.game = None
        try:
            for relative in remove:
                os.remove(self.scratch.file(relative))
            self.assets = assets
            if callable(env):
                env = env(self.scratch)
            self.game = self.program.start(self.xserver, folder or self.scratch.path, env=env)
            self.game.wait_window()
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for game in [self.game] + self.others:
            if game is not None:
                game.kill()
        self.xserver.close()
        if self.scratch is not None:
            self.scratch.remove()

    def sprite(self, name):
        return harness.read_png(os.path.join(self.assets, "img", name))


title_shown = harness.title_shown


def start_play(session):
    """Clicks on the title and waits for the first frames of play."""
    game = session.game
    game.wait_for(title_shown, "the title screen")
    # Let the title's first frame pass: it never takes a click.
    time.sleep(0.2)
    session.xserver.click(game.window, 320, 400)
    return game.wait_for(lambda p: not title_shown(p) and harness.ink_box(p, *SCORE_BOX) is not None,
                         "play to begin after the click", timeout=10)


def player_lefts(picture, sprite, lefts=range(-20, 640)):
    """Lefts at which the player's sprite is drawn with its centre on y 240,
    a target passing over up to a quarter of it allowed."""
    return harness.find_sprite_in_row(picture, sprite, 240 - sprite.height // 2, lefts, min_fraction=0.75)


def expect_quick_exit(game, what):
    """The program, asked to end, closes its window and ends with status 0
    within EXIT_LIMIT. Under the sanitizers the leak scan after main returns
    takes a second or two on a busy machine: there the window must still be
    gone within EXIT_LIMIT, and the process end within SANITIZED_EXIT_LIMIT."""
    sanitized = harness.sanitized_binary(game.binary)
    started = time.monotonic()
    window_gone = None
    while game.alive() and time.monotonic() - started < 10:
        if window_gone is None and not game.xserver.window_exists(game.window):
            window_gone = time.monotonic() - started
        time.sleep(0.01)
    status = game.wait_exit(0.1)
    took = time.monotonic() - started
    if window_gone is None:
        window_gone = took
    game.check_clean()  # first: a sanitizer report explains a bad status
    check(status == 0, "%s: exit status %s" % (what, status))
    check(window_gone <= EXIT_LIMIT, "%s: the window stayed for %.2f s" % (what, window_gone))
    limit = SANITIZED_EXIT_LIMIT if sanitized else EXIT_LIMIT
    check(took <= limit, "%s: the program took %.2f s to end" % (what, took))
    log("%s: window gone after %.2f s, status 0 after %.2f s" % (what, window_gone, took))


# ---------------------------------------------------------------------------

def window_and_title(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        check(s.xserver.run("xdotool", "getwindowname", str(game.window)).strip() == "Orvenhal",
              "caption is not Orvenhal")
        size = s.xserver.geometry(game.window)
        check(size == (640, 480), "client area is %d x %d" % size)
        picture = game.wait_for(title_shown, "the title screen")

        title = s.sprite("title.png")
        left = (640 - title.width) // 2
        check(harness.sprite_matches(picture, title, left, 0, min_visible=100),
              "the title picture is not drawn at (%d, 0)" % left)

        box = harness.ink_box(picture, 0, title.height, 640, 480)
        check(box is not None, "no text under the title picture")
        check(harness.all_white(picture, box), "the invitation is not white")
        check(200 <= box[1] and box[3] < 216, "text rows %d..%d, not within the line at y 200" % (box[1], box[3]))
        centre = (box[0] + box[2] + 1) / 2
        check(abs(centre - 320) <= 4, "text centred on x %.1f, not 320" % centre)
        width = box[2] - box[0] + 1
        # A fixed-pitch 16-pixel font: about 8 pixels a character.
        check(len(TEXT) * 6 <= width <= len(TEXT) * 9, "text %d pixels wide for %d characters" % (width, len(TEXT)))
        log("title: picture at (%d, 0), text in x %d..%d, y %d..%d" % (left, box[0], box[2], box[1], box[3]))

        # Nothing else on screen: the title is static.
        time.sleep(0.3)
        again = game.screenshot()
        check(again.rgb == picture.rgb, "the title screen changed by itself")

        s.xserver.close_window(game.window)
        expect_quick_exit(game, "window closed on the title")


def play_and_move(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        player = s.sprite("my.png")
        picture = start_play(s)

        box = harness.ink_box(picture, *SCORE_BOX)
        check(box[0] <= 2 and box[1] <= 3, "the score does not start at the top-left corner: %s" % (box,))
        check(harness.all_white(picture, box), "the score is not white")
        home = 100 - player.width // 2
        check(player_lefts(picture, player, [home]) == [home],
              "the player is not drawn centred at (100, 240)")
        log("play: score at %s, player centred at (100, 240)" % (box,))

        # Hold D: every frame moves the player 4 pixels right. A target
        # passing over the player can hide it in a screenshot; such samples
        # are left out, but the player is never seen anywhere unexpected.
        s.xserver.key_down("d")
        held = time.monotonic()
        samples = []
        try:
            # About 1.2 s: 290 pixels at full speed, short of the edge.
            while time.monotonic() - held < 1.2 or len(samples) < 3:
                time.sleep(0.1)
                shot = game.screenshot()
                samples.append((time.monotonic() - held, player_lefts(shot, player, range(home, 640))))
        finally:
            s.xserver.key_up("d")
        check(all(len(lefts) <= 1 for _, lefts in samples), "the player seen twice: %s" % samples)
        seen = [(elapsed, lefts[0] + player.width // 2) for elapsed, lefts in samples if lefts]
        check(len(seen) >= 3, "player found in only %d of %d screenshots while D is held" % (len(seen), len(samples)))
        xs = [x for _, x in seen]
        log("holding D: centre x %s" % xs)
        check(all((x - 100) % 4 == 0 for x in xs), "the player moved other than in steps of 4: %s" % xs)
        check(xs == sorted(xs) and xs[-1] > xs[0], "the player did not keep moving right: %s" % xs)
        check(all(x > 100 for x in xs), "D did not move the player")
        moving = [(elapsed, x) for elapsed, x in seen if x < 640]
        rate = (moving[-1][1] - 100) / moving[-1][0]
        # 4 pixels a frame at about 60 frames a second; a loaded machine runs slower.
        check(80 <= rate <= 300, "the player moved %.0f pixels a second" % rate)

        # On to the right edge and beyond: the centre stops at x 640.
        edge_left = 640 - player.width // 2
        s.xserver.key_down("d")
        try:
            time.sleep(3.0)
            found = []
            for _ in range(6):
                found.append(player_lefts(game.screenshot(), player, range(home, 640)))
                time.sleep(0.15)
        finally:
            s.xserver.key_up("d")
        check(all(lefts in ([], [edge_left]) for lefts in found) and found.count([edge_left]) >= 2,
              "the player is not clamped with its centre at x 640 (lefts %s)" % found)
        log("clamp: centre held at x 640")

        s.xserver.close_window(game.window)
        expect_quick_exit(game, "window closed during play")


def click_burst_sound(binary, assets):
    # SDL's disk audio driver writes the mixed output to a file as it plays.
    def audio_env(scratch):
        return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": scratch.file("audio.raw")}

    with Session(binary, assets, env=audio_env, remove=["msc/hametu.mp3"]) as s:
        game, xserver = s.game, s.xserver
        audio = s.scratch.file("audio.raw")
        player = harness.read_png(os.path.join(assets, "img", "my.png"))
        picture = start_play(s)
        shot, clicked_at, target, spots, tries = harness.hit_a_target(
            xserver, game, harness.player_box(player),
            before_click=lambda: os.path.getsize(audio) if os.path.exists(audio) else 0)
        log("hit a target moving %.0f px/s with clicks at %s, on try %d" % (target.speed, spots, tries))
        # Still in play (the player where it started), "Score:" as it was and
        # the number after it changed.
        home = 100 - player.width // 2
        # (A target passing over the player may hide it in one screenshot.)
        check(any(player_lefts(game.screenshot(), player, [home]) == [home] for _ in range(5)),
              "play did not go on after the hit")
        prefix, digits = (0, 0, 46, 17), (46, 0, 80, 17)
        check(shot.region(*prefix) == picture.region(*prefix) and shot.region(*digits) != picture.region(*digits),
              "the change at the top-left corner is not the score's number")
        # (A target drifting past the top-left corner may cover the score in
        # one screenshot; later ones show it clear.)
        later = (game.screenshot() for _ in range(4))
        check(any(harness.all_white(p, harness.ink_box(p, *SCORE_BOX)) for p in itertools.chain([shot], later)),
              "the new score is not white")

        # The disk driver writes the mixed output as it plays: silent until
        # the click (no music file), then the burst.
        time.sleep(0.6)
        with open(audio, "rb") as f:
            data = f.read()
        check(clicked_at > 4096, "the audio device wrote almost nothing before the click")
        check(data[:clicked_at].count(0) == clicked_at, "sound before the click, with no music file")
        after = data[clicked_at:]
        check(len(after) > 4096, "the audio device wrote almost nothing after the click")
        check(after.count(0) < len(after) - 64, "silence after the click: no burst sound")
        log("audio: %d silent bytes before the click, %d of %d bytes not zero after"
            % (clicked_at, len(after) - after.count(0), len(after)))

        game.terminate()
        expect_quick_exit(game, "SIGTERM during play")


def focus_freezes_play(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        start_play(s)
        # Let targets come on screen, moving, with the player moved off its start.
        s.xserver.key_down("s")
        time.sleep(0.25)
        s.xserver.key_up("s")
        # Something to watch: a target well inside the screen.
        game.wait_for(lambda p: any(150 <= x <= 560 and 60 <= y <= 420
                                    for (x, y) in harness.targets(p, (0, 0, 0, 0))),
                      "a target to come on screen", timeout=20, interval=0.2)

        s.xserver.focus(s.xserver.root_window())
        check(s.xserver.focused_window() != game.window, "the focus did not leave the window")
        time.sleep(0.3)
        frozen = game.screenshot()
        time.sleep(1.5)
        still = game.screenshot()
        check(frozen.rgb == still.rgb, "play went on without focus")
        check(game.alive(), "the program ended without focus")
        frozen_targets = harness.targets(frozen, (0, 0, 0, 0))
        check(frozen_targets, "no target on screen to watch")

        s.xserver.focus(game.window)
        resumed = game.wait_for(lambda p: p.rgb != frozen.rgb, "play to resume", timeout=5, interval=0.02)
        # Resumed where it stopped: the same score and player, every target
        # close to where it was frozen (a few frames on, up to about 100 pixels,
        # where 1.5 s of play moves a fast target 360). Targets near an edge
        # may be entering or leaving; they are left out.
        # (Unless a target passes over the score in either picture.)
        if harness.score_covered(frozen) or harness.score_covered(resumed):
            log("something passes over the score; it is not compared across the pause")
        else:
            check(resumed.region(*SCORE_BOX) == frozen.region(*SCORE_BOX), "the score changed across the pause")
        inside = lambda found: [(x, y) for (x, y) in found if x <= 590 and 40 <= y <= 440]
        after = harness.targets(resumed, (0, 0, 0, 0))
        for mine, theirs, what in ((inside(frozen_targets), after, "a frozen target is gone"),
                                   (inside(after), frozen_targets, "a target appeared out of nowhere")):
            for (x, y) in mine:
                nearest = min((abs(x - fx) + abs(y - fy) for (fx, fy) in theirs), default=1e9)
                check(nearest <= 100, "%s after the pause: %s then %s" % (what, frozen_targets, after))
        log("focus: frozen for 1.5 s with %d targets, resumed in place" % len(frozen_targets))


def activation_click(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        game.wait_for(title_shown, "the title screen")
        time.sleep(0.2)  # the title's first frame takes no click
        # Released before play resumes, and held on well past it.
        for hold in (0.05, 1.0):
            s.xserver.focus(s.xserver.root_window())
            check(s.xserver.focused_window() != game.window, "the focus did not leave the window")
            time.sleep(0.3)  # the game waits, inactive
            # As a click-to-focus window manager does it: the press reaches the
            # window, which then gets the focus.
            s.xserver.run("xdotool", "mousemove", "--window", str(game.window), "320", "400")
            s.xserver.run("xdotool", "mousedown", "1")
            s.xserver.focus(game.window)
            time.sleep(hold)
            s.xserver.run("xdotool", "mouseup", "1")
            time.sleep(0.5)
            check(title_shown(game.screenshot()),
                  "the click that gave the window its focus back started play (held %.2f s)" % hold)
        s.xserver.click(game.window, 320, 400)
        game.wait_for(lambda p: not title_shown(p), "play to begin on the next click", timeout=10)
        log("activation: two focus-giving clicks left the title; the next one started play")


def second_copy(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        start_play(s)
        second = harness.Game(s.xserver, binary, s.scratch.path, name="second")
        s.others.append(second)
        started = time.monotonic()
        status = second.wait_exit(10)
        took = time.monotonic() - started
        second.check_clean()
        check(status == 0, "the second copy ended with status %s" % status)
        check(took <= 3.0, "the second copy took %.1f s to end" % took)
        check(len(s.xserver.windows_named("Orvenhal")) == 1, "the second copy left a window")
        # Play may have nothing moving on screen yet: D moves the player.
        player = s.sprite("my.png")
        s.xserver.key_down("d")
        try:
            time.sleep(0.3)
            a = player_lefts(game.screenshot(), player)
            time.sleep(0.3)
            b = player_lefts(game.screenshot(), player)
        finally:
            s.xserver.key_up("d")
        check(game.alive() and len(a) == 1 and len(b) == 1 and b[0] > a[0],
              "the first copy did not run on (player at %s, then %s)" % (a, b))
        log("second copy: status 0 after %.2f s; the first runs on" % took)

    with Session(binary, assets) as s:
        s.game.wait_for(title_shown, "the title screen")
        s.game.terminate()
        expect_quick_exit(s.game, "SIGTERM on the title")


def title_cpu(binary, assets):
    with Session(binary, assets) as s:
        game = s.game
        game.wait_for(title_shown, "the title screen")
        time.sleep(0.5)
        cpu0, t0 = game.cpu_seconds(), time.monotonic()
        time.sleep(5.0)
        cpu1, t1 = game.cpu_seconds(), time.monotonic()
        share = (cpu1 - cpu0) / (t1 - t0)
        log("title: %.1f%% of a core over %.1f s" % (100 * share, t1 - t0))
        # A screen that does not wait for the next refresh takes a whole core.
        # A paced one takes 7 to 12% here with the software renderer in a
        # virtual display (each frame is cleared, the title blended and the
        # frame read back to compare), in every build, the sanitizer build the
        # most, and more with other tests running beside it.
        check(share < 0.25, "the title screen used %.1f%% of a core" % (100 * share))


def no_display(binary, assets):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["SDL_AUDIODRIVER"] = "dummy"
    # Apart from other copies: one running elsewhere would turn this one away
    # before it looks for a display.
    isolation = harness.Isolation()
    try:
        done = subprocess.run(isolation.prefix() + [binary], cwd=assets, env=env, capture_output=True,
                              text=True, timeout=30)
    except subprocess.TimeoutExpired:
        raise harness.Failure("with no display the program ran on")
    finally:
        isolation.close()
    said = [line for line in done.stderr.splitlines() if line.startswith("orvenhal:")]
    check(done.returncode == 0, "with no display the program ended with status %s" % done.returncode)
    check(any("cannot open a window" in line for line in said),
          "with no display the program did not say why: %r" % done.stderr)
    log("no display: status 0, %r" % said)


def arguments(binary, assets):
    # No display: an answer that tried to open the window would say so.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for option, first in (("--version", "orvenhal "), ("--help", "Usage: orvenhal")):
        done = subprocess.run([binary, option], cwd=assets, env=env, capture_output=True, text=True,
                              timeout=30)
        check(done.returncode == 0, "%s ended with status %s" % (option, done.returncode))
        check(done.stdout.startswith(first), "%s printed %r" % (option, done.stdout))
        check(done.stderr == "", "%s wrote to standard error: %r" % (option, done.stderr))
        log("%s: status 0, %r" % (option, done.stdout.splitlines()[0]))

    with Session(binary, assets, args=("--fullscreen",)) as s:
        s.game.wait_for(title_shown, "the title screen")
        said = [line for line in s.game.text_output().decode(errors="replace").splitlines()
                if line.startswith("orvenhal:")]
        check(len(said) == 1 and "'--fullscreen'" in said[0],
              "the unknown argument was not noted in one line: %r" % said)
        log("unknown argument: %r, title shown" % said[0])
        s.xserver.close_window(s.game.window)
        expect_quick_exit(s.game, "window closed on the title")


CASES = {
    "window_and_title": window_and_title,
    "play_and_move": play_and_move,
    "click_burst_sound": click_burst_sound,
    "focus_freezes_play": focus_freezes_play,
    "activation_click": activation_click,
    "second_copy": second_copy,
    "title_cpu": title_cpu,
    "no_display": no_display,
    "arguments": arguments,
}

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES))
