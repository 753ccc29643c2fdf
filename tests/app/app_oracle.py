#!/usr/bin/env python3
"""Checks of the launch options and the program entry from outside: numbers
against glibc's own sscanf/strtol/strtod (ctypes, "C" locale), the program
and an entry with recording runs as subprocesses, capture files read back
with struct.

usage: app_oracle.py APP_PROBE ENTRY_PROBE DODAVADI KWPACK
"""
import ctypes
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PROBE, ENTRY, PROGRAM, KWPACK = (os.path.abspath(p) for p in sys.argv[1:5])
# The usage, printed by --help and after a refused command line.
USAGE = subprocess.run([PROGRAM, "--help"], capture_output=True, check=True).stdout.decode()

libc = ctypes.CDLL("libc.so.6", use_errno=True)
libc.strtol.restype = ctypes.c_long
libc.strtol.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
libc.setlocale.restype = ctypes.c_char_p
libc.setlocale(6, b"C")  # LC_ALL


def clamp32(v):
    return max(-2**31, min(2**31 - 1, v))


def c_int(text):
    return clamp32(libc.strtol(text.encode(), None, 10))


def c_scan(text, fmt, count):
    values = [ctypes.c_long() for _ in range(count)]
    n = libc.sscanf(text.encode(), fmt.encode(), *[ctypes.byref(v) for v in values])
    return max(n, 0), [clamp32(v.value) for v in values]


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def read_file(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DODAVADI_PASSWORD")}
    env.update(extra)
    return env


def probe_args(*args):
    out = subprocess.run([PROBE, "args", *args], capture_output=True, check=True).stdout
    fields = {}
    for line in out.decode().splitlines():
        key, _, value = line.partition("=")
        fields[key] = value
    return fields


NUMBERS = ["12x", " 7", "1e3", "0x10", str(2**31), str(-2**31 - 1), "9" * 25, "abc", "",
           "+5", "- 5", "\t-3", "-0", "1.5", ".5", "  +0x1p3", "inf", "-infinity", "nan",
           "1e400", "1e-400", "1e39", "-3.5e38", "4.9e-324", "0x", "1,5", "00000000000000000000042"]


class Numbers(unittest.TestCase):
    def test_integers_and_reals_equal_the_c_library(self):
        for text in NUMBERS:
            with self.subTest(text=text):
                got = probe_args("--frames", text, "--step-ms", text, "--ui-scale", text,
                                 "--view-delay", text, "--scale", text)
                frames = c_int(text)
                self.assertEqual(int(got["scale"]), frames)
                step = libc.strtod(text.encode(), None)
                if step == step:  # NaN differs from itself
                    self.assertEqual(float.fromhex(got["stepMs"]), step)
                    self.assertEqual(float.fromhex(got["viewDelay"]), step)
                    flt_max = 3.4028234663852886e38  # beyond it the field is infinite
                    as_float = float("inf") if step > flt_max else float("-inf") \
                        if step < -flt_max else struct.unpack("f", struct.pack("f", step))[0]
                    self.assertEqual(float.fromhex(got["uiScale"]), as_float)
                accepted = frames >= 0 and 0.001 <= step <= 1000
                self.assertEqual(got["ok"], "1" if accepted else "0")
                if accepted:
                    self.assertEqual(int(got["frames"]), frames)

    def test_size_and_at_equal_sscanf(self):
        texts = ["800x600", "800x0", "800", "800X600", " 800x 600", "800 x600", "0x10", "-5x7",
                 "12x34x56", "x5", str(2**31) + "x" + str(-2**40), "1,2,3", "1,2", " 1, 2 ,3",
                 "1,,3", "+1,-2,+3", "7,8,9,10"]
        for text in texts:
            with self.subTest(text=text):
                n, (w, h) = c_scan(text, "%ldx%ld", 2)
                got = probe_args("--size", text)
                self.assertEqual(got["ok"], "1" if n == 2 and w > 0 and h > 0 else "0")
                if n == 2:
                    self.assertEqual((int(got["width"]), int(got["height"])), (w, h))
                n, at = c_scan(text, "%ld,%ld,%ld", 3)
                got = probe_args("--at", text)
                self.assertEqual(got["ok"], "1" if n == 3 else "0")
                if n == 3:
                    self.assertEqual([int(v) for v in got["at"].split(",")], at)


class Options(unittest.TestCase):
    CASES = [
        # arguments, expected fields
        (["--robot"], {"ok": "1", "frames": "60", "robot": "1"}),
        (["--robot", "--frames", "0"], {"ok": "1", "frames": "60"}),
        (["--frames", "-1"], {"ok": "0", "message": ""}),
        (["--step-ms", "0"], {"ok": "0", "message": ""}),
        (["--step-ms", "1e300"], {"ok": "0", "message": ""}),
        (["--frames", "abc"], {"ok": "1", "frames": "0"}),
        (["--title"], {"ok": "1", "title": ""}),
        (["--out", "--robot"], {"ok": "1", "out": "--robot", "robot": "0"}),
        (["--gallery", "creatures:500"], {"ok": "1", "gallery": "1:500"}),
        (["--gallery", "missiles"], {"ok": "1", "gallery": "3:0"}),
        (["--gallery", "effects:x"], {"ok": "1", "gallery": "2:0"}),
        (["--gallery", "monsters"], {"ok": "0", "message": ""}),
        (["--lang", "EN"], {"ok": "0", "message": "--lang: the game speaks pt, en, es and pl%0A"}),
        (["--lang", "pl"], {"ok": "1", "lang": "pl"}),
        (["--module", "a", "--module", "b"], {"ok": "1", "modules": "a;b;"}),
        (["--name", "x", "--name", "y"], {"ok": "1", "name": "y"}),
        (["--Robot"], {"ok": "0", "message": "unknown argument: --Robot%0A"}),
        (["notes"], {"ok": "0", "message": "unknown argument: notes%0A"}),
        (["--password", "hunter2"],
         {"ok": "0", "message": "--password: give it with --password-file or DODAVADI_PASSWORD%0A"}),
        ([], {"ok": "1", "frames": "0", "width": "1280", "height": "720", "title": "DODavadi",
              "name": "Viajante", "lang": "pt", "at": "0,0,7", "scale": "2", "gallery": "0:0"}),
    ]

    def test_cases(self):
        for args, expected in self.CASES:
            with self.subTest(args=args):
                got = probe_args(*args)
                for key, value in expected.items():
                    self.assertEqual(got[key], value, key)


class Capture(unittest.TestCase):
    def test_written_files_read_back(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "frame.krcp")
            self.assertEqual(subprocess.run([PROBE, "capture", path, "3", "2", "24"]).returncode, 0)
            data = read_file(path, "rb")
            self.assertEqual(struct.unpack("<4sIII", data[:16]), (b"KRCP", 1, 3, 2))
            self.assertEqual(data[16:], bytes((i * 7 + i // 4) & 255 for i in range(24)))
            for w, h, size in [("3", "2", "23"), ("3", "2", "25"), ("0", "2", "0"), ("3", "-1", "0")]:
                self.assertEqual(subprocess.run([PROBE, "capture", path, w, h, size]).returncode, 1)
                self.assertEqual(read_file(path, "rb"), data)
            missing = os.path.join(tmp, "no", "such", "folder.krcp")
            self.assertEqual(subprocess.run([PROBE, "capture", missing, "1", "1", "4"]).returncode, 1)
            big = os.path.join(tmp, "big.krcp")
            self.assertEqual(subprocess.run([PROBE, "capture", big, "1280", "720",
                                             str(1280 * 720 * 4)]).returncode, 0)
            self.assertEqual(os.path.getsize(big), 3686416)
            # A smaller frame over a larger file leaves nothing of the old one.
            self.assertEqual(subprocess.run([PROBE, "capture", big, "3", "2", "24"]).returncode, 0)
            self.assertEqual(read_file(big, "rb"), data)


class Program(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.record = os.path.join(self.tmp, "record.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_program(self, program, args, **env):
        return subprocess.run([program, *args], capture_output=True, cwd=self.tmp, timeout=60,
                              env=environment(KR_PROBE_RECORD=self.record, **env))

    def records(self):
        if not os.path.exists(self.record):
            return []
        return [dict(f.split("=", 1) for f in line.split("\t")[1:])
                for line in read_file(self.record).splitlines()]

    def copy_of(self, program, game_txt=None):
        folder = os.path.join(self.tmp, "game")
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy(program, copy)
        if game_txt is not None:
            write_file(os.path.join(folder, "game.txt"), game_txt)
        return copy

    def test_exit_codes_and_lines(self):
        cases = [
            (["--robot", "--data", "missing.pack"], 1, "data: missing.pack: not a pack\n"),
            (["--bogus"], 2, "unknown argument: --bogus\n" + USAGE),
            (["--size", "800x0"], 2, USAGE),
            (["--lang", "EN"], 2, "--lang: the game speaks pt, en, es and pl\n" + USAGE),
            (["--password", "hunter2"], 2,
             "--password: give it with --password-file or DODAVADI_PASSWORD\n" + USAGE),
            (["--game", "missing.pack"], 1, "game: cannot open missing.pack\n"),
        ]
        for args, code, err in cases:
            with self.subTest(args=args):
                done = self.run_program(PROGRAM, args)
                self.assertEqual(done.returncode, code)
                self.assertEqual(done.stderr.decode(), err)
                self.assertEqual(done.stdout, b"")

    def test_usage(self):
        # Every option with its value, under the program's own name; launch.md
        # is held to the same list by the docs test.
        lines = USAGE.splitlines()
        self.assertEqual(lines[0], "usage: dodavadi [OPTION...]")
        self.assertLessEqual(max(len(line) for line in lines), 79)
        item = r"\[(--[a-z-]+)(?: (\S+?))?\](?=\s|$)"
        self.assertRegex("\n".join(lines[1:]), r"^(\s+%s)+$" % item)
        listed = re.findall(item, USAGE)
        for name, value in [("--help", ""), ("--robot", ""), ("--module", "FOLDER"),
                            ("--lang", "pt|en|es|pl"), ("--password", "TEXT")]:
            self.assertIn((name, value), listed)
        done = self.run_program(PROGRAM, ["--help", "--bogus"])
        self.assertEqual((done.returncode, done.stdout), (2, b""))

    def test_pack_key_and_game_file(self):
        key = os.path.join(self.tmp, "pack.key")
        write_file(key, "00112233445566778899aabbccddeeff" * 2 + "\n")
        lists = os.path.join(self.tmp, "lists")
        os.makedirs(lists)
        write_file(os.path.join(lists, "modulos.txt"), "# modules\nchat\r\nmap  \n\n")
        write_file(os.path.join(lists, "primeira.txt"), "welcome\n")
        game = os.path.join(self.tmp, "game.pack")
        subprocess.run([KWPACK, "--key", key, "--seal", game, "--dir", lists], check=True,
                       capture_output=True)
        data = os.path.join(self.tmp, "data.pack")
        write_file(data, b"x")
        base = ["--game", game, "--pack-key", key]
        cases = [
            (base, {"modules": "pack:chat;pack:map;", "ui": "pack:base", "first": "0"}),
            (base + ["--module", "mine", "--ui", "face"], {"modules": "mine;", "ui": "face"}),
            (base + ["--updates", "https://u", "--pack", "nowhere.pack", "--data", data,
                     "--portal"],
             {"modules": "pack:welcome;", "first": "1", "pack": "", "data": data, "portal": "0"}),
            (base + ["--updates", "https://u", "--pack", "nowhere.pack", "--data", "gone.pack"],
             {"first": "1", "data": ""}),
            (base + ["--pack", "nowhere.pack"], {"first": "0", "pack": "nowhere.pack"}),
            # Sealed lists do not open without the key.
            (["--game", game], {"modules": ""}),
            # Without a game file --updates changes nothing here.
            (["--updates", "https://u", "--pack", "nowhere.pack"],
             {"first": "0", "ui": "", "pack": "nowhere.pack", "modules": ""}),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                if os.path.exists(self.record):
                    os.remove(self.record)
                done = self.run_program(ENTRY, args)
                self.assertEqual(done.returncode, 0, done.stderr)
                got = self.records()[0]
                for k, v in expected.items():
                    self.assertEqual(got[k], v, k)
        done = self.run_program(ENTRY, ["--pack-key", os.path.join(self.tmp, "none.key")])
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.decode().startswith("pack key: "), done.stderr)
        self.assertNotIn(b"00112233", done.stderr + done.stdout)

    def test_password_from_file_or_environment(self):
        secret = os.path.join(self.tmp, "secret")

        def write(text, mode):
            write_file(secret, text)
            os.chmod(secret, mode)

        refusals = [
            (b"hunter2\n", 0o640, "group or others may open it (chmod 600)"),
            (b"hunter2\nmore\n", 0o600, "it holds more than one line"),
            (b"h" * 1025, 0o600, "the password is longer than 1 KiB"),
            (b"\n", 0o600, "it holds no password"),
        ]
        for text, mode, reason in refusals:
            with self.subTest(reason=reason):
                write(text, mode)
                done = self.run_program(ENTRY, ["--password-file", secret])
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode(), "--password-file: " + reason + "\n" + USAGE)
                self.assertNotIn(b"hunter2", done.stderr)
        done = self.run_program(ENTRY, ["--password-file", self.tmp])
        self.assertEqual(done.returncode, 2)
        write(b"h" * 1024 + b"\r\n", 0o600)
        self.assertEqual(self.run_program(ENTRY, ["--password-file", secret]).returncode, 0)
        self.assertEqual(self.records()[-1]["password"], "h" * 1024)
        self.run_program(ENTRY, [], DODAVADI_PASSWORD="from the variable")
        self.assertEqual(self.records()[-1]["password"], "from the variable")
        self.assertEqual(self.records()[-1]["environ"], "")

    def test_game_txt_beside_the_program(self):
        local = os.path.join(self.tmp, "local")
        text = (b"# launch options\n--log {local}/x/log.txt\r\n\n--title My Game  \n"
                b"--module {game}/m\n--dev\n")
        copy = self.copy_of(ENTRY, text)
        folder = os.path.dirname(copy)
        done = self.run_program(copy, [], XDG_DATA_HOME=local)
        self.assertEqual(done.returncode, 0, done.stderr)
        got = self.records()[0]
        self.assertEqual(got["log"], local + "/x/log.txt")
        self.assertEqual(got["title"], "My Game")
        self.assertEqual(got["modules"], folder + "/m;")
        log = read_file(local + "/x/log.txt")
        self.assertIn("probe: standard output\n", log)
        self.assertIn("probe: standard error\n", log)
        self.assertEqual(done.stdout + done.stderr, b"")
        # Any argument at all: the file is not read.
        done = self.run_program(copy, ["--name", "x"], XDG_DATA_HOME=local)
        self.assertEqual(self.records()[1]["title"], "DODavadi")
        # Without XDG_DATA_HOME, {local} is ~/.local/share.
        write_file(os.path.join(folder, "game.txt"), "--log {local}/y.txt\n")
        self.run_program(copy, [], HOME=self.tmp)
        self.assertEqual(self.records()[2]["log"], self.tmp + "/.local/share/y.txt")

    def test_game_txt_refusals_and_bad_input(self):
        cases = [
            (b"notes\n", 2, "unknown argument: notes\n" + USAGE),
            (b"# only a comment\n\n", 0, "probe: standard error\n"),
            (b"--title a\x00b\n--name " + b"n" * (1 << 20) + b"\n", 0, "probe: standard error\n"),
            (b"--ti\x00tle x\n", 2, None),
        ]
        for text, code, err in cases:
            with self.subTest(text=text[:20]):
                copy = self.copy_of(ENTRY, text)
                done = self.run_program(copy, [])
                self.assertEqual(done.returncode, code)
                if err is not None:
                    self.assertEqual(done.stderr.decode(), err)

    def test_unwritable_log_and_crash_folder(self):
        for args in (["--log", "/proc/none/log.txt"], ["--crashes", "/proc/none/crashes"]):
            with self.subTest(args=args):
                done = self.run_program(ENTRY, args)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, b"probe: standard output\n")

    def test_relaunch_with_the_same_arguments(self):
        args = ["--title", "again", "--module", "a b"]
        done = self.run_program(ENTRY, args, KR_PROBE_RELAUNCH="1")
        self.assertEqual(done.returncode, 0)
        deadline = time.time() + 20
        while len(self.records()) < 2 and time.time() < deadline:
            time.sleep(0.05)
        first, second = self.records()
        self.assertNotEqual(first["pid"], second["pid"])
        self.assertEqual((second["title"], second["modules"]), ("again", "a b;"))

    def test_staged_update_applied_then_relaunched(self):
        copy = self.copy_of(ENTRY)
        folder = os.path.dirname(copy)
        write_file(os.path.join(folder, "x.txt"), "old\n")
        write_file(os.path.join(folder, "x.txt.novo"), "new\n")
        write_file(os.path.join(folder, "update.pending"), "x.txt\n")
        done = self.run_program(copy, ["--updates", "https://example.invalid"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_file(os.path.join(folder, "x.txt")), "new\n")
        self.assertFalse(os.path.exists(os.path.join(folder, "x.txt.novo")))
        self.assertFalse(os.path.exists(os.path.join(folder, "update.pending")))
        deadline = time.time() + 20
        while not self.records() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.records()), 1)  # only the relaunched run got this far

    def test_staged_update_through_a_link_is_refused(self):
        copy = self.copy_of(ENTRY)
        folder = os.path.dirname(copy)
        outside = os.path.join(self.tmp, "outside.txt")
        write_file(outside, "outside\n")
        write_file(os.path.join(folder, "x.txt"), "old\n")
        os.symlink("../outside.txt", os.path.join(folder, "x.txt.novo"))
        write_file(os.path.join(folder, "update.pending"), "x.txt\n")
        done = self.run_program(copy, ["--updates", "https://example.invalid"])
        self.assertIn(b"update: a link in the game folder: x.txt.novo\n", done.stderr)
        self.assertEqual(read_file(os.path.join(folder, "x.txt")), "old\n")
        self.assertTrue(os.path.islink(os.path.join(folder, "x.txt.novo")))
        self.assertEqual(read_file(os.path.join(folder, "update.pending")), "x.txt\n")
        self.assertEqual(read_file(outside), "outside\n")

    def test_last_crash_shown_once(self):
        crashes = os.path.join(self.tmp, "crashes")
        os.makedirs(crashes)
        for day in range(1, 8):
            name = os.path.join(crashes, "falha-2026010%d-120000" % day)
            write_file(name + ".txt", "version v\r\ncode 0xC0000005\r\nat x+0x%d\r\n" % day)
            write_file(name + ".dmp", "dump")
        # A one-frame robot run: its report follows the crash lines.
        run = ["--robot", "--frames", "1", "--size", "16x16", "--crashes", crashes]
        done = self.run_program(PROGRAM, run)
        self.assertTrue(done.stdout.decode().startswith(
                        "crash: the last time, falha-20260107-120000.txt\n"
                        "version v\r\ncode 0xC0000005\r\nat x+0x7\r\n\nrobot: 1 frames"),
                        done.stdout)
        self.assertEqual(sorted(os.listdir(crashes)),
                         sorted(["visto"] + ["falha-2026010%d-120000%s" % (d, e)
                                             for d in range(3, 8) for e in (".txt", ".dmp")]))
        self.assertEqual(read_file(os.path.join(crashes, "visto")), "falha-20260107-120000.txt")
        self.assertNotIn(b"crash:", self.run_program(PROGRAM, run).stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
