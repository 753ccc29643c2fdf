"""Frames of bar gauges from gauge_dump against a model of the drawing: the
shown value glides with ease-out cubic over 0.3 s, the ghost holds for
0.35 s and then shrinks over 0.42 s; segments of equal width with whole-
pixel edges (halves away from zero), the track, then the ghost, then the
fill from each segment's left edge. Every channel within 2. With "crop":
painting views, the picture cropped to cover the box (never stretched)
while zoom and centre glide by smootherstep from 1 and the middle."""
import math
import subprocess
import sys

TRACK, GHOST, FILL = (0x40, 0x40, 0x40), (0xC0, 0x80, 0x00), (0x60, 0xE0, 0x20)
SIZE = 64


def rnd(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def ease(t):
    t = min(max(t, 0.0), 1.0)
    return 1 - (1 - t) ** 3


def model(segments, gap, frm, to, at, bx, by, bw, bh, scale):
    n = min(max(int(float(segments)) if segments.lstrip("-").replace(".", "").isdigit() else 1, 1), 60)
    ms = at * 1000
    shown = frm + (to - frm) * ease(ms / 300)
    ghost_from = frm
    ghost = max(ghost_from + (to - ghost_from) * ease((ms - 350) / 420), shown)
    px = (lambda v: v) if scale == 1 else (lambda v: rnd(v * scale))
    g = px(float(gap)) if n >= 2 else 0
    sw = (bw - (n - 1) * g) / n
    img = [[(0, 0, 0)] * SIZE for _ in range(SIZE)]

    def box(x0, w, colour):
        for y in range(int(by), int(by + bh)):
            for x in range(int(x0), int(x0 + w)):
                if 0 <= x < SIZE and 0 <= y < SIZE:
                    img[y][x] = colour

    show_ghost = ghost > shown + 0.002
    for i in range(n):
        start = bx + i * (sw + g)
        x0, x1 = rnd(start), rnd(start + sw)
        ws = x1 - x0
        box(x0, ws, TRACK)
        if show_ghost:
            w = rnd(ws * min(max(n * ghost - i, 0), 1))
            if w >= 1:
                box(x0, w, GHOST)
        w = rnd(ws * min(max(n * shown - i, 0), 1))
        if w >= 1:
            box(x0, w, FILL)
    return img


def crops(out):
    def smoother(t):
        t = min(max(t, 0.0), 1.0)
        return t * t * t * (t * (6 * t - 15) + 10)

    count, bad = 0, 0
    for line in out.splitlines():
        p = line.split()[1:]
        w, h, b, zoom, cx, cy, t = map(float, p[:7])
        got = list(map(float, p[7:]))
        zoom, cx, cy = max(zoom, 1.0), min(max(cx, 0.0), 1.0), min(max(cy, 0.0), 1.0)
        e = smoother(t)
        z, x, y = 1 + (zoom - 1) * e, 0.5 + (cx - 0.5) * e, 0.5 + (cy - 0.5) * e
        a = w / h
        f, g = min(a / b, 1) / z, min(b / a, 1) / z
        left, top = min(max(x - f / 2, 0), 1 - f), min(max(y - g / 2, 0), 1 - g)
        want = [left, top, left + f, top + g]
        count += 1
        if any(abs(u - v) > 1e-4 for u, v in zip(got, want)):
            bad += 1
            if bad < 5:
                print(line, "model", want)
    print(f"{count} views, {bad} differ")
    return 0 if count == 500 and bad == 0 else 1


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "crop":
        out = subprocess.run([sys.argv[1], "crop"], check=True, capture_output=True).stdout
        return crops(out.decode())
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout.decode()
    cases, bad = 0, 0
    want, y = None, 0
    for line in out.splitlines():
        word, _, rest = line.partition(" ")
        if word == "case":
            p = rest.split()
            want = model(p[0], p[1], *map(float, p[2:]))
            y, cases = 0, cases + 1
            label = rest
        elif word == "row":
            row = bytes.fromhex(rest)
            for x in range(SIZE):
                got = tuple(row[x * 3:x * 3 + 3])
                if any(abs(a - b) > 2 for a, b in zip(got, want[y][x])):
                    bad += 1
                    if bad < 8:
                        print(f"case {label}: pixel {x},{y} is {got}, the model says {want[y][x]}")
            y += 1
    print(f"{cases} frames, {bad} pixels off")
    return 0 if cases == 7 and bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
