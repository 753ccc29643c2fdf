"""Checks the table's row orders printed by sort_dump against Python's
stable sort with the same cell order: a cell is a number when the whole
text, after leading blanks, is a finite decimal number (digits first, or a
point and a digit; no hex, no inf or nan); numbers by value before texts;
texts byte by byte with A-Z folded."""
import math
import re
import subprocess
import sys

NUMBER = re.compile(rb"^[ \t\n\r\f\v]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def key(cell):
    if cell and NUMBER.match(cell):
        v = float(cell.strip(b" \t\n\r\f\v").decode())
        if math.isfinite(v):
            return (0, v, b"")
    return (1, 0.0, cell.lower())


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout.decode()
    columns, failures = 0, 0
    cells, descending = [], False
    for line in out.splitlines():
        word, _, rest = line.partition(" ")
        if word == "column":
            cells, descending = [], rest == "desc"
        elif word == "cell":
            cells.append(bytes.fromhex(rest))
        elif word == "order":
            got = [int(x) for x in rest.split()]
            want = [i + 1 for i in sorted(range(len(cells)), key=lambda i: key(cells[i]),
                                          reverse=descending)]
            columns += 1
            if got != want:
                failures += 1
                if failures < 5:
                    print("cells", cells, "descending" if descending else "ascending")
                    print("  got ", got)
                    print("  want", want)
    print(f"{columns} columns, {failures} differ")
    return 0 if columns == 1000 and failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
