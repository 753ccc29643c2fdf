"""Benchmark programs with --benchmark_format=json: standard output is the
benchmark library's report alone and parses as JSON with every benchmark
asked for; status lines go to standard error. Arguments: pairs of a
program and a benchmark filter."""
import json
import subprocess
import sys

problems = []
pairs = sys.argv[1:]
for program, pattern in zip(pairs[::2], pairs[1::2]):
    run = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=" + pattern,
                          "--benchmark_min_time=0.01"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=240)
    sys.stderr.write(run.stderr)
    try:
        report = json.loads(run.stdout)
        if not report.get("benchmarks"):
            problems.append("%s %s: no benchmark in the report" % (program, pattern))
    except json.JSONDecodeError as e:
        problems.append("%s %s: standard output is no JSON (%s): %s" %
                        (program, pattern, e, run.stdout[max(e.pos - 80, 0):e.pos + 80]))
    if run.returncode != 0:
        problems.append("%s %s: answered %d" % (program, pattern, run.returncode))
for p in problems:
    print("bench json: " + p)
sys.exit(1 if problems else 0)
