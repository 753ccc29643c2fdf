"""Every fixed text of the demo's screens and modules (tr"..." in markup,
tr("...") in scripts, action labels and option names) has its English
translation in the demo data's text_en table."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
ui = root / "ui"
table = (root / "data" / "data" / "text_en.txt").read_text(encoding="utf-8")
known = set(re.findall(r'^record "((?:[^"\\]|\\.)*)" =', table, re.M))
keys = {}
for f in ui.glob("*/*.krui"):
    for k in re.findall(r'tr"([^"]*)"', f.read_text(encoding="utf-8")):
        keys.setdefault(k, f.name)
for f in ui.glob("*/*.lua"):
    text = f.read_text(encoding="utf-8")
    for k in re.findall(r'\btr\("([^"]*)"', text) + re.findall(r'\blabel = "([^"]*)"', text):
        keys.setdefault(k, f.name)
missing = sorted(k for k in keys if k not in known)
for k in missing:
    print("%s: no English text for %r" % (keys[k], k))
sys.exit(1 if missing else 0)
