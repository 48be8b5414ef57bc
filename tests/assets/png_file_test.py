#!/usr/bin/env python3
"""tools/pngfile.py, which writes the game's pictures and the decoder tests'
PNG kinds and reads pictures back for the generator's check and the
end-to-end harness: each 8-bit kind reads back as the RGBA committed beside
it, what it cannot read is refused with ValueError, and what it writes reads
back unchanged."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import pngfile  # noqa: E402

KINDS = os.path.join(HERE, "..", "sdl", "fixtures", "png")


def fixture(name, ext):
    with open(os.path.join(KINDS, name + ext), "rb") as f:
        return f.read()


class PngFileTest(unittest.TestCase):
    def test_every_8_bit_kind_reads_as_its_committed_rgba(self):
        for name in ("grey8", "grey8-key", "grey-alpha8", "rgb8-key", "rgba8", "palette8-trns"):
            with self.subTest(kind=name):
                expected = fixture(name, ".rgba")
                width, height, rgba = pngfile.decode(fixture(name, ".png"))
                self.assertEqual((width, height), (int.from_bytes(expected[:4], "big"),
                                                   int.from_bytes(expected[4:8], "big")))
                self.assertEqual(rgba, expected[8:])

    def test_what_it_cannot_read_is_refused(self):
        rgba8 = fixture("rgba8", ".png")
        idat = rgba8.index(b"IDAT")
        cases = {
            "16-bit": fixture("rgba16", ".png"),
            "interlaced": fixture("rgba8-interlaced", ".png"),
            "4-bit palette": fixture("palette4-trns", ".png"),
            "not a PNG": b"GIF89a" + rgba8[6:],
            "image data cut short": rgba8[:idat + 12],
            "no header chunk": rgba8[:8] + rgba8[33:],
            "empty": b"",
        }
        for what, data in cases.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    pngfile.decode(data)

    def test_a_written_picture_reads_back_unchanged(self):
        rows = [[(x * 40, y * 60, (x ^ y) * 30, 255 if (x + y) % 3 else 0) for x in range(5)] for y in range(3)]
        width, height, rgba = pngfile.decode(pngfile.encode(8, 6, rows))
        self.assertEqual((width, height), (5, 3))
        self.assertEqual(rgba, bytes(v for row in rows for px in row for v in px))


if __name__ == "__main__":
    unittest.main()
