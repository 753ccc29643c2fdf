"""The windowed run of the demo world under an X server of its own (Xvfb with
openbox), driven by xdotool: the statistics in the title, F12's capture file,
Escape without screens ending the run with 0, and vsync pacing a run of 120
frames over at least 120 refresh intervals."""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, CONTENT, KEY = sys.argv[1:4]


def demo(name):
    return os.path.join(CONTENT, name)


ARGS = ["--pack", demo("demo.pack"), "--pack-key", KEY, "--core", demo("core.pack"),
        "--map", demo("demo.kwmp"), "--creatures", demo("demo.creatures"),
        "--at", "1056,1056,7", "--look", "1", "--size", "640x360"]


class Windowed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        read, write = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp"], pass_fds=[write],
                                    stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        cls.env = dict(os.environ, DISPLAY=":" + number, SDL_AUDIODRIVER="dummy")
        cls.wm = subprocess.Popen(["openbox"], env=cls.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        for p in (cls.wm, cls.xvfb):
            p.terminate()
            p.wait()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="windowed-")

    def start(self, extra=()):
        client = subprocess.Popen([PROGRAM, *ARGS, *extra], cwd=self.tmp, env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (client.kill(), client.wait(), client.stdout.close(),
                                 client.stderr.close()))
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(client.pid)], env=self.env, capture_output=True, text=True,
                               timeout=30)
        return client, found.stdout.split()[0]

    def key(self, window, name):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.env,
                       capture_output=True, timeout=10)
        subprocess.run(["xdotool", "key", "--window", window, name], env=self.env, check=True,
                       timeout=10)

    def test_title_capture_and_escape(self):
        client, window = self.start()
        title = ""
        deadline = time.time() + 20
        while "fps" not in title and time.time() < deadline:
            time.sleep(0.25)
            title = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], env=self.env,
                                   capture_output=True, text=True).stdout
        self.assertRegex(title, r"DODavadi - \d+ fps, worst frame [\d.]+ ms, \d+ quads in \d+ "
                         r"batches - map 1056,1056,7, floors 7-")
        capture = os.path.join(self.tmp, "dodavadi_capture.krcp")
        self.key(window, "F12")
        deadline = time.time() + 10
        while not os.path.exists(capture) and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(capture))
        self.key(window, "Escape")
        self.assertEqual(client.wait(timeout=20), 0)
        out = client.stdout.read().decode()
        self.assertIn("wrote dodavadi_capture.krcp\n", out)
        with open(capture, "rb") as f:
            self.assertEqual(f.read(4), b"KRCP")

    def test_vsync_paces_the_frames(self):
        out = os.path.join(self.tmp, "last.krcp")
        start = time.monotonic()
        client = subprocess.run([PROGRAM, *ARGS, "--frames", "120", "--out", out], cwd=self.tmp,
                                env=self.env, capture_output=True, text=True, timeout=60)
        elapsed = time.monotonic() - start
        self.assertEqual(client.returncode, 0, client.stderr)
        self.assertRegex(client.stdout, r"window: wrote .*last.krcp \(640x360 on .+\)\n")
        self.assertRegex(client.stdout, r"window: 108 frames, mean [\d.]+ ms")
        # 120 refresh intervals of at most 60 Hz (Xvfb names no rate).
        self.assertGreaterEqual(elapsed, 120 / 60.0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
