"""Checks the options file's numbers against Python: a file of seeded random
doubles (subnormals, +-0, integers near 9e15 and 1e16 included) written with
repr and float.hex is read by the client, which writes it again; every number
it writes reads back bit for bit with float(), a whole number below 9e15 is
written as an integer, and the range error texts show '%.14g' % x."""
import math, os, random, struct, subprocess, sys, tempfile

def doubles(r):
    fixed = [0.0, -0.0, 0.1, 2.5, 3.0, 5e-324, -5e-324, 2.2250738585072014e-308,
             2.225073858507201e-308, 1.7976931348623157e308, -1.7976931348623157e308,
             9e15, 9e15 - 1, -9e15 + 1, 1e16, 2.0**53, 2.0**53 + 2, 123456.789, 1e-300]
    out = list(fixed)
    for _ in range(3000):
        k = r.randrange(4)
        if k == 0: out.append(struct.unpack('<d', struct.pack('<Q', r.getrandbits(64)))[0])
        elif k == 1: out.append(float(r.randrange(-10**16, 10**16)))
        elif k == 2: out.append(r.uniform(-1, 1) * 10 ** r.randrange(-320, 300))
        else: out.append(r.random())
    return [x for x in out if math.isfinite(x)]

def number_text(x):  # how scripts print a number
    if x == math.floor(x) and abs(x) < 9e15: return '%d' % int(x)
    return '%.14g' % x

def main(probe):
    values = doubles(random.Random(20261227))
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'options.txt')
        with open(path, 'w') as f:
            for i, x in enumerate(values):
                f.write('n.v%05d = %s\n' % (i, x.hex() if i % 2 else repr(x)))
        out = subprocess.run([probe, 'read', path], capture_output=True, text=True, check=True).stdout
    lines = out.split('\n')
    assert lines[0] == '# DODavadi options (written by the client)', lines[0]
    body = [l for l in lines[1:] if l and not l.startswith('range ')]
    ranges = [l[6:] for l in lines[1:] if l.startswith('range ')]
    assert len(body) == len(values) == len(ranges), (len(body), len(values), len(ranges))
    bad = 0
    for line, rng, x in zip(body, ranges, values):
        text = line.split(' = ')[1]
        back = float(text)
        want = 0.0 if x == 0 else x  # negative zero is written 0
        if struct.pack('<d', back) != struct.pack('<d', want): bad += 1; print('read back', x, text)
        whole = x == math.floor(x) and abs(x) < 9e15
        if whole and text != '%d' % int(x): bad += 1; print('not an integer', x, text)
        if rng != '%s to %s' % (number_text(x), number_text(x)): bad += 1; print('range', x, rng)
    if bad: sys.exit('%d mismatches' % bad)
    print('%d numbers agree' % len(values))

main(sys.argv[1])
