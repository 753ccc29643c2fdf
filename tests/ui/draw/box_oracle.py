#!/usr/bin/python3
# A model of box drawing written from the drawing rules: solid and
# gradient fills cover the pixels whose centre lies inside, with colours
# taken at the centre; rounded corners and border rings take the corner
# coverage of the shape painter (the signed distance to the corner circle,
# one pixel of ramp, quantised to bytes); inner glows fade to nothing across
# their band; a faded element blends at its opacity; glass rows follow the
# corner arc; switches, radios, sliders, separators and menu marks are
# rounded boxes and rings in their fixed proportions. Frames of boxes and
# of controls at scales 1 and 2 must match the client's within 2 per
# channel and 0.5 % of pixels; on a mismatch both are written as PNG.
import math
import os
import struct
import subprocess
import sys
import zlib

SIDE = 96


def lround(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def scaled(k, s):
    return k if s == 1 else lround(k * s)


def corner_distance(px, py, r):
    qx, qy = r - px, r - py
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def ramp(d):
    return min(max(0.5 - d, 0.0), 1.0)


def byte(c):
    return round(c * 255) / 255


def rgba(c):
    return [(c >> s) & 0xFF for s in (0, 8, 16, 24)]


class Frame:
    def __init__(self):
        self.px = [[[0.0, 0.0, 0.0] for _ in range(SIDE)] for _ in range(SIDE)]
        self.opacity = 1.0

    def blend(self, x, y, color, coverage=1.0):
        if not (0 <= x < SIDE and 0 <= y < SIDE) or coverage <= 0:
            return
        r, g, b, a = color
        a = a / 255 * coverage * self.opacity
        p = self.px[y][x]
        for i, c in enumerate((r, g, b)):
            p[i] = c * a + p[i] * (1 - a)

    def fill(self, x, y, w, h, top, bottom=None):
        bottom = top if bottom is None else bottom
        if w <= 0 or h <= 0:
            return
        for py in range(math.ceil(y - 0.5), math.ceil(y + h - 0.5)):
            t = (py + 0.5 - y) / h
            c = [a + (b - a) * t for a, b in zip(rgba(top), rgba(bottom))]
            for px in range(math.ceil(x - 0.5), math.ceil(x + w - 0.5)):
                self.blend(px, py, c)

    def bands(self, x, y, w, h, tl, tr, bl, br):
        for py in range(math.ceil(y - 0.5), math.ceil(y + h - 0.5)):
            v = (py + 0.5 - y) / h
            for px in range(math.ceil(x - 0.5), math.ceil(x + w - 0.5)):
                u = (px + 0.5 - x) / w
                c = [a * (1 - u) * (1 - v) + b * u * (1 - v) + cc * (1 - u) * v + d * u * v
                     for a, b, cc, d in zip(rgba(tl), rgba(tr), rgba(bl), rgba(br))]
                self.blend(px, py, c)

    # A rounded box on whole pixels: corner squares of side c take the
    # corner coverage, mirrored for the other corners.
    def round_box(self, x, y, w, h, r, top, bottom, corners=15):
        half = math.floor(min(w, h) * 0.5)
        c = min(half, lround(r))
        for py in range(y, y + h):
            t = (py + 0.5 - y) / h
            color = [a + (b - a) * t for a, b in zip(rgba(top), rgba(bottom))]
            for px in range(x, x + w):
                self.blend(px, py, color, self.corner(px - x, py - y, w, h, c, corners,
                                                      lambda u, v: ramp(corner_distance(u, v, c))))

    def ring(self, x, y, w, h, r, t, color):
        half = math.floor(min(w, h) * 0.5)
        rad = min(half, lround(r))
        tw = min(max(lround(t), 1), max(half, 1))
        side = max(rad, tw)
        inner = max(rad - tw, 0)

        def cover(u, v):
            return max(ramp(corner_distance(u, v, rad))
                       - ramp(corner_distance(u - tw, v - tw, inner)), 0)
        for py in range(y, y + h):
            for px in range(x, x + w):
                u, v = px - x, py - y
                mu, mv = min(u, w - 1 - u), min(v, h - 1 - v)
                if mu < side and mv < side:
                    k = byte(cover(mu + 0.5, mv + 0.5))
                else:
                    k = 1.0 if mu < tw or mv < tw else 0.0
                self.blend(px, py, rgba(color), k)

    @staticmethod
    def corner(u, v, w, h, c, corners, cover):
        mu, mv = min(u, w - 1 - u), min(v, h - 1 - v)
        if mu >= c or mv >= c:
            return 1.0
        bit = (1 if u < w / 2 else 2) * (1 if v < h / 2 else 4)
        if not corners & bit:
            return 1.0
        return byte(cover(mu + 0.5, mv + 0.5))


def model(scale, items):
    f = Frame()
    for kind, (x, y, w, h), s in items:
        f.opacity = float(s.get("fade", 1))
        bg = int(s.get("bg", "0"), 16)
        top = int(s.get("top", s.get("bg", "0")), 16)
        bottom = int(s.get("bottom", s.get("bg", "0")), 16)
        r = min(math.floor(min(w, h) * 0.5), float(s.get("radius", 0)))
        bw = float(s.get("border", 0))
        border_color = int(s.get("borderColor", "0"), 16)
        has_border = bw > 0 and border_color >> 24
        if (top >> 24) or (bottom >> 24):
            if r > 0:
                m = math.floor(bw * 0.5) if has_border else 0
                f.round_box(x + m, y + m, w - 2 * m, h - 2 * m, max(r - m, 0), top, bottom)
            else:
                f.fill(x, y, w, h, top, bottom)
        if s.get("glass") == "1":
            m = math.floor(h * 0.5)
            for o in range(m):
                t = r - o - 0.5
                u = r - math.sqrt(max(r * r - t * t, 0)) if t > 0 else 0
                a = lround((1 - o / m) * 26)
                if w > 2 * u and a:
                    f.fill(x + u, y + o, w - 2 * u, 1, 0x00FFFFFF | a << 24)
            o = bw if has_border else 0
            mx = max(o, r)
            if w > 2 * mx:
                f.fill(x + mx, y + o, w - 2 * mx, 1, 0x2EFFFFFF)
        inner = float(s.get("inner", 0))
        ic = int(s.get("innerColor", "0"), 16)
        if inner > 0 and ic >> 24:
            t = min(min(w, h) * 0.5, inner)
            o = ic & 0xFFFFFF
            f.bands(x, y, w, t, ic, ic, o, o)
            f.bands(x, y + h - t, w, t, o, o, ic, ic)
            f.bands(x, y, t, h, ic, o, ic, o)
            f.bands(x + w - t, y, t, h, o, ic, o, ic)
        if has_border:
            f.ring(x, y, w, h, r, bw, border_color)
        color = int(s.get("color", "ffffffff"), 16)
        if kind == "check" and s.get("switch") != "1":
            c = lround(scaled(16, scale) * 0.8)
            lw = max(scaled(1, scale), 1)
            y0 = math.floor((h - c) * 0.5 + y)
            out = (color & 0xFFFFFF) | ((color >> 24) * 3 // 4) << 24
            for rx, ry, rw, rh in ((x, y0, c, lw), (x, y0 + c - lw, c, lw),
                                   (x, y0 + lw, lw, c - 2 * lw), (x + c - lw, y0 + lw, lw, c - 2 * lw)):
                f.fill(rx, ry, rw, rh, out)
            if s.get("on") == "1":
                m = max(lround(c / 5), 2)
                f.fill(x + m, y0 + m, c - 2 * m, c - 2 * m, 0xFF5AB4D9)
        mark, bar = 0xFF5AB4D9, 0x18FFFFFF
        lh = scaled(16, scale)
        if kind == "check" and s.get("switch") == "1":
            sw, sh = scaled(36, scale), scaled(20, scale)
            m = max(scaled(2, scale), 2)
            k = sh - 2 * m
            ty = math.floor((h - sh) * 0.5 + y)
            on = s.get("on") == "1"
            f.round_box(x, ty, sw, sh, sh * 0.5, mark if on else bar, mark if on else bar)
            f.round_box(x + sw - m - k if on else x + m, ty + m, k, k, k * 0.5, color, color)
        if kind == "radio":
            c = lround(lh * 0.8)
            lw = max(scaled(1, scale), 1)
            y0 = math.floor((h - c) * 0.5 + y)
            f.ring(x, y0, c, c, c * 0.5, lw, (color & 0xFFFFFF) | ((color >> 24) * 3 // 4) << 24)
            if s.get("on") == "1":
                m = max(lround(c * 0.25), 2)
                d = c - 2 * m
                f.round_box(x + m, y0 + m, d, d, d * 0.5, mark, mark)
        if kind == "slider":
            knob = max(min(h, scaled(12, scale)), 6)
            tx, tw = x + knob / 2, max(w - knob, 1)
            value = float(s.get("@value", 0))
            thumb = lround(tw * value / 100 + tx)
            cy = math.floor(h * 0.5 + y)
            th = max(scaled(4, scale), 2)
            f.round_box(int(tx), int(cy - th / 2), int(tw), th, th / 2, bar, bar)
            if thumb > tx:
                f.round_box(int(tx), int(cy - th / 2), int(thumb - tx), th, th / 2, mark, mark)
            f.round_box(int(thumb - knob / 2), int(cy - knob / 2), knob, knob, knob / 2, mark, mark)
        if kind == "separator":
            t = max(scaled(1, scale), 1)
            f.fill(x, math.floor((h - t) * 0.5 + y), w, t, bar)
        if kind == "menuitem" and s.get("@checked") == "1":
            d = lround(lh * 0.5)
            f.round_box(x + scaled(2, scale), math.floor((h - d) * 0.5 + y), d, d,
                        scaled(2, scale), mark, mark)
        if kind == "button" and s.get("attr") == "arrow":
            e = int(max(scaled(4, scale), 2))
            ax = x + w - scaled(11, scale) - 2 * e
            ay = math.floor((h - e) * 0.5 + y)
            for i in range(e):
                f.fill(ax + i, ay + i, (e - i) * 2 - 1, 1, color)
    return [[[round(c) for c in p] for p in row] for row in f.px]


CONTROLS = [
    ("check", (4, 4, 90, 44), {"switch": "1", "on": "1", "color": "ffe0e0e0"}),
    ("check", (4, 50, 90, 44), {"switch": "1"}),
    ("radio", (76, 4, 20, 40), {"on": "1"}),
    ("slider", (4, 70, 92, 20), {"@value": "30"}),
    ("separator", (2, 90, 90, 6), {}),
    ("menuitem", (60, 44, 36, 20), {"@checked": "1"}),
]

FIXTURE = [
    ("panel", (2, 2, 30, 14), {"bg": "ff2060c0"}),
    ("panel", (36, 2, 30, 20), {"top": "ff0000ff", "bottom": "ffff0000"}),
    ("panel", (70, 2, 24, 24), {"bg": "ff20c020", "radius": "8"}),
    ("panel", (2, 26, 40, 20), {"bg": "ff808080", "radius": "30"}),
    ("panel", (46, 30, 40, 24), {"bg": "ff303030", "radius": "8", "border": "2",
                                 "borderColor": "ffe0e0e0"}),
    ("panel", (2, 50, 40, 30), {"bg": "ff404060", "radius": "10", "glass": "1"}),
    ("panel", (46, 58, 30, 30), {"bg": "ff101010", "inner": "6", "innerColor": "ff00c0ff"}),
    ("panel", (20, 40, 40, 20), {"bg": "ffffffff", "fade": "0.5"}),
    ("check", (78, 58, 18, 20), {"on": "1"}),
    ("button", (2, 82, 60, 14), {"attr": "arrow", "color": "ff00ffff"}),
]


def write_png(path, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    failed = False
    for name, fixture, scale in ((n, f, s) for n, f in (("boxes", FIXTURE), ("controls", CONTROLS))
                                 for s in (1, 2)):
        text = "%g\n" % scale + "".join(
            "%s %d %d %d %d %s\n" % (k, *b, " ".join("%s=%s" % kv for kv in s.items()))
            for k, b, s in fixture)
        out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
        data = bytes.fromhex(out.stdout.strip())
        got = [[list(data[(y * SIDE + x) * 4:(y * SIDE + x) * 4 + 3]) for x in range(SIDE)]
               for y in range(SIDE)]
        want = model(scale, fixture)
        bad = [(x, y) for y in range(SIDE) for x in range(SIDE)
               if max(abs(a - b) for a, b in zip(got[y][x], want[y][x])) > 2]
        if len(bad) > SIDE * SIDE * 0.005:
            failed = True
            x, y = bad[0]
            print("%s at scale %g: %d pixels differ, first at %d,%d: client %s, model %s"
                  % (name, scale, len(bad), x, y, got[y][x], want[y][x]))
            folder = os.environ.get("TMPDIR", "/tmp")
            write_png(os.path.join(folder, "%s-client-%g.png" % (name, scale)), got)
            write_png(os.path.join(folder, "%s-model-%g.png" % (name, scale)), want)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
