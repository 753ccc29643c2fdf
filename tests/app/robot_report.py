"""The robot run's report, line by line, against regular expressions made
from its formats: an offline run of the demo world, scripted clicks, the
statistics thresholds, an --out file that cannot be written, a run a module
ends early, lines that reach a pipe or the log while the run plays, online
runs against the test server program, also one whose server goes away, and a
quit while a name lookup still runs."""
import os
import re
import select
import subprocess
import sys
import shutil
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lifetime  # noqa: E402

PROGRAM, SERVER, CONTENT, KEY, ACCOUNTS, KRSOUND, SLOW_LOOKUP = sys.argv[1:8]

U = r"\d+"
F = r"\d+\.\d\d"
STAT = r"robot: {} frames, mean " + F + " ms, median " + F + ", p99 " + F + ", worst " + F
SCENE = (r"map -?\d+,-?\d+,\d+, floors 7-\d+: \d+ tiles, \d+ things, \d+ creatures; \d+ steps "
         r"\(\d+ refused, \d+ to another floor\); \d+ pages \(\d+ MB\)")
FIRST = r"robot: (\d+) frames of (\d+)x(\d+) on .+, last frame \d+ quads in \d+ batches; (.+)"
INTERFACE = r"robot: interface took (\d+) of (\d+) pointer events, \d+ actions, \d+ layouts in (\d+) frames"
ONLINE = [
    r"robot: online as \d+, in the world \d+ ms after connecting; \d+ chunks offered: \d+ from "
    r"the cache, \d+ from the server \(\d+ KB\); \d+ entities; \d+ steps sent, \d+ refused, \d+ "
    r"corrections; \d+ tiles changed, \d+ lines heard; \d+ KB in \(\d+ frames\), \d+ bytes out",
    r"robot: \d+ effects, \d+ missiles, \d+ numbers; bridge \d+ in, \d+ out; \d+ requests; \d+ "
    r"windows opened",
    r"robot: \d+ strikes with \d+ hits; game systems \d+ in, \d+ out \(definitions (agree|none or "
    r"differ)\); \d+ chunks of overlays",
    r"robot: game data of the server [0-9a-f]{16}, (the same as the client's|not the client's)",
    r"robot: by message:( [A-Za-z0-9_.]+ \d+x \d+ B;)*",
]
DROPS = (r"robot: \d+ drops, \d+ back in \(\d+ tries\), the last \d+ ms after the drop; \d+ "
         r"pongs")
# The lines of loading and of the connection that come before the report.
BEFORE = [
    r"data: .+, \d+ tables, hash [0-9a-f]{16}(, with the systems' definitions)?",
    r"data: \d+ items change floor",
    r"portal: \d+ characters \(.*\) in \d+ ms",
    r"portal: ticket of \d+ bytes for .+:\d+ in \d+ ms",
    r"net: the connection dropped \(.+\); coming back with the world's ticket",
    r"net: back in the world \d+ ms after the drop",
    r"net: dropping the connection now \((silent|closed)\)",
]
TIMES = ["  update", "  draw", "    the map", "    the interface", "      the scripts",
         "      drawing it", "      drawing it when something changed", "  send"]


def demo(name):
    return os.path.join(CONTENT, name)


WORLD = ["--pack", demo("demo.pack"), "--pack-key", KEY, "--core", demo("core.pack"),
         "--data", demo("data.pack"), "--size", "640x360"]
OFFLINE = WORLD + ["--map", demo("demo.kwmp"), "--creatures", demo("demo.creatures"),
                   "--at", "1056,1056,7", "--look", "1"]


