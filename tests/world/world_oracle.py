"""An independent reader of the world's file forms, checked against the C++
readers: the demo world file read tile by tile, chunks put into the server
encoding here and decoded there (with values past 16 bits), and creature files
of seeded random lines, valid and malformed, parsed by the rules of the
creature file. Usage: world_oracle.py <world_dump> <demo.txt>"""
import os, random, struct, subprocess, sys, tempfile

def read_world(data):
    assert data[:4] == b'KWMP'
    version, form = struct.unpack_from('<HB', data, 4)
    assert version == 1 and form == 5
    n, index = struct.unpack_from('<IQ', data, 8)
    chunks = {}
    for i in range(n):
        cx, cy, z, _, _, off, length = struct.unpack_from('<HHBBHQI', data, index + 20 * i)
        chunks[(cx << 16 | cy) << 8 | z] = (cx, cy, z, data[off:off + length])
    lines = []
    for key in sorted(chunks):
        cx, cy, z, d = chunks[key]
        p = 0
        while p < len(d):
            x, y, flags = d[p], d[p + 1], d[p + 2]
            p += 3 + (4 if flags & 0x10 else 0)
            m = d[p]; p += 1
            items = []
            for _ in range(m):
                item, f = struct.unpack_from('<HB', d, p); p += 3
                value = 0
                if f & 0x01: value = struct.unpack_from('<H', d, p)[0]; p += 2
                if f & 0x02: p += 5
                if f & 0x04: p += 2
                if f & 0x08: p += 2
                if f & 0x10: p += 2 + struct.unpack_from('<H', d, p)[0]
                if f & 0x20: p += 1
                if f & 0x40: p += 2
                items.append((item, value))
            lines.append((cx, cy, z, x, y, flags, items))
    return lines

def fmt(t):
    return ' '.join(str(v) for v in t[:6]) + ''.join(' %d:%d' % it for it in t[6])

