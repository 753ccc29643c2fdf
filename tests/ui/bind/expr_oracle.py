#!/usr/bin/python3
# Generated binding expressions against two oracles: a Python model of the
# language (arithmetic, //, %, .., comparisons, text forms) and Debian's
# lua5.4 for the subset where Lua means the same (and, or, not, text order,
# equality). Compound operands are written in parentheses, so precedence is
# left to the unit tests. The program under test is the first argument.
import math
import random
import subprocess
import sys

NIL = ('nil', None)


def num(x):
    return ('num', float(x))


def txt(s):
    return ('txt', s)


def boolean(b):
    return ('bool', b)


PATHS = {'a': num(12), 'b': txt('x'), 't': boolean(True), 'f': boolean(False), 'c': NIL}


def truthy(v):
    return not (v[0] == 'nil' or (v[0] == 'bool' and not v[1]))


def text_of(v):
    kind, x = v
    if kind == 'nil':
        return ''
    if kind == 'bool':
        return 'true' if x else 'false'
    if kind == 'txt':
        return x
    if math.isfinite(x) and x == math.floor(x) and abs(x) < 1e15:
        return '%d' % int(x)
    return '%.14g' % x


def apply(op, a, b=None):
    if op == 'or':
        return a if truthy(a) else b
    if op == 'and':
        return b if truthy(a) else a
    if op == 'not':
        return boolean(not truthy(a))
    if op == 'neg':
        return num(-a[1]) if a[0] == 'num' else NIL
    if op in ('==', '~='):
        same = a[0] == b[0] and (a[0] == 'nil' or a[1] == b[1])
        return boolean(same if op == '==' else not same)
    if op in ('<', '<=', '>', '>='):
        if a[0] != b[0] or a[0] not in ('num', 'txt'):
            return NIL
        x, y = a[1], b[1]
        return boolean({'<': x < y, '<=': x <= y, '>': x > y, '>=': x >= y}[op])
    if op == '..':
        if a[0] in ('num', 'txt') and b[0] in ('num', 'txt'):
            return txt(text_of(a) + text_of(b))
        return NIL
    if a[0] != 'num' or b[0] != 'num':
        return NIL
    x, y = a[1], b[1]
    if op == '+':
        return num(x + y)
    if op == '-':
        return num(x - y)
    if op == '*':
        return num(x * y)
    if y == 0:
        return NIL
    if op == '/':
        return num(x / y)
    if op == '//':
        return num(math.floor(x / y))
    return num(x - math.floor(x / y) * y)


LEAVES = ['0', '1', '2', '3', '7', '10', '2.5', '0.25', "'ab'", "'b'", "''", "'10'", 'true', 'false',
          'nil', 'a', 'b', 't', 'f', 'c']
BINARY = ['or', 'and', '==', '~=', '<', '<=', '>', '>=', '..', '+', '-', '*', '/', '//', '%']


def leaf_value(s):
    if s in PATHS:
        return PATHS[s]
    if s[0] == "'":
        return txt(s[1:-1])
    if s in ('true', 'false'):
        return boolean(s == 'true')
    if s == 'nil':
        return NIL
    return num(float(s))


def generate(rng, depth, leaves, ops):
    if depth == 0 or rng.random() < 0.25:
        s = rng.choice(leaves)
        return s, leaf_value(s)
    r = rng.random()
    if r < 0.1:
        s, v = generate(rng, depth - 1, leaves, ops)
        return 'not (%s)' % s, apply('not', v)
    if r < 0.15 and '+' in ops:
        s, v = generate(rng, depth - 1, leaves, ops)
        return '-(%s)' % s, apply('neg', v)
    op = rng.choice(ops)
    ls, lv = generate(rng, depth - 1, leaves, ops)
    rs, rv = generate(rng, depth - 1, leaves, ops)
    return '(%s) %s (%s)' % (ls, op, rs), apply(op, lv, rv)


def run(program, lines):
    out = subprocess.run([program], input=''.join(l + '\n' for l in lines), capture_output=True,
                         text=True, check=True)
    return out.stdout.split('\n')[:len(lines)]


def check_python(program, rng):
    cases = [generate(rng, rng.randint(1, 4), LEAVES, BINARY) for _ in range(2000)]
    got = run(program, [c[0] for c in cases])
    bad = 0
    for (expr, value), line in zip(cases, got):
        want = 'ok ' + text_of(value)
        if line != want:
            bad += 1
            if bad < 10:
                print('python:', expr, '->', repr(line), 'want', repr(want))
    return bad == 0


def check_lua(program, rng):
    # Values and operators whose meaning Lua shares: no paths, no arithmetic,
    # order only between two texts or two numbers.
    logic_leaves = ['0', '1', '7', "'ab'", "'b'", "''", "'abc'", 'true', 'false', 'nil']
    cases = []
    while len(cases) < 1000:
        expr, value = generate(rng, rng.randint(1, 4), logic_leaves, ['or', 'and', '==', '~='])
        if rng.random() < 0.4:
            x, y = rng.choice([("'ab'", "'abc'"), ("'b'", "'ab'"), ("''", "'a'"), ('1', '7'), ('7', '7')])
            op = rng.choice(['<', '<=', '>', '>='])
            order = '(%s) %s (%s)' % (x, op, y)
            expr = '(%s) %s (%s)' % (expr, rng.choice(['and', 'or']), order)
        cases.append(expr)
    got = run(program, cases)
    lua = subprocess.run(['lua5.4', '-'], input=''.join('print(tostring(%s))\n' % c for c in cases),
                         capture_output=True, text=True, check=True).stdout.split('\n')
    bad = 0
    for expr, line, want in zip(cases, got, lua):
        want = 'ok ' + ('' if want == 'nil' else want)
        if line != want:
            bad += 1
            if bad < 10:
                print('lua:', expr, '->', repr(line), 'want', repr(want))
    return bad == 0


def main():
    rng = random.Random(2000)
    ok = check_python(sys.argv[1], rng) & check_lua(sys.argv[1], rng)
    print('expressions agree' if ok else 'expressions differ')
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
