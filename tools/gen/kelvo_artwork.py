#!/usr/bin/env python3
"""Draws the Kelvo-Swivet editor's artwork.

  portrait.bmp  195x222, 24-bit uncompressed BMP. A flat, geometric head; every pixel
                outside it is pure black (0, 0, 0), the colour the editor leaves out.
  stripes.gif   390x444 GIF89a, one frame, palette (black, #1F1F1F, black, black):
                three rows of #1F1F1F, then three rows of black, from the top.

Usage: kelvo_artwork.py OUTDIR          write both files into OUTDIR
       kelvo_artwork.py --check DIR     exit 1 unless DIR holds exactly these bytes

Only arithmetic and square roots go into the picture, so every Python 3 draws the same
bytes. Standard library only.
"""

import struct
import sys
from pathlib import Path

PORTRAIT_W, PORTRAIT_H = 195, 222
STRIPES_W, STRIPES_H = 390, 444
STRIPE_GREY = (0x1F, 0x1F, 0x1F)
PALETTE = [(0, 0, 0), STRIPE_GREY, (0, 0, 0), (0, 0, 0)]


# --- portrait ---------------------------------------------------------------

def inside_ellipse(x, y, cx, cy, rx, ry):
    dx, dy = (x - cx) / rx, (y - cy) / ry
    return dx * dx + dy * dy <= 1.0


def inside_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def near_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    vx, vy = bx - ax, by - ay
    t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)
    t = max(0.0, min(1.0, t))
    px, py = ax + t * vx, ay + t * vy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width


def mix(c1, c2, t):
    return tuple(int(a + (b - a) * t + 0.5) for a, b in zip(c1, c2))


def shade(c, f):
    return tuple(max(1, min(255, int(v * f + 0.5))) for v in c)


HEAD = (97, 98, 70, 84)          # centre and radii of the face
SKIN_TOP, SKIN_BOTTOM = (238, 192, 152), (212, 148, 110)
HAIR, HAIR_LIGHT = (52, 40, 92), (84, 66, 142)
EYE_WHITE, IRIS, PUPIL = (242, 238, 228), (32, 132, 142), (18, 22, 34)
LASH = (62, 38, 32)
LIPS = (172, 40, 58)
BLUSH = (232, 146, 128)
GOLD = (226, 178, 58)
COAT, COAT_LIGHT = (40, 70, 150), (64, 104, 192)


def hairline(x):
    # A low wave across the forehead, higher on the right where the tuft rises.
    u = (x - 97) / 70
    return 58 + 8 * u * u - 10 * u + 4 * (1 - u * u) * (1 if int(x) // 14 % 2 else -1) * 0.5


def portrait_pixel(x, y):
    fx, fy = x + 0.5, y + 0.5
    cx, cy, rx, ry = HEAD
    in_head = inside_ellipse(fx, fy, cx, cy, rx, ry)
    colour = None

    # Coat: a trapezoid widening towards the bottom edge, in diagonal bands.
    if fy >= 192:
        spread = (fy - 192) * 2.4
        if 70 - spread <= fx <= 124 + spread:
            colour = COAT_LIGHT if int(fx + fy) // 7 % 2 else COAT
    # Neck.
    if 78 <= fx <= 116 and 160 <= fy <= 200:
        colour = shade(SKIN_BOTTOM, 0.88)
    # Left ear, behind the face.
    if inside_ellipse(fx, fy, 29, 106, 11, 19):
        colour = shade(SKIN_TOP, 0.9)
        if inside_ellipse(fx, fy, 31, 106, 5, 11):
            colour = shade(SKIN_TOP, 0.75)
    # Hair around the crown, a little wider than the face.
    if inside_ellipse(fx, fy, 97, 94, 77, 86) and fy < 96:
        colour = HAIR_LIGHT if int(fx - fy) // 6 % 2 else HAIR
    # The tuft: a crescent swept up to the right, outside the head.
    if inside_circle(fx, fy, 148, 30, 26) and not inside_circle(fx, fy, 160, 42, 23):
        colour = HAIR_LIGHT if int(fx - fy) // 6 % 2 else HAIR

    if in_head:
        # Face: a vertical gradient, the right side in shadow along a tilted line.
        t = (fy - (cy - ry)) / (2 * ry)
        colour = mix(SKIN_TOP, SKIN_BOTTOM, t)
        if fx > cx + 6 + (fy - cy) * 0.18:
            colour = shade(colour, 0.86)
        # Hair over the top of the head.
        if fy < hairline(fx):
            colour = HAIR_LIGHT if int(fx - fy) // 6 % 2 else HAIR
        # Brows.
        if near_segment(fx, fy, (50, 84), (84, 79), 2.6) or near_segment(fx, fy, (110, 80), (142, 87), 2.6):
            colour = HAIR
        # Left eye open: white, iris, pupil and a highlight.
        if inside_ellipse(fx, fy, 68, 101, 17, 8):
            colour = EYE_WHITE
            if inside_circle(fx, fy, 70, 101, 7):
                colour = IRIS
                if inside_circle(fx, fy, 70, 101, 3.2):
                    colour = PUPIL
                if inside_circle(fx, fy, 73, 98, 1.8):
                    colour = EYE_WHITE
        # Right eye closed: a lash arc.
        if abs(fx - 126) <= 16 and abs(fy - (97 + 0.035 * (fx - 126) ** 2)) <= 1.8:
            colour = LASH
        # Nose: a narrow wedge in shadow.
        if inside_triangle(fx, fy, (97, 104), (87, 138), (103, 138)):
            colour = shade(SKIN_TOP, 0.78)
        # Cheeks.
        if inside_circle(fx, fy, 55, 134, 9) or inside_circle(fx, fy, 140, 134, 9):
            colour = BLUSH
        # Mouth: a crescent smile.
        if inside_ellipse(fx, fy, 97, 152, 23, 11) and not inside_ellipse(fx, fy, 97, 144, 25, 9):
            colour = LIPS
    # Earring on the right, over everything.
    if inside_circle(fx, fy, 168, 128, 6.5) and not inside_circle(fx, fy, 168, 128, 3):
        colour = GOLD

    if colour is None:
        return (0, 0, 0)
    # Pure black means "leave out": drawn pixels never take it.
    if colour == (0, 0, 0):
        colour = (1, 1, 1)
    return colour


def portrait_rows():
    return [[portrait_pixel(x, y) for x in range(PORTRAIT_W)] for y in range(PORTRAIT_H)]


def encode_bmp(rows):
    h, w = len(rows), len(rows[0])
    row_bytes = (w * 3 + 3) & ~3
    image_size = row_bytes * h
    out = bytearray()
    out += b"BM" + struct.pack("<IHHI", 14 + 40 + image_size, 0, 0, 14 + 40)
    out += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, image_size, 2835, 2835, 0, 0)
    pad = bytes(row_bytes - w * 3)
    for row in reversed(rows):  # bottom-up
        for r, g, b in row:
            out += bytes((b, g, r))
        out += pad
    return bytes(out)


