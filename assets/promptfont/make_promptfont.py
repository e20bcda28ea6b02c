#!/usr/bin/python3
"""Builds promptfont.ttf, the glyphs the menus show for controller buttons and axes and for keys.

Every glyph is drawn here from circles, rounded boxes, triangles and bars; run with the system's
python3 (python3-fonttools):  /usr/bin/python3 make_promptfont.py [output]
The code points are those the input mapping names its buttons, axes and keys with. A key is a keycap
(a rounded box) holding its legend, written with a small stroke alphabet of our own; the same alphabet
gives the plain capitals and digits that some key names put beside a keycap ("L" before Shift, "F13").
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ADVANCE = 1000
ASCENT = 850
DESCENT = -150
MID = (500, 350)  # centre of every badge


def circle(cx, cy, r, clockwise=True, steps=32):
    points = [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
              for i in range(steps)]
    return list(reversed(points)) if clockwise else points


def box(x0, y0, x1, y1, radius, clockwise=True, steps=6):
    points = []
    corners = [(x1 - radius, y1 - radius, 0), (x0 + radius, y1 - radius, 90),
               (x0 + radius, y0 + radius, 180), (x1 - radius, y0 + radius, 270)]
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            points.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    return list(reversed(points)) if clockwise else points


def polygon(points, clockwise=True):
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    is_clockwise = area < 0
    return points if is_clockwise == clockwise else list(reversed(points))


def triangle(direction, cx, cy, size, clockwise=True):
    tip = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}[direction]
    side = (-tip[1], tip[0])
    points = [(cx + tip[0] * size, cy + tip[1] * size),
              (cx - tip[0] * size * 0.6 + side[0] * size * 0.8, cy - tip[1] * size * 0.6 + side[1] * size * 0.8),
              (cx - tip[0] * size * 0.6 - side[0] * size * 0.8, cy - tip[1] * size * 0.6 - side[1] * size * 0.8)]
    return polygon(points, clockwise)


def ring(cx, cy, r, width):
    return [circle(cx, cy, r, True), circle(cx, cy, r - width, False)]


def box_ring(x0, y0, x1, y1, radius, width):
    return [box(x0, y0, x1, y1, radius, True),
            box(x0 + width, y0 + width, x1 - width, y1 - width, max(radius - width, 1), False)]


OFFSETS = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}


def face_button(filled):
    """Four dots in a diamond, the one at the button's place filled."""
    cx, cy = MID
    contours = []
    for place, (dx, dy) in OFFSETS.items():
        x, y = cx + dx * 250, cy + dy * 250
        contours += [circle(x, y, 150)] if place == filled else ring(x, y, 150, 45)
    return contours


def plus_shape(cx, cy, reach, half):
    return [(cx - half, cy + reach), (cx + half, cy + reach), (cx + half, cy + half), (cx + reach, cy + half),
            (cx + reach, cy - half), (cx + half, cy - half), (cx + half, cy - reach), (cx - half, cy - reach),
            (cx - half, cy - half), (cx - reach, cy - half), (cx - reach, cy + half), (cx - half, cy + half)]


def dpad(direction):
    """A cross outline with an arrow in the pressed arm."""
    cx, cy = MID
    dx, dy = OFFSETS[direction]
    return [polygon(plus_shape(cx, cy, 430, 150), True), polygon(plus_shape(cx, cy, 380, 100), False),
            triangle(direction, cx + dx * 250, cy + dy * 250, 110)]


def stick(direction, double_ring=False):
    """A stick: a ring with an arrow pointing the way it is pushed (a second ring for the right one)."""
    cx, cy = MID
    contours = ring(cx, cy, 420, 50)
    if double_ring:
        contours += ring(cx, cy, 330, 40)
    if direction == "click":
        contours.append(circle(cx, cy, 170))
    else:
        dx, dy = OFFSETS[direction]
        contours.append(triangle(direction, cx + dx * 80, cy + dy * 80, 200))
    return contours


