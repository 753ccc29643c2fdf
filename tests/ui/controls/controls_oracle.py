#!/usr/bin/python3
# Python oracles of the input controls. "edit": insertion (filtering and a
# maxlength counted in code points), deletion by character and word, and
# the character and word steps, on seeded texts of 1- to 4-byte characters
# and combining marks, with boundaries taken from Python's UTF-8 codec.
# "slider": snapping with decimal ROUND_HALF_UP and the texts of "%.0f" and
# "%g". The program under test is the first argument, the mode the second.
import decimal
import math
import random
import struct
import subprocess
import sys

POOL = ['a', 'b', 'Z', ' ', ' ', '\n', '\t', '\r', '\x7f', '\u00e9', '\u20ac', '\U0001F600',
        '\u0301', '\u0444', '-']


def run(program, mode, lines):
    out = subprocess.run([program, mode], input='\n'.join(lines) + '\n', capture_output=True,
                         text=True, check=True)
    return out.stdout.splitlines()


def boundaries(s):
    out, at = [0], 0
    for ch in s:
        at += len(ch.encode('utf-8'))
        out.append(at)
    return out


def next_char(b, bounds, o):
    if o >= len(b):
        return len(b)
    return min(x for x in bounds if x > o)


def prev_char(b, bounds, o):
    if o == 0:
        return 0
    return max(x for x in bounds if x < o)


def next_word(b, bounds, o):
    i = min(o, len(b))
    while i < len(b) and b[i] != 32:
        i = next_char(b, bounds, i)
    while i < len(b) and b[i] == 32:
        i += 1
    return i


def prev_word(b, bounds, o):
    i = min(o, len(b))
    while i > 0 and b[i - 1] == 32:
        i -= 1
    while i > 0 and b[i - 1] != 32:
        i = prev_char(b, bounds, i)
    return i


def insert(b, caret, anchor, maxlength, text, lines):
    filtered = bytearray()
    for c in text:
        if c == 10 and lines:
            filtered.append(10)
        elif c in (9, 10):
            filtered.append(32)
        elif c >= 32 and c != 127:
            filtered.append(c)
    lo, hi = min(caret, anchor), max(caret, anchor)
    b = b[:lo] + b[hi:]
    caret = lo
    if maxlength is not None:
        present = len(b.decode('utf-8'))
        room = max(maxlength - present, 0)
        chars = bytes(filtered).decode('utf-8')[:room]
        filtered = chars.encode('utf-8')
    b = b[:caret] + bytes(filtered) + b[caret:]
    caret += len(filtered)
    return b, caret, caret


def delete(b, caret, anchor, op):
    if caret != anchor:
        lo, hi = min(caret, anchor), max(caret, anchor)
        return b[:lo] + b[hi:], lo, lo
    bounds = boundaries(b.decode('utf-8'))
    if op == 'back':
        lo, hi = prev_char(b, bounds, caret), caret
    elif op == 'cback':
        lo, hi = prev_word(b, bounds, caret), caret
    elif op == 'del':
        lo, hi = caret, next_char(b, bounds, caret)
    else:
        lo, hi = caret, next_word(b, bounds, caret)
    return b[:lo] + b[hi:], lo, lo


def hexof(b):
    return b.hex() if b else '-'


def check_edit(program):
    rng = random.Random(27)
    lines, expected = [], []
    for _ in range(3000):
        s = ''.join(rng.choice(POOL) for _ in range(rng.randint(0, 12)))
        s = s.replace('\r', '').replace('\x7f', '').replace('\t', ' ')
        b = s.encode('utf-8')
        bounds = boundaries(s)
        caret, anchor = rng.choice(bounds), rng.choice(bounds)
        op = rng.choice(['insert', 'insert', 'back', 'del', 'cback', 'cdel', 'next', 'prev',
                         'nextw', 'prevw'])
        maxlength = rng.choice([None, None, 0, 3, 5, 10])
        multi = rng.random() < 0.5
        text = ''.join(rng.choice(POOL) for _ in range(rng.randint(0, 6))).encode('utf-8')
        if op.startswith(('next', 'prev')):
            o = rng.randint(0, len(b) + 2)  # any byte, inside a character too
            want = {'next': next_char, 'prev': prev_char, 'nextw': next_word,
                    'prevw': prev_word}[op](b, bounds, o)
            if op in ('nextw', 'prevw'):
                o = rng.choice(bounds)
                want = (next_word if op == 'nextw' else prev_word)(b, bounds, o)
            caret = anchor = o
            expected.append(str(want))
        else:
            if op == 'insert':
                r = insert(b, caret, anchor, maxlength, text, multi)
            else:
                r = delete(b, caret, anchor, op)
            expected.append('%s %d %d' % (hexof(r[0]), r[1], r[2]))
        lines.append('%s %s %d %d %d %s %d' % (op, hexof(b), caret, anchor,
                                               -1 if maxlength is None else maxlength,
                                               hexof(text), int(multi)))
    got = run(program, 'edit', lines)
    bad = [(l, w, g) for l, w, g in zip(lines, expected, got) if w != g]
    for l, w, g in bad[:10]:
        print('edit: %s: expected %s, got %s' % (l, w, g))
    return not bad and len(got) == len(lines)


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def slider_model(mn, mx, step, value):
    mn, mx, step = f32(mn), f32(mx), f32(step)
    if mn > mx:
        mn, mx = mx, mn
    step = max(step, 0.0)
    if step > 0:
        q = (value - mn) / step
        r = float(decimal.Decimal(q).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))
        value = mn + step * r
    value = min(max(value, mn), mx)
    if value == math.floor(value) and abs(value) < 1e15:
        text = '%.0f' % value
    else:
        text = '%g' % value
    return text


def check_slider(program):
    rng = random.Random(223)
    lines, expected = [], []
    fixed = [(0, 1, 0.25, 0.3), (0, 100, 1, 2.5), (0, 100, 1, -2.5), (10, 0, 1, 3),
             (0, 1e21, 0, 1e20), (0, 10, -1, 3.3), (-5, 5, 0.1, 0.05), (0, 100, 5, 7.5),
             (-0.0, 10, 1, -0.3), (-0.0, 10, 0, -0.0)]
    for _ in range(2000):
        mn = rng.choice([0, -10, 1.5, rng.uniform(-1e3, 1e3)])
        mx = mn + rng.choice([1, 10, 100, 1e6, rng.uniform(-50, 500)])
        step = rng.choice([0, 1, 0.5, 0.25, 0.1, 3, -1, rng.uniform(0, 5)])
        value = rng.uniform(min(mn, mx) - 5, max(mn, mx) + 5)
        fixed.append((mn, mx, step, value))
    for mn, mx, step, value in fixed:
        lines.append('%r %r %r %r' % (f32(mn), f32(mx), f32(step), value))
        expected.append(slider_model(mn, mx, step, value))
    got = run(program, 'slider', lines)
    bad = [(l, w, g) for l, w, g in zip(lines, expected, got) if w != g]
    for l, w, g in bad[:10]:
        print('slider: %s: expected %s, got %s' % (l, w, g))
    return not bad and len(got) == len(lines)


if __name__ == '__main__':
    program, mode = sys.argv[1], sys.argv[2]
    ok = check_edit(program) if mode == 'edit' else check_slider(program)
    sys.exit(0 if ok else 1)
