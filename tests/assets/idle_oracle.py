"""Independent model of the idle scene's atlas and ground kinds: runs the
dump program and compares its output with the rules computed here."""
import subprocess
import sys

M = 0xFFFFFFFF
G = 0x9E3779B1


def h(x):
    x &= M
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M
    x ^= x >> 15
    x = (x * 0x846CA68B) & M
    x ^= x >> 16
    return x


BASES = [(74, 138, 62), (58, 120, 52), (168, 140, 96), (52, 104, 168), (214, 196, 138), (120, 122, 128)]


def atlas():
    out = bytearray(192 * 32 * 4)
    for k in range(6):
        s = (k * 0xF3051C11) & M
        for y in range(32):
            for x in range(32):
                v = h(h(y + 5) ^ ((s + x * G) & M))
                noise = v % 17 - 8
                if k == 1:
                    o = noise - (26 if (v >> 8) % 7 == 0 else 0)
                elif k == 3:
                    o = 14 if (2 * y + x) % 8 < 2 else -4
                elif k == 5:
                    o = noise - (30 if x % 16 == 0 or y % 16 == 0 else 0)
                else:
                    o = noise
                at = (y * 192 + 32 * k + x) * 4
                out[at:at + 4] = bytes([max(0, min(255, c + o)) for c in BASES[k]] + [255])
    return bytes(out)


def kind(i, j):
    w = h(h((i >> 3) + 11) ^ (((j >> 3) * G) & M)) % 100
    b = h(h(i + 23) ^ ((j * G) & M)) % 100
    if w < 12:
        return 4 if b < 15 else 3
    if w < 20:
        return 4
    if (j % 16 == 0 or i % 16 == 0) and w > 30:
        return 2
    if w > 92:
        return 5
    return 1 if b < 22 else 0


def main():
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.split("\n")
    if bytes.fromhex(lines[0]) != atlas():
        sys.exit("atlas differs")
    row = 1
    for base in (-40, 2000):
        for i in range(base, base + 80):
            want = "".join(str(kind(i, j)) for j in range(base, base + 80))
            if lines[row] != want:
                sys.exit("ground kinds differ in row %d" % i)
            row += 1
    print("idle scene matches the model")


main()
