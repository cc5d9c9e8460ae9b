#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One-off generator of resources/font.txt, QEL's character-generator source.

It was run once to make the first font.txt; from then on font.txt is the source and is edited by hand,
so do not run this again over an edited file. The build does not use this script (tools/font/mkfont.cpp
turns font.txt into the 8 192-byte image).

Letters, digits, signs and Cyrillic come from the public-domain X11 misc-fixed 5x8 font (Debian package
xfonts-base) as BDF:

    zcat /usr/share/fonts/X11/misc/5x8.pcf.gz > 5x8.pcf && pcf2bdf -o 5x8.bdf 5x8.pcf
    python3 make_font_txt.py 5x8.bdf font.txt

Everything else (symbols, box pieces widened to the 6-dot cell, blocks, mosaics, patterns, sprites) is
drawn or computed here.
"""

import functools
import sys
import unicodedata

WIDTH, HEIGHT = 6, 8
FULL = (1 << WIDTH) - 1


# A glyph is a list of 8 row masks; bit 5 is the leftmost dot, a set bit is a lit dot.
def blank():
    return [0] * HEIGHT


def art(text):
    rows = [r.strip() for r in text.strip("\n").split("\n")]
    assert len(rows) == HEIGHT, text
    out = []
    for r in rows:
        r = r.ljust(WIDTH, ".")
        assert len(r) == WIDTH, r
        out.append(sum(1 << (WIDTH - 1 - x) for x, ch in enumerate(r) if ch == "#"))
    return out


def from_fn(lit):
    return [sum(1 << (WIDTH - 1 - x) for x in range(WIDTH) if lit(x, y)) for y in range(HEIGHT)]


def is_lit(g, x, y):
    return bool(g[y] >> (WIDTH - 1 - x) & 1)


def load_bdf(path):
    glyphs = {}
    code = bbx = bits = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            t = line.split()
            if not t:
                continue
            if t[0] == "ENCODING":
                code = int(t[1])
            elif t[0] == "BBX":
                bbx = tuple(int(v) for v in t[1:5])
            elif t[0] == "BITMAP":
                bits = []
            elif t[0] == "ENDCHAR":
                glyphs[code] = (bbx, bits)
                bits = None
            elif bits is not None:
                bits.append(int(t[0], 16))
    return glyphs


def bdf_glyph(font, cp):
    """Place a BDF glyph in the cell: capitals on rows 1-6, descenders on row 7."""
    (w, h, xoff, yoff), bits = font[cp]
    g = blank()
    nbytes = (w + 7) // 8
    for i, row in enumerate(bits):
        y = 6 - (yoff + h - 1 - i)
        for c in range(w):
            if row >> (nbytes * 8 - 1 - c) & 1:
                x = xoff + c
                if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                    g[y] |= 1 << (WIDTH - 1 - x)
    return g


# ---- Geometry -------------------------------------------------------------------------------------

LINE_ROW, LINE_COL = 3, 2  # where the single box lines of the 5x8 font run


def widen_box(g):
    """Box pieces of the 5x8 font are 5 dots wide: continue every line that reaches the right edge."""
    return [r | 1 if r & 0b10 else r for r in g]


def rect(x0, y0, x1, y1):
    return from_fn(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1)


def union(*gs):
    return [functools.reduce(lambda a, b: a | b, (g[y] for g in gs), 0) for y in range(HEIGHT)]


def invert(g):
    return [~r & FULL for r in g]


def bold(g):
    """Each lit dot also lights its right neighbour, unless that would close a one-dot gap."""
    return [r | (r >> 1 & ~(r << 1) & FULL) for r in g]


def shade(level):
    """Ordered dither with a 2x4 matrix: level of 8, seamless across cells."""
    m = [[0, 4], [6, 2], [1, 5], [7, 3]]
    return from_fn(lambda x, y: m[y % 4][x % 2] < level)


def edges(mask, t):
    """Lines of thickness t along the cell's borders: 1 top, 2 right, 4 bottom, 8 left."""
    return from_fn(
        lambda x, y: (mask & 1 and y < t)
        or (mask & 2 and x >= WIDTH - t)
        or (mask & 4 and y >= HEIGHT - t)
        or (mask & 8 and x < t)
    )


def light_stubs(left=False, up=False, right=False, down=False, thick=1):
    rows = range(LINE_ROW, LINE_ROW + thick)
    cols = range(LINE_COL, LINE_COL + thick)
    end_c = LINE_COL + thick - 1
    end_r = LINE_ROW + thick - 1
    return from_fn(
        lambda x, y: (left and y in rows and x <= end_c)
        or (right and y in rows and x >= LINE_COL)
        or (up and x in cols and y <= end_r)
        or (down and x in cols and y >= LINE_ROW)
    )


