#!/usr/bin/env python3
"""Checks that product code includes only its own folder and the folders below it.

The layers are the top-level folders of README.md's Layout table, lowest first,
up to and including `app/` (the rows after it - tests, benchmarks, tools,
content - are not linked into the program). A folder may include headers of
its own folder and of the folders listed before it. Prints each include of a
higher folder and exits 1 when there is one, or when the table lists a folder
twice.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROW = re.compile(r"^\|\s*`([A-Za-z0-9_.-]+)/`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_.-]+)/')


def layers(readme):
    rows, seen, in_layout = [], set(), False
    for line in readme.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        m = ROW.match(line) if in_layout else None
        if not m:
            continue
        folder = m.group(1)
        if folder in seen:
            raise SystemExit(f"README.md: the Layout table lists {folder}/ twice")
        seen.add(folder)
        rows.append(folder)
    if "app" not in rows:
        raise SystemExit("README.md: the Layout table has no app/ row")
    return rows[: rows.index("app") + 1]


def main():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        order = layers(f.read())
    rank = {folder: i for i, folder in enumerate(order)}
    bad = 0
    for folder in order:
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".hpp", ".h", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and rank.get(m.group(1), -1) > rank[folder]:
                            rel = os.path.relpath(path, ROOT)
                            print(f"{rel}:{number}: {folder}/ includes {m.group(1)}/, a higher layer")
                            bad += 1
    if bad:
        print(f"layers: {bad} include(s) of a higher folder (order: {' '.join(order)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
