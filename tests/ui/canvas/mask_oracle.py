#!/usr/bin/python3
# A model of the corner masks, written from their definition: the signed
# distance to a rounded corner whose circle has its centre at (r, r), an
# edge ramp (one pixel, or an inverted smoothstep over twice the softness),
# and the ring as the box minus the box inset by its width. The masks the
# client uploads are read back from the device and must match within 1/255.
import random
import subprocess
import sys
from math import hypot


def corner_distance(px, py, r):
    qx, qy = r - px, r - py
    return hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def edge(d, s):
    if s <= 0:
        return min(max(0.5 - d, 0), 1)
    t = min(max((d + s) / (2 * s), 0), 1)
    return 1 - (3 - 2 * t) * t * t


def coverage(kind, width, radius, px, py):
    if kind == 0:
        return edge(corner_distance(px, py, radius), width)
    inner = max(radius - width, 0)
    return max(edge(corner_distance(px, py, radius), 0)
               - edge(corner_distance(px - width, py - width, inner), 0), 0)


def byte(c):
    return int(min(max(c, 0), 1) * 255 + 0.5)


def main():
    keys = [(5, 0, 5, 0), (20, 0, 20, 0), (3, 3, 0, 0), (12, 4, 9, 0), (30, 2, 30, 0),
            (1, 0, 1, 0), (8, 2, 8, 1), (20, 1, 20, 1), (6, 6, 6, 1), (15, 4, 10, 1)]
    rng = random.Random(7)
    for _ in range(12):
        kind = rng.randint(0, 1)
        radius = rng.randint(1, 40)
        width = rng.randint(0, 8) if kind == 0 else rng.randint(1, radius)
        extent = max(radius, width) if kind == 1 else radius
        keys.append((extent, width, radius, kind))
    text = ''.join('%d %d %d %d\n' % k for k in keys)
    run = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    at, bad = 0, 0
    for extent, width, radius, kind in keys:
        margin = width if kind == 0 else 0
        side = extent + margin
        got_side = int(lines[at])
        at += 1
        if got_side != side:
            print('mask %s: side %d, want %d' % ((extent, width, radius, kind), got_side, side))
            return 1
        rows = [list(map(int, lines[at + i].split())) for i in range(side + 2)]
        at += side + 2
        for row in range(side):
            for col in range(side):
                want = byte(coverage(kind, width, radius, col + 0.5 - margin, row + 0.5 - margin))
                if abs(rows[row][col] - want) > 1:
                    bad += 1
                    if bad < 10:
                        print('mask %s (%d, %d): %d, want %d' % (
                            (extent, width, radius, kind), col, row, rows[row][col], want))
        profile = [byte(coverage(kind, width, radius, i + 0.5 - margin, 10000)) for i in range(side)]
        for strip in rows[side:]:
            for i in range(side):
                if abs(strip[i] - profile[i]) > 1:
                    bad += 1
                    if bad < 10:
                        print('mask %s strip %d: %d, want %d' % (
                            (extent, width, radius, kind), i, strip[i], profile[i]))
    print('%d masks, %d pixels off' % (len(keys), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
