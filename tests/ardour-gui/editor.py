#!/usr/bin/env python3
"""What tests/ardour-gui/run.sh needs of a session file, of X window trees and of pixels.

  editor.py show SESSION_FILE TRACK PLUGIN
      marks the plug-in window of PLUGIN on TRACK as open in the session's window state
      (Extra/UI/Window "P-<route>-<processor>", visible="1"), which Ardour's GUI reads when it
      loads the session: it then opens that plug-in window with the plug-in's own editor.
  editor.py find XWININFO_TREE TITLE
      prints the id of the one window named TITLE in `xwininfo -root -tree` output.
  editor.py pixels IMAGE.xwd WIDTH HEIGHT [REFERENCE.png]
      the window's picture (an `xwd -id` dump) must hold the painted WIDTH x HEIGHT editor at
      its top left: many colours, at most half of it black (the unpainted window), and, with a
      reference, the same pixels as the reference picture. The window must be HEIGHT high and
      at least WIDTH wide: Ardour widens an embedded window to its plug-in window's width.

Exit status: 0 yes, 1 no (with the reason on standard output), 2 bad input.
"""

import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def fail(why):
    print(why)
    sys.exit(1)


def show(session_file, track, plugin):
    tree = ET.parse(session_file)
    root = tree.getroot()
    routes = [r for r in root.iter("Route") if r.get("name") == track]
    if len(routes) != 1:
        fail("want one route named %s in %s, found %d" % (track, session_file, len(routes)))
    procs = [p for p in routes[0].findall("Processor") if p.get("name") == plugin]
    if len(procs) != 1:
        fail("want one processor named %s on %s, found %d" % (plugin, track, len(procs)))
    name = "P-%s-%s" % (routes[0].get("id"), procs[0].get("id"))
    extra = root.find("Extra")
    if extra is None:
        extra = ET.SubElement(root, "Extra")
    ui = extra.find("UI")
    if ui is None:
        ui = ET.SubElement(extra, "UI")
    for old in [w for w in ui.findall("Window") if w.get("name") == name]:
        ui.remove(old)
    ET.SubElement(ui, "Window", {"name": name, "visible": "1"})
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    print(name)


def find(tree_file, title):
    text = open(tree_file, encoding="utf-8", errors="replace").read()
    ids = re.findall(r'^\s*(0x[0-9a-f]+) "%s": ' % re.escape(title), text, re.M)
    if len(ids) != 1:
        fail('want one window named "%s", found %d' % (title, len(ids)))
    print(ids[0])


def read_xwd(path):
    """Pixels of an xwd dump of a TrueColor window, as rows of (r, g, b) tuples."""
    data = open(path, "rb").read()
    if len(data) < 100:
        raise ValueError("%s is not an xwd dump" % path)
    h = struct.unpack(">25I", data[:100])
    header_size, version, width, height = h[0], h[1], h[4], h[5]
    byte_order, bits_per_pixel, bytes_per_line = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    if version != 7 or bits_per_pixel != 32:
        raise ValueError("%s: want a version 7 dump with 32 bits per pixel" % path)
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    start = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        if len(line) != width * 4:
            raise ValueError("%s is cut short" % path)
        rows.append([tuple((p & m) >> s for m, s in zip(masks, shifts))
                     for p in struct.unpack("%s%dI" % (order, width), line)])
    return width, height, rows


def read_png(path):
    """Pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of (r, g, b) tuples."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG file" % path)
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = ihdr
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("%s: want 8-bit RGB or RGBA without interlacing" % path)
    bpp = 3 if colour == 2 else 4
    raw, stride, prev, rows, pos = zlib.decompress(idat), width * bpp, None, [], 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        up = prev or bytearray(stride)
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = up[i]
            c = up[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = line
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
    return width, height, rows


def pixels(xwd_file, want_width, want_height, reference=None):
    width, height, rows = read_xwd(xwd_file)
    if height != want_height or width < want_width:
        fail("the window is %dx%d, want %dx%d (or wider)" % (width, height, want_width, want_height))
    flat = [p for row in rows for p in row[:want_width]]
    colours = len(set(flat))
    black = sum(1 for p in flat if p == (0, 0, 0)) / len(flat)
    # An unpainted window shows only its background, black; Kelvo-Swivet's editor has many
    # colours and about a third of it is black.
    if colours < 32 or black > 0.5:
        fail("the editor is not painted: %d colours, %.0f%% black" % (colours, black * 100))
    msg = "window %dx%d, the editor's %dx%d with %d colours" % (width, height, want_width,
                                                                 want_height, colours)
    if reference:
        rw, rh, ref = read_png(reference)
        if (rw, rh) != (want_width, want_height):
            fail("the reference is %dx%d, want %dx%d" % (rw, rh, want_width, want_height))
        differ = sum(1 for y in range(rh) for x in range(rw) if rows[y][x] != ref[y][x])
        if differ:
            fail("%s; %d of %d pixels differ from the reference" % (msg, differ, rw * rh))
        msg += ", pixel for pixel the reference"
    print(msg)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "show":
            show(argv[2], argv[3], argv[4])
        elif len(argv) == 4 and argv[1] == "find":
            find(argv[2], argv[3])
        elif len(argv) in (5, 6) and argv[1] == "pixels":
            pixels(argv[2], int(argv[3]), int(argv[4]), argv[5] if len(argv) == 6 else None)
        else:
            print(__doc__)
            return 2
    except (OSError, ValueError, ET.ParseError) as e:
        print(e)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
