#!/usr/bin/env python3
"""The real program with broken resource files and a poor machine.

One table: each picture and sound in turn missing, empty, truncated, random
bytes or another format under its name, PNG headers claiming huge sizes, a
target strip too narrow; no audio device, no Japanese font. In every case the
program must start, show the title (what of it can be drawn), start play on a
click, play a few seconds (clicks, movement, bursts where a target can be hit),
end with status 0 when its window is closed, and leave no sanitizer report.
Then the title picture as each kind of PNG (every colour type and bit depth,
colour keys, palettes, interlacing): the title must show exactly its colours
and transparency, and the program end as above.

The cases of one run share an Xvfb and run one after another; pass name
patterns to run a part of the table (ctest runs it in a few parts):

    bad_files_test.py --binary build/asan/src/orvenhal --assets . 'enemy.png:*'
"""

import argparse
import fnmatch
import math
import os
import random
import struct
import subprocess
import sys
import time
import wave
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "sdl", "fixtures"))
import harness  # noqa: E402
import png_kinds  # noqa: E402
from harness import Failure, check, log  # noqa: E402

PICTURES = ("img/enemy.png", "img/my.png", "img/bullet.png", "img/title.png")
SOUNDS = ("msc/hametu.mp3", "msc/s-burst01.mp3", "msc/m-burst03.mp3")
PLAY_SECONDS = 2.5


# --- Ways to break a file (path of the scratch copy, changed in place) --------

def remove(path):
    os.remove(path)


def empty(path):
    open(path, "wb").close()


def truncate(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])


def named_pipe(path):
    # Nothing ever writes to it: a loader that opens it waits for ever.
    os.remove(path)
    os.mkfifo(path)


def folder(path):
    os.remove(path)
    os.mkdir(path)


def random_bytes(path):
    size = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(random.Random(size).randbytes(size))


def convert_to(kind):
    def change(path):
        # ImageMagick writes the format named by the prefix, whatever the file is called.
        subprocess.run(["convert", path, "%s:%s.new" % (kind, path)], check=True, capture_output=True)
        os.replace(path + ".new", path)
    return change


def claim_size(width, height):
    """Rewrites the PNG's IHDR width and height, with a valid CRC, so only the
    pixel data disagrees with the header."""
    def change(path):
        with open(path, "rb") as f:
            data = bytearray(f.read())
        check(data[12:16] == b"IHDR", "%s: IHDR is not the first chunk" % path)
        data[16:24] = struct.pack(">II", width, height)
        data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])))
        with open(path, "wb") as f:
            f.write(data)
    return change


def crop_width(width):
    def change(path):
        subprocess.run(["convert", path, "-crop", "%dx32+0+0" % width, "+repage", "png32:%s.new" % path],
                       check=True, capture_output=True)
        os.replace(path + ".new", path)
    return change


def png_kind(kind):
    """Rewrites the PNG as another kind of PNG (png_kinds.py); returns the
    picture a correct decoder makes of the new file."""
    def change(path):
        sprite = harness.read_png(path)
        rgba = sprite.rgba
        picture = [[tuple(rgba[(y * sprite.width + x) * 4:(y * sprite.width + x) * 4 + 4])
                    for x in range(sprite.width)] for y in range(sprite.height)]
        data, decoded = png_kinds.KINDS[kind](picture)
        with open(path, "wb") as f:
            f.write(data)
        return harness.Sprite(sprite.width, sprite.height, bytes(v for row in decoded for px in row for v in px))
    return change


def write_wav(path, seconds=0.4):
    """A short 440 Hz tone, 44.1 kHz 16-bit stereo."""
    rate = 44100
    frames = bytearray()
    for i in range(int(rate * seconds)):
        v = int(8000 * math.sin(2 * math.pi * 440 * i / rate))
        frames += struct.pack("<hh", v, v)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def wav_named_mp3(path):
    write_wav(path)


def ogg_named_mp3(path):
    write_wav(path + ".wav")
    subprocess.run(["oggenc", "-Q", "-o", path, path + ".wav"], check=True, capture_output=True)
    os.remove(path + ".wav")


# --- Ways to take something from the machine (environment for the program) --

