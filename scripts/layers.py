#!/usr/bin/env python3
"""Draws the libraries' floors from their declared dependencies.

Reads every korvane_library(... DEPS ...) as scripts/check_includes.py does.
A library's floor is one above the highest floor among its DEPS, so every
arrow runs down. Prints the picture; with --write it puts the picture into
docs/architecture.md between the "layers" markers, and with --check it
exits 1 when the committed picture differs from the tree's.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

PAGE = os.path.join(check_includes.ROOT, "docs", "architecture.md")
BEGIN = "<!-- layers: drawn by scripts/layers.py --write -->"
END = "<!-- end of layers -->"


def floors(libraries):
    depth = {}

    def floor_of(name, seen=()):
        if name in depth:
            return depth[name]
        if name in seen:
            sys.exit(f"layers: {name} depends on itself through {' '.join(seen)}")
        below = [d for d in libraries[name]["deps"] if d in libraries]
        depth[name] = 1 + max((floor_of(d, seen + (name,)) for d in below), default=-1)
        return depth[name]

    for name in libraries:
        floor_of(name)
    return depth


def picture(libraries):
    depth = floors(libraries)
    top = max(depth.values())
    lines = ["floor  libraries (each includes only libraries on lower floors)"]
    for level in range(top, -1, -1):
        names = sorted(n for n in libraries if depth[n] == level)
        lines.append(f"{level:>5}  " + "  ".join(names))
    return "\n".join(lines) + "\n"


def block(text):
    return f"{BEGIN}\n```text\n{text}```\n{END}"


def main():
    libraries, _ = check_includes.read_libraries(check_includes.tracked_files())
    text = picture(libraries)
    if len(sys.argv) < 2:
        sys.stdout.write(text)
        return 0
    page = open(PAGE, encoding="utf-8").read()
    start, stop = page.find(BEGIN), page.find(END)
    if start < 0 or stop < start:
        print(f"layers: {PAGE} has no layers markers", file=sys.stderr)
        return 1
    current = page[start:stop + len(END)]
    if sys.argv[1] == "--check":
        if current != block(text):
            print("layers: docs/architecture.md's picture of the floors is stale; "
                  "run python3 scripts/layers.py --write", file=sys.stderr)
            return 1
        return 0
    if sys.argv[1] == "--write":
        with open(PAGE, "w", encoding="utf-8") as out:
            out.write(page[:start] + block(text) + page[stop + len(END):])
        return 0
    print("usage: layers.py [--check|--write]", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
