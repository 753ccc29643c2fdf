#!/usr/bin/env python3
"""A child crashes on purpose under the crash handler: each crash leaves a
".txt" and a ".dmp" report, the code of its kind, a module and offset that
addr2line turns into the crashing function, and the child dies by the
signal itself; of threads crashing at once the first is reported, whole,
even when both crash by one signal. The report files are private to their
owner, the two of one crash share a name that no other crash takes (a dump
whose text's name is taken is removed again), and a folder whose path is
over the handler's limit gets no report (and no write past the handler's
buffer, which the sanitizer build shows).

usage: crash_oracle.py APP_PROBE [TEST...]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = os.path.abspath(sys.argv[1])

# kind, signal, code, module, function named by addr2line (None: not ours)
CRASHES = [
    ("null", signal.SIGSEGV, "0xC0000005", "app_probe", "writeThroughNull"),
    ("divide", signal.SIGFPE, "0xC0000094", "app_probe", "divideByZero"),
    ("recurse", signal.SIGSEGV, "0xC0000005", "app_probe", "recurseForever"),
    ("terminate", signal.SIGABRT, "0xE04B5243", "app_probe", "throwOutOfThread"),
    ("abort", signal.SIGABRT, "0xC0000409", "libc.so.6", None),
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def function_at(offset):
    named = subprocess.run(["addr2line", "-f", "-C", "-e", PROBE, "0x" + offset],
                           capture_output=True, check=True).stdout.decode()
    return named.splitlines()[0]


class Crashes(unittest.TestCase):
    def test_each_crash_writes_its_report(self):
        for kind, sig, code, module, function in CRASHES:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([PROBE, "crash", kind, folder], capture_output=True,
                                      timeout=60)
                self.assertEqual(done.returncode, -sig, done.stderr)
                names = sorted(os.listdir(folder))
                self.assertEqual(len(names), 2, names)
                dump, text = names
                self.assertRegex(text, r"^falha-\d{8}-\d{6}\.txt$")
                self.assertEqual(dump, text[:-4] + ".dmp")
                lines = read(os.path.join(folder, text)).decode().split("\r\n")
                self.assertEqual(lines[0], "version probe 1.0")
                self.assertEqual(lines[1], "code " + code)
                match = re.fullmatch(r"at (.+)\+0x([0-9A-F]+)", lines[2])
                self.assertIsNotNone(match, lines[2])
                self.assertEqual(match.group(1), module)
                self.assertEqual(lines[3:], [""])
                if function:
                    self.assertIn(function, function_at(match.group(2)))
                body = read(os.path.join(folder, dump)).decode()
                self.assertIn("signal %d\n" % (signal.SIGABRT if kind == "terminate" else sig),
                              body)
                self.assertIn("\nmaps\n", body)
                self.assertIn("app_probe", body.split("\nmaps\n")[1])
                if kind in ("null", "divide"):
                    self.assertIn("registers\nr8 0x", body)
                    self.assertIn("\nstack 0x", body)
                if kind == "terminate":
                    self.assertIn("\nbacktrace\n0x", body)

    def test_an_overflow_on_a_worker_thread_is_reported(self):
        for kind in ("recurse-thread", "recurse-task"):
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([PROBE, "crash", kind, folder], capture_output=True,
                                      timeout=60)
                self.assertEqual(done.returncode, -signal.SIGSEGV, done.stderr)
                texts = [n for n in os.listdir(folder) if n.endswith(".txt")]
                self.assertEqual(len(texts), 1, os.listdir(folder))
                lines = read(os.path.join(folder, texts[0])).decode().split("\r\n")
                self.assertEqual(lines[1], "code 0xC0000005")
                match = re.fullmatch(r"at app_probe\+0x([0-9A-F]+)", lines[2])
                self.assertIsNotNone(match, lines[2])
                self.assertIn("recurseForever", function_at(match.group(1)))

    def test_threads_crashing_together_leave_the_first_ones_whole_report(self):
        # The second thread divides by zero as soon as the first's report
        # has a file, or faults alike while that report is under way; the
        # first's fault ends the process once it is written.
        for kind in ("together", "together-alike"):
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([PROBE, "crash", kind, folder], capture_output=True,
                                      timeout=60)
                self.assertEqual(done.returncode, -signal.SIGSEGV, done.stderr)
                self.assert_one_whole_report(folder)

    def assert_one_whole_report(self, folder):
        names = sorted(os.listdir(folder))
        self.assertEqual(len(names), 2, names)
        dump, text = names
        lines = read(os.path.join(folder, text)).decode().split("\r\n")
        self.assertEqual(lines[1], "code 0xC0000005")
        match = re.fullmatch(r"at app_probe\+0x([0-9A-F]+)", lines[2])
        self.assertIsNotNone(match, lines)
        self.assertIn("writeThroughNull", function_at(match.group(1)))
        body = read(os.path.join(folder, dump)).decode()
        self.assertIn("\nstack 0x", body)
        maps = body.partition("\nmaps\n")[2].splitlines()
        self.assertTrue(maps and body.endswith("\n"), body[-200:])
        for line in maps:
            self.assertRegex(line, r"^[0-9a-f]+-[0-9a-f]+ [-rwxps]{4} ")
        self.assertTrue(any(line.endswith("[stack]") for line in maps), maps)

    def test_a_report_never_takes_the_mode_of_a_file_of_its_name(self):
        # Files open to others at the names of the next seconds' reports
        # (five, which the start keeps as the newest).
        with tempfile.TemporaryDirectory() as folder:
            now = time.time()
            stems = {time.strftime("falha-%Y%m%d-%H%M%S", time.localtime(now + s))
                     for s in range(5)}
            for stem in stems:
                for extension in (".txt", ".dmp"):
                    path = os.path.join(folder, stem + extension)
                    with open(path, "w") as f:
                        f.write("stale")
                    os.chmod(path, 0o644)
            done = subprocess.run([PROBE, "crash", "null", folder], capture_output=True,
                                  timeout=60)
            self.assertEqual(done.returncode, -signal.SIGSEGV, done.stderr)
            written = [n for n in os.listdir(folder) if read(os.path.join(folder, n)) != b"stale"]
            self.assertEqual(len(written), 2, written)
            for name in written:
                self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o777, 0o600, name)


class CrashFiles(unittest.TestCase):
    def test_reports_are_private(self):
        with tempfile.TemporaryDirectory(prefix="kr-crash-") as folder:
            # With no umask the mode the handler asks for is the mode it gets.
            done = subprocess.run([PROBE, "crash", "abort", folder], capture_output=True,
                                  timeout=60, preexec_fn=lambda: os.umask(0))
            self.assertEqual(done.returncode, -signal.SIGABRT, done.stderr)
            names = [n for n in os.listdir(folder) if n.startswith("falha-")]
            self.assertEqual(len(names), 2, names)
            for name in names:
                mode = os.stat(os.path.join(folder, name)).st_mode & 0o777
                self.assertEqual(mode & 0o077, 0, "%s is %o" % (name, mode))

    def test_a_folder_gets_its_report_up_to_the_limit_and_none_over_it(self):
        # 4,095 bytes, the longest path the system takes: over the handler's
        # 4,000 and longer than all it keeps beside the name; 4,000 bytes,
        # the longest it takes, get the report inside.
        for length, reported in ((4095, False), (4000, True)):
            with self.subTest(length=length), tempfile.TemporaryDirectory(
                    prefix="kr-crash-") as base:
                n = length - len(base)
                whole = (n - 2) // 201
                folder = base + ("/" + "d" * 200) * whole + "/" + "e" * (n - 201 * whole - 1)
                self.assertEqual(len(folder), length)
                done = subprocess.run([PROBE, "crash", "abort", folder], capture_output=True,
                                      timeout=60)
                self.assertEqual(done.returncode, -signal.SIGABRT, done.stderr)
                files = [os.path.join(at, f) for at, _, names in os.walk(base) for f in names]
                self.assertEqual([os.path.dirname(f) for f in files],
                                 [folder] * 2 if reported else [], files)

    def test_a_dump_whose_text_name_is_taken_is_removed(self):
        # On the probe's ticking clock the crash falls in a known second;
        # texts are there at its name and the next ("_02"), not their dumps.
        with tempfile.TemporaryDirectory(prefix="kr-crash-") as folder:
            stem = time.strftime("falha-%Y%m%d-%H%M%S", time.gmtime(1780000000))
            taken = [stem + ".txt", stem + "_02.txt"]
            for name in taken:
                with open(os.path.join(folder, name), "w") as f:
                    f.write("stale")
            done = subprocess.run([PROBE, "crash", "abort", folder, "ticking"],
                                  capture_output=True, timeout=60, env=dict(os.environ, TZ="UTC"))
            self.assertEqual(done.returncode, -signal.SIGABRT, done.stderr)
            self.assertEqual(sorted(os.listdir(folder)),
                             sorted(taken + [stem + "_03.dmp", stem + "_03.txt"]))

    def test_one_crash_names_both_files_alike_and_no_other_crash_takes_them(self):
        # On the probe's ticking clock every run crashes at the same second,
        # and each reading of the clock is a second after the one before.
        with tempfile.TemporaryDirectory(prefix="kr-crash-") as folder:
            stems = []
            for _ in range(3):
                before = set(os.listdir(folder))
                done = subprocess.run([PROBE, "crash", "abort", folder, "ticking"],
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, -signal.SIGABRT, done.stderr)
                dump, text = sorted(set(os.listdir(folder)) - before)
                self.assertRegex(text, r"^falha-\d{8}-\d{6}(_\d\d)?\.txt$")
                self.assertEqual(dump, text[:-4] + ".dmp")
                self.assertEqual(read(os.path.join(folder, text)).count(b"\r\n"), 3)
                stems.append(text[:-4])
            self.assertEqual(len(set(stems)), 3, stems)
            self.assertEqual(sorted(stems), stems)
            shown = subprocess.run([PROBE, "last-crash", folder], capture_output=True,
                                   check=True).stdout.decode()
            self.assertEqual(shown.split("\n")[0], stems[-1] + ".txt")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=1)
