"""Orvenhal's pixel art: the sushi strip, the player, the fragment, the title
and the desktop icons, each drawn from character maps into pictures.py's
Image."""

import math

from assetlib.pictures import Image, from_map, hex_colour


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
