#!/usr/bin/python3
# Python models of the interface core as oracles: CSS hex colours, the cubic
# and back easing formulas, scaled lengths with decimal ROUND_HALF_UP, and a
# flow layout of columns and rows (gap, grow, justify, align, padding, fixed,
# least and largest sizes; no text) on 500 seeded trees. The program under
# test is given as the first argument, the mode as the second.
import decimal
import math
import random
import struct
import subprocess
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def run(program, mode, text):
    out = subprocess.run([program, mode], input=text, capture_output=True, text=True, check=True)
    return out.stdout.splitlines()


def hex_model(b):
    # CSS hex colour notation restricted to #rrggbb and #rrggbbaa.
    try:
        s = b.decode('ascii')
    except UnicodeDecodeError:
        return None
    if len(s) not in (7, 9) or s[0] != '#' or not all(c in '0123456789abcdefABCDEF' for c in s[1:]):
        return None
    r, g, bl = int(s[1:3], 16), int(s[3:5], 16), int(s[5:7], 16)
    a = int(s[7:9], 16) if len(s) == 9 else 255
    return r | g << 8 | bl << 16 | a << 24


def check_hex(program):
    rng = random.Random(7)
    alphabet = b'#0123456789abcdefABCDEFgxz -'
    cases = [b'#fff', b'#ffff', b'#000000', b'#FFFFFF80', b'#12345', b'#1234567', b'#gg0000',
             b'ff00000', b'#ff00ff\x00', b'#\xff\xff\xff\xff\xff\xff', b'']
    for _ in range(3000):
        n = rng.choice([6, 7, 8, 9, 10])
        body = bytes(rng.choice(alphabet) for _ in range(n))
        cases.append(b'#' + body[1:] if rng.random() < 0.8 else body)
    got = run(program, 'hex', ''.join(c.hex() + '\n' for c in cases))
    bad = 0
    for c, line in zip(cases, got):
        want = hex_model(c)
        ok, value = line.split()
        if (want is None) != (ok == 'no') or (want is not None and int(value, 16) != want):
            print('hex', c, line, want)
            bad += 1
    return bad == 0 and len(got) == len(cases)


def ease_model(kind, p):
    p = min(max(p, 0.0), 1.0)
    if kind == 1:
        return p ** 3
    if kind == 2:
        return 1 - (1 - p) ** 3
    if kind == 3:
        return 4 * p ** 3 if p < 0.5 else 1 - (-2 * p + 2) ** 3 / 2
    if kind == 4:
        c1 = 1.70158
        c3 = c1 + 1
        return 1 + c3 * (p - 1) ** 3 + c1 * (p - 1) ** 2
    return p


def check_ease(program):
    rng = random.Random(11)
    cases = [(k, p) for k in range(6) for p in (-0.5, 0, 0.25, 0.5, 0.75, 1, 1.5)]
    cases += [(rng.randint(0, 4), f32(rng.uniform(-0.2, 1.2))) for _ in range(2000)]
    got = run(program, 'ease', ''.join('%d %r\n' % c for c in cases))
    bad = 0
    for (k, p), line in zip(cases, got):
        want = ease_model(k, f32(p))
        if abs(float(line) - want) > 2e-6:
            print('ease', k, p, line, want)
            bad += 1
    back = float(run(program, 'ease', '4 0.5\n')[0])
    if abs(back - 1.0876975) > 1e-6:
        print('back at 0.5', back)
        bad += 1
    return bad == 0 and len(got) == len(cases)


