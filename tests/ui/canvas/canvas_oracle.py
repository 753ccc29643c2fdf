#!/usr/bin/python3
# A model of canvas frames, written from the drawing rules: solid quads
# (rectangles, line and path bands, arc steps) cover the pixels whose centre
# lies inside; discs and rings are corner masks whose coverage is one pixel
# of ramp across the circle, quantised to bytes; each shape blends over the
# frame in drawing order. Frames of every shape kind drawn by the client
# must match within 2 per channel and 0.5 % of pixels.
import math
import subprocess
import sys

SIZE, BOX = 96, 6
CLEAR = (32, 48, 64)
RECT, LINE, PATH, CIRCLE, RING, ARC = 0, 1, 2, 3, 4, 5


def round_half(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def ramp(d):
    return min(max(0.5 - d, 0.0), 1.0)


def cross(a, b, p):
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])


def in_triangle(a, b, c, p):
    d1, d2, d3 = cross(a, b, p), cross(b, c, p), cross(c, a, p)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def quad(tl, tr, bl, br):
    # the device's two triangles (tl, tr, bl) and (bl, tr, br)
    def cover(p):
        return 1.0 if in_triangle(tl, tr, bl, p) or in_triangle(bl, tr, br, p) else 0.0
    return cover


def band(a, b, v):
    length = math.hypot(b[0] - a[0], b[1] - a[1])
    if length <= 0:
        return None
    nx, ny = -(b[1] - a[1]) / length * v / 2, (b[0] - a[0]) / length * v / 2
    return quad((a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny),
                (a[0] - nx, a[1] - ny), (b[0] - nx, b[1] - ny))


def disc(cx, cy, r):
    return lambda p: round(ramp(math.hypot(p[0] - cx, p[1] - cy) - r) * 255) / 255


def ring(cx, cy, r, w):
    inner = max(r - w, 0)

    def cover(p):
        d = math.hypot(p[0] - cx, p[1] - cy)
        return round(max(ramp(d - r) - ramp(d - inner), 0) * 255) / 255
    return cover


def covers(shape, s, ex, ey):
    kind, color, width, n = shape
    at = lambda x, y: (s * x + ex, s * y + ey)
    v = max(s * width, 1)
    out = []
    if kind == RECT:
        x, y = at(n[0], n[1])
        w, h = s * n[2], s * n[3]
        out.append(lambda p: 1.0 if x <= p[0] < x + w and y <= p[1] < y + h else 0.0)
    elif kind == LINE:
        out.append(band(at(n[0], n[1]), at(n[2], n[3]), v))
    elif kind == PATH:
        pts = [at(n[i], n[i + 1]) for i in range(0, len(n) - 1, 2)]
        for i in range(len(pts) - 1):
            out.append(band(pts[i], pts[i + 1], v))
            if v > 2 and i + 2 < len(pts):
                b = pts[i + 1]
                out.append(disc(b[0], b[1], v / 2))
    elif kind in (CIRCLE, RING) and n[2] > 0:
        r = max(round_half(s * n[2]), 1)
        cx, cy = at(n[0], n[1])
        cx, cy = math.floor(cx), math.floor(cy)
        out.append(disc(cx, cy, r) if kind == CIRCLE else ring(cx, cy, r, min(r, round_half(v))))
    elif kind == ARC and n[2] > 0:
        cx, cy = at(n[0], n[1])
        outer = s * n[2]
        inner = max(outer - v, 0)
        a, b = sorted((n[3], n[4]))
        sweep = min(a + 360, b) - a
        steps = max(1, math.ceil(sweep / 6))
        for i in range(steps):
            a0 = (i * sweep / steps + a - 90) * math.pi / 180
            a1 = ((i + 1) * sweep / steps + a - 90) * math.pi / 180
            out.append(quad((cx + math.cos(a0) * outer, cy + math.sin(a0) * outer),
                            (cx + math.cos(a1) * outer, cy + math.sin(a1) * outer),
                            (cx + math.cos(a0) * inner, cy + math.sin(a0) * inner),
                            (cx + math.cos(a1) * inner, cy + math.sin(a1) * inner)))
    return [c for c in out if c]


