#!/usr/bin/env python3
"""Draws the application icon (the monitoring picture: a clipboard with a large eye) for each
size of the hicolor theme, and renders the PNGs from those drawings with rsvg-convert. Draws
the two tray pictures (monitoring, and paused: crossed out by a red circle and bar) at the
sizes notification areas ask for besides the 32 x 32 originals in resources/, as XPM files in
resources/tray/ (needs ImageMagick's convert for the pixels).

Each size gets its own drawing: edges fall on whole pixels, outlines are whole pixels wide, and
the smallest sizes leave out what would only blur (the clip's hole, the paper's edge, the
glint). Run it after changing the drawing and commit what it writes:

    resources/icons/make-icons.py
"""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
TRAY_SIZES = (16, 22, 24, 48)
TRAY = os.path.join(os.path.dirname(HERE), "tray")

BOARD, BOARD_EDGE, BOARD_LIGHT = "#9c6430", "#5a3414", "#c08850"
PAPER, PAPER_EDGE = "#ffffff", "#808080"
METAL, METAL_EDGE, METAL_DARK = "#c0c0c0", "#000000", "#808080"
SCLERA, OUTLINE, IRIS, IRIS_EDGE, PUPIL = "#f0f0f0", "#000000", "#3078d8", "#14408c", "#000000"
STOP, STOP_EDGE = "#e01010", "#900000"


def drawing(size, scalable=False, paused=False):
    """The SVG text of the icon drawn on a size x size pixel grid."""
    s = size

    def px(fraction):
        return fraction * s if scalable else round(fraction * s)

    line = s / 32 if scalable else max(1, round(s / 32))
    half = line / 2
    detail = scalable or s >= 32
    parts = []

    # The board: a rounded rectangle with a lighter left edge, outlined.
    bx0, by0, bx1, by1 = px(0.10), px(0.12), px(0.90), px(0.97)
    radius = max(1, px(0.06))
    parts.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" '
                 'stroke-width="%g"/>' % (bx0 + half, by0 + half, bx1 - bx0 - line,
                                           by1 - by0 - line, radius, BOARD, BOARD_EDGE, line))
    if detail:
        parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' %
                     (bx0 + line, by0 + radius, line, by1 - by0 - 2 * radius, BOARD_LIGHT))

    # The paper.
    px0, py0, px1, py1 = px(0.19), px(0.24), px(0.81), px(0.89)
    if detail:
        parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s" stroke="%s" '
                     'stroke-width="%g"/>' % (px0 + half, py0 + half, px1 - px0 - line,
                                               py1 - py0 - line, PAPER, PAPER_EDGE, line))
    else:
        parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' %
                     (px0, py0, px1 - px0, py1 - py0, PAPER))

    # The clip at the top: a plate with a rounded tab, outlined, and a hole in the tab.
    cx0, cx1, cy0, cy1 = px(0.31), px(0.69), px(0.16), px(0.28)
    tx0, tx1, ty0 = px(0.40), px(0.60), px(0.03)
    tab_radius = max(1, (tx1 - tx0) / 4)
    parts.append('<path d="M%g %g H%g V%g H%g V%g Q%g %g %g %g H%g Q%g %g %g %g V%g H%g Z" '
                 'fill="%s" stroke="%s" stroke-width="%g" stroke-linejoin="round"/>' %
                 (cx0 + half, cy1 - half, cx1 - half, cy0 + half, tx1 - half, ty0 + tab_radius,
                  tx1 - half, ty0 + half, tx1 - tab_radius, ty0 + half, tx0 + tab_radius,
                  tx0 + half, ty0 + half, tx0 + half, ty0 + tab_radius, cy0 + half, cx0 + half,
                  METAL, METAL_EDGE, line))
    if detail:
        hole = max(1, px(0.04))
        parts.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' %
                     ((tx0 + tx1) / 2 - hole, ty0 + line + hole / 2, 2 * hole, hole,
                      hole / 2, METAL_DARK))

    # The eye: an almond outlined in black, a blue iris with a darker rim, the pupil, a glint.
    ex0, ex1 = px(0.22), px(0.78)
    ecx, ecy = (ex0 + ex1) / 2, px(0.585)
    lid = px(0.19)  # the lids' control points lie twice as far out as the lids themselves
    parts.append('<path d="M%g %g Q%g %g %g %g Q%g %g %g %g Z" fill="%s" stroke="%s" '
                 'stroke-width="%g" stroke-linejoin="round"/>' %
                 (ex0 + half, ecy, ecx, ecy - 2 * lid, ex1 - half, ecy, ecx, ecy + 2 * lid,
                  ex0 + half, ecy, SCLERA, OUTLINE, line))
    iris = px(0.145)
    parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="%g"/>' %
                 (ecx, ecy, iris - half, IRIS, IRIS_EDGE, line))
    pupil = max(1, px(0.065))
    parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (ecx, ecy, pupil, PUPIL))
    if detail:
        glint = max(1, px(0.03))
        parts.append('<circle cx="%g" cy="%g" r="%g" fill="#ffffff"/>' %
                     (ecx - pupil - glint / 2, ecy - pupil - glint / 2, glint))

    if paused:
        # A red ring with a bar from top left to bottom right, over everything.
        ring = s / 8 if scalable else max(2, round(s / 8))
        centre, radius = s / 2, s / 2 - ring / 2
        parts.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"/>'
                     % (centre, centre, radius, STOP, ring))
        reach = radius * 0.7071
        parts.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g"/>' %
                     (centre - reach, centre - reach, centre + reach, centre + reach, STOP, ring))
        if detail:
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" '
                         'stroke-width="%g"/>' % (centre, centre, s / 2 - line / 2, STOP_EDGE,
                                                   line))

    body = "\n  ".join(p for p in parts if p)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <title>Quillnest</title>\n  %s\n</svg>\n' % (s, s, s, s, body))


