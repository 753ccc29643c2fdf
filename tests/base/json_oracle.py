"""Checks kw::json against Python's json module on a seeded corpus of valid
documents: both read every document to the same value, kw's output loads in
Python to that value, and Python's output read and written by kw gives kw's own
output again. NaN, lone surrogates and deep nesting differ on purpose and are
left out of the corpus."""
import json, math, os, random, subprocess, sys, tempfile

def rand_text(r):
    alphabet = 'abc xyz"\\/\t\n\r\x01\x1f\x7f' + 'éçãñłż€😀'
    return ''.join(r.choice(alphabet) for _ in range(r.randrange(0, 12)))

def rand_number(r):
    kind = r.randrange(6)
    if kind == 0: return r.randrange(-10**6, 10**6)
    if kind == 1: return r.randrange(-2**70, 2**70)
    if kind == 2: return r.uniform(-1e6, 1e6)
    if kind == 3: return r.choice([0.1, -0.0, 1e15, 1e-300, 5e-324, 1.7976931348623157e308, 123456789012345.6])
    if kind == 4: return r.random() * 10 ** r.randrange(-30, 30)
    return r.randrange(0, 10**15)

def rand_value(r, depth):
    k = r.randrange(7 if depth < 8 else 4)
    if k == 0: return None
    if k == 1: return r.random() < 0.5
    if k == 2: return rand_number(r)
    if k == 3: return rand_text(r)
    if k in (4, 5): return [rand_value(r, depth + 1) for _ in range(r.randrange(0, 6))]
    return {rand_text(r): rand_value(r, depth + 1) for _ in range(r.randrange(0, 6))}

def as_floats(v):
    if isinstance(v, bool) or v is None or isinstance(v, str): return v
    if isinstance(v, (int, float)): return float(v)
    if isinstance(v, list): return [as_floats(x) for x in v] if v else {}
    return {k: as_floats(x) for k, x in v.items()}

def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b and type(a) == type(b)

def load_kw(text):
    # kw writes negative zero as -0, which Python would read as the integer 0.
    return json.loads(text, parse_int=lambda s: -0.0 if s == '-0' else int(s))

def main(tool):
    r = random.Random(20261221)
    docs = []
    for i in range(400):
        v = rand_value(r, 0)
        text = json.dumps(v, ensure_ascii=r.random() < 0.5, indent=r.choice([None, 1, 2]))
        if i % 5 == 0 and isinstance(v, dict) and v:  # a duplicated member
            k = next(iter(v))
            text = text.rstrip()[:-1] + (', ' if len(v) else '') + json.dumps(k) + ': 7}'
        docs.append(text)
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, text in enumerate(docs):
            p = os.path.join(d, f'{i}.json')
            with open(p, 'w', encoding='utf-8') as f: f.write(text)
            paths.append(p)
        out = subprocess.run([tool] + paths, capture_output=True, check=True).stdout.decode('utf-8').splitlines()
        again_paths = []
        for i, line in enumerate(out):
            p = os.path.join(d, f'again{i}.json')
            with open(p, 'w', encoding='utf-8') as f: f.write(json.dumps(load_kw(line)))
            again_paths.append(p)
        again = subprocess.run([tool] + again_paths, capture_output=True, check=True).stdout.decode('utf-8').splitlines()
    bad = 0
    for text, line, line2 in zip(docs, out, again):
        want = as_floats(json.loads(text))
        if line.startswith('error:') or not same(as_floats(load_kw(line)), want) or line2 != line:
            bad += 1
            if bad < 5: print('mismatch:', repr(text)[:200], '->', line[:200], '/', line2[:200])
    print(f'{len(docs)} documents, {bad} mismatches')
    return 1 if bad or len(out) != len(docs) else 0

if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
