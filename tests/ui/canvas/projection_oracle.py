#!/usr/bin/python3
# Textbook map projections as the oracle of the globe's: map positions are
# the polar-free aspect of the azimuthal equidistant projection about the
# map's middle (plane x east, plane y north = -map y, one radian a
# `upr` map units), taken to latitude and longitude and from there to the
# unit vector (cos lat sin lon, sin lat, cos lat cos lon); the screen is the
# orthographic projection centred on the view's latitude and longitude.
# Random points and views; results must agree within 1e-9 (screen offsets
# in planet radii).
import random
import subprocess
import sys
from math import asin, atan2, cos, hypot, pi, sin, sqrt


def aeqd_inverse(X, Y):
    rho = hypot(X, Y)
    if rho < 1e-12:
        return 0.0, 0.0
    c = rho
    return asin(Y * sin(c) / rho), atan2(X * sin(c), rho * cos(c))


def aeqd_forward(lat, lon):
    # haversine form of the angular distance from (0, 0), exact near it
    h = sin(lat / 2) ** 2 + cos(lat) * sin(lon / 2) ** 2
    c = 2 * asin(min(sqrt(h), 1.0))
    if c < 1e-15:
        return 0.0, 0.0
    k = c / sin(c)
    # the direction of the point seen from the centre, in the tangent plane
    return k * cos(lat) * sin(lon), k * sin(lat)


def ortho(lat, lon, lat0, lon0, r):
    cosc = sin(lat0) * sin(lat) + cos(lat0) * cos(lat) * cos(lon - lon0)
    x = r * cos(lat) * sin(lon - lon0)
    y = r * (cos(lat0) * sin(lat) - sin(lat0) * cos(lat) * cos(lon - lon0))
    return x, y, cosc


def vector(lat, lon):
    return cos(lat) * sin(lon), sin(lat), cos(lat) * cos(lon)


def main():
    rng = random.Random(2027)
    ops, wants = [], []
    for _ in range(3000):
        mx, my = rng.uniform(-500, 500), rng.uniform(-500, 500)
        upr = rng.uniform(5, 400)
        dx, dy = rng.uniform(-1, 1) * upr * 3, rng.uniform(-1, 1) * upr * 3
        if hypot(dx, dy) / upr >= pi - 1e-6:
            continue
        x, y = mx + dx, my + dy
        lat, lon = aeqd_inverse(dx / upr, -dy / upr)
        ops.append('S %r %r %r %r %r' % (mx, my, upr, x, y))
        wants.append(('S', vector(lat, lon), 1.0))
        # a unit vector back to the map
        vlat, vlon = rng.uniform(-1.5, 1.5), rng.uniform(-3.1, 3.1)
        X, Y = aeqd_forward(vlat, vlon)
        ops.append('M %r %r %r %r %r %r' % ((mx, my, upr) + vector(vlat, vlon)))
        wants.append(('M', (mx + X * upr, my - Y * upr), upr))
        # the map point on a turned round globe
        lon0, lat0 = rng.uniform(-4, 4), rng.uniform(-1.35, 1.35)
        r, cx, cy = rng.uniform(10, 900), rng.uniform(-100, 800), rng.uniform(-100, 800)
        sx, sy, cosc = ortho(lat, lon, lat0, lon0, r)
        if abs(cosc) < 1e-6:
            continue
        ops.append('P %r %r %r %r %r %r %r %r %r %r' % (mx, my, upr, lon0, lat0, r, cx, cy, x, y))
        wants.append(('P', (cx + sx, cy - sy, cosc) if cosc > 0 else None, r))
    run = subprocess.run([sys.argv[1]], input='\n'.join(ops) + '\n', capture_output=True,
                         text=True, check=True)
    got = run.stdout.splitlines()
    bad = 0
    for op, (kind, want, unit), line in zip(ops, wants, got):
        if want is None:
            ok = line == 'none'
        elif line == 'none':
            ok = False
        else:
            values = list(map(float, line.split()))
            scales = [unit] * len(want)
            if kind == 'P':
                scales[2] = 1.0
            ok = all(abs(g - w) <= 1e-9 * s for g, w, s in zip(values, want, scales))
        if not ok:
            bad += 1
            if bad < 10:
                print('%s: got %s, want %s' % (op, line, want))
    print('%d questions, %d off' % (len(ops), bad))
    return 1 if bad or len(got) != len(ops) else 0


if __name__ == '__main__':
    sys.exit(main())