def no_audio_device(scratch):
    return {"SDL_AUDIODRIVER": "no-such-driver"}


def fontconfig_with(directories):
    def environment(scratch):
        path = scratch.file("fonts.conf")
        with open(path, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n')
            for directory in directories:
                f.write("  <dir>%s</dir>\n" % directory)
            f.write("  <cachedir>%s</cachedir>\n</fontconfig>\n" % scratch.file("fontcache"))
        return {"FONTCONFIG_FILE": path}
    return environment


# --- The table -------------------------------------------------------------------

class Case:
    def __init__(self, name, file=None, change=None, environment=None, still_loads=False, title_only=False):
        self.name = name
        self.file = file                # relative path of the file broken, or None
        self.change = change            # may return the Sprite the changed file must draw as
        self.environment = environment  # function of the scratch folder, or None
        self.still_loads = still_loads  # the file is another format the game still reads
        self.title_only = title_only    # the case ends once the title screen is checked

    def intact(self, relative):
        return self.file != relative

    def drawn(self, relative):
        return self.file != relative or self.still_loads

    @property
    def text(self):
        return self.environment not in (NO_FONTS, LATIN_FONT_ONLY)


NO_FONTS = fontconfig_with([])
LATIN_FONT_ONLY = fontconfig_with(["/usr/share/fonts/truetype/dejavu"])


def table():
    cases = []
    broken = [("missing", remove, False), ("empty", empty, False), ("truncated", truncate, False),
              ("random", random_bytes, False), ("named-pipe", named_pipe, False),
              ("folder", folder, False)]
    for picture in PICTURES:
        short = os.path.basename(picture)
        for how, change, loads in broken + [
                ("jpeg", convert_to("jpg"), True), ("bmp", convert_to("bmp"), True),
                # Refused from the header alone.
                ("huge-header", claim_size(1000000, 1000000), False),
                # At the decoder's limits: accepted, then the data runs out.
                ("large-header", claim_size(8192, 8192), False)]:
            cases.append(Case("%s:%s" % (short, how), picture, change, still_loads=loads))
    # Fewer cells than kinds: some kinds, or all, draw nothing.
    cases.append(Case("enemy.png:narrower-than-a-cell", "img/enemy.png", crop_width(24)))
    cases.append(Case("enemy.png:narrower-than-five-cells", "img/enemy.png", crop_width(100), still_loads=True))
    for sound in SOUNDS:
        short = os.path.basename(sound)
        for how, change, loads in broken + [("wav", wav_named_mp3, True), ("ogg", ogg_named_mp3, True)]:
            cases.append(Case("%s:%s" % (short, how), sound, change, still_loads=loads))
    # The title as each kind of PNG: drawn in exactly its colours, clear where it is clear.
    for kind in png_kinds.KINDS:
        cases.append(Case("png:%s" % kind, "img/title.png", png_kind(kind), still_loads=True, title_only=True))
    cases.append(Case("env:no-audio-device", environment=no_audio_device))
    cases.append(Case("env:no-fonts", environment=NO_FONTS))
    cases.append(Case("env:latin-font-only", environment=LATIN_FONT_ONLY))
    return cases


# --- One case ----------------------------------------------------------------------

def ink_count(picture, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if not picture.is_dark(x, y))


def title_ready(case, title, picture, drawn_as=None):
    """True when the title screen is drawn as far as this case allows;
    `drawn_as`: the Sprite the changed title picture must draw as, every pixel."""
    if case.text and not harness.title_shown(picture):
        return False
    if drawn_as is not None:
        left = (640 - drawn_as.width) // 2
        return harness.sprite_matches(picture, drawn_as, left, 0, min_visible=100, clear_too=True)
    if case.intact("img/title.png"):
        left = (640 - title.width) // 2
        return harness.sprite_matches(picture, title, left, 0, min_visible=100)
    if case.still_loads:
        return ink_count(picture, 0, 0, 640, title.height) > 20000
    # A picture that failed to load draws nothing.
    return ink_count(picture, 0, 0, 640, title.height) == 0


def play_ready(case, player, picture):
    """True when the first frames of play are on screen."""
    if case.text and (harness.title_shown(picture) or harness.ink_box(picture, *harness.SCORE_BOX) is None):
        return False
    if case.intact("img/my.png"):
        top = 240 - player.height // 2
        return harness.find_sprite_in_row(picture, player, top, [100 - player.width // 2], min_fraction=0.75) != []
    return True


def play_a_while(case, game, xserver, player):
    """Clicks (on targets where they can be seen), moves, for PLAY_SECONDS.
    Where the broken file is the fragment's picture or the burst's sound, goes
    on until a click has hit, so that a burst has been drawn and heard."""
    player_box = harness.player_box(player)
    score = harness.clear_score(game.screenshot)
    visible_targets = case.drawn("img/enemy.png")
    must_hit = case.file in ("img/bullet.png", "msc/s-burst01.mp3")
    spots = iter([(400, 240), (500, 120), (560, 360), (450, 300), (520, 200)] * 4)
    clicks = 0
    hit = False
    started = time.monotonic()
    while True:
        elapsed = time.monotonic() - started
        if elapsed > PLAY_SECONDS and (hit or not must_hit or elapsed > 20):
            break
        target = harness.pick_target(game, player_box) if visible_targets else None
        if target is not None:
            clicks += len(harness.click_on(xserver, game.window, target))
        else:
            xserver.click(game.window, *next(spots))
            clicks += 1
        time.sleep(0.1)
        hit = hit or (case.text and harness.score_changed(game.screenshot(), score))
    check(hit or not must_hit, "no click hit a target in 20 s")
    xserver.key_down("w")
    time.sleep(0.2)
    xserver.key_up("w")
    time.sleep(0.1)
    check(game.alive(), "the program ended during play (status %s)" % game.process.returncode)
    log("%s: %d clicks, %s" % (case.name, clicks, "a target hit" if hit else "no target hit"))


def run_case(case, xserver, program, assets, sprites):
    """One case with `program` (a harness.Program), in a scratch copy of the
    files under `assets`."""
    scratch = harness.Scratch(assets)
    game = None
    try:
        drawn_as = case.change(scratch.file(case.file)) if case.change is not None else None
        env = case.environment(scratch) if case.environment else None
        game = program.start(xserver, scratch.path, env=env)
        game.wait_window()
        game.wait_for(lambda p: title_ready(case, sprites["title"], p, drawn_as), "the title screen", timeout=20)
        if not case.title_only:
            time.sleep(0.2)  # the title's first frame takes no click
            xserver.click(game.window, 320, 400)
            game.wait_for(lambda p: play_ready(case, sprites["my"], p), "play to begin after the click",
                          timeout=10)
            play_a_while(case, game, xserver, sprites["my"])
        program.close(game)
        status = game.wait_exit(10)
        game.check_clean()
        check(status == 0, "exit status %s after the window was closed" % status)
    except Failure:
        if game is not None:
            game.kill()
            out = game.text_output().decode(errors="replace")
            if out.strip():
                log("program output:\n" + out[-4000:])
        raise
    finally:
        if game is not None:
            game.kill()
        scratch.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("patterns", nargs="*", help="fnmatch patterns of case names (all when none)")
    args = parser.parse_args()
    cases = table()
    if args.patterns:
        cases = [c for c in cases if any(fnmatch.fnmatchcase(c.name, p) for p in args.patterns)]
    if args.list:
        for case in cases:
            print(case.name)
        return 0
    if not cases:
        log("no case matches %s" % args.patterns)
        return 1
    program, assets = harness.Program(os.path.abspath(args.binary)), os.path.abspath(args.assets)
    sprites = {"title": harness.read_png(os.path.join(assets, "img", "title.png")),
               "my": harness.read_png(os.path.join(assets, "img", "my.png"))}
    failed = []
    xserver = harness.XServer()
    try:
        for case in cases:
            log("=== %s" % case.name)
            started = time.monotonic()
            try:
                run_case(case, xserver, program, assets, sprites)
                log("--- passed %s (%.1f s)" % (case.name, time.monotonic() - started))
            except Failure as failure:
                failed.append(case.name)
                log("--- FAILED %s: %s" % (case.name, failure))
    finally:
        xserver.close()
    return harness.summarize_cases(len(cases), failed)


if __name__ == "__main__":
    sys.exit(main())