def shoulder(side, trigger=False, pressed_way=None):
    """A shoulder button (a wide box) or a trigger (a tall box), marked with the side it is on."""
    if trigger:
        x0, y0, x1, y1 = 300, -50, 700, 780
    else:
        x0, y0, x1, y1 = 120, 170, 880, 530
    contours = box_ring(x0, y0, x1, y1, 120, 55)
    mark_x = x0 + 140 if side == "left" else x1 - 140
    mark_y = (y0 + y1) / 2
    if pressed_way is None:
        contours.append(circle(mark_x, mark_y, 70))
    else:
        contours.append(triangle(pressed_way, (x0 + x1) / 2, mark_y, 140))
    return contours


def menu_button(kind):
    """The small centre buttons: back (arrow left), start (arrow right), guide (a filled ring)."""
    cx, cy = MID
    contours = ring(cx, cy, 330, 50)
    if kind == "guide":
        contours.append(circle(cx, cy, 190))
    else:
        contours.append(triangle("left" if kind == "back" else "right", cx, cy, 170))
    return contours


def dotted_box(count):
    """Touchpad, paddles and the extra button: a box holding one to four dots."""
    contours = box_ring(100, 100, 900, 600, 90, 50)
    for i in range(count):
        x = 500 + (i - (count - 1) / 2) * 170
        contours.append(circle(x, 350, 60))
    return contours


