"""Publishes files as one signed release of an update site.

publish.py SITE RELEASE TIME FILE... [--seed N] [--bad VARIANT]
Each FILE goes to SITE/RELEASE/<its base name>, or to SITE/RELEASE/PATH when
given as FILE=PATH; a FILE with FILE.index and FILE.small beside it (kwpack
--site) is a pack, updated by blocks, and its plan and small forms go beside
it. SITE/manifest is the signed manifest.
Prints the public key in hex. --seed picks the key (default 1). Bad
variants: other-key (signed by another key), flip-body, flip-signature,
magic, unsafe-path (lists "../x" too), short (79 bytes).
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import krup  # noqa: E402


def main():
    args = sys.argv[1:]
    seed, bad = 1, None
    if "--seed" in args:
        i = args.index("--seed")
        seed = int(args[i + 1])
        del args[i:i + 2]
    if "--bad" in args:
        i = args.index("--bad")
        bad = args[i + 1]
        del args[i:i + 2]
    site, release, time, files = args[0], args[1], int(args[2]), args[3:]
    folder = os.path.join(site, release)
    os.makedirs(folder, exist_ok=True)
    records = []
    for given in files:
        path, _, name = given.partition("=")
        name = name or os.path.basename(path)
        with open(path, "rb") as f:
            data = f.read()
        pack = os.path.exists(path + ".index") and os.path.exists(path + ".small")
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        shutil.copyfile(path, os.path.join(folder, name))
        if pack:
            for suffix in (".index", ".small"):
                shutil.copyfile(path + suffix, os.path.join(folder, name + suffix))
        records.append((name, len(data), krup.file_digest(data), pack))
    if bad == "unsafe-path":
        records.append(("../x", 1, bytes(32), False))
    body = krup.body(release, time, records, magic=b"KRUQ" if bad == "magic" else b"KRUP")
    key = krup.key(seed)
    manifest = bytearray(krup.signed(krup.key(seed + 100) if bad == "other-key" else key, body))
    if bad == "flip-body":
        manifest[12] ^= 1
    if bad == "flip-signature":
        manifest[-3] ^= 1
    if bad == "short":
        manifest = manifest[:79]
    with open(os.path.join(site, "manifest"), "wb") as f:
        f.write(manifest)
    print(krup.public_hex(key))


if __name__ == "__main__":
    main()
