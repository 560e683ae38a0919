#!/usr/bin/env python3
# Draws the application icon for 16 and 24 px by hand, pixel by pixel: at these sizes the scalable
# icon scaled down turns its thin mast, elements and LEDs into grey blur. Writes
# resources/desktop/vorlane-remote-control-16.png and -24.png (run from the source root).
import struct
import zlib

TILE_TOP = (0x50, 0x50, 0x50)
TILE_BOTTOM = (0x1A, 0x1A, 0x1A)
TILE_EDGE = (0x0E, 0x0E, 0x0E)
MAST = (0xE4, 0xE4, 0xE4)
WAVE = (0xFF, 0xA0, 0x2F)
BOX = (0x10, 0x10, 0x10)
BOX_EDGE = (0xB4, 0xB4, 0xB4)
DARK = (0x5A, 0x5A, 0x5A)
LIT = (0x3E, 0xE0, 0x3E)
LIT_SHINE = (0xB8, 0xFF, 0xB8)

# Per size: mast columns and rows, element rows with their x ranges, wave pixels (left side; the
# right side mirrors them), the box rectangle, the LED squares (x, y, size).
LAYOUTS = {
    16: dict(mast=((7, 8), (2, 10)), elements=[(3, 6, 9), (5, 5, 10), (7, 4, 11)],
             waves=[(2, 3), (1, 4), (1, 5), (1, 6), (2, 7)], box=(2, 10, 13, 14),
             leds=[(4, 12, 2), (7, 12, 2), (10, 12, 2)]),
    24: dict(mast=((11, 12), (3, 16)), elements=[(4, 8, 15), (7, 7, 16), (10, 6, 17)],
             waves=[(3, 4), (2, 5), (2, 6), (2, 7), (2, 8), (2, 9), (3, 10)], box=(3, 15, 20, 21),
             leds=[(6, 17, 3), (10, 17, 4), (15, 17, 3)]),
}


def draw(size):
    lay = LAYOUTS[size]
    px = [[None] * size for _ in range(size)]
    last = size - 1
    for y in range(size):
        t = y / last
        inner = tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))
        for x in range(size):
            corner = (x in (0, last)) and (y in (0, last))
            if corner:
                continue
            edge = x in (0, last) or y in (0, last)
            px[y][x] = TILE_EDGE if edge else inner
    for x, y in lay['waves']:
        px[y][x] = WAVE
        px[y][last - x] = WAVE
    (x0, x1), (y0, y1) = lay['mast']
    for y in range(y0, y1 + 1):
        for x in (x0, x1):
            px[y][x] = MAST
    for y, a, b in lay['elements']:
        for x in range(a, b + 1):
            px[y][x] = MAST
    bx0, by0, bx1, by1 = lay['box']
    for y in range(by0, by1 + 1):
        for x in range(bx0, bx1 + 1):
            edge = x in (bx0, bx1) or y in (by0, by1)
            px[y][x] = BOX_EDGE if edge else BOX
    for i, (lx, ly, n) in enumerate(lay['leds']):
        lit = i == 1
        for y in range(ly, ly + n):
            for x in range(lx, lx + n):
                px[y][x] = LIT if lit else DARK
        if lit:
            px[ly][lx] = LIT_SHINE
    return px


def png(px):
    size = len(px)
    raw = b''
    for row in px:
        raw += b'\0' + b''.join(bytes(c + (255,)) if c else b'\0\0\0\0' for c in row)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


for n in LAYOUTS:
    with open('resources/desktop/vorlane-remote-control-%d.png' % n, 'wb') as f:
        f.write(png(draw(n)))
