"""MP3 encoding through the `lame` command (Debian package `lame`), with a
loop's ends coded in their true surroundings and trimmed again through the
LAME tag."""

import array
import os
import struct
import subprocess
import sys
import tempfile
import wave

from assetlib.synth import RATE


def pcm16(samples):
    """Floats in -1..1 to little-endian signed 16-bit bytes."""
    out = array.array("h", (max(-32767, min(32767, int(round(v * 32767))))
                            for v in samples))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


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
