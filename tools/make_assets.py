#!/usr/bin/env python3
"""Makes Orvenhal's pictures (img/*.png) and sounds (msc/*.mp3).

Everything is drawn and synthesised here, with fixed seeds, so a run gives the
same bytes every time.  Pixels and samples come from Python's standard library
alone; the MP3s are encoded by the `lame` command (Debian package `lame`).

    python3 tools/make_assets.py            # rewrite img/ and msc/ in the repo
    python3 tools/make_assets.py --out DIR  # write DIR/img and DIR/msc instead
    python3 tools/make_assets.py --check    # compare the committed PNGs' pixels

It also draws the desktop icons, dist/icons/orvenhal-<size>.png: the maki at
16, 32, 48, 64, 128 and 256 pixels.
"""

import argparse
import array
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------------------
# Images
# ---------------------------------------------------------------------------

class Image:
    """An RGBA picture; a pixel is an (r, g, b, a) tuple, or None when clear."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[None] * width for _ in range(height)]

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.px[y][x]
        return None

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def blit(self, src, x0, y0):
        """Draws src over this picture with its top-left corner at x0, y0."""
        for y in range(src.height):
            for x in range(src.width):
                c = src.px[y][x]
                if c is not None:
                    self.put(x0 + x, y0 + y, c)

    def scaled(self, k):
        """A copy enlarged k times, each pixel a k x k block."""
        out = Image(self.width * k, self.height * k)
        for y in range(out.height):
            for x in range(out.width):
                out.px[y][x] = self.px[y // k][x // k]
        return out

    def outlined(self, colour, radius=1):
        """A copy with every clear pixel within `radius` steps (4-neighbour
        steps, so corners stay round) of the drawing painted `colour`."""
        out = Image(self.width, self.height)
        out.px = [row[:] for row in self.px]
        for y in range(self.height):
            for x in range(self.width):
                if self.px[y][x] is not None:
                    continue
                for dy in range(-radius, radius + 1):
                    span = radius - abs(dy)
                    if any(self.get(x + dx, y + dy) is not None
                           for dx in range(-span, span + 1)):
                        out.px[y][x] = colour
                        break
        return out

    def reduced(self, k):
        """A copy k times smaller, each k x k block averaged: colour weighted
        by alpha, alpha the block's mean, rounded to nearest."""
        out = Image(self.width // k, self.height // k)
        for y in range(out.height):
            for x in range(out.width):
                block = [self.px[y * k + j][x * k + i] for j in range(k) for i in range(k)]
                block = [c for c in block if c is not None]
                weight = sum(c[3] for c in block)
                if weight == 0:
                    continue
                colour = tuple((sum(c[n] * c[3] for c in block) + weight // 2) // weight
                               for n in range(3))
                out.px[y][x] = colour + ((weight + k * k // 2) // (k * k),)
        return out

    def rgba_rows(self):
        for row in self.px:
            yield b"".join(bytes(c) if c else b"\0\0\0\0" for c in row)


def hex_colour(text):
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), 255)


def from_map(rows, palette):
    """A picture from a pixel map: one character per pixel, '.' is clear."""
    width = len(rows[0])
    for row in rows:
        if len(row) != width:
            raise ValueError("pixel map rows differ in length: %r" % row)
    img = Image(width, len(rows))
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != ".":
                img.px[y][x] = palette[ch]
    return img


def png_bytes(img):
    """Encodes a picture as an 8-bit RGBA PNG (colour type 6, no filtering)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(
            ">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in img.rgba_rows())
    header = struct.pack(">IIBBBBB", img.width, img.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_pixels(data):
    """Width, height and raw RGBA rows of a PNG written by png_bytes."""
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return width, height, zlib.decompress(idat)


# One palette for all the sprites, so a letter means the same colour in every
# map.  Light falls from the top left: each material has a light, a middle and
# a shadow tone.
PALETTE = {k: hex_colour(v) for k, v in {
    "k": "170d1e",                                  # outline
    "W": "fffdf2", "w": "e6ddca", "v": "aaa3b4",    # rice: light, mid, shade
    "x": "7b7590", "g": "cfc4ad",                   # rice: deep shade, grain
    "n": "1d3a2b", "N": "4f8a5e",                   # nori, nori sheen
    "Y": "fff39c", "y": "ffcd36", "b": "e0911c",    # tamago
    "u": "9a5312",                                  # tamago: browned layer
    "P": "ffc4cc", "R": "ff5a6e", "r": "d41e40",    # maguro: gloss, light, mid
    "m": "83103a",                                  # maguro: shadow
    "O": "ffb56a", "o": "ff7a2e", "q": "c44a16",    # salmon
    "F": "fff1e4", "f": "f2c8aa",                   # salmon: stripe of fat
    "S": "ffe2cf", "s": "f5b592", "p": "c87658",    # shrimp flesh
    "E": "ff5b33", "e": "c23a1c",                   # shrimp stripe
    "T": "ff3d24", "t": "7e1a12",                   # shrimp tail
    "G": "9ce65a", "h": "3a9636",                   # cucumber
    "K": "ffd2a6", "j": "dc9870", "c": "ff8c8c",    # skin, skin shade, blush
    "@": "2a1630", "d": "76668a",                   # eyes, shoes
    "Z": "ff2f6d", "z": "a8104a",                   # neckerchief / centre ring
    "*": "ffffff",                                  # the player's exact centre
    "L": "59c6ff", "l": "2a73c8",                   # apron
}.items()}
OUTLINE = PALETTE["k"]

# --- Sushi: kinds 0 to 4, one 32 x 32 cell each -----------------------------

# The rice ball under every nigiri, seen from the front and a little above.
RICE = [
    "....WWWWWWWWWWWWWWWWWW....",
    "..WWWWWWgWWWWWWWWWgWWWww..",
    ".WWWgWWWWWWWWgWWWWWWWwwww.",
    "WWWWWWWWWWWWWWWWWWgWWwwwwv",
    "WWWWWWgWWWWWgWWWWWWwwwwwvv",
    "WWWWWWWWWWWWWWWWWwwwwwwvvv",
    "wWWWWgWWWWWWWWWwwwwgwwvvvv",
    "wwWWWWWWWWWgwwwwwwwwwvvvvx",
    ".wwwwwwwwwwwwwwwwwwvvvvvx.",
    "..vvvvvvvvvvvvvvvvvvvvxx..",
    "....xxxxxxxxxxxxxxxxxx....",
]

# Kind 0: tamago, a thick block of layered egg tied on with a band of nori.
# The map runs down over the rice so that the band wraps the whole piece.
TAMAGO = [
    "..YYYYYYYYYYnNnnYYYYYYYYyy..",
    ".YYYYYYYYYYYnNnnYYYYYYyyyyy.",
    "YYYYYYYYYYYYnNnnYYYYyyyyyyyb",
    "yyyyyyyyyyyynNnnyyyyyyyyyybb",
    "yyyyyyyyyyyynnnnyyyyyyyyyybb",
    "bbbbbbbbbbbbnnnnbbbbbbbbbbbu",
    "yyyyyyyyyyyynNnnyyyyyyyyyybb",
    "yyyyyyyyyyyynnnnyyyyyyyyybbb",
    "bbbbbbbbbbbbnNnnbbbbbbbbbbbu",
    "ybyyyyyyyyyynnnnyyyyyyyybbbb",
    ".bbbbbbbbbbbnNnnbbbbbbbbbbu.",
    "..uuuuuuuuuunnnnuuuuuuuuuu..",
    "............nNnn............",
    "............nnnn............",
    "............nNnn............",
    "............nnnn............",
    "............nNnn............",
    "............nnnn............",
    "............nnnn............",
]

# Kind 1: maguro, a deep red slice of tuna with a wet gloss and faint grain.
MAGURO = [
    "........RRRRRRRRRRRR........",
    ".....RRRRPPPPPRRRRRRrrr.....",
    "...RRRRPPPPRRRRRRRRrrrrrrr..",
    "..RRRRRRRRRRRrrrrrrrrrrrrrr.",
    ".RRRRRRRrrrrrrRrrrrrrrrrrrrm",
    "RRRRrrrrrrrRRrrrrrrrRrrrrrmm",
    "RRrrrrrrrRRrrrrrrrRRrrrrrmmm",
    "rrrrrrrRRrrrrrrrRRrrrrrrmmmm",
    "mrrrrrrrrrrrrrRrrrrrrrrmmmmm",
    "mmrrrrrrrrrrrrrrrrrrrrmmmmmm",
    ".mmmmmmrrrrrrrrrrrrmmmmmmmm.",
    "...mmmmmmmmmmmmmmmmmmmmmm...",
]

# Kind 2: salmon, bright orange crossed by bold white stripes of fat.
SALMON = [
    "........OOOOFFOOOOFF........",
    ".....OFFOOOOFFOOOOFFooo.....",
    "...OOFFOOOOFFOOOOFFooooFF...",
    "..OOOFFOOOOFFOOOOFFooooFFoo.",
    ".OOOFFOOOOFFooooFFooooFFoooq",
    "OOOOFFOoooFFooooFFooooFFooqq",
    "OOOffooooffooooffooooffoooqq",
    "oooffooooffooooffooooffoooqq",
    "qoffooooffooooffooooffooooqq",
    "qqffooooffooooffooooffoooqqq",
    ".qqqqqoffooooffooooffqqqqqq.",
    "...qqqqqqqqqqqqqqqqqqqqqq...",
]

# Kind 3: ebi, a butterflied prawn in white and red bands, its tail fanned up.
EBI = [
    ".....................TT...TT",
    ".....................TTT.TTt",
    "......................TTTTtt",
    "......................TTTTt.",
    "........SSSEEESSSEEESStTTt..",
    ".....SSSSSSEEESSSEEESSEEtt..",
    "...SSSSSSSEEESSSSEEESSEEt...",
    "..SSSSSSSEEESSSSEEEsSSEEs...",
    ".SSSSSSSEEEsSSSEEEssSEEss...",
    "SSSSSSSEEEssSSSEEEssSEEsss..",
    "sSSSSSEEEssSSSEEEsssEEssss..",
    "ssSSSSEEessSSSEEesssEEsssss.",
    ".ssssseeessssseeessseessss..",
    "...pppppppppppppppppppppp...",
]

# Kind 4: the top of a maki roll is drawn by shape code (draw_maki); this is
# its filling of tuna, cucumber and egg, set into the middle of the rice.
MAKI_FILLING = [
    "....RRGG....",
    "..RRPRGGGh..",
    ".RRPRRrGGhh.",
    ".RRRRrrGGhh.",
    "RRRRrrrGhhhh",
    "RRRrrrrmhhhh",
    "rrrrrrmYYYyb",
    "rrrrrmYYYyyb",
    ".rrrmYYyyyb.",
    ".mmmmYyyybb.",
    "..mmmbbbbb..",
    "....mbbb....",
]


def nigiri(topping, tx, ty, rice_x=3, rice_y=15):
    """One 32 x 32 cell: the rice ball with a topping map laid over it."""
    cell = Image(32, 32)
    cell.blit(from_map(RICE, PALETTE), rice_x, rice_y)
    cell.blit(from_map(topping, PALETTE), tx, ty)
    return cell.outlined(OUTLINE)


def draw_maki():
    """A maki roll seen from above: nori ring, rice, filling; lit top left."""
    cell = Image(32, 32)
    centre, radius = 15.5, 13.6
    for y in range(32):
        for x in range(32):
            dx, dy = x - centre, y - centre
            d = math.hypot(dx, dy)
            if d > radius:
                continue
            # How much this point faces the light, -1 (away) to 1 (towards).
            light = -(dx + dy) / (d * math.sqrt(2)) if d else 0.0
            if d > radius - 2.3:
                ch = "N" if light > 0.55 and d > radius - 1.3 else "n"
            elif d > radius - 3.0:
                ch = "v" if light < -0.2 else "w"
            else:
                ch = "W" if light > -0.2 else ("w" if light > -0.85 else "v")
                if ch != "v" and (x * 7 + y * 13 + x * y) % 11 == 0:
                    ch = "g"
            cell.px[y][x] = PALETTE[ch]
    cell.blit(from_map(MAKI_FILLING, PALETTE), 10, 10)
    return cell.outlined(OUTLINE)


def draw_enemies():
    cells = [
        nigiri(TAMAGO, 2, 6),
        nigiri(MAGURO, 2, 6),
        nigiri(SALMON, 2, 6),
        nigiri(EBI, 2, 2),
        draw_maki(),
    ]
    strip = Image(32 * len(cells), 32)
    for i, cell in enumerate(cells):
        strip.blit(cell, 32 * i, 0)
    return strip, cells


# --- The player: a sushi chef ---------------------------------------------

# 27 x 27, an odd size, so that pixel (13, 13) sits exactly on the player's
# position: the white '*' there, ringed in red, is the point that fragments
# must not touch.
CHEF = [
    "...........................",
    ".........WWWW.WWWw.........",
    ".......WWWWWWWWWWWww.......",
    ".......WWWWWWWWWWwww.......",
    "........wWWWWWWWwwv........",
    ".........vvvvvvvvv.........",
    ".........KKKKKKKKK.........",
    "........KKKKKKKKKKj........",
    "........KK@KKKKK@Kj........",
    "........KK@KKKKK@Kj........",
    "........KcKKKKKKKcj........",
    ".........jKKKKKKKj.........",
    "......WWWWZZZzZZZWWww......",
    ".....WWWWWZZz*zZZWWwww.....",
    "....KWWWWWWZZzZZWWWwwwK....",
    "....KKWWWLLLLLLLLwwwwKK....",
    ".....KjWWLLLLLLLLlwwjK.....",
    "......WWWLLLLLLLLlwvv......",
    "......WWWLLLLLLLLlwvv......",
    "......WWwLLLLLLLllvvv......",
    "......WwwlLLLLLLllvvv......",
    ".......wwvllllllvvvv.......",
    "........vvvvvvvvvvv........",
    "........ddd.....ddd........",
    ".......dddd.....dddd.......",
    "...........................",
    "...........................",
]


def draw_player():
    return from_map(CHEF, PALETTE).outlined(OUTLINE)


# --- A fragment ------------------------------------------------------------

BULLET_PALETTE = {k: hex_colour(v) for k, v in {
    "*": "ffffff", "y": "fff25a", "o": "ff8a1e", "r": "d2381a",
}.items()}

# 7 x 7: a white-hot core in a yellow and orange ring, centred on pixel (3, 3).
BULLET = [
    "..ror..",
    ".oyyyo.",
    "ry***yr",
    "oy***yo",
    "ry***yr",
    ".oyyyo.",
    "..ror..",
]


def draw_bullet():
    return from_map(BULLET, BULLET_PALETTE)


# --- The title -------------------------------------------------------------

# A chunky capital font, 7 x 9 font pixels a letter, for the game's name.
FONT = {
    "O": [".XXXXX.", "XXXXXXX", "XX...XX", "XX...XX", "XX...XX",
          "XX...XX", "XX...XX", "XXXXXXX", ".XXXXX."],
    "R": ["XXXXXX.", "XXXXXXX", "XX...XX", "XX...XX", "XXXXXXX",
          "XXXXXX.", "XX.XXX.", "XX..XXX", "XX...XX"],
    "V": ["XX...XX", "XX...XX", "XX...XX", "XX...XX", "XXX.XXX",
          ".XX.XX.", ".XXXXX.", "..XXX..", "...X..."],
    "E": ["XXXXXXX", "XXXXXXX", "XX.....", "XXXXXX.", "XXXXXX.",
          "XX.....", "XX.....", "XXXXXXX", "XXXXXXX"],
    "N": ["XX...XX", "XXX..XX", "XXXX.XX", "XXXXXXX", "XX.XXXX",
          "XX..XXX", "XX...XX", "XX...XX", "XX...XX"],
    "H": ["XX...XX", "XX...XX", "XX...XX", "XXXXXXX", "XXXXXXX",
          "XX...XX", "XX...XX", "XX...XX", "XX...XX"],
    "A": ["..XXX..", ".XXXXX.", "XXX.XXX", "XX...XX", "XXXXXXX",
          "XXXXXXX", "XX...XX", "XX...XX", "XX...XX"],
    "L": ["XX.....", "XX.....", "XX.....", "XX.....", "XX.....",
          "XX.....", "XX.....", "XXXXXXX", "XXXXXXX"],
}

TITLE_PALETTE = {k: hex_colour(v) for k, v in {
    # Letter fill, top to bottom: a sunrise from pale yellow to deep red.
    "1": "fffbd0", "2": "ffec70", "3": "ffc832", "4": "ff9a1e",
    "5": "ff6a1a", "6": "f03c1e", "7": "c41e28",
    "hi": "ffffff",     # the lit top edge of each stroke
    "ol": "2a0b24",     # outline
    "sh": "6a1040",     # drop shadow
    "belt": "767c98", "beltlo": "454a62", "beltlit": "b9bed2",
    "spark": "fff6b0", "sparkmid": "ffcc40",
}.items()}


def draw_word(text, scale):
    """The name in the chunky font, `scale` screen pixels per font pixel, with
    a banded gradient, lit top edges, a thick outline and a drop shadow."""
    glyph_w, glyph_h, gap = 7, 9, 1
    cols = len(text) * (glyph_w + gap) - gap
    mask = [[False] * cols for _ in range(glyph_h)]
    for i, letter in enumerate(text):
        for y, row in enumerate(FONT[letter]):
            for x, ch in enumerate(row):
                if ch == "X":
                    mask[y][i * (glyph_w + gap) + x] = True
    border, drop = 3, 4
    width = cols * scale + 2 * border + drop
    height = glyph_h * scale + 2 * border + drop
    letters = Image(width, height)
    bands = "1234567"
    for y in range(glyph_h * scale):
        for x in range(cols * scale):
            fy, fx = y // scale, x // scale
            if not mask[fy][fx]:
                continue
            band = bands[min(len(bands) - 1, y * len(bands) // (glyph_h * scale))]
            colour = TITLE_PALETTE[band]
            # Top edge of a stroke (nothing above it) catches the light.
            lit_edge = (y % scale) < 2 and (fy == 0 or not mask[fy - 1][fx])
            if lit_edge:
                colour = TITLE_PALETTE["hi"]
            letters.put(border + x, border + y, colour)
    shadow = Image(width, height)
    for y in range(height):
        for x in range(width):
            if letters.get(x - drop, y - drop) is not None:
                shadow.put(x, y, TITLE_PALETTE["sh"])
    shadow = shadow.outlined(TITLE_PALETTE["ol"], border)
    out = Image(width, height)
    out.blit(shadow, 0, 0)
    out.blit(letters.outlined(TITLE_PALETTE["ol"], border), 0, 0)
    return out


def draw_belt(width):
    """A strip of conveyor belt, the kind that carries sushi round a bar."""
    rows = ["lllllllllll", "bbbbbbbbbbb", "bbbbbbbbbbb", "ooooooooooo",
            "bbbbbbbbbbb", "bbbbbbbbbbb", "ddddddddddd", "ddddddddddd"]
    names = {"l": "beltlit", "b": "belt", "o": "beltlo", "d": "beltlo"}
    belt = Image(width, len(rows))
    for y, row in enumerate(rows):
        for x in range(width):
            ch = row[0]
            # A seam between the belt's plates every 16 pixels.
            if x % 16 == 15 and 0 < y < len(rows) - 1:
                ch = "o"
            belt.px[y][x] = TITLE_PALETTE[names[ch]]
    return belt.outlined(TITLE_PALETTE["ol"])


SPARKLE = [
    "....*....",
    "....*....",
    "...*+*...",
    "...+O+...",
    "**+OOO+**",
    "...+O+...",
    "...*+*...",
    "....*....",
    "....*....",
]


def draw_sparkle():
    pal = {"*": TITLE_PALETTE["sparkmid"], "+": TITLE_PALETTE["spark"],
           "O": TITLE_PALETTE["hi"]}
    return from_map(SPARKLE, pal)


def draw_title(enemy_cells):
    width, height = 600, 188
    title = Image(width, height)
    word = draw_word("ORVENHAL", 8)
    title.blit(word, (width - word.width) // 2, 2)
    # Below the name the five targets ride past on a belt, three times their
    # size, each resting its lowest drawn row on the belt.
    belt = draw_belt(560)
    belt_y = height - belt.height - 1
    title.blit(belt, (width - belt.width) // 2, belt_y)
    scale, spacing = 3, 110
    first = (width - (4 * spacing + 32 * scale)) // 2
    for i, cell in enumerate(enemy_cells):
        bottom = max(y for y in range(32) for x in range(32) if cell.px[y][x])
        title.blit(cell.scaled(scale), first + i * spacing,
                   belt_y + 1 - scale * (bottom + 1))
    sparkle = draw_sparkle()
    for x, y in ((6, 8), (585, 14), (26, 74), (566, 70), (290, 100)):
        title.blit(sparkle, x - 4, y - 4)
    return title


# --- Desktop icons -----------------------------------------------------------

def draw_icons(maki):
    """The maki cell at each size a desktop asks for: whole multiples of its
    32 pixels keep the pixel art sharp; 16 averages 2 x 2 blocks and 48 is
    the 96-pixel copy averaged the same way."""
    return {
        16: maki.reduced(2),
        32: maki,
        48: maki.scaled(3).reduced(2),
        64: maki.scaled(2),
        128: maki.scaled(4),
        256: maki.scaled(8),
    }


def make_images():
    strip, cells = draw_enemies()
    images = {
        "img/enemy.png": strip,
        "img/my.png": draw_player(),
        "img/bullet.png": draw_bullet(),
        "img/title.png": draw_title(cells),
    }
    for size, icon in draw_icons(cells[4]).items():
        images["dist/icons/orvenhal-%d.png" % size] = icon
    return images


# ---------------------------------------------------------------------------
# Sounds
# ---------------------------------------------------------------------------

RATE = 44100
TAU = 2.0 * math.pi

# Peak levels (fraction of full scale).  Up to three bursts can start in the
# same frame, in step, over the music; the death blast can likewise sound over
# three bursts.  Each sum stays below 1 with room for the MP3 coder's
# overshoot: 0.22 + 3 * 0.19 = 0.79 and 0.26 + 3 * 0.19 = 0.83.
MUSIC_PEAK = 0.22      # about -13 dBFS
BURST_PEAK = 0.19      # about -14.4 dBFS
DEATH_PEAK = 0.26      # about -11.7 dBFS

NOTE_NAMES = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}


def note_freq(name):
    """Frequency of a note written like "a4", "g#5" or "bb3" (a4 = 440 Hz)."""
    semitone = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b" and not rest[0].isdigit():
        semitone += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    midi = 12 * (int(rest) + 1) + semitone
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def pcm16(samples):
    """Floats in -1..1 to little-endian signed 16-bit bytes."""
    out = array.array("h", (max(-32767, min(32767, int(round(v * 32767))))
                            for v in samples))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def normalise(channels, peak):
    top = max(max(abs(v) for v in ch) for ch in channels)
    gain = peak / top
    return [[v * gain for v in ch] for ch in channels]


def crc16(data):
    """CRC-16 (polynomial 0x8005, reflected, start 0), as the LAME tag uses."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def trim_more(mp3, extra):
    """Asks a gapless decoder to drop `extra` more samples at each end, by
    raising the encoder delay and padding in the LAME tag (two 12-bit fields
    in the first frame) and renewing the tag's CRC."""
    tag = mp3.find(b"LAME", 0, 400)
    if tag < 0:
        raise RuntimeError("lame wrote no LAME tag")
    b = mp3[tag + 21:tag + 24]
    delay = (b[0] << 4) | (b[1] >> 4)
    padding = ((b[1] & 0x0F) << 8) | b[2]
    delay += extra
    padding += extra
    if delay > 0xFFF or padding > 0xFFF:
        raise RuntimeError("delay or padding does not fit the LAME tag")
    patched = bytearray(mp3)
    patched[tag + 21:tag + 24] = bytes(
        (delay >> 4, ((delay & 0x0F) << 4) | (padding >> 8), padding & 0xFF))
    patched[tag + 34:tag + 36] = struct.pack(">H", crc16(patched[:tag + 34]))
    return bytes(patched)


# Samples of wrap-around context coded at each end of a loop (one frame).
LOOP_CONTEXT = 1152


def encode_mp3(path, channels, bitrate, loop=False):
    """Encodes float channels with lame at a pinned set of options.  lame
    writes no ID3 tag unless asked, and keeps its Xing/LAME info frame (no
    -t): that frame holds the encoder delay and padding, from which a gapless
    decoder such as mpg123 restores the exact sample count.

    A loop's ends would otherwise be coded against the silence that lame pads
    them with, and the coding noise would differ across the seam.  So the
    loop's last samples go in before its start and its first samples after
    its end, and the tag tells the decoder to drop both again: what is left
    is exactly the loop, each end coded in its true surroundings."""
    if loop:
        k = LOOP_CONTEXT
        channels = [ch[-k:] + ch + ch[:k] for ch in channels]
    if len(channels) == 2:
        interleaved = [v for pair in zip(*channels) for v in pair]
        mode = "j"
    else:
        interleaved = channels[0]
        mode = "m"
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.wav")
        coded = os.path.join(tmp, "out.mp3")
        with wave.open(source, "wb") as w:
            w.setnchannels(len(channels))
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm16(interleaved))
        try:
            subprocess.run(["lame", "--quiet", "-m", mode, "--cbr",
                            "-b", str(bitrate), "-q", "2", "--resample",
                            "44.1", "--noreplaygain", source, coded],
                           check=True)
        except FileNotFoundError:
            sys.exit("make_assets.py needs the lame encoder: "
                     "apt-get install lame")
        with open(coded, "rb") as f:
            mp3 = f.read()
    if loop:
        mp3 = trim_more(mp3, LOOP_CONTEXT)
    with open(path, "wb") as f:
        f.write(mp3)


# --- Music -----------------------------------------------------------------

# "hametu" (ruin): A minor at 160 BPM, 24 bars, then it starts over.  One
# sixteenth note is a whole number of samples, so the bars, the voices and
# the loop all meet exactly.
STEP = 4134                    # samples per sixteenth note: 160.0 BPM
BAR = 16 * STEP

CHORDS = [
    # Section A: the theme.
    "Am", "F", "G", "E", "Am", "F", "G", "E",
    # Section B: climbing higher.
    "F", "G", "Am", "Am", "F", "G", "E", "E",
    # Section C: the bridge, winding up to the restart.
    "Dm", "E", "Am", "F", "Dm", "E", "E", "E",
]

CHORD_TONES = {
    "Am": ["a", "c", "e"], "F": ["f", "a", "c"], "G": ["g", "b", "d"],
    "E": ["e", "g#", "b"], "Dm": ["d", "f", "a"],
}

# The lead, one bar a line: note and length in sixteenths; "r" is a rest.
LEAD = [
    "e5.3 e5.1 a5.2 e5.2 c6.4 b5.2 a5.2",
    "a5.3 g5.1 f5.2 e5.2 f5.4 c5.4",
    "d5.3 d5.1 g5.2 d5.2 b5.4 a5.2 g5.2",
    "g#5.6 e5.2 b4.4 e5.4",
    "e5.3 e5.1 a5.2 e5.2 c6.4 d6.2 e6.2",
    "f6.3 e6.1 d6.2 c6.2 a5.4 c6.4",
    "b5.3 a5.1 g5.2 a5.2 b5.4 d6.4",
    "e6.6 d6.2 b5.4 g#5.4",

    "c6.2 a5.2 f5.2 a5.2 c6.2 f6.2 e6.2 c6.2",
    "d6.2 b5.2 g5.2 b5.2 d6.2 g6.2 f6.2 d6.2",
    "e6.4 c6.2 a5.2 e6.4 a6.4",
    "g6.2 f6.2 e6.2 d6.2 c6.2 b5.2 a5.2 g5.2",
    "a5.2 c6.2 f6.4 e6.2 c6.2 a5.4",
    "b5.2 d6.2 g6.4 f6.2 d6.2 b5.4",
    "g#5.4 b5.4 e6.4 g#6.4",
    "b6.6 a6.2 g#6.4 e6.4",

    "d5.4 f5.4 a5.6 g5.2",
    "g#5.4 b5.4 e6.6 d6.2",
    "c6.4 b5.2 a5.2 e5.4 a5.4",
    "c6.4 d6.2 c6.2 a5.8",
    "d6.4 f6.4 a6.6 g6.2",
    "g#6.4 e6.4 b5.6 d6.2",
    "e6.2 r.2 e6.2 r.2 e6.2 r.2 d6.2 c6.2",
    "b5.2 c6.2 d6.2 e6.2 f6.2 e6.2 d6.2 b5.2",
]

# Drums, one sixteenth a character: x hits, o hits softly.  Each section
# names its pattern; the last two bars build up to the restart.
DRUMS = {
    "A": {"kick": "x.....x.x.....o.", "snare": "....x.......x...",
          "hat": "x.o.x.o.x.o.x.o."},
    "B": {"kick": "x.....x.x.....o.", "snare": "....x.......x..o",
          "hat": "xoxoxoxoxoxoxoxo"},
    "C": {"kick": "x.......x.......", "snare": "....x.......x...",
          "hat": "x.o.x.o.x.o.x.o."},
    "roll1": {"kick": "x.....x.x.......", "snare": "....x...o.o.x.o.",
              "hat": "xoxoxoxoxoxoxoxo"},
    "roll2": {"kick": "x...x...x...x...", "snare": "oooooooox.x.xxxx",
              "hat": "x.x.x.x.x.x.x.x."},
}
DRUM_BARS = ["A"] * 8 + ["B"] * 8 + ["C"] * 6 + ["roll1", "roll2"]


def parse_bar(line):
    """(start step, length in steps, note name or None) for each note."""
    notes, step = [], 0
    for token in line.split():
        name, length = token.split(".")
        notes.append((step, int(length), None if name == "r" else name))
        step += int(length)
    if step != 16:
        raise ValueError("bar does not add up to 16 sixteenths: " + line)
    return notes


class Track:
    """A stereo loop of a fixed length.  Everything is added modulo the
    length, so a tail that runs past the end sounds again at the start: the
    loop has no seam because the music is periodic."""

    def __init__(self, length):
        self.length = length
        self.left = [0.0] * length
        self.right = [0.0] * length

    def add(self, start, samples, gain, pan):
        """Mixes a sound in at `start`; pan -1 is left, 1 is right."""
        gl = gain * math.cos((pan + 1) * math.pi / 4)
        gr = gain * math.sin((pan + 1) * math.pi / 4)
        left, right, n = self.left, self.right, self.length
        i = start % n
        for v in samples:
            left[i] += v * gl
            right[i] += v * gr
            i += 1
            if i == n:
                i = 0


def envelope(n, attack, decay, sustain, release, gate):
    """Per-sample ADSR levels for a note held `gate` samples and released
    over `release` samples (all times in samples)."""
    out = [0.0] * n
    level = 0.0
    for i in range(n):
        if i < attack:
            level = i / attack
        elif i < attack + decay:
            level = 1.0 - (1.0 - sustain) * (i - attack) / decay
        elif i < gate:
            level = sustain
        out[i] = level
        if i >= gate:
            out[i] = level * max(0.0, 1.0 - (i - gate) / release)
    return out


def pulse(freq, duty, n, vibrato=0.0):
    """A band-limited pulse wave (PolyBLEP edges) without its DC offset.
    `vibrato` is a depth in semitones that fades in after 0.15 s."""
    out = [0.0] * n
    phase = 0.0
    dc = 2.0 * duty - 1.0
    for i in range(n):
        f = freq
        if vibrato and i > 6615:
            depth = vibrato * min(1.0, (i - 6615) / 8820.0)
            f = freq * 2.0 ** (depth * math.sin(TAU * 5.5 * i / RATE) / 12.0)
        dt = f / RATE
        v = 1.0 if phase < duty else -1.0
        # Round off the rising edge at phase 0 ...
        if phase < dt:
            t = phase / dt
            v += t + t - t * t - 1.0
        elif phase > 1.0 - dt:
            t = (phase - 1.0) / dt
            v += t * t + t + t + 1.0
        # ... and the falling edge at phase `duty`.
        p2 = phase - duty
        if p2 < 0.0:
            p2 += 1.0
        if p2 < dt:
            t = p2 / dt
            v -= t + t - t * t - 1.0
        elif p2 > 1.0 - dt:
            t = (p2 - 1.0) / dt
            v -= t * t + t + t + 1.0
        out[i] = v - dc
        phase += dt
        if phase >= 1.0:
            phase -= 1.0
    return out


def triangle(freq, n):
    out = [0.0] * n
    dt = freq / RATE
    phase = 0.25          # start at the zero crossing, rising
    for i in range(n):
        out[i] = 4.0 * abs(phase - 0.5) - 1.0
        phase += dt
        if phase >= 1.0:
            phase -= 1.0
    return out


def kick(rng):
    n = int(0.22 * RATE)
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 45.0 + 125.0 * math.exp(-t / 0.03)
        phase += f / RATE
        out[i] = math.sin(TAU * phase) * math.exp(-t / 0.09)
    return out


def snare(rng):
    n = int(0.2 * RATE)
    out = [0.0] * n
    low = 0.0
    for i in range(n):
        t = i / RATE
        noise = rng.random() * 2.0 - 1.0
        low += 0.45 * (noise - low)        # a gentle low-pass on the hiss
        tone = math.sin(TAU * 185.0 * t) * math.exp(-t / 0.035)
        out[i] = 0.75 * low * math.exp(-t / 0.06) + 0.5 * tone
    return out


def hat(rng):
    n = int(0.05 * RATE)
    out = [0.0] * n
    prev = 0.0
    for i in range(n):
        noise = rng.random() * 2.0 - 1.0
        out[i] = (noise - prev) * 0.5 * math.exp(-i / (0.012 * RATE))
        prev = noise
    return out


def fade_ends(samples, fade_in, fade_out):
    """Ramps the first and last samples so a sound starts and stops without
    a click."""
    n = len(samples)
    for i in range(min(fade_in, n)):
        samples[i] *= i / fade_in
    for i in range(min(fade_out, n)):
        samples[n - 1 - i] *= i / fade_out
    return samples


def make_music():
    rng = random.Random(4004)
    track = Track(len(CHORDS) * BAR)

    # Lead: a 25 % pulse, left of centre, with an echo three sixteenths
    # later on the right.
    for bar, line in enumerate(LEAD):
        for step, length, name in parse_bar(line):
            if name is None:
                continue
            gate = length * STEP - 300
            n = gate + 2200
            wave = pulse(note_freq(name), 0.25, n,
                         vibrato=0.25 if length >= 4 else 0.0)
            env = envelope(n, 60, 2500, 0.7, 2200, gate)
            sound = [w * e for w, e in zip(wave, env)]
            start = bar * BAR + step * STEP
            track.add(start, sound, 0.30, -0.3)
            track.add(start + 3 * STEP, sound, 0.11, 0.7)

    # Arpeggio: a thin 12.5 % pulse running up the chord in sixteenths,
    # from the fifth bar on, to the right.
    for bar, chord in enumerate(CHORDS):
        if bar < 4:
            continue
        tones = CHORD_TONES[chord]
        cycle = [tones[0] + "4", tones[1] + "4", tones[2] + "4",
                 tones[0] + "5"]
        for step in range(16):
            name = cycle[step % 4]
            if name[:-1] in ("c", "d") and name.endswith("4"):
                name = name[:-1] + "5"     # keep the arpeggio above the bass
            n = STEP + 600
            wave = pulse(note_freq(name), 0.125, n)
            env = envelope(n, 40, 1500, 0.35, 600, STEP - 200)
            track.add(bar * BAR + step * STEP,
                      [w * e for w, e in zip(wave, env)], 0.10, 0.5)

    # Bass: a triangle bouncing between the root and its octave in eighths,
    # in sixteenths for the last two bars.
    for bar, chord in enumerate(CHORDS):
        root = CHORD_TONES[chord][0].rstrip("#")
        sixteenths = bar >= len(CHORDS) - 2
        count, length = (16, STEP) if sixteenths else (8, 2 * STEP)
        for k in range(count):
            name = root + ("2" if k % 2 == 0 else "3")
            gate = length - 500
            n = gate + 400
            wave = triangle(note_freq(name), n)
            env = envelope(n, 30, 1200, 0.8, 400, gate)
            track.add(bar * BAR + k * length,
                      [w * e for w, e in zip(wave, env)], 0.55, 0.0)

    # Drums: each hit a fresh sound from the seeded generator.
    voices = {"kick": (kick, 0.75, 0.0), "snare": (snare, 0.42, 0.1),
              "hat": (hat, 0.35, 0.35)}
    for bar, name in enumerate(DRUM_BARS):
        pattern = DRUMS[name]
        for voice in ("kick", "snare", "hat"):
            make, gain, pan = voices[voice]
            for step, ch in enumerate(pattern[voice]):
                if ch == ".":
                    continue
                level = gain if ch == "x" else gain * 0.5
                if name == "roll2" and voice == "snare":
                    level *= 0.45 + 0.55 * step / 15     # the roll swells
                track.add(bar * BAR + step * STEP, make(rng), level, pan)

    # A soft limiter rounds off the few peaks where kick and bass meet, so
    # the music sits louder under the same ceiling.  It works sample by
    # sample, so the loop stays periodic.
    mix = normalise([track.left, track.right], 1.0)
    drive = 1.6
    mix = [[math.tanh(drive * v) for v in ch] for ch in mix]
    return normalise(mix, MUSIC_PEAK)


# --- Effects ---------------------------------------------------------------

def make_burst():
    """A target bursting: a dull thump and a short puff of noise whose
    brightness closes fast, with a blip that falls an octave and more.  No
    bright edges, since it is heard dozens of times a minute."""
    rng = random.Random(101)
    n = int(0.30 * RATE)
    out = [0.0] * n
    low = low2 = 0.0
    blip = 0.0
    thump = 0.0
    for i in range(n):
        t = i / RATE
        # Noise through a two-pole low-pass whose cutoff falls from about
        # 5 kHz to 600 Hz.
        cutoff = 600.0 + 4400.0 * math.exp(-t / 0.04)
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        low += a * (rng.random() * 2.0 - 1.0 - low)
        low2 += a * (low - low2)
        noise = low2 * math.exp(-t / 0.07)
        # A triangle blip sweeping 900 Hz down to 150 Hz.
        blip += (150.0 + 750.0 * math.exp(-t / 0.03)) / RATE
        blip -= math.floor(blip)
        tone = (4.0 * abs(blip - 0.5) - 1.0) * math.exp(-t / 0.05)
        thump += (55.0 + 110.0 * math.exp(-t / 0.02)) / RATE
        body = math.sin(TAU * thump) * math.exp(-t / 0.06)
        out[i] = 1.6 * noise + 0.35 * tone + 0.6 * body
    # Saturate the first instant a little: denser, so it carries over the
    # music at a low peak.
    out = normalise([out], 1.0)[0]
    out = [math.tanh(2.5 * v) for v in out]
    fade_ends(out, 44, int(0.03 * RATE))
    return normalise([out], BURST_PEAK)


def make_death():
    """The player blown up: a deep falling boom, a long roar of dark noise
    and a scatter of crackles that thins out."""
    rng = random.Random(303)
    n = int(1.6 * RATE)
    out = [0.0] * n
    low = low2 = 0.0
    boom = 0.0
    crackle = 0.0
    for i in range(n):
        t = i / RATE
        white = rng.random() * 2.0 - 1.0
        cutoff = 180.0 + 2800.0 * math.exp(-t / 0.18)
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        low += a * (white - low)
        low2 += a * (low - low2)                 # two poles: darker roar
        roar = low2 * (1.0 - math.exp(-t / 0.004)) * math.exp(-t / 0.45)
        boom += (28.0 + 90.0 * math.exp(-t / 0.12)) / RATE
        body = math.sin(TAU * boom) * math.exp(-t / 0.35)
        # Crackles: sparse sharp-edged pops, rarer as the blast dies down.
        if rng.random() < 0.004 * math.exp(-t / 0.5):
            crackle = (rng.random() * 2.0 - 1.0) * 0.8
        crackle *= 0.985
        out[i] = 2.2 * roar + 0.9 * body + crackle * math.exp(-t / 0.6)
    out = normalise([out], 1.0)[0]
    out = [math.tanh(2.0 * v) for v in out]
    fade_ends(out, 44, int(0.25 * RATE))
    return normalise([out], DEATH_PEAK)


def make_sounds(out_dir):
    os.makedirs(os.path.join(out_dir, "msc"), exist_ok=True)
    encode_mp3(os.path.join(out_dir, "msc/hametu.mp3"), make_music(), 128,
               loop=True)
    encode_mp3(os.path.join(out_dir, "msc/s-burst01.mp3"), make_burst(), 128)
    encode_mp3(os.path.join(out_dir, "msc/m-burst03.mp3"), make_death(), 128)


def check_images(root):
    """Compares the PNGs under root with freshly drawn ones, pixel for pixel
    (not byte for byte, so another zlib build does not matter).  The MP3s
    are left out: another build of lame may code the same samples a little
    differently."""
    stale = []
    for rel, img in make_images().items():
        path = os.path.join(root, rel)
        try:
            with open(path, "rb") as f:
                committed = png_pixels(f.read())
        except (OSError, ValueError, zlib.error, struct.error):
            committed = None
        if committed != png_pixels(png_bytes(img)):
            stale.append(rel)
    for rel in stale:
        print("%s differs from what tools/make_assets.py draws" % rel)
    if stale:
        print("run: python3 tools/make_assets.py")
    return 1 if stale else 0


def main():
    parser = argparse.ArgumentParser(
        description="Makes Orvenhal's img/*.png and msc/*.mp3.")
    parser.add_argument("--out", default=REPO,
                        help="folder that receives img/, msc/ and dist/icons/ "
                             "(default: the repository)")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 if the PNGs in --out "
                             "are not what this script draws")
    args = parser.parse_args()
    if args.check:
        return check_images(args.out)
    for rel, img in make_images().items():
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png_bytes(img))
    make_sounds(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
