#!/usr/bin/python3
# krui-lint over good and bad screens and sheets written to a temporary
# folder, named one by one and as the folder: one line "FILE: " and the
# engine's text per fault (unknown attributes, properties and values, each
# with its line; a binding fault and an unclosed brace at their own line),
# exit 1 on any, 0 when all pass, 2 without files; --help answers.
import os
import subprocess
import sys
import tempfile

FILES = {
    'good.krui': 'window#w {\n  list each={items as it} { label text={it.name} }\n'
                 '  button class:on={x} tr:text="a.b" on:click=go\n}\n',
    'good.krss': 'label { color: #ffffff; padding: 4 2px; color: $accent; }\n',
    'rows.krui': 'window {\n  list each={items as it} {\n    a\n    b\n  }\n}\n',
    'open.krui': 'window {\n  label\n\n',
    'expr.krui': 'window {\n  column\n  label#x text={1 +}\n}\n',
    'attrs.krui': 'window {\n  slider valeu=3 min=0\n  label text="x" colr=red\n}\n',
    'bad.krss': 'label {\n  color #fff;\n}\n',
    'open.krss': 'a { gap: 1; }\nlabel {\n  color: #fff;\n\n',
    'props.krss': 'label {\n  colr: #fff;\n  padding: abc;\n  text-align: middle;\n}\n',
    'other.txt': 'x',
}

FAULTS = [
    'attrs.krui: line 2: unknown attribute \'valeu\'',
    'attrs.krui: line 3: unknown attribute \'colr\'',
    'bad.krss: line 2: expected \'property: value;\'',
    'expr.krui: line 3: label#x, text={1 +}: an expression ends too soon',
    'open.krss: line 2: \'{\' without \'}\'',
    'open.krui: line 1: \'{\' without \'}\'',
    'props.krss: line 2: unknown property \'colr\'',
    'props.krss: line 3: \'abc\' is not a value of padding',
    'props.krss: line 4: \'middle\' is not a value of text-align',
    'rows.krui: a list needs exactly one row',
]
LINT = os.path.abspath(sys.argv[1])
NAMED = ['missing.krui: cannot read the file', 'other.txt: not a .krui or .krss file']


def lint(*args, cwd=None):
    return subprocess.run([LINT, *args], cwd=cwd, capture_output=True, text=True)


def main():
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), 'w') as f:
                f.write(text)
        named = lint(*sorted(FILES), 'missing.krui', cwd=folder)
        whole = lint('.', cwd=folder)
        good = lint('good.krui', 'good.krss', cwd=folder)
        for what, run, code, lines in [
                ('the files', named, 1, FAULTS + NAMED),
                ('the folder', whole, 1, ['./' + line for line in FAULTS]),
                ('the good files', good, 0, [])]:
            if (run.returncode, sorted(run.stdout.splitlines())) != (code, sorted(lines)):
                problems.append('%s: exit %d, %s' % (what, run.returncode, run.stdout))
    usage = lint()
    helped = lint('--help')
    if usage.returncode != 2 or not usage.stderr.startswith('usage: krui-lint'):
        problems.append('no files: exit %d, %s' % (usage.returncode, usage.stderr))
    if helped.returncode != 0 or not helped.stdout.startswith('usage: krui-lint'):
        problems.append('--help: exit %d, %s' % (helped.returncode, helped.stdout))
    for p in problems:
        print(p)
    print('krui-lint', 'differs' if problems else 'agrees')
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
