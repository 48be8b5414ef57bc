#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpus: a few tiny, valid files of each format
the platform meets, so that the fuzzer starts inside the decoders rather than
at their signature checks.

    python3 fuzz/corpus/make_seeds.py          # rewrites fuzz/corpus/image, sound and replay
    python3 fuzz/corpus/make_seeds.py replay   # only fuzz/corpus/replay (no tools needed)

Pictures and WAV come from Python's standard library (PNGs through
tools/pngfile.py, the PNG kinds from tests/sdl/fixtures/png_kinds.py); the JPEG from
ImageMagick, the MP3 from lame and the Ogg Vorbis from oggenc (Debian packages
imagemagick, lame, vorbis-tools). The files are committed; rerun only to change them.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "sdl", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import png_kinds  # noqa: E402
import pngfile  # noqa: E402


def png(width, height, colour_type, rows, extra_chunks=()):
    """An 8-bit PNG from raw scanlines (bytes each, without their filter byte)."""
    channels = pngfile.CHANNELS[colour_type]
    pixels = [[tuple(row[x * channels:(x + 1) * channels]) for x in range(width)] for row in rows]
    assert len(pixels) == height
    return pngfile.encode(8, colour_type, pixels, extra_chunks)


def bmp(width, height):
    """A 24-bit bottom-up BMP."""
    stride = (width * 3 + 3) & ~3
    pixels = b""
    for y in range(height):
        row = b"".join(bytes((x * 40 % 256, y * 40 % 256, 128)) for x in range(width))
        pixels += row + b"\x00" * (stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tone(path, rate, count, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = b"".join(
            struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / rate))) * channels
            for n in range(count))
        w.writeframes(frames)


def varint(value):
    out = b""
    while value >= 0x80:
        out += bytes(((value & 0x7F) | 0x80,))
        value >>= 7
    return out + bytes((value,))


def zigzag(delta):
    """A cursor step as the replay format keeps it: zigzag of the wrapping 32-bit difference."""
    delta &= 0xFFFFFFFF
    signed = delta - (1 << 32) if delta & 0x80000000 else delta
    return varint(((signed << 1) ^ (signed >> 31)) & 0xFFFFFFFF)


def replay(records, frames, end=True):
    """A replay file (docs/replay-format.md): header, the records given as
    bytes, and the end mark counting `frames` when `end`."""
    header = bytes(b"ORVRPLY\x1a") + bytes((1,)) + struct.pack("<HI", 1, 20261216) + bytes((3,)) + b"1.0"
    body = b"".join(records)
    return header + body + (bytes((0xF0,)) + varint(frames) if end else b"")


def replay_seeds():
    folder = os.path.join(HERE, "replay")
    os.makedirs(folder, exist_ok=True)
    # Title frames, a click, a little play: quiet runs, the buttons, the
    # cursor, keys going down and up, everything at once.
    records = [
        bytes((0xE0,)),                                       # 15 quiet frames
        bytes((0x01, 1)), bytes((0x31, 0)),                   # press, release (+3 quiet)
        bytes((0x06,)) + zigzag(5) + zigzag(-3),              # the cursor moves
        bytes((0x08,)) + varint(2) + bytes((17, 32)),         # W and D go down
        bytes((0x0F, 1)) + zigzag(-200) + zigzag(120) + varint(1) + bytes((17,)),
        bytes((0x28,)) + varint(1) + bytes((32,)),            # D up (+2 quiet)
    ]
    frames = 15 + 1 + 4 + 1 + 1 + 1 + 3
    write(os.path.join(folder, "short_session.orvreplay"), replay(records, frames))
    # The same, interrupted: no end mark.
    write(os.path.join(folder, "interrupted.orvreplay"), replay(records, frames, end=False))
    # The cursor at the ends of an int, and every button bit.
    extremes = [bytes((0x07,)) + varint(0xFFFFFFFF) + zigzag(-(1 << 31)) + zigzag((1 << 31) - 1),
                bytes((0x06,)) + zigzag(1 << 31) + zigzag(1)]
    write(os.path.join(folder, "extremes.orvreplay"), replay(extremes, 2))


def main():
    replay_seeds()
    image = os.path.join(HERE, "image")
    sound = os.path.join(HERE, "sound")
    os.makedirs(image, exist_ok=True)
    os.makedirs(sound, exist_ok=True)

    # RGBA with a transparent corner, as the game's sprites are.
    rgba = [b"".join(bytes((x * 30, y * 30, 200, 0 if x + y < 3 else 255)) for x in range(8))
            for y in range(8)]
    write(os.path.join(image, "rgba_8x8.png"), png(8, 8, 6, rgba))
    # A strip of two 32 x 32 cells, so that cutting gets real cells.
    strip = [bytes((x * 4, y * 8, 80, 255)) * 1 for y in range(32) for x in range(64)]
    strip_rows = [b"".join(strip[y * 64:(y + 1) * 64]) for y in range(32)]
    write(os.path.join(image, "strip_64x32.png"), png(64, 32, 6, strip_rows))
    # Palette with transparency, and grey: the other decoding paths of libpng.
    palette = [bytes((x + y) % 4 for x in range(8)) for y in range(8)]
    write(os.path.join(image, "palette_8x8.png"),
          png(8, 8, 3, palette, [(b"PLTE", bytes((0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255))),
                                 (b"tRNS", bytes((0,)))]))
    write(os.path.join(image, "grey_8x8.png"), png(8, 8, 0, [bytes(range(y * 8, y * 8 + 8)) for y in range(8)]))
    # Every colour type and bit depth, colour keys, palettes, interlacing.
    for name, make in png_kinds.KINDS.items():
        write(os.path.join(image, "kind_%s.png" % name), make(png_kinds.sample_picture())[0])
    write(os.path.join(image, "rgb_8x8.bmp"), bmp(8, 8))
    jpeg = os.path.join(image, "rgb_8x8.jpg")
    subprocess.run(["convert", "-size", "8x8", "gradient:red-blue", "-quality", "50", "-strip", jpeg],
                   check=True)

    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "tone.wav")
        tone(wav, 8000, 400)
        subprocess.run(["lame", "--quiet", "-b", "8", "-m", "m", "--resample", "8", wav,
                        os.path.join(sound, "tone_8k.mp3")], check=True)
        subprocess.run(["oggenc", "--quiet", "-q", "-1", "-o", os.path.join(sound, "tone_8k.ogg"), wav],
                       check=True)
    tone(os.path.join(sound, "tone_8k.wav"), 8000, 200)
    tone(os.path.join(sound, "stereo_22k.wav"), 22050, 100, channels=2)


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["replay"]:
        replay_seeds()
    else:
        main()
