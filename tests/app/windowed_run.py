"""The windowed run of the demo world under an X server of its own (Xvfb with
openbox), driven by xdotool: the statistics in the title, F12's capture file,
Escape without screens ending the run with 0, and vsync pacing a run of 120
frames over at least 120 refresh intervals. With the probe module of
windowed_probe/ loaded: Alt+Enter to fullscreen and back, the --title kept,
input actions with a captured and bound key kept across a restart, arrow
steering, a button and a text input driven from outside as the robot run's
own hands drive them, the clipboard both ways through xclip, and photos
under a fresh HOME with the file tree compared before and after."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lifetime  # noqa: E402

PROGRAM, CONTENT, KEY = sys.argv[1:4]


def demo(name):
    return os.path.join(CONTENT, name)


ARGS = ["--pack", demo("demo.pack"), "--pack-key", KEY, "--core", demo("core.pack"),
        "--map", demo("demo.kwmp"), "--creatures", demo("demo.creatures"),
        "--at", "1056,1056,7", "--look", "1", "--size", "640x360"]


def window_size(env, window):
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True,
                          timeout=10).stdout
    return (int(re.search(r"Width: (\d+)", info).group(1)),
            int(re.search(r"Height: (\d+)", info).group(1)))


class XDisplay(unittest.TestCase):
    """Each test class runs its own X server and window manager."""

    @classmethod
    def setUpClass(cls):
        read, write = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                    pass_fds=[write],
                                    stderr=subprocess.DEVNULL, preexec_fn=lifetime.ends_with_us)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        cls.env = dict(os.environ, DISPLAY=":" + number, SDL_AUDIODRIVER="dummy")
        # Openbox manages once it names itself on the root window; one that
        # could not start is started again.
        for _ in range(3):
            cls.wm = subprocess.Popen(["openbox"], env=cls.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, preexec_fn=lifetime.ends_with_us)
            deadline = time.monotonic() + 5
            while cls.wm.poll() is None and time.monotonic() < deadline:
                if "window id" in subprocess.run(
                        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=cls.env,
                        capture_output=True, text=True, timeout=10).stdout:
                    return
                time.sleep(0.025)
            cls.wm.terminate()
            cls.wm.wait()
        raise RuntimeError("openbox did not start")

    @classmethod
    def tearDownClass(cls):
        for p in (cls.wm, cls.xvfb):
            p.terminate()
            p.wait()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="windowed-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def start(self, extra=()):
        client = subprocess.Popen([PROGRAM, *ARGS, *extra], cwd=self.tmp, env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=lifetime.ends_with_us)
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


class Windowed(XDisplay):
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

    def test_fullscreen_and_back_without_an_interface(self):
        client, window = self.start()
        for want in ((1024, 768), (640, 360)):
            self.key(window, "alt+Return")
            deadline = time.time() + 10
            while window_size(self.env, window) != want and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(window_size(self.env, window), want, "Alt+Enter")
        self.key(window, "Escape")
        self.assertEqual(client.wait(timeout=20), 0)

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


PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "windowed_probe")
PROBE_ARGS = [*ARGS, "--game", demo("game.pack"), "--module", PROBE]


class Probe:
    """A client with the probe module whose output is followed as it comes
    (the client writes its lines into the file as they are made)."""

    def __init__(self, test, extra=(), env=None, cwd=None):
        self.test = test
        self.env = env or test.env
        self.out = os.path.join(test.tmp, "out-%d.txt" % len(os.listdir(test.tmp)))
        with open(self.out, "wb") as sink:
            self.client = subprocess.Popen(
                [PROGRAM, *PROBE_ARGS, *extra], cwd=cwd or test.tmp,
                env=self.env, stdout=sink, stderr=subprocess.PIPE,
                preexec_fn=lifetime.ends_with_us)
        test.addCleanup(self.stop)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(self.client.pid)], env=self.env, capture_output=True,
                               text=True, timeout=30)
        test.assertTrue(found.stdout.split(), "the client showed no window")
        self.window = found.stdout.split()[0]
        self.wait_for("ready")
        self.centres = {}
        for line in self.lines():
            m = re.fullmatch(r"centre (\w) (\d+) (\d+)", line)
            if m:
                self.centres[m.group(1)] = (m.group(2), m.group(3))

    def stop(self):
        if self.client.poll() is None:
            self.client.kill()
        self.client.wait()
        self.client.stderr.close()

    def lines(self):
        """The probe's lines so far, without their "script: probe: " mark."""
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return [l[len("script: probe: "):].rstrip("\n") for l in f
                    if l.startswith("script: probe: ")]

    def wait_for(self, line, count=1, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.lines().count(line) >= count:
                return
            if self.client.poll() is not None:
                break
            time.sleep(0.05)
        self.test.fail("no probe line %r (x%d) within %ds; the probe said %r%s" % (
            line, count, timeout, self.lines(),
            "" if self.client.poll() is None else ", and the client ended with %d: %s" % (
                self.client.returncode, self.client.stderr.read().decode())))

    def xdo(self, *args):
        """xdotool on the focused window through XTEST, as a user's keys."""
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window], env=self.env,
                       capture_output=True, timeout=10)
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=10)

    def click(self, element):
        x, y = self.centres[element]
        self.xdo("mousemove", "--window", self.window, "--sync", x, y, "click", "1")

    def quit(self):
        """F10 asks the probe to quit: the run ends with 0 and saves its options."""
        self.xdo("key", "F10")
        self.test.assertEqual(self.client.wait(timeout=20), 0, self.client.stderr.read())

    def size(self):
        return window_size(self.env, self.window)

    def wait_size(self, want, what):
        deadline = time.time() + 10
        while self.size() != want and time.time() < deadline:
            time.sleep(0.1)
        self.test.assertEqual(self.size(), want, what)


