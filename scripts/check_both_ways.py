#!/usr/bin/env python3
"""Checks that no two classes' files include each other both ways.

A class's files are its header and its .cpp of the same name, any further
.cpp of it (foo_part.cpp beside foo.h, including foo.h) and any header of
its own pieces without a .cpp (foo_part.h beside foo.h, including foo.h and
naming foo_t:: members, such as its nested types). When a file of
class A includes B's header and a file of B includes A's header, A and B
call each other: one of them holds code that belongs to the other, or a
piece both need belongs in a header of its own. Tests (*_test.cpp,
*_test_util.h) are not counted. Exits 1 and names both directions of every
pair that is not among the allowed ones below, and every allowed pair that
no longer circles (so the list only shrinks).
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Pairs that still call each other, each with why it stays for now.
ALLOWED: set = set()


def tracked_files():
    out = subprocess.run(["git", "ls-files", "--", "*.h", "*.cpp"], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout
    return [f for f in out.split() if os.path.exists(os.path.join(ROOT, f))]


def is_test(path):
    name = os.path.basename(path)
    return name.endswith("_test.cpp") or name.endswith("_test_util.h")


def main():
    files = [f for f in tracked_files() if not is_test(f)]
    present = set(files)
    headers = {f for f in files if f.endswith(".h")}
    texts = {f: open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read()
             for f in files}
    includes = {f: [i for i in INCLUDE.findall(t) if i in headers] for f, t in texts.items()}

    def unit(path):
        stem, ext = os.path.splitext(path)
        partner = stem + (".cpp" if ext == ".h" else ".h")
        if partner in present:
            return stem
        # A further .cpp of a class, or a header of its pieces.
        best = None
        for include in includes[path]:
            other = os.path.splitext(include)[0]
            if os.path.dirname(include) != os.path.dirname(path) or not stem.startswith(other + "_"):
                continue
            if ext == ".h" and os.path.basename(other) + "_t::" not in texts[path]:
                continue
            if best is None or len(other) > len(best):
                best = other
        return best or stem

    units = {f: unit(f) for f in files}
    edges = {}
    for path, names in includes.items():
        for include in names:
            a, b = units[path], units[include]
            if a != b:
                edges.setdefault((a, b), []).append(f"{path} includes {include}")

    errors = []
    circling = set()
    for (a, b), witness in sorted(edges.items()):
        if a > b or (b, a) not in edges:
            continue
        circling.add((a, b))
        if (a, b) in ALLOWED:
            continue
        lines = witness + edges[(b, a)]
        errors.append(f"{a} and {b} call each other both ways:\n  " + "\n  ".join(lines))
    for a, b in sorted(ALLOWED - circling):
        errors.append(f"{a} and {b} no longer call each other both ways: take them off the list")
    for error in errors:
        print(f"error: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
