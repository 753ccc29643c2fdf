"""The module authors' reference (docs/) against the code, so that it cannot
go stale: the kr functions it lists for each kind of run against the live kr
table of that run (walked by the probe module), the events it lists against
the events the sources raise, the element kinds, style properties and
selector states against those the interface engine knows, and launch.md's
options and their values against the client's usage. An entry missing on either side fails, named
with the side it is missing from. Every element attribute the engine reads is
named in markup.md, every screen sample of markup.md opens as written, and
every kr name the pages mention is one they list. The
example module of docs/example/ loads in every run without a script error,
and in two offline robot runs over one options file its window opens by its
key, shows the tile and the clock, closes by its close box, opens again by
one press, and starts the second run as the first left it. modules.md's table
of the client's options is held to the options the client declares (names,
types, values, defaults), and markup.md's dock words to the engine's."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lifetime  # noqa: E402

SOURCE, BUILD = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(SOURCE, "docs")
DEMO = os.path.join(BUILD, "content", "demo")
KEY = os.path.join(SOURCE, "content", "demo", "pack.key")
CLIENT = os.path.join(BUILD, "app", "dodavadi")
EXAMPLE = os.path.join(DOCS, "example", "where")
PROBE = os.path.join(HERE, "probe")
CHECK = os.path.join(HERE, "wherecheck")
KINDS = ("offline", "online", "portal", "robot")

problems = []


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sources(*folders):
    for folder in folders:
        root = os.path.join(SOURCE, folder)
        for name in sorted(os.listdir(root)):
            if name.endswith((".cpp", ".hpp")):
                yield os.path.join(folder, name), read(os.path.join(root, name))


def compare(what, documented, known, known_side, doc_side="the reference"):
    for name in sorted(known - documented):
        problems.append("%s %s: in %s, missing from %s" % (what, name, known_side, doc_side))
    for name in sorted(documented - known):
        problems.append("%s %s: in %s, missing from %s" % (what, name, doc_side, known_side))


# -- the reference -----------------------------------------------------------

def headings(text, section=None):
    """The first backticked word of each "### " heading (of one "## " section
    when named)."""
    names, inside = [], section is None
    for line in text.splitlines():
        if line.startswith("## "):
            inside = section is None or line[3:].strip() == section
        elif inside and line.startswith("### "):
            found = re.match(r"### `([^`]+)`", line)
            if found:
                names.append(found.group(1))
    return names


def functions():
    """kr function name -> the run kinds its "Runs:" line names."""
    entries = {}
    for name in sorted(os.listdir(DOCS)):
        if not name.endswith(".md"):
            continue
        lines = read(os.path.join(DOCS, name)).splitlines()
        for i, line in enumerate(lines):
            found = re.match(r"### `(kr\.[^(`]*)", line)
            if not found:
                continue
            function = found.group(1)
            runs = next((l for l in lines[i + 1:i + 4] if l.startswith("Runs: ")), None)
            if runs is None:
                problems.append("function %s (%s): no \"Runs:\" line under it" % (function, name))
                continue
            kinds = {k.strip() for k in runs[6:].split(",")}
            for k in sorted(kinds - set(KINDS)):
                problems.append("function %s: no run kind '%s'" % (function, k))
            if function in entries:
                problems.append("function %s: listed twice" % function)
            entries[function] = kinds
    return entries


def bullets(text, section):
    names, inside = set(), False
    for line in text.splitlines():
        if line.startswith("## "):
            inside = line[3:].strip() == section
        elif inside:
            found = re.match(r"- `([^`]+)`", line)
            if found:
                names.add(found.group(1))
    return names


# -- what the code raises and knows ------------------------------------------

def raised_events():
    """Event names the sources raise; a family raised under a computed name
    is "prefix<what>", its members read where the link names them."""
    members = {"shop.": r'onShop\("([a-z]+)"\)', "trade.": r'onTrade\("([a-z]+)"\)'}
    open_families = {"net:": "net:<name>", "bridge:": "bridge:<op>"}
    link = "".join(text for _, text in sources("net"))
    events = set()
    call = re.compile(r"\bemit(?:Event|Pushed)?\(\s*([^,)]*)")
    for path, text in sources("script", "gameapi", "app"):
        for number, line in enumerate(text.splitlines(), 1):
            for found in call.finditer(line):
                argument = found.group(1).strip()
                literals = re.findall(r'"([^"]*)"', argument)
                if argument.startswith("std::string_view event") or argument == "event":
                    continue  # the declarations and the forwarding wrappers
                if not literals:
                    problems.append("%s:%d raises an event the check cannot name: %s" %
                                    (path, number, argument))
                elif "+" in argument:
                    prefix = literals[0]
                    if prefix in open_families:
                        events.add(open_families[prefix])
                    elif prefix in members:
                        events |= {prefix + m for m in re.findall(members[prefix], link)}
                    else:
                        problems.append("%s:%d raises events under a prefix the check does "
                                        "not know: %s" % (path, number, prefix))
                else:
                    events |= set(literals)
    return events


def element_kinds():
    kinds = set()
    for _, text in sources("ui"):
        kinds |= set(re.findall(r'\b(?:is|make)\("([a-z-]+)"\)', text))
        kinds |= set(re.findall(r'\b(?:k|kind) [!=]= "([a-z-]+)"', text))
    return kinds


def element_attributes():
    """The attribute names the interface engine reads of elements (a name
    ending in ":" is a family, such as "class:")."""
    names = set()
    for path, text in sources("ui"):
        names |= set(re.findall(r'\b(?:attribute|has|flag|flagOr|number|decimal|strictNumber)'
                                r'\("([a-z][a-z:-]*)"', text))
        names |= set(re.findall(r'\battributes\.find\("([a-z][a-z:-]*)"\)', text))
        names |= set(re.findall(r'\bdigitsOf\(e, "([a-z-]+)"', text))
        names |= set(re.findall(r'\b(?:n|name) == "([a-z][a-z:-]*)"', text))
        names |= set(re.findall(r'starts_with\("([a-z]+:)"\)', text))
    names |= set(re.findall(r'"(on:[a-z]+)"', read(os.path.join(SOURCE, "script",
                                                                "element_events.cpp"))))
    return names


def style_names():
    text = read(os.path.join(SOURCE, "ui", "style_values.cpp"))
    table = text[text.index("kProperties[] = {"):]
    table = table[:table.index("\n};")]
    properties = set(re.findall(r'^    \{"([a-z-]+)",', table, re.M))
    properties |= set(re.findall(r'property == "([a-z-]+)"', text))
    sheet = read(os.path.join(SOURCE, "ui", "style_sheet.cpp"))
    states = sheet[sheet.index("kStates[] = {"):]
    states = set(re.findall(r'"([a-z]+)"', states[:states.index("};")]))
    return properties, states


# -- the live kr tables -------------------------------------------------------

def environment(home):
    return dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=home + "/c",
                XDG_STATE_HOME=home + "/s", XDG_CACHE_HOME=home + "/k",
                XDG_DATA_HOME=home + "/d")


def offline(home, robot, env, extra=()):
    command = [CLIENT, "--strict", "--frames", "24", "--size", "640x360",
               "--pack", DEMO + "/demo.pack", "--pack-key", KEY, "--core", DEMO + "/core.pack",
               "--game", DEMO + "/game.pack", "--data", DEMO + "/data.pack",
               "--map", DEMO + "/demo.kwmp", "--creatures", DEMO + "/demo.creatures",
               "--at", "1056,1056,7", "--settings", home + "/options.txt",
               "--module", PROBE, "--module", EXAMPLE, *extra]
    if robot:
        command += ["--robot", "--module", CHECK]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300, cwd=home, env=env, preexec_fn=lifetime.ends_with_us)


def online():
    """launch.md's robot scenario command as written, from the source folder,
    the probe beside the example."""
    return subprocess.run(["tools/demo/robot", os.path.relpath(BUILD, SOURCE), "enter",
                           "--module", os.path.relpath(PROBE, SOURCE), "--module",
                           "docs/example/where"], cwd=SOURCE, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600,
                          preexec_fn=lifetime.ends_with_us)


def windowed(home):
    """The offline run in a window of its own X server."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=[write_end],
                            stderr=subprocess.DEVNULL, preexec_fn=lifetime.ends_with_us)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    try:
        return offline(home, False, dict(environment(home), DISPLAY=":" + number))
    finally:
        xvfb.terminate()
        xvfb.wait()


