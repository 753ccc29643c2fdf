"""Plays one robot scenario of the demo through tools/demo/robot and checks
its report: the run succeeds, every step line says ok, the scenario reached
its end, and no script error was reported."""
import re
import subprocess
import sys

tool, build, name = sys.argv[1:4]
run = subprocess.run([tool, build, name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                     text=True, timeout=240)
report = run.stdout
sys.stdout.write(report)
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
sys.exit(1 if problems else 0)
