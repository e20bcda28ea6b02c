#!/usr/bin/env python3
"""Exhaustive non-negative least squares for the layer-gain tests.

Each input line holds the masks (hex) and then 32 level bytes; the output line holds the smallest
residual norm over every column subset whose least-squares solution is non-negative, which is the
problem's optimum (its support's unconstrained solution satisfies the KKT conditions)."""
import itertools
import math
import sys


def solve(matrix, rhs):
    n = len(rhs)
    m = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[pivot][col]) < 1e-12:
            return None
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(n):
            if r != col:
                f = m[r][col] / m[col][col]
                m[r] = [a - f * b for a, b in zip(m[r], m[col])]
    return [m[i][n] / m[i][i] for i in range(n)]


def best_residual(masks, levels):
    rows = [c for c in range(32) if any(mask >> c & 1 for mask in masks)]
    target = [1.0 if levels[c] == 255 else levels[c] / 256.0 for c in rows]
    a = [[float(mask >> c & 1) for mask in masks] for c in rows]
    best = math.sqrt(sum(t * t for t in target))
    for size in range(1, len(masks) + 1):
        for subset in itertools.combinations(range(len(masks)), size):
            normal = [[sum(a[r][i] * a[r][j] for r in range(len(rows))) for j in subset] for i in subset]
            rhs = [sum(a[r][i] * target[r] for r in range(len(rows))) for i in subset]
            z = solve(normal, rhs)
            if z is None or min(z) < 0:
                continue
            fitted = [sum(a[r][j] * z[k] for k, j in enumerate(subset)) for r in range(len(rows))]
            best = min(best, math.sqrt(sum((f - t) ** 2 for f, t in zip(fitted, target))))
    return best


for line in sys.stdin:
    fields = line.split()
    count = int(fields[0])
    masks = [int(x, 16) for x in fields[1:1 + count]]
    levels = [int(x) for x in fields[1 + count:]]
    print(repr(best_residual(masks, levels)))