# --- stripes ----------------------------------------------------------------

def stripe_indices():
    return [1 if y % 6 < 3 else 0 for y in range(STRIPES_H) for _ in range(STRIPES_W)]


def lzw_encode(indices, min_code_size):
    """GIF LZW: starts with a clear code, clears again when the table is full."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    codes = []  # (code, width)

    def reset():
        return {}, eoi + 1, min_code_size + 1

    table, next_code, width = reset()
    # The decoder adds its first entry one code later than the encoder; `dec_next` is the
    # decoder's next free code, which decides the width it reads with.
    dec_next, first = eoi + 1, True

    def emit(code):
        nonlocal width, dec_next, first
        codes.append((code, width))
        if code == clear:
            width, dec_next, first = min_code_size + 1, eoi + 1, True
            return
        if first:
            first = False
            return
        if dec_next < 4096:
            dec_next += 1
            if dec_next == 1 << width and width < 12:
                width += 1

    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        key = (prefix, k)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
        else:
            emit(clear)
            table, next_code, _ = reset()
        prefix = k
    emit(prefix)
    emit(eoi)

    bits, nbits, data = 0, 0, bytearray()
    for code, w in codes:
        bits |= code << nbits
        nbits += w
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    return bytes(data)


def lzw_decode(data, min_code_size, count):
    """The reader's side, to check the encoder before anything is written."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    pos, bits, nbits = 0, 0, 0
    width, table, prev, out = min_code_size + 1, None, None, []

    def fresh():
        return [[i] for i in range(clear)] + [None, None]

    while True:
        while nbits < width:
            bits |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = bits & ((1 << width) - 1)
        bits >>= width
        nbits -= width
        if code == clear:
            table, width, prev = fresh(), min_code_size + 1, None
            continue
        if code == eoi:
            break
        if prev is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else table[prev] + table[prev][:1]
            if len(table) < 4096:
                table.append(table[prev] + entry[:1])
            if len(table) == 1 << width and width < 12:
                width += 1
        out.extend(entry)
        prev = code
    if len(out) != count:
        raise ValueError("LZW round trip gave %d pixels, want %d" % (len(out), count))
    return out


def encode_gif(indices, w, h, palette):
    min_code_size = 2
    data = lzw_encode(indices, min_code_size)
    if lzw_decode(data, min_code_size, w * h) != indices:
        raise ValueError("LZW round trip changed the pixels")
    out = bytearray(b"GIF89a")
    # Global colour table of 4 entries (size field 1), 2 bits of colour resolution.
    out += struct.pack("<HHBBB", w, h, 0x80 | (1 << 4) | 1, 0, 0)
    for rgb in palette:
        out += bytes(rgb)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    out.append(min_code_size)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out.append(0)
    out += b"\x3b"
    return bytes(out)


# --- files ------------------------------------------------------------------

def artwork():
    return {
        "portrait.bmp": encode_bmp(portrait_rows()),
        "stripes.gif": encode_gif(stripe_indices(), STRIPES_W, STRIPES_H, PALETTE),
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        files = artwork()
        stale = [n for n, b in files.items()
                 if not (Path(argv[2]) / n).is_file() or (Path(argv[2]) / n).read_bytes() != b]
        for n in stale:
            print("kelvo_artwork: %s differs from the generator's output" % (Path(argv[2]) / n), file=sys.stderr)
        return 1 if stale else 0
    if len(argv) == 2 and not argv[1].startswith("-"):
        out = Path(argv[1])
        out.mkdir(parents=True, exist_ok=True)
        for name, data in artwork().items():
            (out / name).write_bytes(data)
        return 0
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
