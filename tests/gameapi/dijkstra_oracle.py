# Cheapest path costs on walking grids, by Python's heapq Dijkstra: the
# oracle of the auto-walk's A* search. Input lines: "grid W H V SX SY GX GY"
# then H rows of W ground speeds (0 blocks); output one line per grid: the
# cost, or "none".
import heapq
import math
import sys

STEPS = [(0, -1), (1, 0), (0, 1), (-1, 0), (1, -1), (1, 1), (-1, 1), (-1, -1)]


def cheapest(w, h, v, start, goal, speed):
    best = {start: 0}
    heap = [(0, start)]
    while heap:
        g, (x, y) = heapq.heappop(heap)
        if (x, y) == goal:
            return g
        if g > best[(x, y)]:
            continue
        for i, (dx, dy) in enumerate(STEPS):
            nx, ny = x + dx, y + dy
            if not (0 <= nx < w and 0 <= ny < h) or speed[ny][nx] == 0:
                continue
            f = 1.0 if i < 4 else 1.8
            cost = g + math.trunc(speed[ny][nx] * 1000 / v * f + 0.5)
            if cost < best.get((nx, ny), math.inf):
                best[(nx, ny)] = cost
                heapq.heappush(heap, (cost, (nx, ny)))
    return None


lines = sys.stdin.read().split("\n")
i = 0
while i < len(lines):
    head = lines[i].split()
    i += 1
    if not head:
        continue
    w, h, v, sx, sy, gx, gy = map(int, head[1:])
    rows = [list(map(int, lines[i + k].split())) for k in range(h)]
    i += h
    c = cheapest(w, h, v, (sx, sy), (gx, gy), rows)
    print("none" if c is None else c)
