"""Writes the manifest cases of the install tests into a folder.

manifest_cases.py DIR: DIR/key.hex holds the public key, DIR/cases.txt one
line per case "file|expected error" (empty when the manifest is accepted),
and DIR/<file> the manifest bytes.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import krup  # noqa: E402


def main():
    folder = sys.argv[1]
    game, other = krup.key(1), krup.key(2)
    d1 = bytes(range(32))
    good_files = [("a/b.c-d_e", 5, d1, False), ("dir/", 0, bytes(32), True)]
    good = krup.body("r1", 100, good_files)
    not_one, not_signed, other_version = ("the manifest is not one", "the manifest is not signed by the game",
                                          "a manifest of another version")
    damaged = "the manifest is damaged"
    flipped_body = bytearray(krup.signed(game, good))
    flipped_body[9] ^= 1
    flipped_sig = bytearray(krup.signed(game, good))
    flipped_sig[-1] ^= 0x40
    cases = [
        ("good", krup.signed(game, good), ""),
        ("smallest", krup.signed(game, krup.body("r", 0, [])), ""),
        ("short", bytes(79), not_one),
        ("long", bytes(1048577), not_one),
        ("exact80", krup.signed(game, b"KRUP\x01\x00\x00\x00" + bytes(8)), damaged),
        ("other-key", krup.signed(other, good), not_signed),
        ("flipped-body", bytes(flipped_body), not_signed),
        ("flipped-signature", bytes(flipped_sig), not_signed),
        ("magic", krup.signed(game, krup.body("r1", 1, [], magic=b"KRUQ")), other_version),
        ("version", krup.signed(game, krup.body("r1", 1, [], version=2)), other_version),
        ("empty-release", krup.signed(game, krup.body("", 1, [])), damaged),
        ("unsafe-release", krup.signed(game, krup.body("../r", 1, [])), damaged),
        ("extra-byte", krup.signed(game, krup.body("r1", 1, []) + b"\x00"), damaged),
        ("count-too-large", krup.signed(game, krup.body("r1", 1, [], count=9)), damaged),
        ("cut-file", krup.signed(game, krup.body("r1", 1, good_files[:1], count=2)), damaged),
    ]
    for i, path in enumerate(["a..b", "a//b", "/a", "a\\b", "a:b", "x" * 201, "a b", "../x"]):
        data = krup.body("r1", 1, [("ok", 1, d1, False), (path, 1, d1, False)])
        cases.append(("path-%d" % i, krup.signed(game, data), "a path that is not one: " + path))
    with open(os.path.join(folder, "key.hex"), "w") as f:
        f.write(krup.public_hex(game))
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        for name, data, expected in cases:
            with open(os.path.join(folder, name), "wb") as m:
                m.write(data)
            f.write("%s|%s\n" % (name, expected))


if __name__ == "__main__":
    main()
