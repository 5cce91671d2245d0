#!/usr/bin/env python3
"""Draws the video plug-in's tree images and icon buttons, and gives the icon
buttons of the shell and the plug-in a hit area over their whole field.

A drawn button takes a press only where its image is not fully transparent, so
an icon on a transparent field (a ring, a cross) would take a click on its
strokes alone. Every button image written here covers its field with pixels of
alpha 1: invisible on any background, and a press anywhere on the button hits.

Run from anywhere; it rewrites the files in the source tree (standard library
only, so it runs on the build machine as it is):

    python3 tools/draw_images.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLUGIN = os.path.join(ROOT, "video", "plugin", "res", "Layout", "Images")
SHELL = os.path.join(ROOT, "shell", "res", "Layout", "Images")

SS = 4          # samples per pixel along each axis
HIT_ALPHA = 1   # the invisible cover that makes a whole button take a press


# ---- PNG files (8-bit RGBA, no interlace) ----

def write_png(path, w, h, px):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(px[y][x])
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_png(path):
    """8-bit RGBA, RGB, grey or palette PNG to rows of (r, g, b, a)."""
    with open(path, "rb") as f:
        d = f.read()
    pos, idat, plte, trns = 8, b"", None, None
    while pos < len(d):
        n, kind = struct.unpack(">I4s", d[pos:pos + 8])
        body = d[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"PLTE":
            plte = body
        elif kind == b"tRNS":
            trns = body
    if depth != 8 or interlace:
        raise SystemExit("%s: only 8-bit, non-interlaced images" % path)
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw, stride, i = zlib.decompress(idat), w * bpp, 0
    prev, rows = bytearray(stride), []
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    out = []
    for line in rows:
        row = []
        for x in range(w):
            v = line[x * bpp:(x + 1) * bpp]
            if ctype == 6:
                row.append(tuple(v))
            elif ctype == 2:
                row.append((v[0], v[1], v[2], 255))
            elif ctype == 0:
                row.append((v[0], v[0], v[0], 255))
            elif ctype == 4:
                row.append((v[0], v[0], v[0], v[1]))
            else:
                k = v[0]
                row.append(tuple(plte[3 * k:3 * k + 3]) + ((trns[k] if trns and k < len(trns) else 255),))
        out.append(row)
    return w, h, out


# ---- a small painter: shapes as coverage functions, painted in order ----

def hexrgb(s):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        # premultiplied floats, composited "over"
        self.px = [[[0.0, 0.0, 0.0, 0.0] for _ in range(w)] for _ in range(h)]

    def paint(self, inside, colour, opacity=1.0):
        r, g, b = hexrgb(colour)
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for j in range(SS):
                    for i in range(SS):
                        if inside(x + (i + 0.5) / SS, y + (j + 0.5) / SS):
                            n += 1
                if not n:
                    continue
                a = opacity * n / (SS * SS)
                p = self.px[y][x]
                p[0] = r * a + p[0] * (1 - a)
                p[1] = g * a + p[1] * (1 - a)
                p[2] = b * a + p[2] * (1 - a)
                p[3] = a + p[3] * (1 - a)

    def pixels(self, hit_area):
        rows = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r, g, b, a = self.px[y][x]
                A = int(round(a * 255))
                if A == 0:
                    row.append((0, 0, 0, HIT_ALPHA if hit_area else 0))
                else:
                    row.append((min(255, int(round(r / a))), min(255, int(round(g / a))),
                                min(255, int(round(b / a))), A))
            rows.append(row)
        return rows

    def save(self, path, hit_area=False):
        write_png(path, self.w, self.h, self.pixels(hit_area))


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def frame(x0, y0, x1, y1, width, radius=0.0):
    outer = rect(x0, y0, x1, y1, radius)
    inner = rect(x0 + width, y0 + width, x1 - width, y1 - width, max(0.0, radius - width))
    return lambda x, y: outer(x, y) and not inner(x, y)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in < (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for k in range(n):
            (ax, ay), (bx, by) = points[k], points[(k + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                c = not c
        return c
    return inside


def stroke(points, width):
    """A polyline of that width with round joins and ends."""
    half = width / 2.0
    segs = list(zip(points, points[1:]))
    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            t = ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)
            t = min(1.0, max(0.0, t))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half:
                return True
        return False
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


# ---- the tree's check box and expand mark ----

def check_boxes():
    q = os.path.join(PLUGIN, "Quillon")
    box = (2.5, 2.5, 13.5, 13.5)
    tick = [(4.8, 8.2), (7.0, 10.4), (11.3, 5.6)]
    for name, border, fill, ticked in (
            ("tree_box.png", "#7d8a97", "#ffffff", False),
            ("tree_box_on.png", "#2a6fc0", "#2f7bd0", True),
            ("tree_box_off.png", "#c3c9cf", "#eef0f2", False),        # disabled
            ("tree_box_off_on.png", "#a9b6c3", "#b9c6d3", True)):     # disabled, checked
        c = Canvas(16, 16)
        c.paint(rect(*box, radius=1.5), fill)
        c.paint(frame(*box, width=1.0, radius=1.5), border)
        if ticked:
            c.paint(stroke(tick, 1.9), "#ffffff")
        c.save(os.path.join(q, name), hit_area=True)


def expand_marks():
    q = os.path.join(PLUGIN, "Quillon")
    ink = "#5b6673"
    c = Canvas(16, 16)      # collapsed: points at the children it hides
    c.paint(polygon([(6.0, 3.8), (11.2, 8.0), (6.0, 12.2)]), ink)
    c.save(os.path.join(q, "tree_exp.png"), hit_area=True)
    c = Canvas(16, 16)      # expanded: points down at them
    c.paint(polygon([(3.8, 6.0), (12.2, 6.0), (8.0, 11.2)]), ink)
    c.save(os.path.join(q, "tree_exp_on.png"), hit_area=True)
    c = Canvas(22, 24)      # the search box's drop-down, its button's own size
    c.paint(polygon([(6.5, 10.0), (15.5, 10.0), (11.0, 15.0)]), ink)
    c.save(os.path.join(q, "combo_drop.png"), hit_area=True)


# ---- node icons: company, department, institution, channel ----

def node_icons():
    common = os.path.join(PLUGIN, "TreeIcon", "Common")
    # company: an office block with rows of windows
    c = Canvas(16, 16)
    c.paint(rect(2.5, 1.5, 13.5, 15.0, 1.0), "#2f6db5")
    for wy in (3.5, 6.5, 9.5):
        for wx in (4.5, 7.5, 10.5):
            c.paint(rect(wx, wy, wx + 1.8, wy + 1.8), "#dce9f7")
    c.paint(rect(6.8, 12.0, 9.2, 15.0), "#dce9f7")
    c.save(os.path.join(common, "tree_company.png"))
    # department: a folder
    c = Canvas(16, 16)
    c.paint(rect(1.0, 3.0, 7.5, 6.5, 1.0), "#d28f1e")
    c.paint(rect(1.0, 4.5, 15.0, 13.5, 1.2), "#e9a93a")
    c.paint(rect(1.0, 6.5, 15.0, 7.5), "#f6cd7e")
    c.save(os.path.join(common, "tree_department.png"))
    # institution: a hall with a pediment and columns
    c = Canvas(16, 16)
    ink = "#6b55a8"
    c.paint(polygon([(1.0, 5.5), (8.0, 1.2), (15.0, 5.5)]), ink)
    for cx in (3.0, 6.3, 9.7, 13.0):
        c.paint(rect(cx - 0.9, 6.5, cx + 0.9, 12.5), ink)
    c.paint(rect(1.0, 13.0, 15.0, 15.0), ink)
    c.save(os.path.join(common, "tree_institution.png"))
    # kind 0: a small bus seen from the side
    c = Canvas(16, 16)
    vehicle_body(c, "#2f6db5")
    c.save(os.path.join(common, "tree_bus.png"))
    # channel: a video camera
    c = Canvas(16, 16)
    ink = "#3f4c5a"
    c.paint(rect(1.0, 4.5, 10.5, 12.0, 1.5), ink)
    c.paint(polygon([(10.0, 7.5), (15.0, 4.8), (15.0, 11.7), (10.0, 9.0)]), ink)
    c.paint(disc(5.2, 8.2, 1.9), "#9fc3ea")
    c.save(os.path.join(common, "tree_channel.png"))


# ---- vehicles: one icon per state the vehicle's picture name tells ----

DIRECTIONS = {  # screen angle of travel, degrees clockwise from east
    "East": 0, "EastSouth": 45, "South": 90, "WestSouth": 135,
    "West": 180, "WestNorth": 225, "North": 270, "EastNorth": 315,
}


def vehicle_body(c, colour, cab_colour=None):
    """A box truck facing right: cargo box, cab with a window, two wheels."""
    c.paint(rect(0.5, 3.0, 10.0, 12.0, 1.0), colour)
    c.paint(polygon([(10.5, 5.5), (13.3, 5.5), (15.5, 8.4), (15.5, 12.0), (10.5, 12.0)]), cab_colour or colour)
    c.paint(polygon([(11.6, 6.5), (13.0, 6.5), (14.4, 8.5), (11.6, 8.5)]), "#dff0ff")
    for wx in (3.5, 12.5):
        c.paint(disc(wx, 12.6, 2.1), "#26313b")
        c.paint(disc(wx, 12.6, 0.8), "#c9d1d9")


def arrow(c, cx, cy, degrees, colour):
    a = math.radians(degrees)
    ux, uy = math.cos(a), math.sin(a)
    vx, vy = -uy, ux
    tip = (cx + 3.8 * ux, cy + 3.8 * uy)
    base = (cx - 0.4 * ux, cy - 0.4 * uy)
    head = polygon([tip, (base[0] + 3.0 * vx, base[1] + 3.0 * vy), (base[0] - 3.0 * vx, base[1] - 3.0 * vy)])
    tail = stroke([(cx - 3.4 * ux, cy - 3.4 * uy), base], 1.8)
    c.paint(union(head, tail), colour)


def badge(c, colour):
    """The drum's turning: a dot on the cargo box's top left corner."""
    c.paint(disc(3.0, 3.0, 2.6), "#ffffff")
    c.paint(disc(3.0, 3.0, 1.8), colour)


def truck(path, colour, direction=None, drum=None, mark=None):
    c = Canvas(16, 16)
    vehicle_body(c, colour)
    if direction is not None:
        arrow(c, 5.3, 7.5, DIRECTIONS[direction], "#ffffff")
    if mark == "stop":      # parked: a bar across the box
        c.paint(rect(2.8, 6.6, 7.8, 8.4, 0.5), "#ffffff")
    elif mark == "query":   # no position: a dot in the box
        c.paint(disc(5.3, 7.5, 1.6), "#ffffff")
    elif mark == "cross":   # out of service
        c.paint(stroke([(2.5, 5.0), (8.0, 10.0)], 1.6), "#ffffff")
        c.paint(stroke([(8.0, 5.0), (2.5, 10.0)], 1.6), "#ffffff")
    elif mark == "pause":   # service suspended
        c.paint(rect(3.4, 5.0, 4.8, 10.0), "#ffffff")
        c.paint(rect(5.9, 5.0, 7.3, 10.0), "#ffffff")
    elif mark == "lock":    # closed
        c.paint(ring(5.3, 6.2, 2.0, 1.1), "#ffffff")
        c.paint(rect(3.0, 6.8, 7.6, 10.4, 0.5), "#ffffff")
    if drum == "Forward":
        badge(c, "#f2c230")
    elif drum == "Reversal":
        badge(c, "#e4572e")
    c.save(path)


def mixer(path, drum_colour, body="#5d6b78"):
    c = Canvas(16, 16)
    c.paint(rect(0.5, 10.0, 11.0, 11.8), body)                  # chassis
    c.paint(polygon([(0.8, 6.0), (4.0, 3.2), (9.6, 4.2), (10.2, 9.8), (2.0, 9.8)]), drum_colour)
    c.paint(stroke([(3.0, 4.6), (5.6, 9.2)], 1.0), "#ffffff", 0.7)
    c.paint(stroke([(6.2, 4.0), (8.2, 9.2)], 1.0), "#ffffff", 0.7)
    c.paint(polygon([(10.5, 5.5), (13.3, 5.5), (15.5, 8.4), (15.5, 12.0), (10.5, 12.0)]), body)
    c.paint(polygon([(11.6, 6.5), (13.0, 6.5), (14.4, 8.5), (11.6, 8.5)]), "#dff0ff")
    for wx in (3.5, 12.5):
        c.paint(disc(wx, 12.6, 2.1), "#26313b")
        c.paint(disc(wx, 12.6, 0.8), "#c9d1d9")
    c.save(path)


RUN, STOP_ON, STOP_OFF, OFF, UNLOCK = "#23a047", "#2f7bd0", "#6f8296", "#a3aab1", "#d98c1f"
MIXER_GROUP = 4


def vehicle_icons():
    common = os.path.join(PLUGIN, "TreeIcon", "Common")
    truck(os.path.join(common, "Bus_OutOfService.png"), "#8b949c", mark="cross")
    truck(os.path.join(common, "BUS_STATUS2.png"), "#9a7bb8", mark="pause")
    truck(os.path.join(common, "BUS_STATUS5.png"), "#8b949c", mark="lock")
    # the picture groups: 0 by default, the vehicle's type (1-5) when grouped by type
    for group in range(6):
        folder = os.path.join(PLUGIN, "TreeIcon", "BusRun", str(group))
        if group == MIXER_GROUP:
            mixer(os.path.join(folder, "SJG_YuLiaoChongZu.png"), "#23a047")   # loaded
            mixer(os.path.join(folder, "SJG_YuLiaoBuZu.png"), "#e0a21f")      # running low
            mixer(os.path.join(folder, "SJG_YuLiaoYongWan.png"), "#d9453b")   # empty
            mixer(os.path.join(folder, "SJG_Off.png"), "#b3b9bf", body="#a3aab1")
            continue
        truck(os.path.join(folder, "Off_Free.png"), OFF)
        truck(os.path.join(folder, "Unlock_Free_Off.png"), UNLOCK, mark="query")
        for word in DIRECTIONS:
            for drum in (None, "Forward", "Reversal"):
                name = "Run_%s_Free%s.png" % (word, "_" + drum if drum else "")
                truck(os.path.join(folder, name), RUN, direction=word, drum=drum)
        truck(os.path.join(folder, "Stop_Free_On.png"), STOP_ON, mark="stop")
        truck(os.path.join(folder, "Stop_Free_Off.png"), STOP_OFF, mark="stop")
        truck(os.path.join(folder, "Stop_Free_Forward.png"), STOP_ON, mark="stop", drum="Forward")
        truck(os.path.join(folder, "Stop_Free_Reversal.png"), STOP_ON, mark="stop", drum="Reversal")


# ---- icon buttons ----

def settings_gear():
    # 28 x 24: the tool bars' icon button field; the gear in its middle.
    c = Canvas(28, 24)
    cx, cy, teeth = 14.0, 12.0, 8
    def gear(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if r <= 2.6:
            return False
        if r <= 6.3:
            return True
        if r > 8.4:
            return False
        a = (math.atan2(dy, dx) * teeth / (2 * math.pi)) % 1.0
        return abs(a - 0.5) < 0.22
    c.paint(gear, "#4a5563")
    c.save(os.path.join(PLUGIN, "Quillon", "btn_set.png"), hit_area=True)


def give_hit_area(path):
    """The image as it is, its fully transparent pixels given alpha 1."""
    w, h, px = read_png(path)
    out = [[p if p[3] else (p[0], p[1], p[2], HIT_ALPHA) for p in row] for row in px]
    write_png(path, w, h, out)


# Icons the shell and the plug-in draw on a transparent field of a button (or
# of a menu row, which takes the press itself).
HIT_AREAS = [
    os.path.join(SHELL, "tab_close.png"),
    os.path.join(PLUGIN, "Quillon", "msgbox_close.png"),
] + [os.path.join(PLUGIN, "Quillon", "Button", n) for n in (
    "Cancel.png", "DelFile.png", "DeviceInfo.png", "EscFullScreen.png", "FullScreen.png", "GetPic.png",
    "GetPicAll.png", "Monitor.png", "OpenFile.png", "SetChannelName.png", "SingleCheck.png")]


def main():
    check_boxes()
    expand_marks()
    node_icons()
    vehicle_icons()
    settings_gear()
    for path in HIT_AREAS:
        give_hit_area(path)


if __name__ == "__main__":
    main()
