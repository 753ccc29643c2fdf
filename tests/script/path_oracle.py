"""Checks folderName and parentFolder against Python's ntpath, which also
takes both separators, on seeded random relative paths (where the two agree:
no drive letters, no doubled separators; ntpath's empty parent is ".")."""
import ntpath
import random
import subprocess
import sys


def main(tool):
    rng = random.Random(7)
    paths = []
    for _ in range(2000):
        parts = ["".join(rng.choice("abz._-") for _ in range(rng.randint(1, 4)))
                 for _ in range(rng.randint(1, 4))]
        path = parts[0]
        for p in parts[1:]:
            path += rng.choice("/\\") + p
        path += rng.choice(["", "", "/", "\\", "//", "/\\"])
        paths.append(path)
    out = subprocess.run([tool], input="\n".join(paths) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(out) == len(paths)
    for path, line in zip(paths, out):
        trimmed = path.rstrip("/\\")
        expected = ntpath.basename(trimmed) + "\t" + (ntpath.dirname(trimmed) or ".")
        assert line == expected, (path, line, expected)
    print("paths: 2000 agree with ntpath")


if __name__ == "__main__":
    main(sys.argv[1])
