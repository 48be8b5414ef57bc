"""PNG files with Python's standard library alone: writing every colour type
and bit depth, plain or Adam7-interlaced, exactly as asked (filter 0 on each
scanline, zlib level 9, one IDAT), and reading back the 8-bit,
non-interlaced ones. The game's pictures (tools/make_assets.py), the decoder
tests' PNG kinds (tests/sdl/fixtures/png_kinds.py), the fuzz seeds and the
end-to-end harness all read and write PNGs here.

Written by hand rather than through Pillow: the committed files must come out
byte for byte the same, and the decoder tests need kinds (1, 2 and 4-bit
grey, 16-bit colour, interlacing) that Pillow does not write.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # samples per pixel of each colour type

# Adam7 passes: first column, first row, column step, row step.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """Samples of one row at `depth` bits, packed most significant bit first."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per_byte = 8 // depth
    packed = bytearray()
    for i in range(0, len(samples), per_byte):
        byte = 0
        for j, s in enumerate(samples[i:i + per_byte]):
            byte |= s << (8 - depth * (j + 1))
        packed.append(byte)
    return bytes(packed)


def encode(depth, colour_type, rows, chunks=(), interlaced=False):
    """A PNG of `rows` (each a list of pixels, each a tuple of samples at
    `depth` bits), filter 0 on every scanline, Adam7 when `interlaced`;
    `chunks` are (kind, data) pairs written between IHDR and IDAT."""
    height, width = len(rows), len(rows[0])

    def scanlines(image):
        return b"".join(b"\x00" + pack_row([s for px in row for s in px], depth) for row in image)

    if interlaced:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            part = [row[x0::dx] for row in rows[y0::dy]]
            if part and part[0]:  # an empty pass has no scanlines at all
                raw += scanlines(part)
    else:
        raw = scanlines(rows)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    body = chunk(b"IHDR", header)
    for kind, data in chunks:
        body += chunk(kind, data)
    return SIGNATURE + body + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def _unfilter(raw, height, stride, channels):
    """The scanlines of `raw` with each row's filter undone."""
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if len(line) != stride or kind > 4:
            raise ValueError("image data is cut short or has an unknown filter")
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


def decode(data):
    """(width, height, RGBA bytes, 4 per pixel, row by row) of an 8-bit,
    non-interlaced PNG of any colour type, with its tRNS transparency.
    ValueError for anything else, or for a damaged file."""
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG")
    try:
        header, palette, trns, idat = None, b"", b"", b""
        pos = 8
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                palette = body
            elif kind == b"tRNS":
                trns = body
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        if header is None:
            raise ValueError("no IHDR chunk")
        width, height, depth, colour, _, _, interlace = header
        if depth != 8 or interlace != 0 or colour not in CHANNELS:
            raise ValueError("only 8-bit, non-interlaced PNGs are read here")
        channels = CHANNELS[colour]
        rows = _unfilter(zlib.decompress(idat), height, width * channels, channels)
    except (struct.error, zlib.error) as error:
        raise ValueError("damaged PNG: %s" % error) from error
    if colour == 6:
        return width, height, b"".join(rows)
    # Grey and RGB: a tRNS chunk names one colour (16-bit samples) that is clear.
    key = bytes(trns[i + 1] for i in range(0, len(trns), 2)) if colour in (0, 2) and trns else None
    rgba = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 2:
                rgba += px + (b"\x00" if px == key else b"\xff")
            elif colour == 0:
                rgba += bytes((px[0], px[0], px[0], 0 if px == key else 255))
            elif colour == 4:
                rgba += bytes((px[0], px[0], px[0], px[1]))
            else:
                k = px[0]
                alpha = trns[k] if k < len(trns) else 255
                rgba += palette[k * 3:k * 3 + 3] + bytes((alpha,))
    return width, height, bytes(rgba)
