#!/usr/bin/python3
# krui-lint over good and bad screens and sheets written to a temporary
# folder: one line "FILE: " and the engine's text per failure, exit 1 on any,
# 0 when all pass, 2 without files.
import os
import subprocess
import sys
import tempfile

FILES = {
    'good.krui': 'window#w {\n  list each={items as it} { label text={it.name} }\n}\n',
    'good.krss': 'label { color: #ffffff; }\n',
    'rows.krui': 'window {\n  list each={items as it} {\n    a\n    b\n  }\n}\n',
    'open.krui': 'window {\n  label\n',
    'expr.krui': 'label#x text={1 +}\n',
    'bad.krss': 'label {\n  color #fff;\n}\n',
    'other.txt': 'x',
}

WANT = [
    'bad.krss: line 2: expected \'property: value;\'',
    'expr.krui: label#x, text={1 +}: an expression ends too soon',
    'missing.krui: cannot read the file',
    'open.krui: line 3: \'{\' without \'}\'',
    'other.txt: not a .krui or .krss file',
    'rows.krui: a list needs exactly one row',
]


def main():
    lint = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), 'w') as f:
                f.write(text)
        names = sorted(FILES) + ['missing.krui']
        run = subprocess.run([lint] + names, cwd=folder, capture_output=True, text=True)
        got = sorted(run.stdout.splitlines())
        ok = run.returncode == 1 and got == sorted(WANT)
        good = subprocess.run([lint, 'good.krui', 'good.krss'], cwd=folder, capture_output=True, text=True)
        ok = ok and good.returncode == 0 and good.stdout == ''
        usage = subprocess.run([lint], capture_output=True, text=True)
        ok = ok and usage.returncode == 2
    if not ok:
        print('exit', run.returncode, got)
    print('krui-lint', 'agrees' if ok else 'differs')
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
