#!/usr/bin/python3
"""Independent pack writer and reader, checked against ours both ways.

1. This script writes packs of plain, LZ and sealed blocks (hashlib's BLAKE2b
   for the content hash, python3-cryptography's ChaCha20-Poly1305 for
   sealing); pack_probe must read every entry and give the same digest.
2. kwpack builds a pack of the same inputs; this script reads it with its
   own reader, and its own writer, making blocks as the block encoder does,
   must produce the very same file bytes.
3. kwpack's update-site forms: the plan must carry the pack's header and
   index, and every small form must open (sealed ones under the small-form
   nonce) and decode, with this script's own range decoder, to its block.
Usage: pack_oracle.py PACK_PROBE KWPACK
"""
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

BLOCK = 1 << 20
SMALL_NONCE_XOR = 0x5A


def content_hash(data):
    return int.from_bytes(hashlib.blake2b(data, digest_size=64).digest()[:8], "little")


def leb(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def read_leb(data, at):
    value, shift = 0, 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, at


def nonce(h):
    return bytes(4) + struct.pack("<Q", h)


def small_nonce(h):
    return bytes(b ^ SMALL_NONCE_XOR for b in nonce(h))


def literals(data):
    out = bytearray()
    for at in range(0, len(data), 128):
        run = data[at:at + 128]
        out.append(len(run) - 1)
        out += run
    return out


def lz_compress(data):
    """The LZ compressor, step by step as its description reads."""
    n = len(data)
    out = bytearray(leb(n))
    if n < 8:
        return bytes(out + literals(data))
    table = [0] * 32768

    def slot(p):
        k = data[p] | data[p + 1] << 8 | data[p + 2] << 16
        return ((k * 0x9E3779B1) & 0xFFFFFFFF) >> 17

    i = a = 0
    while i <= n - 4:
        s = slot(i)
        c = table[s]
        table[s] = i + 1
        length = 0
        if c != 0 and i - (c - 1) <= 65535:
            d = i - (c - 1)
            while i + length < n and data[c - 1 + length] == data[i + length]:
                length += 1
        if length < 5:
            i += 1
            continue
        out += literals(data[a:i])
        out += bytes([(length - 3) | 0x80]) if length <= 129 else bytes([0xFF]) + leb(length - 130)
        out += struct.pack("<H", d)
        for p in range(i + 1, min(i + length, n - 3), 2):
            table[slot(p)] = p + 1
        i += length
        a = i
    return bytes(out + literals(data[a:]))


def lz_decompress(data, limit):
    n, at = read_leb(data, 0)
    assert n <= limit
    out = bytearray()
    while len(out) < n:
        t = data[at]
        at += 1
        if t < 0x80:
            out += data[at:at + t + 1]
            at += t + 1
            continue
        length = (t & 0x7F) + 3
        if t == 0xFF:
            extra, at = read_leb(data, at)
            length = extra + 130
        d = struct.unpack_from("<H", data, at)[0]
        at += 2
        assert 1 <= d <= len(out) and len(out) + length <= n
        for _ in range(length):
            out.append(out[-d])
    assert at == len(data) and len(out) == n
    return bytes(out)


class RangeDecoder:
    """The range-coded LZ decoder, as its description reads (no shortcuts)."""

    def __init__(self, data, at):
        self.data, self.at, self.range, self.code, self.past = data, at, 0xFFFFFFFF, 0, 0
        for _ in range(4):
            self.code = (self.code << 8) | self.byte()

    def byte(self):
        if self.at < len(self.data):
            self.at += 1
            return self.data[self.at - 1]
        self.past += 1
        return 0

    def normalize(self):
        if self.range < 1 << 24:
            self.range = (self.range << 8) & 0xFFFFFFFF
            self.code = ((self.code << 8) | self.byte()) & 0xFFFFFFFF

    def bit(self, probs, i):
        bound = (self.range >> 11) * probs[i]
        if self.code < bound:
            self.range = bound
            probs[i] += (2048 - probs[i]) >> 5
            b = 0
        else:
            self.code -= bound
            self.range -= bound
            probs[i] -= probs[i] >> 5
            b = 1
        self.normalize()
        return b

    def direct(self, count):
        v = 0
        for _ in range(count):
            self.range >>= 1
            b = 1 if self.code >= self.range else 0
            if b:
                self.code -= self.range
            v = (v << 1) | b
            self.normalize()
        return v

    def tree(self, probs, first, count):
        m = 1
        for _ in range(count):
            m = (m << 1) | self.bit(probs, first + m)
        return m - (1 << count)

    def reverse(self, probs, first, count):
        m, v = 1, 0
        for i in range(count):
            b = self.bit(probs, first + m)
            m = (m << 1) | b
            v |= b << i
        return v


def range_decompress(data, limit):
    n, at = read_leb(data, 0)
    assert n <= limit
    probs = [1024] * 50208
    rc = RangeDecoder(data, at)
    out = bytearray()
    after_match, reps = 0, [3, 0, 7]

    def length(first):
        ps = len(out) % 4
        if not rc.bit(probs, first):
            return 2 + rc.tree(probs, first + 2 + 8 * ps, 3)
        if not rc.bit(probs, first + 1):
            return 10 + rc.tree(probs, first + 34 + 8 * ps, 3)
        return 18 + rc.tree(probs, first + 66, 8)

    while len(out) < n:
        assert rc.past <= 4
        pos = len(out)
        if not rc.bit(probs, (pos % 4) + 4 * after_match):
            context = (pos % 4) * 16 + (out[pos - 4] >> 4 if pos >= 4 else 0)
            coder = 12 + 768 * context
            if after_match:
                match_byte, symbol = out[pos - reps[0] - 1], 1
                while symbol < 0x100:
                    match_bit = (match_byte >> 7) & 1
                    match_byte <<= 1
                    b = rc.bit(probs, coder + ((1 + match_bit) << 8) + symbol)
                    symbol = (symbol << 1) | b
                    if b != match_bit:
                        break
                while symbol < 0x100:
                    symbol = (symbol << 1) | rc.bit(probs, coder + symbol)
                out.append(symbol - 0x100)
            else:
                out.append(rc.tree(probs, coder, 8))
            after_match = 0
            continue
        if not rc.bit(probs, 8 + after_match):
            size = length(49164)
            slot = rc.tree(probs, 49808 + 64 * min(size - 2, 3), 6)
            if slot < 4:
                distance = slot
            else:
                bits = (slot >> 1) - 1
                base = (2 | (slot & 1)) << bits
                if slot < 14:
                    distance = base + rc.reverse(probs, 50064 + base - slot, bits)
                else:
                    distance = base + (rc.direct(bits - 4) << 4) + rc.reverse(probs, 50192, 4)
            reps = [distance, reps[0], reps[1]]
        else:
            if rc.bit(probs, 10):
                if not rc.bit(probs, 11):
                    reps = [reps[1], reps[0], reps[2]]
                else:
                    reps = [reps[2], reps[0], reps[1]]
            size = length(49486)
        assert reps[0] < len(out) and size <= n - len(out)
        for _ in range(size):
            out.append(out[-reps[0] - 1])
        after_match = 1
    assert rc.past <= 4
    return bytes(out)


def encode(plain, h, key):
    """The block encoder: LZ when shorter, sealed under a key."""
    stored, flags = lz_compress(plain), 1
    if len(stored) >= len(plain):
        stored, flags = plain, 0
    if key is not None:
        stored, flags = ChaCha20Poly1305(key).encrypt(nonce(h), stored, b""), flags | 2
    return stored, flags


def digest(entries, blocks):
    text = bytearray()
    for name, kind, size, numbers in sorted(entries, key=lambda e: e[0]):
        text += leb(len(name)) + name + bytes([kind]) + struct.pack("<Q", size) + leb(len(numbers))
        for n in numbers:
            text += struct.pack("<Q", blocks[n][3])
    return content_hash(bytes(text))


def write_pack(inputs, key, mode_of, dedupe):
    """inputs: (name, kind, data, sealed); mode_of(block number, plain,
    sealed) gives (stored, flags). Returns the file bytes, entries, blocks."""
    blocks, stored_all, entries, seen = [], [], [], {}
    for name, kind, data, sealed in inputs:
        numbers = []
        for at in range(0, len(data), BLOCK):
            plain = data[at:at + BLOCK]
            h = content_hash(plain)
            stored, flags = mode_of(len(blocks), plain, h, key if sealed else None)
            if dedupe and (flags, stored) in seen:
                numbers.append(seen[(flags, stored)])
                continue
            seen[(flags, stored)] = len(blocks)
            numbers.append(len(blocks))
            blocks.append([0, len(stored), len(plain), h, flags])
            stored_all.append(stored)
        entries.append((name, kind, len(data), numbers))
    body, offset = bytearray(), 32
    for b, stored in zip(blocks, stored_all):
        b[0] = offset
        offset += len(stored)
        body += stored
    index = bytearray()
    for off, stored_size, size, h, flags in blocks:
        index += struct.pack("<QIIQB", off, stored_size, size, h, flags)
    for name, kind, size, numbers in entries:
        index += leb(len(name)) + name + bytes([kind]) + struct.pack("<Q", size) + leb(len(numbers))
        for n in numbers:
            index += leb(n)
    header = b"KRPK" + struct.pack("<IIIQQ", 1, len(entries), len(blocks), 32 + len(body), len(index))
    return bytes(header + body + index), entries, blocks


def read_pack(data, key):
    magic, version, files, count, index_offset, index_length = struct.unpack_from("<4sIIIQQ", data, 0)
    assert magic == b"KRPK" and version == 1 and index_offset + index_length == len(data)
    at, blocks = index_offset, []
    for _ in range(count):
        blocks.append(list(struct.unpack_from("<QIIQB", data, at)))
        at += 25
    entries, contents = [], {}
    for _ in range(files):
        length, at = read_leb(data, at)
        name = data[at:at + length]
        kind = data[at + length]
        size = struct.unpack_from("<Q", data, at + length + 1)[0]
        at += length + 9
        n, at = read_leb(data, at)
        numbers = []
        for _ in range(n):
            number, at = read_leb(data, at)
            numbers.append(number)
        content = bytearray()
        for number in numbers:
            off, stored_size, plain_size, h, flags = blocks[number]
            stored = data[off:off + stored_size]
            if flags & 2:
                stored = ChaCha20Poly1305(key).decrypt(nonce(h), stored, b"")
            plain = lz_decompress(stored, plain_size) if flags & 1 else stored
            assert len(plain) == plain_size and content_hash(plain) == h
            content += plain
        assert len(content) == size
        entries.append((name, kind, size, numbers))
        contents[name] = bytes(content)
    assert at == len(data)
    return entries, blocks, contents


def probe(tool, key_file, path):
    out = subprocess.run([tool, key_file, path], check=True, capture_output=True, text=True).stdout.split("\n")
    got_digest = int(out[0].split(" ")[1], 16)
    rows = [line.split(" ") for line in out[1:] if line]
    return got_digest, [(bytes.fromhex(r[1][1:]), int(r[2]), int(r[3]), r[4]) for r in rows]


def make_inputs():
    rnd = random.Random(20240601)
    words = [b"pack ", b"block ", b"entry ", b"tile ", b"map\n", b"a "]
    text = b"".join(rnd.choice(words) for _ in range(60000))
    noise = bytes(rnd.getrandbits(8) for _ in range(70000))
    pixels = bytearray()
    for i in range(120000):
        pixels += bytes([i // 700 % 256, 40, 200, 255 if i % 900 < 600 else 0])
    return [
        (b"text", 1, text, False),
        (b"sealed/text", 2, text[:150000], True),
        (b"noise", 4, noise, False),
        (b"sealed noise", 0, noise[:3000], True),
        (b"pixels, two blocks", 0, bytes(pixels) * 3, False),
        (b"", 0, b"", False),
        (b"text again", 1, text, False),
    ]


def check_ours_read_theirs(tools, folder, key, key_file, inputs):
    def mixed(number, plain, h, k):
        # Every block form, in turn; sealed blocks stay sealed.
        stored, flags = (lz_compress(plain), 1) if number % 2 else (plain, 0)
        if k is not None:
            stored, flags = ChaCha20Poly1305(k).encrypt(nonce(h), stored, b""), flags | 2
        return stored, flags

    data, entries, blocks = write_pack(inputs, key, mixed, dedupe=False)
    path = os.path.join(folder, "python.pack")
    with open(path, "wb") as f:
        f.write(data)
    got_digest, rows = probe(tools[0], key_file, path)
    assert got_digest == digest(entries, blocks), "digest differs"
    for (name, kind, size, _), (gname, gkind, gsize, ghash), (_, _, content, _) in zip(entries, rows, inputs):
        assert (gname, gkind, gsize) == (name, kind, size), name
        assert ghash == "%016x" % content_hash(content), name
    # Without the key the sealed entries fail and the others still read.
    _, rows = probe(tools[0], "-", path)
    for (name, _, _, _), row, (_, _, _, sealed) in zip(entries, rows, inputs):
        assert (row[3] == "fail") == sealed, name


def check_theirs_read_ours(tools, folder, key, key_file, inputs):
    args = [tools[1], os.path.join(folder, "kw.pack"), "--site", "--key", key_file]
    for name, kind, data, sealed in inputs:
        file_name = os.path.join(folder, "in-%d" % len(args))
        with open(file_name, "wb") as f:
            f.write(data)
        args += ["--kind", str(kind), "--seal" if sealed else "--no-seal", name.decode() + "=" + file_name]
    subprocess.run(args, check=True, capture_output=True)
    with open(os.path.join(folder, "kw.pack"), "rb") as f:
        ours = f.read()
    entries, blocks, contents = read_pack(ours, key)
    for name, kind, data, _ in inputs:
        assert contents[name] == data, name
    expected, _, _ = write_pack(inputs, key, lambda n, plain, h, k: encode(plain, h, k), dedupe=True)
    assert ours == expected, "kwpack's bytes differ from the independent writer's"
    check_site(folder, ours, blocks, key)
    return digest(entries, blocks)


def check_site(folder, pack, blocks, key):
    with open(os.path.join(folder, "kw.pack.index"), "rb") as f:
        plan = f.read()
    with open(os.path.join(folder, "kw.pack.small"), "rb") as f:
        small = f.read()
    length, at = read_leb(plan, 0)
    assert length == 32 and plan[at:at + 32] == pack[:32]
    at += 32
    length, at = read_leb(plan, at)
    assert plan[at:at + length] == pack[len(pack) - length:]
    at += length
    offset = 0
    for off, stored_size, size, h, flags in blocks:
        size_of, at = read_leb(plan, at)
        form = small[offset:offset + size_of]
        offset += size_of
        coded = ChaCha20Poly1305(key).decrypt(small_nonce(h), form, b"") if flags & 2 else form
        assert content_hash(range_decompress(coded, size)) == h, "small form of a block differs"
    assert at == len(plan) and offset == len(small)


def main():
    tools = sys.argv[1:3]
    key = bytes(range(100, 132))
    inputs = make_inputs()
    with tempfile.TemporaryDirectory() as folder:
        key_file = os.path.join(folder, "key")
        with open(key_file, "w") as f:
            f.write(key.hex() + "\n")
        check_ours_read_theirs(tools, folder, key, key_file, inputs)
        expected_digest = check_theirs_read_ours(tools, folder, key, key_file, inputs)
        got_digest, _ = probe(tools[0], key_file, os.path.join(folder, "kw.pack"))
        assert got_digest == expected_digest
    print("pack oracle: all checks passed")


if __name__ == "__main__":
    main()
