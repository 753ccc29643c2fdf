"""tools/capture/krcp_png.py: a capture made here (every pixel distinct, rows
from the top) reads back from its PNG through Pillow pixel for pixel; files
that are no whole version 1 capture are refused with a line naming them and
leave no picture."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "capture",
                    "krcp_png.py")


def capture(width, height, version=1, extra=b""):
    pixels = b"".join(bytes([(x * 40 + y) & 255, (y * 60 + x) & 255, ((x + y) * 7) & 255,
                             (255 - x) & 255]) for y in range(height) for x in range(width))
    return struct.pack("<4sIII", b"KRCP", version, width, height) + pixels + extra, pixels


class CapturePng(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                              timeout=60)

    def test_pixels_and_default_name(self):
        with tempfile.TemporaryDirectory() as folder:
            data, pixels = capture(5, 3)
            path = os.path.join(folder, "frame.krcp")
            with open(path, "wb") as f:
                f.write(data)
            run = self.run_tool(path)
            self.assertEqual(run.returncode, 0, run.stderr)
            with Image.open(os.path.join(folder, "frame.png")) as picture:
                self.assertEqual((picture.mode, picture.size), ("RGBA", (5, 3)))
                self.assertEqual(picture.tobytes(), pixels)

    def test_refused(self):
        good, _ = capture(2, 2)
        cases = [("short", good[:10]), ("magic", b"KRCQ" + good[4:]),
                 ("version", capture(2, 2, version=2)[0]), ("cut", good[:-1]),
                 ("longer", good + b"\0"), ("empty frame", capture(0, 0)[0])]
        with tempfile.TemporaryDirectory() as folder:
            for what, data in cases:
                with self.subTest(what):
                    path = os.path.join(folder, "bad.krcp")
                    with open(path, "wb") as f:
                        f.write(data)
                    out = os.path.join(folder, "bad.png")
                    run = self.run_tool(path, out)
                    self.assertEqual(run.returncode, 1)
                    self.assertIn("krcp_png: " + path, run.stderr)
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