def model(scale, padding, shapes):
    frame = [list(CLEAR) for _ in range(SIZE * SIZE)]
    ex = ey = BOX + padding
    for shape in shapes:
        color = shape[1]
        rgba = [(color >> k) & 255 for k in (0, 8, 16, 24)]
        for cover in covers(shape, scale, ex, ey):
            for y in range(SIZE):
                for x in range(SIZE):
                    c = cover((x + 0.5, y + 0.5))
                    if c <= 0:
                        continue
                    a = rgba[3] / 255 * c
                    px = frame[y * SIZE + x]
                    for k in range(3):
                        px[k] = round_half(rgba[k] * a + px[k] * (1 - a))
    return frame


RED, GREEN, BLUE, GOLD = 0xFF3030E0, 0xFF40C040, 0xC0E08030, 0xFF20C0F0
SCENES = [
    (1, 0, [(RECT, RED, 1, [3.3, 4.6, 30.2, 12.5]), (RECT, BLUE, 1, [20, 10, 40, 30]),
            (RECT, GREEN, 1, [50, 60, 0, 10])]),
    (1, 0, [(LINE, RED, 1, [5, 5, 70, 30]), (LINE, GOLD, 5.5, [10, 70, 60, 40]),
            (LINE, BLUE, 3, [40, 5, 40.5, 80]), (LINE, GREEN, 2, [7, 7, 7, 7])]),
    (1, 0, [(CIRCLE, RED, 1, [20.5, 20.7, 12]), (CIRCLE, GREEN, 1, [60, 20, 0.4]),
            (RING, GOLD, 3, [50, 55, 20]), (RING, BLUE, 30, [18, 60, 10]),
            (CIRCLE, BLUE, 1, [70, 70, 0])]),
    (1, 0, [(ARC, RED, 4, [30, 30, 25, 0, 120]), (ARC, GOLD, 40, [60, 60, 18, 300, 60]),
            (ARC, GREEN, 2, [25, 65, 12, 0, 400])]),
    (1, 0, [(PATH, GOLD, 4, [5, 10, 40, 10, 40, 50, 75, 70]), (PATH, RED, 2, [10, 60, 30, 80, 50, 60]),
            (PATH, BLUE, 1, [70, 5])]),
    (2, 3, [(RECT, BLUE, 1, [1.5, 2, 10, 6]), (CIRCLE, RED, 1, [25, 10, 6]),
            (RING, GREEN, 1.5, [10, 28, 7]), (ARC, GOLD, 3, [28, 28, 8, 45, 270]),
            (PATH, RED, 2, [3, 20, 15, 20, 15, 35]), (LINE, GREEN, 0.2, [20, 2, 36, 18])]),
]


def main():
    text = ''
    for scale, padding, shapes in SCENES:
        text += 'scene %r %r\n' % (scale, padding)
        for kind, color, width, numbers in shapes:
            text += '%d %x %r %d %s\n' % (kind, color, width, len(numbers),
                                          ' '.join(repr(float(v)) for v in numbers))
        text += 'end\n'
    run = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
    frames = run.stdout.split()
    failed = 0
    for index, ((scale, padding, shapes), hexed) in enumerate(zip(SCENES, frames)):
        got = bytes.fromhex(hexed)
        want = model(scale, padding, shapes)
        off, worst = 0, 0
        for i, px in enumerate(want):
            d = max(abs(got[i * 4 + k] - px[k]) for k in range(3))
            if d > 2:
                off += 1
                worst = max(worst, d)
        share = off / (SIZE * SIZE)
        print('scene %d: %d pixels off (%.2f %%), worst %d' % (index, off, share * 100, worst))
        if share > 0.005:
            failed += 1
    return 1 if failed or len(frames) != len(SCENES) else 0


if __name__ == '__main__':
    sys.exit(main())
