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

The work is split by job: assetlib/pictures.py (the drawing surface),
assetlib/sprites.py (the pixel art), assetlib/synth.py (the synthesiser's
parts), assetlib/sounds.py (the music and the effects), assetlib/mp3.py
(encoding and trimming through lame), and pngfile.py (PNG files).
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

import pngfile  # noqa: E402
from assetlib.mp3 import encode_mp3  # noqa: E402
from assetlib.sounds import make_burst, make_death, make_music  # noqa: E402
from assetlib.sprites import make_images  # noqa: E402


def png_bytes(img):
    """Encodes a picture as an 8-bit RGBA PNG (colour type 6, no filtering)."""
    return pngfile.encode(8, 6, img.pixel_rows())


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
                committed = pngfile.decode(f.read())
        except (OSError, ValueError):
            committed = None
        if committed != pngfile.decode(png_bytes(img)):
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
