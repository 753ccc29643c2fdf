#!/usr/bin/python3
# Python's UTF-8 decoder as the oracle of the client's: with an error handler
# that replaces one byte and goes on after it, Python decodes exactly as the
# client does (one U+FFFD for each byte that does not begin a valid
# sequence). A table of cases and deterministic random byte strings.
import codecs
import random
import subprocess
import sys


def one_byte(exc):
    return ('\ufffd', exc.start + 1)


codecs.register_error('one-byte', one_byte)

TABLE = [
    b'', b'a', b'\x7f', b'\xc2\x80', b'\xc4\x85\xc5\x82', b'\xe2\x80\xa6', b'\xf0\x9f\x98\x80',
    b'\xf4\x8f\xbf\xbf', b'\xc3\x28', b'\xe0\x80\x80', b'\xc0\xaf', b'\xed\xa0\x80',
    b'\xf4\x90\x80\x80', b'\xf0\x90\x80', b'\xe2\x82', b'\x80', b'\xff', b'\xf8\x88\x80\x80\x80',
    b'Z\xc5\xbc\xc3\xb3\xc5\x82w', b'\xed\x9f\xbf', b'\xee\x80\x80', b'\xef\xbf\xbf',
]

FRAGMENTS = [b'a', b' ', b'\x00', b'\x7f', b'\x80', b'\xbf', b'\xc0', b'\xc1', b'\xc2', b'\xdf',
             b'\xe0', b'\xed', b'\xef', b'\xf0', b'\xf4', b'\xf5', b'\xff', b'\xa0', b'\x9f',
             b'\x90', b'\x8f', 'ą'.encode(), '…'.encode(), '😀'.encode(), '\ud7ff'.encode()]


def random_cases(count):
    rng = random.Random(20240917)
    return [b''.join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 12)))
            for _ in range(count)]


def main():
    cases = [c for c in TABLE if c] + random_cases(5000)
    text = ''.join(c.hex() + '\n' for c in cases)
    run = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
    got = run.stdout.splitlines()
    if len(got) != len(cases):
        print('expected %d lines, got %d' % (len(cases), len(got)))
        return 1
    bad = 0
    for case, line in zip(cases, got):
        want = ' '.join('%x' % ord(ch) for ch in case.decode('utf-8', 'one-byte'))
        if line != want:
            bad += 1
            if bad <= 10:
                print('%s: decoder %r, python %r' % (case.hex(), line, want))
    # Where plain 'replace' differs: a cut prefix of a valid sequence is one
    # U+FFFD to Python, one per byte here.
    assert b'\xf0\x90\x80'.decode('utf-8', 'replace') == '\ufffd'
    assert b'\xf0\x90\x80'.decode('utf-8', 'one-byte') == '\ufffd' * 3
    print('%d cases, %d differ' % (len(cases), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
