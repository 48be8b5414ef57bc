#!/usr/bin/env python3
"""Prints every character the game can draw, for cutting the browser build's
font down to them: printable ASCII (scores, formatted numbers, the '?' put in
for a bad byte), the code page 932 texts spelled as byte escapes in the game's
sources, and the UTF-8 probe text the SDL backend measures line ink with.

Usage: tools/web_glyphs.py [repo root]   (output: one line of UTF-8 text)
"""
import pathlib
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r'\\x([0-9A-Fa-f]{2})|\\(.)', re.S)


def literal_bytes(body):
    """The bytes of one C string literal's body (only \\xHH and \\c escapes)."""
    out = bytearray()
    pos = 0
    for match in ESCAPE.finditer(body):
        out += body[pos:match.start()].encode('ascii', 'replace')
        out += bytes([int(match.group(1), 16)]) if match.group(1) else match.group(2).encode()
        pos = match.end()
    out += body[pos:].encode('ascii', 'replace')
    return bytes(out)


def characters(files, encoding):
    found = set()
    for path in files:
        # Adjacent literals form one string: join them before decoding.
        text = re.sub(r'"\s*"', '', path.read_text(encoding='utf-8'))
        for match in LITERAL.finditer(text):
            if '\\x' not in match.group(1):
                continue
            try:
                found.update(literal_bytes(match.group(1)).decode(encoding))
            except UnicodeDecodeError:
                pass
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    game = [p for d in ('app', 'play', 'screens') for p in (root / 'src' / d).glob('*.[ch]*')]
    backend = list((root / 'src' / 'platform' / 'sdl').rglob('*.cpp'))
    chars = {chr(c) for c in range(0x20, 0x7F)}
    chars |= characters(game, 'cp932') | characters(backend, 'utf-8')
    print(''.join(sorted(c for c in chars if c.isprintable())))


if __name__ == '__main__':
    main()