# -- the markup samples ---------------------------------------------------------

def markup_samples():
    """The indented blocks of markup.md that are screens (their first line past
    comments starts with an element kind)."""
    blocks, current = [], []
    for line in read(os.path.join(DOCS, "markup.md")).split("\n") + [""]:
        if line.startswith("    ") or (current and not line.strip()):
            current.append(line[4:])
            continue
        if current:
            blocks.append("\n".join(current).strip())
        current = []
    kinds = element_kinds()
    samples = []
    for block in blocks:
        first = next((l for l in block.split("\n") if not l.startswith("//")), "")
        kind = re.match(r"[a-z]+", first)
        if kind and kind.group(0) in kinds:
            samples.append(block)
    return samples


def samples_module(folder):
    """A module that opens each markup sample as a screen, its handlers
    defined, and logs whether it opened."""
    samples = markup_samples()
    if not samples:
        problems.append("markup.md: no screen samples found")
    os.makedirs(folder)
    with open(os.path.join(folder, "module.kr"), "w") as f:
        f.write('module samples {\n    version: "1.0",\n    load: always\n}\n')
    lines = []
    for i, sample in enumerate(samples, 1):
        with open(os.path.join(folder, "sample%d.krui" % i), "w") as f:
            f.write(sample + "\n")
        for handler in sorted(set(re.findall(r"\bon:[a-z]+=([A-Za-z_]\w*)", sample))):
            lines.append("function %s() end" % handler)
        lines.append("do local ok, why = pcall(kr.ui.open, 'sample%d', {}) "
                     "kr.log('sample %d ' .. (ok and 'opened' or tostring(why))) end" % (i, i))
    with open(os.path.join(folder, "main.lua"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return len(samples)


def check_samples(run, count):
    logged = re.findall(r"^script: \[samples\] sample (\d+) (.*)$", run.stdout, re.M)
    for number, result in logged:
        if result != "opened":
            problems.append("markup.md: sample %s does not open: %s" % (number, result))
    if len(logged) != count:
        problems.append("markup.md: %d of %d samples reported" % (len(logged), count))


def example(run, what, starts_shown):
    """The steps the check module logged of the example's window."""
    expected = ["start %s" % str(starts_shown).lower(),
                "opened true at 1056, 1056, 7 clock 12:00:00", "closed true", "again true"]
    logged = re.findall(r"^script: \[wherecheck\] (.*)$", run.stdout, re.M)
    if logged != expected:
        problems.append("%s: the example's window went %s, not %s" % (what, logged, expected))


def tables(run, what):
    """The kr functions the probe logged at load and in the world, with
    kr.data's own tables under their one entry kr.data.<table>."""
    out = run.stdout
    for line in out.splitlines():
        if line.startswith("script: ") and "] error" in line or line.startswith("module "):
            problems.append("%s: %s" % (what, line))
    if run.returncode != 0:
        problems.append("%s: the run answered %d" % (what, run.returncode))
    data = re.search(r"^script: \[probe\] tables(.*)$", out, re.M)
    data = set(data.group(1).split()) if data else set()
    found = {}
    for moment in ("at load", "in the world"):
        line = re.search(r"^script: \[probe\] %s: (.*)$" % moment, out, re.M)
        if line:
            found[moment] = {"kr.data.<table>" if n.startswith("kr.data.") and
                             n[len("kr.data."):] in data else n for n in line.group(1).split()}
    if "at load" not in found:
        problems.append("%s: the probe did not report" % what)
        sys.stdout.write(out)
    return found


def mentions(documented):
    """Every kr name the pages mention, in prose and examples, is a function or
    a table of theirs (kr.data.<table> stands for any table of kr.data)."""
    tables = {n.rsplit(".", 1)[0] for n in documented} | {"kr"}
    for name in sorted(os.listdir(DOCS)):
        if not name.endswith(".md"):
            continue
        text = read(os.path.join(DOCS, name))
        for m in sorted(set(re.findall(r"\bkr(?:\.[A-Za-z_][A-Za-z_0-9]*)+", text))):
            if m not in documented and m not in tables and not m.startswith("kr.data."):
                problems.append("%s names %s, which the reference does not list" % (name, m))


def documented_options():
    """Client option name -> (type, values, default) of modules.md's table; a
    row may name several options that share the rest."""
    text = read(os.path.join(DOCS, "modules.md"))
    start = text.find("\n## The client's options")
    if start < 0:
        problems.append("modules.md: no section \"The client's options\"")
        return {}
    end = text.find("\n## ", start + 1)
    section = text[start:end if end > 0 else len(text)]
    rows = {}
    for line in section.splitlines():
        if not line.startswith("| `client."):
            continue
        cells = [c.strip() for c in line.strip("| ").split(" | ")]
        if len(cells) < 4:
            problems.append("modules.md: a client option's row without its cells: " + line)
            continue
        ranged = re.fullmatch(r"(\S+) to (\S+) by (\S+)", cells[2])
        values = (tuple(float(v) for v in ranged.groups()) if ranged else
                  tuple(re.findall(r"`([^`]*)`", cells[2])))
        default = re.match(r"`([^`]*)`", cells[3])
        for name in re.findall(r"`client\.([A-Za-z]+)`", cells[0]):
            if name in rows:
                problems.append("client option %s: two rows in modules.md" % name)
            rows[name] = (cells[1], values, default.group(1) if default else None)
    return rows


def declared_options(run):
    """Client option name -> (type, values, default) as the probe logged them
    from kr.options.list()."""
    line = re.search(r"^script: \[probe\] client options (.*)$", run.stdout, re.M)
    if not line:
        problems.append("the probe did not list the client's options")
        return {}
    options = {}
    for entry in line.group(1).split():
        name, kind, default, values = entry.split(":", 3)
        ranged = re.fullmatch(r"(\S+)\.\.(\S+)/(\S+)", values)
        if ranged:
            values = tuple(float(v) for v in ranged.groups())
        else:
            values = ("true", "false") if kind == "boolean" else tuple(values.split("|"))
        options[name] = (kind, values, default)
    return options


def shown(values):
    """A type, default or values as the table writes them."""
    if not isinstance(values, tuple):
        return str(values)
    if values and isinstance(values[0], float):
        return "%g to %g by %g" % values
    return ", ".join(values)


def check_client_options(run):
    """modules.md's table of the client's options against what the client
    declares."""
    documented, declared = documented_options(), declared_options(run)
    compare("client option", set(documented), set(declared), "the options the client declares",
            "modules.md's table")
    for name in sorted(set(documented) & set(declared)):
        (kind, values, default), (real_kind, real_values, real_default) = (documented[name],
                                                                          declared[name])
        if isinstance(real_values[0] if real_values else None, float):
            same_default = default is not None and re.fullmatch(r"-?[\d.]+", default) and \
                float(default) == float(real_default)
        else:
            same_default = default == real_default
        for what, doc, real, same in (("type", kind, real_kind, kind == real_kind),
                                      ("values", values, real_values, values == real_values),
                                      ("default", default, real_default, same_default)):
            if not same:
                problems.append("client option %s: modules.md gives the %s %s, the client %s" %
                                (name, what, shown(doc), shown(real)))


def check_dock():
    """The words markup.md gives a root's dock against the words the
    engine's placing and moving of docked roots look for."""
    words = set()
    for path, start in (("view_layout.cpp", "void View::placeDocked"), ("dock.cpp", "")):
        text = read(os.path.join(SOURCE, "ui", path))
        text = text[text.index(start):]
        text = text[:text.index("\n}\n")] if start else text
        words |= set(re.findall(r'\bdock == "([a-z]+)"', text))
        for pair in re.findall(r'\b(?:along|anchorOffset)\((?:dock, )?"([a-z]+)", "([a-z]+)"',
                               text):
            words |= set(pair)
    markup = read(os.path.join(DOCS, "markup.md")).split("\n")
    at = next((i for i, l in enumerate(markup) if l.startswith("A root's `dock` value")), None)
    documented = set()
    if at is None:
        problems.append("markup.md: no paragraph \"A root's `dock` value ...\"")
    else:
        lines = iter(markup[at:])
        for line in lines:
            if line.startswith("- "):
                break
        while line.startswith(("- ", "  ")):
            documented |= set(re.findall(r"`([a-z]+)`", line.split(":")[0]))
            line = next(lines, "")
    compare("dock word", documented, words, "the engine's docking", "markup.md")


def check_launch_options():
    """launch.md's option tables (the first cell of each row: `--name VALUE`)
    against the client's usage, which the option table makes, and the usage's
    names against that table in the source."""
    table = set(re.findall(r'\{"(--[a-z-]+)",', read(os.path.join(SOURCE, "app",
                                                                    "arguments.cpp"))))
    usage = subprocess.run([CLIENT, "--help"], capture_output=True, text=True, timeout=60).stdout
    given = dict(re.findall(r"\[(--[a-z-]+)(?: (\S+?))?\](?=\s|$)", usage))
    compare("launch option", set(given), table, "the option table", "the usage")
    launch = read(os.path.join(DOCS, "launch.md"))
    launch = launch[launch.index("\n## Options"):]
    launch = launch[:launch.find("\n## ", 1)]
    documented = {}
    for line in launch.splitlines():
        cells = re.split(r"(?<!\\)\|", line)
        if len(cells) > 2 and cells[1].strip().startswith("`--"):
            for span in re.findall(r"`(--[^`]*)`", cells[1].replace("\\|", "|")):
                name, _, value = span.partition(" ")
                documented[name] = value
    compare("launch option", set(documented), set(given), "the client's usage",
            "launch.md's options")
    for name in sorted(set(documented) & set(given)):
        if documented[name] != given[name]:
            problems.append("launch option %s: launch.md gives it %r, the client's usage %r" %
                            (name, documented[name], given[name]))


def check_attribute_table():
    """The attribute table krui-lint judges by (ui/markup.cpp) against the
    attributes the engine reads, the handler names it raises among them."""
    markup = read(os.path.join(SOURCE, "ui", "markup.cpp"))
    table = markup[markup.index("kAttributes[] = {"):]
    table = set(re.findall(r'"([^"]+)"', table[:table.index("};")]))
    families = markup[markup.index("kAttributeFamilies[] = {"):]
    table |= set(re.findall(r'"([^"]+)"', families[:families.index("};")]))
    reads = element_attributes()
    for _, text in sources("ui", "script"):
        reads |= set(re.findall(r'"(on:[a-z]+)"', text))
    compare("element attribute", table, reads, "the engine's reads",
            "the attribute table of ui/markup.cpp")


def check_sources():
    """The events, element kinds and attributes, launch options, style
    properties and states of the pages against the sources."""
    events = set(headings(read(os.path.join(DOCS, "events.md"))))
    compare("event", events, raised_events(), "the events the code raises")
    markup = read(os.path.join(DOCS, "markup.md"))
    compare("element kind", set(headings(markup, "Element kinds")), element_kinds(),
            "the interface engine")
    named = {w for b in re.findall(r"`([^`]+)`", markup) for w in re.findall(r"[a-z][a-z:-]*", b)}
    for name in sorted(element_attributes()):
        found = any(w.startswith(name) for w in named) if name.endswith(":") else name in named
        if not found:
            problems.append("element attribute %s: read by the interface engine, missing from "
                            "markup.md" % name)
    check_launch_options()
    check_attribute_table()
    properties, states = style_names()
    style = read(os.path.join(DOCS, "style.md"))
    compare("style property", set(headings(style, "Properties")), properties,
            "the style sheet's properties")
    compare("selector state", bullets(style, "States"), states, "the style sheet's states")


def check_runs(documented):
    """The live kr tables of each kind of run against the functions' "Runs:"
    lines, and the example's window in two offline robot runs. Robot runs and
    windowed runs differ by the same offers offline and online, so the
    windowed run is played offline alone."""
    with tempfile.TemporaryDirectory() as folder:
        homes = {k: os.path.join(folder, k) for k in ("robot", "window")}
        for home in homes.values():
            os.makedirs(home)
        samples = os.path.join(folder, "samples")
        count = samples_module(samples)
        first = offline(homes["robot"], True, environment(homes["robot"]), ["--module", samples])
        check_client_options(first)
        example(first, "the first offline robot run", False)
        check_samples(first, count)
        runs = [("an offline robot run", tables(first, "offline robot run"))]
        again = offline(homes["robot"], True, environment(homes["robot"]))
        example(again, "the second offline robot run", True)
        tables(again, "the second offline robot run")
        if shutil.which("Xvfb"):
            runs.append(("an offline windowed run",
                         tables(windowed(homes["window"]), "offline windowed run")))
        else:
            problems.append("no Xvfb: the windowed run is not checked")
        runs.append(("an online robot run", tables(online(), "online robot run")))

    def having(*kinds):
        return {f for f, runs in documented.items() if runs & set(kinds)}

    robot = having("robot")
    expected = {
        "an offline robot run": {"at load": having("offline") | robot},
        "an offline windowed run": {"at load": having("offline")},
        "an online robot run": {"at load": having("portal") | robot,
                                "in the world": having("online") | robot},
    }
    for what, found in runs:
        for moment, names in expected[what].items():
            if moment not in found:
                problems.append("%s: the probe did not report %s" % (what, moment))
                continue
            side = "%s %s" % (what, "on the portal screens" if what.startswith("an online") and
                              moment == "at load" else moment)
            compare("function", names, found[moment], side, "the reference's entries for it")


def main():
    documented = functions()
    mentions(documented)
    check_sources()
    check_dock()
    check_runs(documented)
    for p in problems:
        print("reference: " + p)
    if not problems:
        print("reference: every entry checked")
    return 1 if problems else 0


sys.exit(main())
