"""Checks the load order against Python's graphlib on 500 seeded random
graphs: the same set of modules, requirements first, a circle exactly when
graphlib finds one, and the circle named is real."""
import graphlib
import random
import subprocess
import sys


def reachable(graph, root):
    seen, stack = set(), [root]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        stack.extend(graph[n])
    return seen


def main(tool):
    rng = random.Random(20261227)
    graphs = []
    for _ in range(500):
        n = rng.randint(1, 12)
        names = [f"m{i}" for i in range(n)]
        density = rng.random() * 0.35
        graph = {}
        for i, name in enumerate(names):
            # Mostly forward edges, a few backward ones make circles.
            pool = names[i + 1:] + (names[:i + 1] if rng.random() < 0.25 else [])
            graph[name] = rng.sample(pool, k=sum(rng.random() < density for _ in pool))
            graph[name] = [r for r in graph[name] if r != name]
        graphs.append((rng.choice(names), graph))
    text = "".join(
        root + "".join(f" {k}={','.join(v)}" for k, v in g.items()) + "\n" for root, g in graphs)
    out = subprocess.run([tool], input=text, capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    assert len(lines) == len(graphs), "one answer per graph"
    for (root, graph), line in zip(graphs, lines):
        sub = {k: graph[k] for k in reachable(graph, root)}
        try:
            expected = list(graphlib.TopologicalSorter(sub).static_order())
            cycle = False
        except graphlib.CycleError:
            cycle = True
        if not cycle:
            assert line.startswith("ok "), (root, graph, line)
            order = line.split()[1:]
            assert sorted(order) == sorted(expected), (root, graph, line)
            assert order[-1] == root, (root, graph, line)
            place = {n: i for i, n in enumerate(order)}
            for n in order:
                for r in graph[n]:
                    assert place[r] < place[n], (root, graph, line)
        else:
            prefix = "error modules require each other: "
            assert line.startswith(prefix), (root, graph, line)
            circle = line[len(prefix):].split(" -> ")
            assert len(circle) >= 2 and circle[0] == circle[-1], line
            for a, b in zip(circle, circle[1:]):
                assert b in graph[a], (line, a, b)
    print("load order: 500 graphs agree with graphlib")


if __name__ == "__main__":
    main(sys.argv[1])