def sextant(value, separated):
    bands = [(0, 2), (3, 4), (5, 7)]
    halves = [(0, 2), (3, 5)]

    def lit(x, y):
        for r, (y0, y1) in enumerate(bands):
            for c, (x0, x1) in enumerate(halves):
                if value >> (2 * r + c) & 1:
                    if separated:
                        x1, y1 = x1 - 1, y1 - (1 if y1 > y0 else 0)
                        if r == 1:
                            y1 = y0
                    if x0 <= x <= x1 and y0 <= y <= y1:
                        return True
        return False

    return from_fn(lit)


def mosaic_2x4(value):
    return from_fn(lambda x, y: bool(value >> (2 * (y // 2) + (x // 3)) & 1))


# Cell-relative coordinates of dot centres, for the round and slanted shapes.
def cx(x):
    return (x + 0.5) / WIDTH


def cy(y):
    return (y + 0.5) / HEIGHT


def quarter_disc(corner, ring):
    """One quarter of a circle that spans 2x2 cells; corner names the cell's place in the circle."""
    ox = 1.0 if corner in ("tl", "bl") else 0.0
    oy = 1.0 if corner in ("tl", "tr") else 0.0

    def lit(x, y):
        d = ((cx(x) - ox) ** 2 + (cy(y) - oy) ** 2) ** 0.5
        return (0.78 <= d <= 1.0) if ring else d <= 1.0

    return from_fn(lit)


# ---- Drawn glyphs ---------------------------------------------------------------------------------

SYMBOLS = [  # bank 0, codes 0x01-0x1F
    ("smiling face", """
......
.#.#..
.#.#..
......
#...#.
.###..
......
......"""),
    ("smiling face, filled", """
.###..
#####.
#.#.#.
#####.
#...#.
##.##.
.###..
......"""),
    ("heart", """
......
.#.#..
#####.
#####.
.###..
..#...
......
......"""),
    ("diamond", """
..#...
.###..
#####.
#####.
.###..
..#...
......
......"""),
    ("club", """
.###..
.###..
#.#.#.
#####.
#.#.#.
..#...
.###..
......"""),
    ("spade", """
..#...
.###..
#####.
#####.
#.#.#.
..#...
.###..
......"""),
    ("bullet", """
......
......
.##...
####..
####..
.##...
......
......"""),
    ("bullet, inverse", """
######
######
##..##
#....#
#....#
##..##
######
######"""),
    ("ring", """
......
.###..
#...#.
#...#.
#...#.
.###..
......
......"""),
    ("ring, inverse", """
######
#...##
.###.#
.###.#
.###.#
#...##
######
######"""),
    ("male sign", """
...###
....##
.##..#
#..#..
#..#..
.##...
......
......"""),
    ("female sign", """
.###..
#...#.
#...#.
.###..
..#...
#####.
..#...
......"""),
    ("note", """
..##..
..#.#.
..#...
..#...
.##...
###...
.#....
......"""),
    ("two notes", """
.####.
.#..#.
.#..#.
.#..#.
##.##.
##.##.
......
......"""),
    ("sun", """
..#...
#.#.#.
.###..
##.##.
.###..
#.#.#.
..#...
......"""),
    ("triangle pointing right", """
#.....
##....
###...
####..
###...
##....
#.....
......"""),
    ("triangle pointing left", """
...#..
..##..
.###..
####..
.###..
..##..
...#..
......"""),
    ("up down arrow", """
..#...
.###..
#.#.#.
..#...
#.#.#.
.###..
..#...
......"""),
    ("man", """
..#...
.###..
#.#.#.
..#...
.#.#..
.#.#..
#...#.
......"""),
    ("star", """
..#...
..#...
#####.
.###..
.###..
##.##.
#...#.
......"""),
    ("house", """
..#...
.#.#..
#...#.
#...#.
#.#.#.
#.#.#.
#####.
......"""),
    ("thick bar", """
......
......
......
......
#####.
#####.
#####.
......"""),
    ("check mark", """
......
....#.
....#.
...#..
#..#..
.##...
..#...
......"""),
    ("arrow up", """
..#...
.###..
#.#.#.
..#...
..#...
..#...
..#...
......"""),
    ("arrow down", """
..#...
..#...
..#...
..#...
#.#.#.
.###..
..#...
......"""),
    ("arrow right", """
......
..#...
...#..
#####.
...#..
..#...
......
......"""),
    ("arrow left", """
......
..#...
.#....
#####.
.#....
..#...
......
......"""),
    ("multiplication sign", """
......
......
#...#.
.#.#..
..#...
.#.#..
#...#.
......"""),
    ("left right arrow", """
......
......
.#.#..
#####.
.#.#..
......
......
......"""),
    ("triangle pointing up", """
......
..#...
..#...
.###..
.###..
#####.
#####.
......"""),
    ("triangle pointing down", """
......
#####.
#####.
.###..
.###..
..#...
..#...
......"""),
]

CYRILLIC_SMALL_IO = art("""
......
.#.#..
......
.##...
#.##..
##....
.##...
......""")

CYRILLIC_SMALL_EF = art("""
......
..#...
..#...
.###..
#.#.#.
#.#.#.
.###..
..#...""")

CYRILLIC_CAPITAL_IO = art("""
.#.#..
......
####..
#.....
###...
#.....
####..
......""")

INTEGRAL_TOP = art("""
...##.
..#...
..#...
..#...
..#...
..#...
..#...
..#...""")

INTEGRAL_BOTTOM = art("""
..#...
..#...
..#...
..#...
..#...
..#...
..#...
##....""")

SPRITES = [  # bank 7, from 0x00
    ("man standing", """
..#...
.###..
#.#.#.
#.#.#.
..#...
.#.#..
.#.#..
.#.#.."""),
    ("man running right", """
...#..
.###..
#.#.#.
..#...
..##..
.#..#.
#...#.
......"""),
    ("man running left", """
.#....
.###..
#.#.#.
..#...
.##...
#..#..
#...#.
......"""),
    ("man climbing", """
#.#.#.
.###..
..#...
..#...
.###..
.#.#..
.#.#..
......"""),
    ("man arms up", """
#.#.#.
#.#.#.
.###..
..#...
..#...
.#.#..
.#.#..
#...#."""),
    ("alien A", """
.#..#.
..##..
.####.
##..##
######
#.##.#
#....#
.#..#."""),
    ("alien B", """
..##..
.####.
##..##
######
.#..#.
#.##.#
#....#
......"""),
    ("alien C", """
.####.
#.##.#
######
######
#.##.#
.#..#.
#....#
......"""),
    ("ghost", """
.####.
######
#.##.#
######
######
######
#.##.#
......"""),
    ("ship", """
..##..
..##..
.####.
.####.
######
######
#.##.#
......"""),
    ("saucer", """
......
..##..
.####.
######
#.##.#
.####.
......
......"""),
    ("missile", """
..#...
..#...
.###..
.###..
.###..
#####.
#.#.#.
......"""),
    ("bomb", """
....#.
...#..
.###..
#####.
#####.
#####.
.###..
......"""),
    ("explosion", """
#..#.#
.#.#..
..###.
####.#
..###.
.#.#..
#..#.#
......"""),
    ("tank", """
......
..#...
..###.
.####.
######
#.#.#.
.####.
......"""),
    ("car", """
......
.###..
.#.#..
######
######
.#..#.
......
......"""),
    ("apple", """
...#..
..#...
.###..
#####.
#####.
#####.
.#.#..
......"""),
    ("cherries", """
....#.
...##.
..#.#.
.#..#.
##.##.
##.##.
......
......"""),
    ("coin", """
.###..
#.#.#.
#.##..
#..#..
##.#..
#.#.#.
.###..
......"""),
    ("key", """
.##...
#..#..
.##...
..#...
..##..
..#...
..##..
......"""),
    ("door", """
######
#....#
#....#
#....#
#...##
#....#
#....#
#....#"""),
    ("ladder", """
#....#
######
#....#
#....#
######
#....#
#....#
######"""),
    ("brick wall", """
######
..#...
..#...
######
#....#
#....#
######
..#..."""),
    ("tree", """
..#...
.###..
#####.
.###..
#####.
..#...
..#...
......"""),
    ("flag", """
#.....
####..
#####.
####..
#.....
#.....
#.....
......"""),
    ("skull", """
.###..
#####.
#.#.#.
#####.
.###..
.#.#..
......
......"""),
    ("crown", """
......
#.#.#.
#.#.#.
#####.
#####.
#####.
......
......"""),
    ("sword", """
....#.
...#..
..#...
##....
.#....
#.#...
......
......"""),
    ("bell", """
..#...
.###..
.###..
.###..
#####.
#####.
..#...
......"""),
    ("gem", """
......
.###..
#.#.#.
#####.
.###..
..#...
......
......"""),
    ("snake", """
....##
...#..
.##...
#..##.
.....#
.#..#.
..##..
......"""),
    ("bird", """
......
#...#.
.#.#..
..#...
......
......
......
......"""),
    ("fish", """
......
.##..#
####.#
##.###
.##..#
......
......
......"""),
    ("spider", """
#....#
.#..#.
#.##.#
.####.
#.##.#
.#..#.
#....#
......"""),
    ("cup", """
......
#####.
#####.
.###..
..#...
..#...
.###..
......"""),
    ("hourglass", """
#####.
#...#.
.#.#..
..#...
.#.#..
#.#.#.
#####.
......"""),
    ("lock", """
.###..
#...#.
#...#.
#####.
##.##.
##.##.
#####.
......"""),
    ("bottle", """
..#...
..#...
.###..
#...#.
#####.
#####.
#####.
......"""),
    ("mushroom", """
.###..
#####.
#.#.#.
#####.
.#.#..
.#.#..
.###..
......"""),
    ("boat", """
..#...
..##..
..###.
..#...
######
.####.
..##..
......"""),
    ("plane", """
..#...
..#...
.###..
#####.
..#...
..#...
.###..
......"""),
    ("water", """
......
.#....
#.#.#.
...#..
......
.#....
#.#.#.
...#.."""),
    ("grass", """
......
......
......
......
#.#...
#.#.#.
.##.#.
###.##"""),
    ("rock", """
......
......
..##..
.#####
######
######
######
......"""),
    ("chomper facing right", """
.###..
#####.
###...
##....
###...
#####.
.###..
......"""),
    ("chomper facing left", """
.###..
#####.
..###.
...##.
..###.
#####.
.###..
......"""),
    ("chomper facing up", """
......
#...#.
##.##.
##.##.
#####.
#####.
.###..
......"""),
    ("chomper facing down", """
.###..
#####.
#####.
##.##.
##.##.
#...#.
......
......"""),
    ("pellet", """
......
......
......
..#...
......
......
......
......"""),
    ("power pellet", """
......
......
.###..
.###..
.###..
......
......
......"""),
]

CHESS = [  # outline pieces for the light side
    ("king", """
..#...
.###..
..#...
#.#.#.
#...#.
.#.#..
#####.
......"""),
    ("queen", """
#.#.#.
#.#.#.
#.#.#.
.#.#..
.#.#..
.#.#..
#####.
......"""),
    ("rook", """
#.#.#.
#####.
.#.#..
.#.#..
.#.#..
#...#.
#####.
......"""),
    ("bishop", """
..#...
.#.#..
.#.#..
.#.#..
..#...
.#.#..
#####.
......"""),
    ("knight", """
.##...
#..#..
#...#.
.##.#.
..#.#.
.#..#.
#####.
......"""),
    ("pawn", """
......
..#...
.#.#..
..#...
.#.#..
#...#.
#####.
......"""),
]


def fill_shape(g):
    """The dark piece of a chess set: the outline with its inside filled, row by row."""
    out = []
    for r in g:
        xs = [x for x in range(WIDTH) if r >> (WIDTH - 1 - x) & 1]
        out.append(sum(1 << (WIDTH - 1 - x) for x in range(xs[0], xs[-1] + 1)) if xs else 0)
    return out


def die(n):
    spots = {
        1: [(2, 3)],
        2: [(0, 1), (4, 5)],
        3: [(0, 1), (2, 3), (4, 5)],
        4: [(0, 1), (4, 1), (0, 5), (4, 5)],
        5: [(0, 1), (4, 1), (2, 3), (0, 5), (4, 5)],
        6: [(0, 1), (4, 1), (0, 3), (4, 3), (0, 5), (4, 5)],
    }[n]
    return from_fn(lambda x, y: (x, y) in spots)


# ---- Banks ----------------------------------------------------------------------------------------


def char_name(ch):
    try:
        return unicodedata.name(ch)
    except ValueError:
        return ""


def bank0(font):
    glyphs = {0: (blank(), "blank (shown for attribute and end codes)")}
    for i, (name, pic) in enumerate(SYMBOLS):
        glyphs[1 + i] = (art(pic), name)
    for c in range(0x20, 0x7F):
        ch = chr(c)
        glyphs[c] = (bdf_glyph(font, c), (ch + "  " if c != 0x20 else "") + char_name(ch).lower())
    glyphs[0x7F] = (rect(0, 0, 5, 7), "full block")
    return glyphs


BLOCKS = {
    "▀": rect(0, 0, 5, 3),
    "▄": rect(0, 4, 5, 7),
    "█": rect(0, 0, 5, 7),
    "▌": rect(0, 0, 2, 7),
    "▐": rect(3, 0, 5, 7),
    "░": from_fn(lambda x, y: y % 2 == 0 and x % 2 == (y // 2) % 2),
    "▒": from_fn(lambda x, y: (x + y) % 2 == 0),
    "▓": invert(from_fn(lambda x, y: y % 2 == 1 and x % 2 == (y // 2) % 2)),
    "■": rect(1, 2, 4, 5),
}


def bank1(font):
    glyphs = {}
    for c in range(128):
        ch = bytes([0x80 + c]).decode("koi8_r")
        cp = ord(ch)
        if ch in BLOCKS:
            g = BLOCKS[ch]
        elif ch == "Ё":
            g = CYRILLIC_CAPITAL_IO
        elif ch == "ё":
            g = CYRILLIC_SMALL_IO
        elif ch == "ф":
            g = CYRILLIC_SMALL_EF
        elif ch == "⌠":
            g = INTEGRAL_TOP
        elif ch == "⌡":
            g = INTEGRAL_BOTTOM
        elif 0x2500 <= cp <= 0x257F:
            g = widen_box(bdf_glyph(font, cp))
        else:
            g = bdf_glyph(font, cp)
        shown = ch if cp != 0xA0 else ""
        glyphs[c] = (g, ("%s  " % shown if shown else "") + "koi8 0x%02X %s" % (0x80 + c, char_name(ch).lower()))
    return glyphs


def bank2():
    glyphs = {}
    for v in range(64):
        glyphs[v] = (sextant(v, False), "2x3 mosaic %s" % format(v, "06b")[::-1])
        glyphs[0x40 + v] = (sextant(v, True), "2x3 mosaic %s, separated" % format(v, "06b")[::-1])
    return glyphs


def bank34(high):
    glyphs = {}
    for c in range(128):
        v = c + (128 if high else 0)
        glyphs[c] = (mosaic_2x4(v), "2x4 mosaic 0x%02X (%s)" % (v, format(v, "08b")[::-1]))
    return glyphs


def pattern(fn, name):
    return (from_fn(fn), name)


PATTERNS_A = [  # bank 5, 0x09-0x0F
    pattern(lambda x, y: (x + y) % 2 == 1, "fine checker, other phase"),
    pattern(lambda x, y: (x // 2 + y // 2) % 2 == 0, "2-dot checker"),
    pattern(lambda x, y: (x // 2 + y // 2) % 2 == 1, "2-dot checker, other phase"),
    pattern(lambda x, y: y % 2 == 0, "horizontal stripes"),
    pattern(lambda x, y: x % 2 == 0, "vertical stripes"),
    pattern(lambda x, y: x % 3 == 0 or y % 4 == 0, "grid"),
    pattern(lambda x, y: y % 4 == 3 or (x == 0 if y % 8 < 4 else x == 3), "bricks"),
]

PATTERNS_B = [  # bank 5, 0x50-0x5F
    pattern(lambda x, y: (x + y) % 4 == 0, "diagonal hatch /"),
    pattern(lambda x, y: (x - y) % 4 == 0, "diagonal hatch \\"),
    pattern(lambda x, y: (x + y) % 4 == 0 or (x - y) % 4 == 0, "diagonal cross-hatch"),
    pattern(lambda x, y: x % 3 == 1 and y % 4 == 1, "sparse dots"),
    pattern(lambda x, y: x % 2 == 0 and y % 2 == 0, "dense dots"),
    pattern(lambda x, y: y % 4 == 1 and x % 3 != 2 or y % 4 == 3 and x % 3 == 2, "dashes"),
    pattern(lambda x, y: y % 4 == [1, 0, 0, 1, 2, 2][x], "waves"),
    pattern(lambda x, y: y % 4 == [0, 1, 2, 2, 1, 0][x], "zigzag"),
    pattern(lambda x, y: (x + y) % 4 == 0 and (x - y) % 4 != 0 or y % 4 == 0 and x % 2 == 0, "scales"),
    pattern(lambda x, y: abs(x % 6 - 2.5) + abs(y % 4 - 1.5) in (2, 3), "lattice"),
    pattern(lambda x, y: y % 2 == 0 and (x + y // 2) % 3 != 0, "weave"),
    pattern(lambda x, y: x % 3 != 0 and y % 4 != 0, "tiles"),
    pattern(lambda x, y: (x % 3 == 0) != (y % 4 < 2), "basket"),
    pattern(lambda x, y: x % 3 == 0 and y % 2 == 0 or y % 4 == 2 and x % 3 == 1, "sand"),
    pattern(lambda x, y: (y % 2 == 0) if x < 3 else (x % 2 == 1), "rails"),
    pattern(lambda x, y: not ((x + y) % 4 == 0), "fine grille"),
]


def bank5():
    glyphs = {}
    for k in range(9):
        glyphs[k] = (shade(k), "shade %d/8" % k)
    for i, (g, name) in enumerate(PATTERNS_A):
        glyphs[0x09 + i] = (g, name)
    for k in range(1, 9):
        glyphs[0x0F + k] = (rect(0, 8 - k, 5, 7), "lower %d/8" % k)
        glyphs[0x17 + k] = (rect(0, 0, 5, k - 1), "upper %d/8" % k)
    for k in range(1, 7):
        glyphs[0x1F + k] = (rect(0, 0, k - 1, 7), "left %d/6" % k)
        glyphs[0x25 + k] = (rect(6 - k, 0, 5, 7), "right %d/6" % k)
    glyphs[0x2C] = (rect(2, 3, 3, 4), "centre dot")
    glyphs[0x2D] = (rect(1, 2, 4, 5), "centre square")
    glyphs[0x2E] = (rect(0, 2, 5, 5), "middle band, horizontal")
    glyphs[0x2F] = (rect(1, 0, 4, 7), "middle band, vertical")
    sides = ["top", "right", "bottom", "left"]
    for m in range(16):
        which = "+".join(s for i, s in enumerate(sides) if m >> i & 1) or "none"
        glyphs[0x30 + m] = (edges(m, 1), "thin cell border: " + which)
        glyphs[0x40 + m] = (edges(m, 2), "thick cell border: " + which)
    for i, (g, name) in enumerate(PATTERNS_B):
        glyphs[0x50 + i] = (g, name)
    # Triangles halving the cell along a diagonal.
    glyphs[0x60] = (from_fn(lambda x, y: cx(x) <= cy(y)), "lower left triangle")
    glyphs[0x61] = (from_fn(lambda x, y: 1 - cx(x) <= cy(y)), "lower right triangle")
    glyphs[0x62] = (from_fn(lambda x, y: 1 - cx(x) >= cy(y)), "upper left triangle")
    glyphs[0x63] = (from_fn(lambda x, y: cx(x) >= cy(y)), "upper right triangle")
    glyphs[0x64] = (from_fn(lambda x, y: abs(cx(x) - 0.5) <= cy(y) / 2), "solid triangle up")
    glyphs[0x65] = (from_fn(lambda x, y: abs(cx(x) - 0.5) <= (1 - cy(y)) / 2), "solid triangle down")
    glyphs[0x66] = (from_fn(lambda x, y: abs(cy(y) - 0.5) <= (1 - cx(x)) / 2), "solid triangle left")
    glyphs[0x67] = (from_fn(lambda x, y: abs(cy(y) - 0.5) <= cx(x) / 2), "solid triangle right")
    glyphs[0x68] = (from_fn(lambda x, y: abs(cx(x) - 0.5) + abs(cy(y) - 0.5) <= 0.5), "solid diamond")
    glyphs[0x69] = (
        from_fn(lambda x, y: 0.3 < abs(cx(x) - 0.5) + abs(cy(y) - 0.5) <= 0.5),
        "diamond outline",
    )
    disc = lambda x, y: ((cx(x) - 0.5) ** 2 + ((cy(y) - 0.5)) ** 2) ** 0.5
    glyphs[0x6A] = (from_fn(lambda x, y: disc(x, y) <= 0.5), "disc")
    glyphs[0x6B] = (from_fn(lambda x, y: 0.3 < disc(x, y) <= 0.5), "circle")
    glyphs[0x6C] = (from_fn(lambda x, y: disc(x, y) <= 0.3), "small disc")
    glyphs[0x6D] = (edges(15, 1), "square outline")
    glyphs[0x6E] = (from_fn(lambda x, y: 1 <= x <= 4 and 1 <= y <= 6 and not (2 <= x <= 3 and 2 <= y <= 5)), "small square outline")
    glyphs[0x6F] = (from_fn(lambda x, y: x in (2, 3) or y in (3, 4)), "thick cross")
    for i, corner in enumerate(["tl", "tr", "bl", "br"]):
        place = {"tl": "top left", "tr": "top right", "bl": "bottom left", "br": "bottom right"}[corner]
        glyphs[0x70 + i] = (quarter_disc(corner, False), "large disc, %s quarter" % place)
        glyphs[0x74 + i] = (quarter_disc(corner, True), "large circle, %s quarter" % place)
    # A slope climbing one cell height over two cells: the lower cell, then the cell above it.
    rise = lambda x: 4 * x // WIDTH
    glyphs[0x78] = (from_fn(lambda x, y: y >= 7 - rise(x)), "ramp up, lower cell")
    glyphs[0x79] = (from_fn(lambda x, y: y >= 3 - rise(x)), "ramp up, upper cell")
    glyphs[0x7A] = (from_fn(lambda x, y: y >= 7 - rise(WIDTH - 1 - x)), "ramp down, lower cell")
    glyphs[0x7B] = (from_fn(lambda x, y: y >= 3 - rise(WIDTH - 1 - x)), "ramp down, upper cell")
    glyphs[0x7C] = (from_fn(lambda x, y: y * WIDTH // HEIGHT == x), "thin diagonal down")
    glyphs[0x7D] = (from_fn(lambda x, y: y * WIDTH // HEIGHT == WIDTH - 1 - x), "thin diagonal up")
    glyphs[0x7E] = (
        from_fn(lambda x, y: y * WIDTH // HEIGHT in (x, WIDTH - 1 - x)), "thin diagonal cross"
    )
    glyphs[0x7F] = (rect(0, 0, 5, 7), "full block")
    return glyphs


def bank6(font):
    glyphs = {0: (blank(), "blank")}
    heavy = [
        ("━", dict(left=1, right=1)),
        ("┃", dict(up=1, down=1)),
        ("┏", dict(right=1, down=1)),
        ("┓", dict(left=1, down=1)),
        ("┗", dict(right=1, up=1)),
        ("┛", dict(left=1, up=1)),
        ("┣", dict(up=1, down=1, right=1)),
        ("┫", dict(up=1, down=1, left=1)),
        ("┳", dict(left=1, right=1, down=1)),
        ("┻", dict(left=1, right=1, up=1)),
        ("╋", dict(left=1, right=1, up=1, down=1)),
        ("╸", dict(left=1)),
        ("╹", dict(up=1)),
        ("╺", dict(right=1)),
        ("╻", dict(down=1)),
    ]
    for i, (ch, parts) in enumerate(heavy):
        glyphs[1 + i] = (light_stubs(thick=2, **parts), "%s  %s" % (ch, char_name(ch).lower()))
    light = [("╴", dict(left=1)), ("╵", dict(up=1)), ("╶", dict(right=1)), ("╷", dict(down=1))]
    for i, (ch, parts) in enumerate(light):
        glyphs[0x10 + i] = (light_stubs(**parts), "%s  %s" % (ch, char_name(ch).lower()))
    glyphs[0x14] = (art("""
......
......
......
...###
..#...
..#...
..#...
..#..."""), "╭  box drawings light arc down and right")
    glyphs[0x15] = (art("""
......
......
......
##....
..#...
..#...
..#...
..#..."""), "╮  box drawings light arc down and left")
    glyphs[0x16] = (art("""
..#...
..#...
..#...
...###
......
......
......
......"""), "╰  box drawings light arc up and right")
    glyphs[0x17] = (art("""
..#...
..#...
..#...
##....
......
......
......
......"""), "╯  box drawings light arc up and left")
    up = from_fn(lambda x, y: y * WIDTH // HEIGHT == WIDTH - 1 - x)
    down = from_fn(lambda x, y: y * WIDTH // HEIGHT == x)
    glyphs[0x18] = (up, "╱  box drawings light diagonal upper right to lower left")
    glyphs[0x19] = (down, "╲  box drawings light diagonal upper left to lower right")
    glyphs[0x1A] = (union(up, down), "╳  box drawings light diagonal cross")
    glyphs[0x1B] = (from_fn(lambda x, y: y == LINE_ROW and x % 2 == 0), "┄  light dashed horizontal")
    glyphs[0x1C] = (from_fn(lambda x, y: x == LINE_COL and y % 2 == 0), "┆  light dashed vertical")
    glyphs[0x1D] = (from_fn(lambda x, y: y in (3, 4) and x % 3 != 2), "┅  heavy dashed horizontal")
    glyphs[0x1E] = (from_fn(lambda x, y: x in (2, 3) and y % 4 != 3), "┇  heavy dashed vertical")
    glyphs[0x1F] = (rect(2, 3, 3, 4), "heavy dot at the line crossing")
    for c in range(0x20, 0x7F):
        ch = chr(c)
        glyphs[c] = (bold(bdf_glyph(font, c)), (ch + "  " if c != 0x20 else "") + "bold " + char_name(ch).lower())
    glyphs[0x7F] = (rect(0, 0, 5, 7), "full block")
    return glyphs


def bank7():
    glyphs = {}
    for i, (name, pic) in enumerate(SPRITES):
        glyphs[i] = (art(pic), name)
    for i, (name, pic) in enumerate(CHESS):
        g = art(pic)
        glyphs[0x60 + i] = (g, "chess %s, light" % name)
        glyphs[0x66 + i] = (fill_shape(g), "chess %s, dark" % name)
    for n in range(1, 7):
        glyphs[0x6B + n] = (die(n), "die face %d" % n)
    return glyphs


HEADER = """\
; QEL character generator: 8 banks of 128 glyphs, 6 dots wide and 8 lines high.
; tools/font/mkfont.cpp turns this file into the 8 192-byte FONT image at build time.
;
; Format: a line "bank B code 0xCC  comment" starts a glyph, and the next 8 lines are its rows, top to
; bottom, 6 characters each: '#' is a lit dot, '.' a dark dot. Lines starting with ';' and blank lines
; are ignored. A glyph that is not listed is blank. Bank 0 code 0 must stay blank: the screen shows
; every field attribute and end code with it.
;
; Letters, digits, signs and Cyrillic come from the public-domain X11 misc-fixed 5x8 font (Debian
; package xfonts-base): capitals on rows 1-6, descenders on row 7, column 5 left blank between letters.
; Line and block pieces fill the whole cell so that they join their neighbours.
;
; A field attribute code 0x80 | U<<5 | R<<4 | GPA1<<3 | GPA0<<2 | B<<1 | H selects the bank
; 4*H + 2*GPA1 + GPA0 for the cells after it.
;
; Bank 0  main set: 0x00 blank, 0x01-0x1F symbols (faces, card suits, notes, arrows, triangles,
;         a man, a star, a house, a check mark), 0x20-0x7E ASCII, 0x7F full block.
; Bank 1  KOI8-R upper half: code c is KOI8-R character 0x80 + c. 0x00-0x3F box drawing, blocks,
;         shades, signs, Ё and ё; 0x40-0x5F Cyrillic small letters; 0x60-0x7F capital letters.
; Bank 2  2x3 mosaics: code = 6 bits, bit 0 top left, bit 1 top right, bit 2 middle left, bit 3 middle
;         right, bit 4 bottom left, bit 5 bottom right (bands of 3, 2 and 3 lines, halves of 3 dots).
;         0x00-0x3F solid, 0x40-0x7F the same 64 separated by a dark gap on each block's right and
;         bottom.
; Bank 3  2x4 mosaics 0x00-0x7F: bit 2*r + c lights the block in band r (2 lines each, 0 at the top)
;         and half c (0 left, 1 right).
; Bank 4  2x4 mosaics 0x80-0xFF: code c is mosaic 0x80 + c (bottom right block always lit).
; Bank 5  fills, shades and shapes: 0x00-0x08 shades 0/8 to 8/8; 0x09-0x0F checkers, stripes, grid,
;         bricks; 0x10-0x17 lower 1/8 to 8/8; 0x18-0x1F upper 1/8 to 8/8; 0x20-0x25 left 1/6 to 6/6;
;         0x26-0x2B right 1/6 to 6/6; 0x2C-0x2F centre dot, centre square, middle bands;
;         0x30-0x3F thin cell borders and 0x40-0x4F thick (2-dot) cell borders, code & 15 a mask of
;         1 top, 2 right, 4 bottom, 8 left; 0x50-0x5F textures; 0x60-0x63 half-cell triangles;
;         0x64-0x67 solid triangles up, down, left, right; 0x68-0x6F diamond, circle, square, cross;
;         0x70-0x73 a large disc and 0x74-0x77 a large circle over 2x2 cells (top left, top right,
;         bottom left, bottom right quarter); 0x78-0x7B ramps; 0x7C-0x7E thin diagonals;
;         0x7F full block.
; Bank 6  bold ASCII at 0x20-0x7E; 0x01-0x0F heavy box pieces (━ ┃ ┏ ┓ ┗ ┛ ┣ ┫ ┳ ┻ ╋ and half lines
;         ╸ ╹ ╺ ╻); 0x10-0x13 light half lines; 0x14-0x17 rounded corners; 0x18-0x1A diagonals;
;         0x1B-0x1E dashed lines; 0x1F heavy dot; 0x7F full block.
; Bank 7  game pieces: 0x00-0x32 figures, creatures, vehicles, things, terrain, chompers and
;         pellets; 0x60-0x65 chess pieces light, 0x66-0x6B dark (king, queen, rook, bishop, knight,
;         pawn); 0x6C-0x71 die faces 1 to 6; the rest free.
"""


def main():
    font = load_bdf(sys.argv[1])
    banks = [bank0(font), bank1(font), bank2(), bank34(False), bank34(True), bank5(), bank6(font), bank7()]
    out = [HEADER]
    for b, glyphs in enumerate(banks):
        out.append("\n; ---- Bank %d " % b + "-" * 88 + "\n")
        for c in range(128):
            g, name = glyphs.get(c, (blank(), "free"))
            assert len(g) == HEIGHT and all(0 <= r <= FULL for r in g), (b, c)
            out.append("\nbank %d code 0x%02X  %s\n" % (b, c, name))
            for r in g:
                out.append("".join("#" if r >> (WIDTH - 1 - x) & 1 else "." for x in range(WIDTH)) + "\n")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
