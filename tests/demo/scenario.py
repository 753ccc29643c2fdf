"""Plays robot scenarios of the demo through tools/demo/robot, one run after
the other over one options file (as restarts of one installation, the shared
files named from the folder the script starts in), and checks each report:
the run succeeds, every step line says ok, the scenario reached its end, and
no script error or picture fault ("assets: " line) was reported."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "capture"))
import lifetime  # noqa: E402
from krcp_png import write_png  # noqa: E402

tool, build = sys.argv[1:3]
names = sys.argv[3:]
shots = os.path.join(build, "tests", "demo", "screens")


def check(name, run):
    report = run.stdout
    problems = []
    steps = re.findall(r"demo: " + re.escape(name) + r": (.*)", report)
    failed = [s for s in steps if " FAILED: " in s]
    if failed:
        problems.append("failed steps: " + "; ".join(failed))
    if "done ok" not in steps:
        problems.append("the scenario did not reach its end")
    errors = [l for l in report.splitlines() if l.startswith("script: ") and "] error" in l]
    if errors:
        problems.append("script errors: " + "; ".join(errors))
    if run.returncode != 0:
        problems.append("the run answered %d" % run.returncode)
    for p in problems:
        print("scenario %s: %s" % (name, p))
    return problems


with tempfile.TemporaryDirectory() as folder:
    # The shared files named from the folder the script starts in.
    env = dict(os.environ, ROBOT_SETTINGS="options.txt", ROBOT_OUT="frames", ROBOT_DATA="data")
    problems = []
    for name in names:
        run = subprocess.run([tool, build, name], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=900, env=env,
                             cwd=folder, preexec_fn=lifetime.ends_with_us)
        sys.stdout.write(run.stdout)
        problems += check(name, run)
        faults = [l for l in run.stdout.splitlines() if l.startswith("assets: ")]
        if faults:
            print("scenario %s: picture faults: %s" % (name, "; ".join(faults)))
            problems += faults
        # A partner scenario's report follows its partner's, in the same output.
        partner = os.path.join(os.path.dirname(tool), "..", "..", "content", "demo", "robot",
                               name, "partner")
        if os.path.exists(partner):
            problems += check(open(partner).read().strip(), run)
    frames = os.path.join(folder, env["ROBOT_OUT"])
    if os.path.isdir(frames):
        os.makedirs(shots, exist_ok=True)
        for name in sorted(os.listdir(frames)):
            png = os.path.join(shots, os.path.splitext(name)[0] + ".png")
            write_png(os.path.join(frames, name), png)
            print("scenario: wrote " + png)
sys.exit(1 if problems else 0)