# The stroke alphabet: polylines on a grid 4 wide and 6 high, y up.
_O = [(1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 1), (3, 0), (1, 0)]
_P = [(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)]
STROKES = {
    "A": [[(0, 0), (0, 4), (2, 6), (4, 4), (4, 0)], [(0, 3), (4, 3)]],
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)], [(3, 3), (4, 2), (4, 1), (3, 0), (0, 0)]],
    "C": [[(4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0), (3, 0), (4, 1)]],
    "D": [[(0, 0), (0, 6), (2, 6), (4, 4), (4, 2), (2, 0), (0, 0)]],
    "E": [[(4, 6), (0, 6), (0, 0), (4, 0)], [(0, 3), (3, 3)]],
    "F": [[(4, 6), (0, 6), (0, 0)], [(0, 3), (3, 3)]],
    "G": [[(4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0), (3, 0), (4, 1), (4, 3), (2, 3)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(1, 6), (3, 6)], [(2, 6), (2, 0)], [(1, 0), (3, 0)]],
    "J": [[(4, 6), (4, 1), (3, 0), (1, 0), (0, 1)]],
    "K": [[(0, 0), (0, 6)], [(4, 6), (0, 2)], [(1, 3), (4, 0)]],
    "L": [[(0, 6), (0, 0), (4, 0)]],
    "M": [[(0, 0), (0, 6), (2, 3), (4, 6), (4, 0)]],
    "N": [[(0, 0), (0, 6), (4, 0), (4, 6)]],
    "O": [_O],
    "P": [_P],
    "Q": [_O, [(2, 2), (4, 0)]],
    "R": [_P, [(2, 3), (4, 0)]],
    "S": [[(4, 5), (3, 6), (1, 6), (0, 5), (0, 4), (1, 3), (3, 3), (4, 2), (4, 1), (3, 0), (1, 0), (0, 1)]],
    "T": [[(0, 6), (4, 6)], [(2, 6), (2, 0)]],
    "U": [[(0, 6), (0, 1), (1, 0), (3, 0), (4, 1), (4, 6)]],
    "V": [[(0, 6), (2, 0), (4, 6)]],
    "W": [[(0, 6), (1, 0), (2, 3), (3, 0), (4, 6)]],
    "X": [[(0, 0), (4, 6)], [(0, 6), (4, 0)]],
    "Y": [[(0, 6), (2, 3), (4, 6)], [(2, 3), (2, 0)]],
    "Z": [[(0, 6), (4, 6), (0, 0), (4, 0)]],
    "0": [_O, [(0, 1), (4, 5)]],  # slashed, unlike O
    "1": [[(1, 5), (2, 6), (2, 0)], [(1, 0), (3, 0)]],
    "2": [[(0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (0, 0), (4, 0)]],
    "3": [[(0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (4, 2), (4, 1), (3, 0), (1, 0), (0, 1)],
          [(1, 3), (3, 3)]],
    "4": [[(3, 0), (3, 6), (0, 2), (4, 2)]],
    "5": [[(4, 6), (0, 6), (0, 3), (3, 3), (4, 2), (4, 1), (3, 0), (0, 0)]],
    "6": [[(4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "7": [[(0, 6), (4, 6), (1, 0)]],
    "8": [[(1, 3), (0, 4), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (1, 3), (0, 2), (0, 1), (1, 0),
           (3, 0), (4, 1), (4, 2), (3, 3)]],
    "9": [[(4, 3), (1, 3), (0, 4), (0, 5), (1, 6), (3, 6), (4, 5), (4, 1), (3, 0), (1, 0), (0, 1)]],
    # Symbols of keys without a word: Return, Backspace, Space, Shift.
    "return": [[(4, 6), (4, 3), (0, 3)], [(1.5, 4.5), (0, 3), (1.5, 1.5)]],
    "backspace": [[(4, 3), (0, 3)], [(1.5, 4.5), (0, 3), (1.5, 1.5)]],
    "space": [[(0, 2.5), (0, 0), (4, 0), (4, 2.5)]],
    "shift": [[(1, 0), (1, 3), (0, 3), (2, 6), (4, 3), (3, 3), (3, 0), (1, 0)]],
}


def stroke(a, b, half):
    """A bar of width 2 * half from a to b, with square ends reaching half past both."""
    (x0, y0), (x1, y1) = a, b
    length = math.hypot(x1 - x0, y1 - y0)
    ux, uy = (x1 - x0) / length, (y1 - y0) / length
    nx, ny = -uy * half, ux * half
    x0, y0, x1, y1 = x0 - ux * half, y0 - uy * half, x1 + ux * half, y1 + uy * half
    return polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def legend(symbols, x0, y0, cell, height, gap, half):
    """Symbols side by side from (x0, y0), each `cell` wide and `height` high, as filled bars."""
    contours = []
    for i, symbol in enumerate(symbols):
        left = x0 + i * (cell + gap)
        for line in STROKES[symbol]:
            points = [(left + x / 4 * cell, y0 + y / 6 * height) for x, y in line]
            contours += [stroke(a, b, half) for a, b in zip(points, points[1:])]
    return contours


KEYCAP = (40, -80, 960, 780)  # the keycap's outer box: a key reads a little larger than a button


def keycap(word=None, symbols=None, arrow=None):
    """A keycap holding a word of up to four capitals and digits, one symbol or an arrow."""
    x0, y0, x1, y1 = KEYCAP
    contours = box_ring(x0, y0, x1, y1, 140, 50)
    inner_left, inner_right, inner_bottom, inner_top = x0 + 110, x1 - 110, y0 + 130, y1 - 130
    if arrow is not None:
        return contours + [triangle(arrow, (x0 + x1) / 2, (y0 + y1) / 2, 230)]
    symbols = symbols if symbols is not None else list(word)
    count = len(symbols)
    width = inner_right - inner_left
    cell = min(300, width / (count + 0.45 * (count - 1)))
    gap = 0.45 * cell
    height = min(inner_top - inner_bottom, cell * 1.6)
    half = max(14, min(45, cell / 8))
    used = count * cell + gap * (count - 1)
    left = inner_left + (width - used) / 2
    bottom = inner_bottom + (inner_top - inner_bottom - height) / 2
    return contours + legend(symbols, left, bottom, cell, height, gap, half)


# The keys' code points, as the input mapping names them.
KEY_WORDS = {0x242B: "TAB", 0x242C: "CAPS", 0x242F: "ESC", 0x2430: "PRT", 0x2431: "SCRL", 0x2432: "PAUS",
             0x2433: "NUM", 0x2434: "INS", 0x2435: "HOME", 0x2436: "PGUP", 0x2437: "DEL", 0x2438: "END",
             0x2439: "PGDN"}
KEY_SYMBOLS = {0x242E: "return", 0x242D: "backspace", 0x243A: "space", 0x2429: "shift"}
KEY_ARROWS = {0x23F4: "left", 0x23F5: "right", 0x23F6: "up", 0x23F7: "down"}


def key_glyphs():
    glyphs = {}
    for i in range(26):  # fullwidth A to Z
        glyphs[0xFF21 + i] = keycap(chr(ord("A") + i))
    for i in range(10):  # fullwidth 0 to 9
        glyphs[0xFF10 + i] = keycap(str(i))
    for i in range(12):  # circled 1 to 12: F1 to F12
        glyphs[0x2460 + i] = keycap("F%d" % (i + 1))
    glyphs.update({code: keycap(word) for code, word in KEY_WORDS.items()})
    glyphs.update({code: keycap(symbols=[symbol]) for code, symbol in KEY_SYMBOLS.items()})
    glyphs.update({code: keycap(arrow=way) for code, way in KEY_ARROWS.items()})
    return glyphs


# Plain capitals and digits, narrower than a badge.
TEXT_ADVANCE = 600


def text_glyphs():
    return {ord(c): legend([c], 100, 0, 400, 600, 0, 45) for c in STROKES if len(c) == 1}


# code point -> outline; the order follows the input mapping's button and axis numbering.
GLYPHS = {
    0x21A7: face_button("down"), 0x21A6: face_button("right"),
    0x21A4: face_button("left"), 0x21A5: face_button("up"),
    0x21FA: menu_button("back"), 0x21F9: menu_button("guide"), 0x21FB: menu_button("start"),
    0x21BA: stick("click"), 0x21BB: stick("click", True),
    0x2198: shoulder("left"), 0x2199: shoulder("right"),
    0x219F: dpad("up"), 0x21A1: dpad("down"), 0x219E: dpad("left"), 0x21A0: dpad("right"),
    0x21E5: dotted_box(1), 0x2276: dotted_box(2), 0x2277: dotted_box(3),
    0x2278: dotted_box(4), 0x2279: dotted_box(0), 0x21E7: box_ring(250, 100, 750, 600, 250, 60),
    # Axes, positive half then negative half: left stick x and y, right stick x and y, the triggers.
    0x21C0: stick("right"), 0x21BC: stick("left"),
    0x21C2: stick("down"), 0x21BE: stick("up"),
    0x21C1: stick("right", True), 0x21BD: stick("left", True),
    0x21C3: stick("down", True), 0x21BF: stick("up", True),
    0x2196: shoulder("left", True, "down"), 0x21DC: shoulder("left", True, "up"),
    0x2197: shoulder("right", True, "down"), 0x21DD: shoulder("right", True, "up"),
}


def draw(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        points = [(round(x), round(y)) for x, y in contour]
        pen.moveTo(points[0])
        for point in points[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


GLYPHS.update(key_glyphs())
TEXT = text_glyphs()


def build(path):
    codes = list(GLYPHS) + list(TEXT)
    names = [".notdef", "space"] + ["uni%04X" % code for code in codes]
    glyphs = {".notdef": draw(box_ring(100, 0, 900, 700, 0, 60)), "space": TTGlyphPen(None).glyph()}
    for code, contours in list(GLYPHS.items()) + list(TEXT.items()):
        glyphs["uni%04X" % code] = draw(contours)
    advances = {name: ADVANCE for name in names}
    advances.update({"uni%04X" % code: TEXT_ADVANCE for code in TEXT})
    builder = FontBuilder(UPM, isTTF=True)
    builder.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({code: "uni%04X" % code for code in codes})
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (advances[name], glyphs[name].xMin if hasattr(glyphs[name], "xMin") else 0)
                                    for name in names})
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({"familyName": "promptfont", "styleName": "Regular",
                            "copyright": "Drawn for this program; released under its licence.",
                            "uniqueFontIdentifier": "promptfont-regular", "fullName": "promptfont Regular",
                            "psName": "promptfont-Regular", "version": "Version 1.000"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    builder.setupPost()
    builder.setupHead(unitsPerEm=UPM)
    # A fixed time stamp keeps the file the same from one build to the next.
    builder.font["head"].created = builder.font["head"].modified = 3786000000
    builder.save(path)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else "promptfont.ttf")
