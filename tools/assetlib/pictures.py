"""The drawing surface of the pixel art: an RGBA picture that sprites are
painted on, scaled, outlined and shrunk, and pictures made from character
maps."""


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

    def pixel_rows(self):
        """The rows as lists of (r, g, b, a), clear pixels (0, 0, 0, 0)."""
        return [[c if c else (0, 0, 0, 0) for c in row] for row in self.px]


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