def leb128(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n: return bytes(out)

def wire(tiles):
    out = bytearray(leb128(len(tiles)))
    for x, y, flags, items in tiles:
        out += bytes([x, y, flags, len(items)])
        for item, value in items:
            out += struct.pack('<H', item) + leb128(value)
    return bytes(out)

def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout

def check_world(dump, folder):
    tiles = read_world(open(os.path.join(folder, 'demo.kwmp'), 'rb').read())
    ours = '\n'.join(fmt(t) for t in tiles) + '\n'
    theirs = run(dump, 'chunks', os.path.join(folder, 'demo.kwmp'))
    assert ours == theirs, 'world file listings differ'
    return tiles

def check_wire(dump, folder, tiles, r):
    by_chunk = {}
    for t in tiles: by_chunk.setdefault(t[:3], []).append(t)
    picked = sorted(by_chunk)[::max(1, len(by_chunk) // 12)]
    files, expected = [], []
    for i, key in enumerate(picked):
        rows = []
        for t in by_chunk[key]:
            items = [(item, r.choice([value, value, 65535, 65536, 2**40])) for item, value in t[6]]
            rows.append((t[3], t[4], t[5], items))
        path = os.path.join(folder, 'wire%d' % i)
        open(path, 'wb').write(wire(rows))
        files.append(path)
        for x, y, flags, items in rows:
            shown = [(item, min(value, 65535)) for item, value in items]
            expected.append(fmt((i, 0, 0, x, y, flags, shown)))
    assert run(dump, 'wire', *files) == '\n'.join(expected) + '\n', 'wire listings differ'

def number(r):
    if r.random() < 0.85: return str(r.randrange(0, 300))
    return r.choice(['0', '1', '7', '-1', '+3', '255', '256', '65535', '65536', '-65536',
                     '4294967296', '99999999999999999999', '1x', '', '+-2', str(r.randrange(-300, 70000))])

def creature_lines(r):
    lines = []
    for _ in range(400):
        clean = r.random() < 0.7  # every number of the line reads
        n = (lambda: str(r.randrange(-5, 300))) if clean else (lambda: number(r))
        k = r.randrange(10)
        if k < 4:
            fields = [str(r.randrange(1, 6)), r.choice(['wild', 'x', 'npc'])] + [n() for _ in range(11)]
            tail = r.choice(['', ' ', '   Old Rat', ' João da Serra', '\t Tab', ' a  b '])
            lines.append('T ' + ' '.join(fields) + tail)
        elif k < 8:
            fields = [str(r.randrange(0, 7)), n(), n(), r.choice(['7', '7', '15', '16', '-1', '0']), n()]
            lines.append('P ' + ' '.join(fields[:r.choice([5, 5, 5, 4])]))
        else:
            lines.append(r.choice(['', '#', '# comment', 'T', 'P\t1 2 3 4 5', 'X 1 2', 'p 1 2 3 7 0']))
    return '\n'.join(r.choice([l, l + '\r']) for l in lines) + '\n'

def to_int(w):
    if w.startswith('+'):
        w = w[1:]
        if w.startswith('-'): return None
    try:
        return int(w, 10) if w and (w.lstrip('-').isdigit()) and w.count('-') <= 1 and not w.startswith('--') else None
    except ValueError:
        return None

def parse_creatures(text):
    types, placed = {}, []
    for line in text.split('\n'):
        if line.endswith('\r'): line = line[:-1]
        if len(line) < 2 or line[1] != ' ': continue
        rest = line[2:]
        if line[0] == 'T':
            words, pos = [], 0
            for _ in range(13):
                while pos < len(rest) and rest[pos] in ' \t': pos += 1
                end = pos
                while end < len(rest) and rest[end] not in ' \t': end += 1
                words.append(rest[pos:end]); pos = end
            nums = [to_int(w) for w in [words[0]] + words[2:]]
            if not words[1] or any(v is None or not -2**63 <= v < 2**63 for v in nums): continue
            if pos >= len(rest): continue
            name = rest[pos:].lstrip(' \t')
            look, c, addons = nums[1], nums[2:6], nums[6]
            colors = sum((v & 0xFF) << (8 * i) for i, v in enumerate(c))
            types[nums[0]] = (look & 0xFFFF, colors, addons & 0xFF, name)
        elif line[0] == 'P':
            words = rest.split()
            nums = [to_int(w) for w in words[:5]]
            if len(nums) < 5 or any(v is None or not -2**63 <= v < 2**63 for v in nums): continue
            t, x, y, z, facing = nums
            if t not in types or not (0 <= x <= 65535 and 0 <= y <= 65535 and 0 <= z <= 15): continue
            look, colors, addons, name = types[t]
            placed.append((x, y, z, look, colors, addons, facing & 3, name))
    placed.sort(key=lambda p: ((p[0] << 16 | p[1]) << 8) | p[2])  # stable, as the reader's
    return ''.join('%d %d %d %d %d %d %d %s\n' % p for p in placed)

def check_creatures(dump, folder, r):
    for round in range(20):
        text = creature_lines(r)
        path = os.path.join(folder, 'c%d.txt' % round)
        open(path, 'w', encoding='utf-8', newline='').write(text)
        ours = parse_creatures(text)
        theirs = subprocess.run([dump, 'creatures', path], check=True, capture_output=True).stdout.decode('utf-8')
        assert ours == theirs, 'creature listings differ in round %d:\n%s\n--\n%s' % (round, ours[:800], theirs[:800])
    demo = open(os.path.join(folder, 'demo.creatures'), encoding='utf-8').read()
    assert parse_creatures(demo) == run(dump, 'creatures', os.path.join(folder, 'demo.creatures'))

def main():
    dump, source = sys.argv[1], sys.argv[2]
    r = random.Random(20240610)
    with tempfile.TemporaryDirectory() as folder:
        run(dump, 'demo', source, folder)
        tiles = check_world(dump, folder)
        check_wire(dump, folder, tiles, r)
        check_creatures(dump, folder, r)
    print('world oracle: %d tiles agree' % len(tiles))

main()