def scaled_model(length, scale):
    if scale == 1.0:
        return length
    # The product is taken in double precision first, as the engine does.
    product = decimal.Decimal(float(f32(length)) * float(f32(scale)))
    sign = -1 if product < 0 else 1
    return sign * float(abs(product).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


def check_scaled(program):
    rng = random.Random(13)
    cases = [(5, 1.5), (13, 1.5), (-2.5, 1.5), (0.4, 1.5), (7.25, 1.0), (-1, 2), (2.5, 1.0)]
    for _ in range(3000):
        length = rng.choice([rng.randint(-50, 400), rng.randint(-400, 400) / 4, rng.uniform(-100, 100)])
        scale = rng.choice([1.0, 1.25, 1.5, 2.0, 0.75, rng.randint(50, 400) / 100])
        cases.append((f32(length), f32(scale)))
    got = run(program, 'scaled', ''.join('%r %r\n' % c for c in cases))
    bad = 0
    for (length, scale), line in zip(cases, got):
        want = f32(scaled_model(length, scale))
        if f32(float(line)) != want:
            print('scaled', length, scale, line, want)
            bad += 1
    return bad == 0 and len(got) == len(cases)


# Flow layout model. Elements: dicts with kind, grow, style, children.
LEAVES = {'spacer': (0, 0), 'slot': (32, 32)}
PLACEMENT = ['start', 'center', 'end', 'stretch']


def measure(e):
    s = e['style']
    if e['kind'] in LEAVES:
        cw, ch = map(float, LEAVES[e['kind']])
    else:
        vertical = e['kind'] != 'row'
        along, across, n = 0.0, 0.0, 0
        for c in e['children']:
            measure(c)
            along = f32(along + (c['mh'] if vertical else c['mw']))
            across = max(across, c['mw'] if vertical else c['mh'])
            n += 1
        along = f32(along + f32(max(n - 1, 0) * s['gap']))
        cw, ch = (across, along) if vertical else (along, across)
    w = f32(f32(cw + s['pl']) + s['pr'])
    h = f32(f32(ch + s['pt']) + s['pb'])
    if s['width'] >= 0:
        width = s['width']
    elif s['maxw'] >= 0 and s['maxw'] < w:
        width = s['maxw']
    else:
        width = w
    height = s['height'] if s['height'] >= 0 else h
    e['mw'] = max(s['minw'], width)
    e['mh'] = max(s['minh'], height)


def arrange(e, x, y, w, h):
    e['box'] = (math.floor(x), math.floor(y), math.floor(w), math.floor(h))
    if e['kind'] in LEAVES:
        return
    s = e['style']
    bx, by, bw, bh = e['box']
    x = f32(bx + s['pl'])
    y = f32(by + s['pt'])
    w = f32(bw - f32(s['pl'] + s['pr']))
    h = f32(bh - f32(s['pt'] + s['pb']))
    vertical = e['kind'] != 'row'
    main, cross_size = (h, w) if vertical else (w, h)
    kids = e['children']
    total = 0.0
    for c in kids:
        total = f32(total + (c['mh'] if vertical else c['mw']))
    growing = sum(1 for c in kids if c['grow'])
    free = max(f32(main - f32(total + f32(max(len(kids) - 1, 0) * s['gap']))), 0.0)
    pos = 0.0
    if not growing and s['justify'] == 1:
        pos = f32(free / 2)
    if not growing and s['justify'] == 2:
        pos = free
    share = f32(free / growing) if growing else 0.0
    for c in kids:
        along = f32((c['mh'] if vertical else c['mw']) + (share if c['grow'] else 0.0))
        mc = c['mw'] if vertical else c['mh']
        cross, offset = mc, 0.0
        if s['align'] == 3:
            cross = cross_size
        elif s['align'] == 1:
            offset = f32(f32(cross_size - mc) / 2)
        elif s['align'] == 2:
            offset = f32(cross_size - mc)
        if vertical:
            arrange(c, f32(x + offset), f32(y + pos), cross, along)
        else:
            arrange(c, f32(x + pos), f32(y + offset), along, cross)
        pos = f32(f32(pos + along) + s['gap'])


def random_style(rng):
    def maybe(p, f, default):
        return f() if rng.random() < p else default
    return {
        'pl': maybe(0.5, lambda: rng.randint(0, 12), 0), 'pr': maybe(0.5, lambda: rng.randint(0, 12), 0),
        'pt': maybe(0.5, lambda: rng.randint(0, 12), 0), 'pb': maybe(0.5, lambda: rng.randint(0, 12), 0),
        'gap': maybe(0.5, lambda: rng.randint(0, 9), 0),
        'width': maybe(0.25, lambda: rng.randint(0, 300), -1),
        'height': maybe(0.25, lambda: rng.randint(0, 300), -1),
        'minw': maybe(0.2, lambda: rng.randint(0, 200), 0),
        'minh': maybe(0.2, lambda: rng.randint(0, 200), 0),
        'maxw': maybe(0.2, lambda: rng.randint(0, 200), -1),
        'justify': rng.randint(0, 3), 'align': rng.randint(0, 3),
    }


def random_tree(rng, depth, counter):
    kind = rng.choice(['column', 'row']) if depth == 0 else rng.choice(
        ['column', 'row', 'spacer', 'slot', 'slot'] if depth < 4 else ['spacer', 'slot'])
    counter[0] += 1
    e = {'kind': kind, 'id': 'e%d' % counter[0], 'grow': rng.random() < 0.3, 'style': random_style(rng),
         'children': []}
    if kind not in LEAVES:
        e['children'] = [random_tree(rng, depth + 1, counter) for _ in range(rng.randint(0, 5))]
    return e


def sheet_of(e, out):
    s = e['style']
    out.append('#%s { padding: %d %d %d %d; gap: %d; width: %d; height: %d; min-width: %d; '
               'min-height: %d; max-width: %s; justify: %s; align: %s; }' % (
                   e['id'], s['pt'], s['pr'], s['pb'], s['pl'], s['gap'], s['width'], s['height'],
                   s['minw'], s['minh'], 'none' if s['maxw'] < 0 else s['maxw'],
                   PLACEMENT[s['justify']], PLACEMENT[s['align']]))
    for c in e['children']:
        sheet_of(c, out)


def tree_lines(e, depth, out):
    out.append('%d %s %s%s' % (depth, e['kind'], e['id'], ' grow' if e['grow'] else ''))
    for c in e['children']:
        tree_lines(c, depth + 1, out)


def boxes(e, out):
    out.append('%g %g %g %g' % e['box'])
    for c in e['children']:
        boxes(c, out)


def check_flow(program):
    rng = random.Random(500)
    text, wanted = [], []
    for _ in range(500):
        tree = random_tree(rng, 0, [0])
        sheet, lines = [], []
        sheet_of(tree, sheet)
        tree_lines(tree, 0, lines)
        text += ['sheet'] + sheet + ['end', 'tree 1024 768'] + lines + ['end']
        measure(tree)
        arrange(tree, 0, 0, tree['mw'], tree['mh'])
        want = ['case']
        boxes(tree, want)
        wanted += want
    got = run(program, 'flow', '\n'.join(text) + '\n')
    if got != wanted:
        for i, (g, w) in enumerate(zip(got, wanted)):
            if g != w:
                print('flow line', i, 'got', g, 'want', w)
                break
        print(len(got), 'lines against', len(wanted))
        return False
    return True


def main():
    program, mode = sys.argv[1], sys.argv[2]
    ok = {'hex': check_hex, 'ease': check_ease, 'scaled': check_scaled, 'flow': check_flow}[mode](program)
    print(mode, 'agrees' if ok else 'differs')
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
