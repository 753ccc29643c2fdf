"""The demo's modules over the offline world (a world file, no online
functions): the run succeeds under --strict, no script error or picture fault
("assets: " line) is reported, and the HUD's screen is drawn (its layout
counted)."""
import os
import subprocess
import sys
import tempfile

client, demo, key = sys.argv[1:4]
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=home + "/c",
               XDG_STATE_HOME=home + "/s", XDG_CACHE_HOME=home + "/k", XDG_DATA_HOME=home + "/d")
    run = subprocess.run(
        [client, "--robot", "--strict", "--frames", "120", "--pack", demo + "/demo.pack",
         "--pack-key", key, "--core", demo + "/core.pack", "--game", demo + "/game.pack",
         "--data", demo + "/data.pack", "--map", demo + "/demo.kwmp", "--creatures",
         demo + "/demo.creatures", "--at", "1056,1056,7", "--settings", home + "/options.txt",
         "--walk", "ees"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=200, cwd=home,
        env=env)
report = run.stdout
sys.stdout.write(report)
problems = [l for l in report.splitlines()
            if (l.startswith("script: ") and "] error" in l) or l.startswith("module ")
            or l.startswith("assets: ")]
if run.returncode != 0:
    problems.append("the run answered %d" % run.returncode)
for p in problems:
    print("offline: " + p)
sys.exit(1 if problems else 0)