class Report(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="robot-report-")

    def tearDown(self):
        # After the cleanups: a test may run those early to stop its server.
        shutil.rmtree(self.tmp, True)

    def run_robot(self, args, timeout=120, env=None):
        done = subprocess.run([PROGRAM, "--robot", *args], capture_output=True, cwd=self.tmp,
                              timeout=timeout, env=env)
        return done.returncode, done.stdout.decode().splitlines(), done.stderr.decode()

    def report_of(self, lines):
        first = next(i for i, line in enumerate(lines) if line.startswith("robot: ") and
                     " frames of " in line)
        return lines[first:]

    def check_every_line(self, lines, online):
        report = self.report_of(lines)
        for line in lines[:len(lines) - len(report)]:
            self.assertTrue(any(re.fullmatch(p, line) for p in BEFORE), line)
        known = [FIRST, INTERFACE, r"robot: wrote .+", STAT.format(r".+")] + (ONLINE + [DROPS] if online else [])
        for line in report:
            self.assertTrue(any(re.fullmatch(p, line) for p in known), line)

    def check_times(self, lines, frames):
        # The map is drawn only once an online world was entered.
        expected = [] if frames < 100 else [
            STAT.format(re.escape(name) + ": " + (r"\d+" if name == "    the map" else
                                                  str(frames - frames // 10)))
            for name in TIMES if name not in ("    the interface", "      the scripts",
                                              "      drawing it",
                                              "      drawing it when something changed")]
        times = [line for line in lines if " frames, mean " in line]
        self.assertEqual(len(times), len(expected), times)
        for line, pattern in zip(times, expected):
            self.assertRegex(line, "^" + pattern + "$")

    def test_offline_demo_run(self):
        out = os.path.join(self.tmp, "last.krcp")
        code, lines, err = self.run_robot(OFFLINE + ["--frames", "600", "--walk", "nes",
                                                     "--out", out])
        self.assertEqual((code, err), (0, ""))
        report = self.report_of(lines)
        m = re.fullmatch(FIRST, report[0])
        self.assertTrue(m, report[0])
        self.assertEqual(m.group(1, 2, 3), ("600", "640", "360"))
        self.assertRegex(m.group(4), "^" + SCENE + "$")
        self.assertIn("3 steps", m.group(4))
        self.check_times(report, 600)
        self.assertRegex(report[-2], "^" + INTERFACE + "$")
        self.assertEqual(report[-1], "robot: wrote " + out)
        self.check_every_line(lines, False)
        self.assertFalse(any(line.startswith("robot: online") for line in report))
        with open(out, "rb") as f:
            self.assertEqual(f.read(16)[:4], b"KRCP")
        self.assertEqual(os.path.getsize(out), 16 + 640 * 360 * 4)

    def test_clicks_thresholds_and_out_file(self):
        cases = [
            (["--frames", "40", "--clicks", "100,200;300,400"], 0, 6, False),
            (["--frames", "40", "--clicks", "a,b;5,6;"], 0, 3, False),
            (["--frames", "99"], 0, 0, False),
            (["--frames", "100"], 0, 0, True),
            (["--frames", "40", "--strict"], 0, 0, False),
        ]
        for args, code, events, times in cases:
            with self.subTest(args=args):
                got, lines, err = self.run_robot(OFFLINE + args)
                self.assertEqual((got, err), (code, ""))
                m = re.fullmatch(INTERFACE, lines[-1])
                self.assertTrue(m, lines[-1])
                self.assertEqual(int(m.group(2)), events)
                self.assertEqual(any(" frames, mean " in line for line in lines), times)
                self.assertFalse(any("script errors" in line for line in lines))
                if times:
                    self.check_times(self.report_of(lines), 100)
        missing = os.path.join(self.tmp, "nowhere", "f.krcp")
        got, lines, err = self.run_robot(OFFLINE + ["--frames", "2", "--out", missing])
        self.assertEqual(got, 1)
        self.assertRegex(lines[-1], "^" + INTERFACE + "$")
        self.assertEqual(err, "capture: cannot write %s\n" % missing)

    def test_interface_run_and_strict_script_errors(self):
        faulty = os.path.join(self.tmp, "faulty")
        os.makedirs(faulty)
        with open(os.path.join(faulty, "main.lua"), "w") as f:
            f.write("kr.on('frame', function() error('boom') end)\n")
        game = OFFLINE + ["--game", demo("game.pack"),
                          "--settings", os.path.join(self.tmp, "options.txt")]
        code, lines, err = self.run_robot(game + ["--frames", "100", "--strict"])
        self.assertEqual((code, err), (0, ""))
        report = self.report_of(lines)
        for name in ("the processor's part of a frame", "    the interface", "      the scripts"):
            self.assertTrue(any(line.startswith("robot: " + name + ": ") for line in report),
                            name)
        self.assertFalse(any("script errors" in line for line in lines))
        code, lines, err = self.run_robot(game + ["--frames", "20", "--strict",
                                                  "--module", faulty])
        self.assertEqual(code, 1)
        self.assertIn("script: [faulty] error: faulty/main.lua:1: boom", lines)
        self.assertEqual(lines[-1], "robot: 20 script errors")
        # A module that ends the run early: the report names the frames played.
        quits = os.path.join(self.tmp, "quits")
        os.makedirs(quits)
        with open(os.path.join(quits, "main.lua"), "w") as f:
            f.write("local n = 0\nkr.on('frame', function()\n  n = n + 1\n"
                    "  if n == 10 then kr.client.quit() end\nend)\n")
        code, lines, err = self.run_robot(game + ["--frames", "3000", "--module", quits])
        self.assertEqual((code, err), (0, ""))
        report = self.report_of(lines)
        self.assertEqual(re.fullmatch(FIRST, report[0]).group(1), "10")
        self.assertEqual(re.fullmatch(INTERFACE, report[-1]).group(3), "10")

    def test_lines_reach_a_pipe_and_the_log_as_written(self):
        # A run far longer than the test: its first line is read while it plays.
        log = os.path.join(self.tmp, "run.log")
        for extra in ([], ["--log", log]):
            with self.subTest(extra=extra):
                client = subprocess.Popen([PROGRAM, "--robot", *OFFLINE, "--frames", "1000000",
                                           *extra], cwd=self.tmp, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL,
                                          preexec_fn=lifetime.ends_with_us)
                try:
                    line = self.first_line(client.stdout if not extra else None, log)
                    self.assertIsNone(client.poll())
                    self.assertRegex(line, "^data: ")
                finally:
                    client.kill()
                    client.wait()
                    client.stdout.close()

    def first_line(self, pipe, path, seconds=120):
        """The first line of the pipe, or of the file when there is no pipe."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if pipe is not None:
                if select.select([pipe], [], [], 1)[0]:
                    return pipe.readline().decode()
            elif os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if "\n" in text:
                    return text.split("\n", 1)[0]
            time.sleep(0.05)
        self.fail("no line within %d s" % seconds)

    def test_writes_only_in_the_user_folders(self):
        home = os.path.join(self.tmp, "home")
        work = os.path.join(self.tmp, "work")
        temp = os.path.join(self.tmp, "temp")
        for folder in (home, work, temp):
            os.makedirs(folder)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, TMPDIR=temp)
        done = subprocess.run([PROGRAM, "--robot", *OFFLINE, "--frames", "30"], cwd=work,
                              env=env, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        allowed = [os.path.join(home, p) for p in (".config", ".local/state", ".cache",
                                                   ".local/share", "Pictures")]
        written = []
        for root, _, files in os.walk(self.tmp):
            written += [os.path.join(root, f) for f in files]
        self.assertEqual([f for f in written if not any(f.startswith(a + "/") for a in allowed)],
                         [])

    def test_audio_line_and_mix_file(self):
        sounds = os.path.join(self.tmp, "sounds.pack")
        subprocess.run([KRSOUND, "demo", sounds], check=True, capture_output=True)
        audio = r"robot: audio (\d+\.\d{3}) s mixed, at most \d+ voices at once, \d+ gave way, \d+ stalls, at most \d+ stream segments in memory(; mix written to (.+))?"
        mix = os.path.join(self.tmp, "mix.wav")
        missing = os.path.join(self.tmp, "nowhere", "mix.wav")
        for out, code, written in ((mix, 0, True), (missing, 1, False)):
            with self.subTest(out=out):
                got, lines, err = self.run_robot(OFFLINE + ["--frames", "30", "--sounds", sounds,
                                                            "--audio-out", out])
                self.assertEqual(got, code, err)
                m = [re.fullmatch(audio, line) for line in lines]
                m = [x for x in m if x]
                self.assertEqual(len(m), 1, lines)
                self.assertEqual(m[0].group(3), out if written else None)
                if written:
                    self.assertEqual(m[0].group(1), "0.500")
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(4), b"RIFF")
                else:
                    self.assertEqual(err.count("audio: cannot write " + out + "\n"), 1)

    def start_server(self, seconds, extra=()):
        secret = os.urandom(32).hex()
        server = subprocess.Popen([SERVER, "--secret", secret, "--seed", "robot", "--world",
                                   "--seconds", str(seconds), *extra], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True,
                                  preexec_fn=lifetime.ends_with_us)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        ready = server.stdout.readline()
        m = re.match(r"ready port=(\d+) key=([0-9a-f]{64})( world=(\d+))?", ready)
        self.assertTrue(m, ready)
        self.world_port = m.group(4)
        return ["--connect", "127.0.0.1:" + m.group(1), "--server-key", m.group(2)]

    def start_demo_server(self):
        """Portal and world of the demo town in one process; the demo's login."""
        connect = self.start_server(0, ["--world-game", "--portal", ACCOUNTS,
                                        "--map", demo("demo.kwmp"),
                                        "--creatures", demo("demo.creatures"),
                                        "--objects", demo("demo.pack"), "--pack-key", KEY])
        password = os.path.join(self.tmp, "password")
        with open(os.open(password, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("demo-viajante")
        return connect + ["--portal", "--account", "demo", "--password-file", password]

    def test_portal_and_world_in_one_process(self):
        login = self.start_demo_server()
        code, lines, err = self.run_robot(WORLD + login + ["--frames", "120", "--look", "1"])
        self.assertEqual((code, err), (0, ""))
        self.assertIn("portal: 1 characters (Viajante)", "\n".join(lines))
        ticket = [line for line in lines if line.startswith("portal: ticket of ")]
        self.assertEqual(len(ticket), 1)
        self.assertIn(" for 127.0.0.1:%s in " % self.world_port, ticket[0])
        report = self.report_of(lines)
        self.assertIn("; map 1056,1056,7, ", report[0])
        m = re.search(r"; (\d+) entities;", report[1])
        self.assertGreater(int(m.group(1)), 0)  # the town's creatures
        self.check_every_line(lines, True)

    def test_resume_after_a_drop(self):
        login = self.start_demo_server()
        code, lines, err = self.run_robot(WORLD + login + ["--frames", "420", "--drop-at", "3"])
        self.assertEqual((code, err), (0, ""))
        dropped = lines.index("net: dropping the connection now (closed)")
        self.assertFalse(any(line.startswith("portal: ") for line in lines[dropped:]))
        m = re.search(r"robot: 1 drops, 1 back in \(\d+ tries\), the last (\d+) ms after the "
                      r"drop; \d+ pongs", "\n".join(lines))
        self.assertTrue(m, lines)
        self.assertLessEqual(int(m.group(1)), 3000)
        self.check_every_line(lines, True)

    def test_online_run(self):
        connect = self.start_server(60)
        code, lines, err = self.run_robot(WORLD + connect + ["--frames", "120", "--look", "1",
                                                             "--walk", "ee", "--say", "oi"])
        self.assertEqual((code, err), (0, ""))
        report = self.report_of(lines)
        self.assertRegex(report[0], "^" + FIRST + "$")
        for line, pattern in zip(report[1:1 + len(ONLINE)], ONLINE):
            self.assertRegex(line, "^" + pattern + "$")
        self.assertIn("ChunkData", report[5])
        self.check_times(report, 120)
        self.assertRegex(report[-1], "^" + INTERFACE + "$")

    def test_a_server_that_goes_away(self):
        connect = self.start_server(60)
        self.doCleanups()  # the server is gone before the client connects
        code, lines, err = self.run_robot(WORLD + connect + ["--frames", "1200"])
        self.assertEqual(code, 1)
        report = self.report_of(lines)
        self.assertEqual(len(report), 1, report)
        # The run ends with the closed link, and names the frames it played.
        played = re.match(r"robot: (\d+) frames of 640x360", report[0])
        self.assertTrue(played, report[0])
        self.assertLess(int(played.group(1)), 1200)
        self.assertRegex(err, r"^robot: connection failed: .+\n$")

    def test_quit_waits_for_a_name_lookup_still_running(self):
        # The lookup takes half a second; the run is over long before it ends.
        connect = ["--connect", "slow.test:9", "--server-key", os.urandom(32).hex()]
        env = dict(os.environ, LD_PRELOAD=SLOW_LOOKUP)
        code, lines, err = self.run_robot(WORLD + connect + ["--frames", "3"], env=env)
        self.assertEqual((code, err), (0, "slow lookup: 0 still running at exit\n"))
        self.assertTrue(self.report_of(lines)[0].startswith("robot: 3 frames of 640x360"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