class WindowedModule(XDisplay):
    def settings(self):
        return ["--settings", os.path.join(self.tmp, "options.cfg")]

    def test_fullscreen_and_back_keeping_the_title(self):
        probe = Probe(self, ["--title", "Probe Window", *self.settings()])
        # The statistics replace the title once a second only without --game.
        time.sleep(1.5)
        title = subprocess.run(["xprop", "-id", probe.window, "_NET_WM_NAME"], env=self.env,
                               capture_output=True, text=True).stdout
        self.assertEqual(title.strip(), '_NET_WM_NAME(UTF8_STRING) = "Probe Window"')
        self.assertEqual(probe.size(), (640, 360))
        # Alt alone: with Shift the chord is another; F4's line marks it routed.
        probe.xdo("key", "alt+shift+Return", "F4")
        probe.wait_for("read ")
        time.sleep(0.3)
        self.assertEqual(probe.size(), (640, 360), "Alt+Shift+Enter changes the window")
        probe.xdo("key", "alt+Return")
        probe.wait_size((1024, 768), "Alt+Enter fills the 1024x768 screen")
        probe.xdo("key", "alt+Return")
        probe.wait_size((640, 360), "Alt+Enter again gives the window its size back")
        # The options file keeps the choice: a run that ends in fullscreen
        # starts in it again.
        probe.xdo("key", "alt+Return")
        probe.wait_size((1024, 768), "Alt+Enter a third time")
        probe.quit()
        again = Probe(self, self.settings())
        again.wait_size((1024, 768), "the next run starts in fullscreen")
        again.xdo("key", "alt+Return")
        again.wait_size((640, 360), "and leaves it for the window's own size")
        again.quit()

    def test_bound_key_survives_a_restart_and_arrows_steer(self):
        probe = Probe(self, self.settings())
        self.assertIn("declared Ctrl+K", probe.lines())
        probe.xdo("key", "ctrl+k")
        probe.wait_for("action")
        probe.xdo("key", "F9")
        probe.xdo("key", "ctrl+j")
        probe.wait_for("bound Ctrl+J")
        probe.xdo("key", "ctrl+j")
        probe.wait_for("action", 2)
        # Escape gives a capture up without binding it.
        probe.xdo("key", "F9", "Escape")
        probe.wait_for("no key")
        # Ctrl+K is free now; F4's line marks that its press has been routed.
        probe.xdo("key", "ctrl+k", "F4")
        probe.wait_for("read ")
        self.assertEqual(probe.lines().count("action"), 2, "Ctrl+K still runs the action")
        # Closed by the window manager (openbox's Alt+F4): the options are saved too.
        probe.xdo("key", "alt+F4")
        self.assertEqual(probe.client.wait(timeout=20), 0, probe.client.stderr.read())
        with open(os.path.join(self.tmp, "options.cfg")) as f:
            self.assertRegex(f.read(), r"(?m)^keys\.probe\.act = .*Ctrl\+J")

        again = Probe(self, self.settings())
        self.assertIn("declared Ctrl+J", again.lines(), "the binding is not kept")
        again.xdo("key", "ctrl+k", "ctrl+j", "F4")
        again.wait_for("read ")
        self.assertEqual(again.lines().count("action"), 1)
        again.xdo("keydown", "Right")
        again.wait_for("steer 1 false")
        again.xdo("keydown", "ctrl")
        again.wait_for("steer 1 true")
        again.xdo("keyup", "Right")
        again.wait_for("steer nil false")
        again.xdo("keyup", "ctrl")
        steering = [l for l in again.lines() if l.startswith("steer")]
        self.assertEqual(steering, ["steer 1 false", "steer 1 true", "steer nil false"])
        again.quit()

    def robot_lines(self):
        """The probe's lines from a robot run whose own hands click and type."""
        run = subprocess.run([PROGRAM, *PROBE_ARGS, *self.settings(), "--robot", "--frames",
                              "10"], cwd=self.tmp, env=self.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [l[len("script: probe: "):] for l in run.stdout.splitlines()
                if l.startswith("script: probe: ")]

    def test_hands_from_outside_match_the_robot_hands_and_the_clipboard(self):
        robot = self.robot_lines()
        self.assertIn("read hello", robot)
        probe = Probe(self, self.settings())
        probe.click("b")
        probe.wait_for("clicked 1")
        probe.click("i")
        probe.xdo("type", "--delay", "30", "hello")
        probe.wait_for("typed hello")
        probe.xdo("key", "F4")
        probe.wait_for("read hello")
        self.assertEqual(probe.lines(), robot, "xdotool's clicks and keys differ from kr.robot's")

        probe.xdo("key", "F6")
        probe.wait_for("copied")
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                capture_output=True, encoding="utf-8", timeout=10)
        self.assertEqual(copied.stdout, "copied by the probe: café", "kr.client.copy")
        # xclip -quiet serves the selection in the foreground until it is stopped.
        owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"],
                                 env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=lifetime.ends_with_us)
        self.addCleanup(lambda: (owner.kill(), owner.wait()))
        owner.stdin.write(" and pasted ñ".encode())
        owner.stdin.close()
        deadline = time.time() + 10
        while time.time() < deadline and subprocess.run(
                ["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                encoding="utf-8", timeout=10).stdout != " and pasted ñ":
            time.sleep(0.1)
        probe.xdo("key", "ctrl+v")
        probe.wait_for("typed hello and pasted ñ")

        # Arrows held in a focused input move its caret and steer nothing.
        probe.xdo("keydown", "Left")
        time.sleep(0.2)
        probe.xdo("keyup", "Left", "type", "X")
        probe.wait_for("typed hello and pasted Xñ")
        self.assertEqual([l for l in probe.lines() if l.startswith("steer")], [],
                         "arrows in a text input steer")
        probe.quit()


class Photos(XDisplay):
    """kr.client.capture under a fresh HOME whose user-dirs.dirs names the
    Pictures folder: refused folders write nothing, the photo is the only
    new file."""

    def tree(self, root):
        found = set()
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                found.add(os.path.relpath(os.path.join(folder, name), root))
        return found

    def test_photo_is_the_only_file_written(self):
        home = os.path.join(self.tmp, "home")
        work = os.path.join(self.tmp, "work")
        os.makedirs(os.path.join(home, ".config"))
        os.makedirs(work)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Shots"\n')
        env = {k: v for k, v in self.env.items() if not k.startswith("XDG_")}
        env.update(HOME=home, TMPDIR=work)
        before = self.tree(home) | {"work/" + p for p in self.tree(work)}
        probe = Probe(self, ["--settings", os.path.join(self.tmp, "options.cfg")], env=env,
                      cwd=work)
        for count in (1, 2, 3):
            probe.xdo("key", "F7")
            probe.wait_for("captured nil", count)
        # F12's capture reads the frame before the photo's: the two agree but
        # for what moved in one frame.
        probe.xdo("key", "F7", "F12")
        # Photos in quick succession, in frames of their own, each get a file.
        for _ in range(2):
            time.sleep(0.1)
            probe.xdo("key", "F7")
        deadline = time.time() + 15
        while time.time() < deadline and sum(
                l.startswith("captured /") for l in probe.lines()) < 3:
            time.sleep(0.05)
        probe.quit()
        captured = [l for l in probe.lines() if l.startswith("captured")]
        self.assertEqual(captured[:3], ["captured nil"] * 3, "/etc, ../x, a/../../b")
        self.assertEqual(len(captured), 6, captured)
        paths = [l[len("captured "):] for l in captured[3:]]
        self.assertEqual(len(set(paths)), 3, "photos share a file: %r" % paths)
        for path in paths:
            self.assertEqual(os.path.dirname(path), os.path.join(home, "Shots", "DODavadi"))
        after = self.tree(home) | {"work/" + p for p in self.tree(work)}
        self.assertEqual(after - before, {"Shots", "Shots/DODavadi", "work/dodavadi_capture.krcp",
                                          *(os.path.relpath(p, home) for p in paths)},
                         "files written")
        path = paths[0]
        from PIL import Image
        with Image.open(path) as photo:
            self.assertEqual((photo.format, photo.mode, photo.size), ("PNG", "RGB", (640, 360)))
            pixels = photo.tobytes()
        with open(os.path.join(work, "dodavadi_capture.krcp"), "rb") as f:
            frame = f.read()
        self.assertEqual(struct.unpack("<4sIII", frame[:16]), (b"KRCP", 1, 640, 360))
        rgba = frame[16:]
        differing = sum(1 for i in range(640 * 360)
                        if pixels[3 * i:3 * i + 3] != rgba[4 * i:4 * i + 3])
        self.assertLess(differing, 640 * 360 // 50, "the photo is not the frame without alpha")
        self.assertGreater(len(set(pixels[i:i + 3] for i in range(0, len(pixels), 3))), 16,
                           "a blank photo")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
