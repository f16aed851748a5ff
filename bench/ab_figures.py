#!/usr/bin/env python3
"""The figures of bench/ab.sh's runs, side by side: each figure's median in a and in b, and b / a.

    ab_figures.py DIR ROUNDS      (DIR holds a.1 ... a.ROUNDS and b.1 ... b.ROUNDS)
"""
import re, statistics, sys
from collections import Counter
from pathlib import Path

work, rounds = Path(sys.argv[1]), int(sys.argv[2])
number = re.compile(r"-?\d{1,3}(?:,\d{3})+(?:\.\d+)?|-?\d+(?:\.\d+)?")  # 1,000 is one number

def pattern(line):
    return number.sub("#", line.strip())

# A figure is known by the heading above it (the last line that is not indented), its own line
# with the numbers set aside, and which time that line comes under the heading.
figures = {}  # key -> side -> list of runs' numbers
order = []
for side in ("a", "b"):
    for round_ in range(1, rounds + 1):
        heading, seen = "", Counter()
        for line in (work / f"{side}.{round_}").read_text().splitlines():
            if line and not line[0].isspace():
                heading, seen = pattern(line), Counter()
            values = [float(v.replace(",", "")) for v in number.findall(line)]
            if not values:
                continue
            seen[pattern(line)] += 1
            key = (heading, pattern(line), seen[pattern(line)])
            if key not in figures:
                figures[key] = {"a": [], "b": []}
                order.append(key)
            figures[key][side].append(values)

def shown(value):
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"

last_heading = None
for key in order:
    a, b = figures[key]["a"], figures[key]["b"]
    if not a or not b or len({len(v) for v in a + b}) != 1:
        continue  # a line only one side prints, or one whose numbers vary in count
    columns, names = [], []
    for i in range(len(a[0])):
        ma = statistics.median(v[i] for v in a)
        mb = statistics.median(v[i] for v in b)
        if all(v[i] == a[0][i] for v in a + b):
            # The same in every run: part of the figure's name, not a measurement.
            names.append(f"{a[0][i]:g}")
            continue
        names.append("#")
        ratio = f"{mb / ma:.2f}" if ma else "-"
        columns.append(f"{shown(ma)} -> {shown(mb)} ({ratio})")
    if not columns:
        continue
    if key[0] != last_heading:
        print(key[0])
        last_heading = key[0]
    label = iter(names)
    print("  " + re.sub("#", lambda _: next(label), key[1]) + "\n      " + "; ".join(columns))