def xpm(svg, size, name):
    """The drawing as XPM rows: opaque pixels keep their colour, the rest is transparent."""
    png = subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size)],
                         input=svg.encode(), capture_output=True, check=True).stdout
    rgba = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png,
                          capture_output=True, check=True).stdout
    pixels = []
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        pixels.append(None if a < 128 else "#%02X%02X%02X" % (r, g, b))
    colours = sorted(set(p for p in pixels if p))
    symbols = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/=.,:;!?#$%&@^~_<>()[]{}|"
    width = 1 if len(colours) < len(symbols) else 2
    codes = {}
    for index, colour in enumerate(colours):
        code = symbols[index % len(symbols)]
        if width == 2:
            code = symbols[index // len(symbols)] + code
        codes[colour] = code
    rows = ['"%d %d %d %d",' % (size, size, len(colours) + 1, width), '"%s c None",' % (" " * width)]
    rows += ['"%s c %s",' % (codes[c], c) for c in colours]
    for y in range(size):
        line = "".join(codes[p] if p else " " * width for p in pixels[y * size:(y + 1) * size])
        rows.append('"%s",' % line)
    rows[-1] = rows[-1][:-1]
    return ("/* XPM */\nstatic const char* const %s[] = {\n%s\n};\n" %
            (name, "\n".join(rows)))


def main():
    scalable = os.path.join(HERE, "scalable", "quillnest.svg")
    os.makedirs(os.path.dirname(scalable), exist_ok=True)
    with open(scalable, "w") as f:
        f.write(drawing(256, scalable=True))
    for size in SIZES:
        folder = os.path.join(HERE, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        svg = drawing(size)
        png = os.path.join(folder, "quillnest.png")
        subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                        "--output", png], input=svg.encode(), check=True)
    os.makedirs(TRAY, exist_ok=True)
    for picture in ("monitoring", "paused"):
        for size in TRAY_SIZES:
            name = "%s_%d_xpm" % (picture, size)
            with open(os.path.join(TRAY, "%s-%d.xpm" % (picture, size)), "w") as f:
                f.write(xpm(drawing(size, paused=picture == "paused"), size, name))


if __name__ == "__main__":
    main()
