"""Pictures read back from a window or a PNG file, and searching them: a
sprite drawn at a place, the box of what is drawn, groups of lit pixels."""

import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pngfile  # noqa: E402

from checks import Failure, check  # noqa: E402

TOLERANCE = 1  # per colour channel, between what is drawn and what is expected


class Picture:
    """RGB pixels, row by row; pixel(x, y) is an (r, g, b) tuple."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def region(self, x0, y0, x1, y1):
        """Bytes of the rectangle [x0, x1) x [y0, y1), row by row."""
        return b"".join(self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
                        for y in range(y0, y1))

    def is_dark(self, x, y):
        r, g, b = self.pixel(x, y)
        return r <= TOLERANCE and g <= TOLERANCE and b <= TOLERANCE


def parse_ppm(data):
    """A binary PPM (P6, maxval 255) as a Picture."""
    fields = []
    pos = 2
    check(data[:2] == b"P6", "screenshot is not a binary PPM")
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    width, height, maxval = fields
    check(maxval == 255, "screenshot has %d levels per channel" % maxval)
    pos += 1
    return Picture(width, height, data[pos:pos + width * height * 3])


class Sprite:
    """An RGBA picture from a PNG file, as the game draws it over black."""

    def __init__(self, width, height, rgba):
        self.width = width
        self.height = height
        self.rgba = rgba  # bytes, 4 per pixel

    def over_black(self, x, y):
        """(r, g, b, alpha) of the pixel drawn over black."""
        i = (y * self.width + x) * 4
        r, g, b, a = self.rgba[i:i + 4]
        return r * a // 255, g * a // 255, b * a // 255, a

    def cell(self, x0, y0, w, h):
        rows = b"".join(self.rgba[((y0 + y) * self.width + x0) * 4:((y0 + y) * self.width + x0 + w) * 4]
                        for y in range(h))
        return Sprite(w, h, rows)


def read_png(path):
    """Decodes an 8-bit, non-interlaced PNG of any colour type (tools/pngfile.py)."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        width, height, rgba = pngfile.decode(data)
    except ValueError as error:
        raise Failure("%s: %s" % (path, error)) from error
    return Sprite(width, height, rgba)


def sprite_matches(picture, sprite, left, top, min_visible=1, min_fraction=1.0, clear_too=False):
    """True when the opaque pixels of `sprite` drawn with its top-left corner
    at (left, top), as far as they lie on screen, match the picture within the
    tolerance: at least `min_visible` of them lie on screen, and of those at
    least `min_fraction` match (less than 1 lets a target drawn over a part of
    the sprite pass). With `clear_too`, every pixel counts, drawn over black."""
    seen = 0
    matched = 0
    for y in range(sprite.height):
        sy = top + y
        if sy < 0 or sy >= picture.height:
            continue
        for x in range(sprite.width):
            sx = left + x
            if sx < 0 or sx >= picture.width:
                continue
            r, g, b, a = sprite.over_black(x, y)
            if a != 255 and not clear_too:
                continue
            seen += 1
            pr, pg, pb = picture.pixel(sx, sy)
            if abs(pr - r) <= TOLERANCE and abs(pg - g) <= TOLERANCE and abs(pb - b) <= TOLERANCE:
                matched += 1
            elif min_fraction >= 1.0:
                return False
    return seen >= min_visible and matched >= min_fraction * seen


def find_sprite_in_row(picture, sprite, top, lefts, min_fraction=1.0):
    """The lefts, of those given, at which the sprite is drawn with its top at `top`."""
    return [left for left in lefts
            if sprite_matches(picture, sprite, left, top, min_visible=40, min_fraction=min_fraction)]


def ink_box(picture, x0, y0, x1, y1):
    """Bounding box (left, top, right, bottom; inclusive) of the non-black
    pixels in [x0, x1) x [y0, y1), or None."""
    box = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if not picture.is_dark(x, y):
                if box is None:
                    box = [x, y, x, y]
                else:
                    box[0] = min(box[0], x)
                    box[1] = min(box[1], y)
                    box[2] = max(box[2], x)
                    box[3] = max(box[3], y)
    return box


def all_white(picture, box):
    """True when every non-black pixel in the box is white."""
    for y in range(box[1], box[3] + 1):
        for x in range(box[0], box[2] + 1):
            if not picture.is_dark(x, y):
                if min(picture.pixel(x, y)) < 255 - TOLERANCE:
                    return False
    return True


# Maps each channel byte to 1 when it is brighter than the tolerance allows black.
_BRIGHT = bytes(0 if v <= TOLERANCE else 1 for v in range(256))


def blobs(picture, exclude=()):
    """Connected groups (touching, diagonals included) of non-black pixels, as
    (left, top, right, bottom; inclusive) bounding boxes with their pixel
    counts. Pixels inside any of the `exclude` boxes are ignored."""
    w = picture.width
    bright = picture.rgb.translate(_BRIGHT)
    parent = []

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    runs = []  # (y, x0, x1, id)
    previous = []
    for y in range(picture.height):
        row = bright[y * w * 3:(y + 1) * w * 3]
        current = []
        for match in re.finditer(b"\x01+", row):
            x0 = match.start() // 3
            x1 = (match.end() - 1) // 3
            pieces = [(x0, x1)]
            for ex in exclude:
                if ex[1] <= y <= ex[3]:
                    cut = []
                    for a, b in pieces:
                        if b < ex[0] or a > ex[2]:
                            cut.append((a, b))
                        else:
                            if a < ex[0]:
                                cut.append((a, ex[0] - 1))
                            if b > ex[2]:
                                cut.append((ex[2] + 1, b))
                    pieces = cut
            for a, b in pieces:
                if current and current[-1][1] >= a - 1:  # channels of one pixel split a run
                    merged = current[-1]
                    current[-1] = (merged[0], max(merged[1], b), merged[2])
                    continue
                ident = len(parent)
                parent.append(ident)
                current.append((a, b, ident))
        for a, b, ident in current:
            for pa, pb, pid in previous:
                if pa <= b + 1 and pb >= a - 1:
                    ra, rb = find(ident), find(pid)
                    if ra != rb:
                        parent[ra] = rb
            runs.append((y, a, b, ident))
        previous = current
    boxes = {}
    for y, a, b, ident in runs:
        root = find(ident)
        box = boxes.get(root)
        if box is None:
            boxes[root] = [a, y, b, y, b - a + 1]
        else:
            box[0] = min(box[0], a)
            box[2] = max(box[2], b)
            box[3] = y
            box[4] += b - a + 1
    return [((b[0], b[1], b[2], b[3]), b[4]) for b in boxes.values()]
