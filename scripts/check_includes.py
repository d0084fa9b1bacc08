#!/usr/bin/env python3
"""Checks that the includes agree with the declared library dependencies.

Every korvane_library(NAME [EXCLUDE dirs...] DEPS libs...) in a CMakeLists.txt
is read as it stands, so libraries added later are checked without touching
this script. For each library:
  - its code (not tests) includes headers only of itself and of its DEPS;
  - every korvane library in DEPS has a header included by its code;
  - its tests (*_test.cpp, *_test_util.h) include headers only of itself, its
    DEPS and the libraries linked into NAME_test by target_link_libraries;
  - the folders inside it include each other without a circle (code only).
Headers belong to the library whose directory is the longest prefix of their
path. An executable's main.cpp is no library code and is not checked. Exits 1 and names every offending file when a rule is broken.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY_CALL = re.compile(r"korvane_library\s*\(([^)]*)\)", re.S)
TEST_LINK = re.compile(r"target_link_libraries\s*\(\s*(\w+)_test\s+PRIVATE\s+([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Qt's headers (<QWidget>, <QtCore/qobject.h>) belong to ui/ alone.
QT_INCLUDE = re.compile(r'^\s*#\s*include\s+[<"](Q[A-Za-z0-9]*(?:/[^>"]*)?|qt[a-z]*\.h)[>"]', re.M)
# Libraries whose folders still include each other in a circle; each entry
# goes once its folders are layered. base's folders are topics of one layer.
FOLDER_CIRCLES_ALLOWED = {"base", "config"}


def tracked_files():
    try:
        out = subprocess.run(["git", "ls-files"], cwd=ROOT, check=True, capture_output=True,
                             text=True).stdout
        files = out.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for base, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            files += [os.path.relpath(os.path.join(base, n), ROOT) for n in names]
    return [f for f in files if os.path.exists(os.path.join(ROOT, f))]


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def read_libraries(files):
    libraries = {}
    test_links = {}
    for path in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        text = strip_comments(open(os.path.join(ROOT, path), encoding="utf-8").read())
        directory = os.path.dirname(path)
        for match in LIBRARY_CALL.finditer(text):
            words = match.group(1).split()
            name, section, deps, exclude = words[0], None, [], []
            for word in words[1:]:
                if word in ("DEPS", "EXCLUDE"):
                    section = word
                elif section == "DEPS":
                    deps.append(word)
                elif section == "EXCLUDE":
                    exclude.append(os.path.join(directory, word))
            libraries[name] = {"dir": directory, "deps": deps, "exclude": exclude}
        for match in TEST_LINK.finditer(text):
            test_links.setdefault(match.group(1), []).extend(match.group(2).split())
    return libraries, test_links


def owner(path, libraries):
    """The library whose directory holds path most closely, or None."""
    best, best_len = None, -1
    for name, lib in libraries.items():
        d = lib["dir"]
        if d and not (path == d or path.startswith(d + "/")):
            continue
        if any(path.startswith(e + "/") for e in lib["exclude"]):
            continue
        if len(d) > best_len:
            best, best_len = name, len(d)
    return best


def is_test(path):
    name = os.path.basename(path)
    return name.endswith("_test.cpp") or name.endswith("_test_util.h")


def find_cycle(edges):
    """One circle in the folder graph as a list of folders, or None."""
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, stack)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    files = tracked_files()
    libraries, test_links = read_libraries(files)
    # The top-level project has no library of its own; only code inside a
    # library directory (never the root) is checked.
    libraries = {n: l for n, l in libraries.items() if l["dir"]}
    headers = {f for f in files if f.endswith(".h")}
    errors = []
    used = {name: set() for name in libraries}
    folder_edges = {name: {} for name in libraries}
    folder_witness = {}

    for path in files:
        if not (path.endswith(".h") or path.endswith(".cpp")):
            continue
        # An executable's main.cpp is no part of its directory's library
        # (korvane_library leaves it out); it links what it names itself.
        if os.path.basename(path) == "main.cpp":
            continue
        lib = owner(path, libraries)
        text = open(os.path.join(ROOT, path), encoding="utf-8", errors="replace").read()
        if not path.startswith("ui/"):
            for include in QT_INCLUDE.findall(text):
                errors.append(f"{path}: includes the Qt header {include}; Qt belongs to ui/ only")
        if lib is None:
            continue
        test = is_test(path)
        allowed = set(libraries[lib]["deps"]) | {lib}
        if test:
            allowed |= set(test_links.get(lib, []))
        lib_dir = libraries[lib]["dir"]
        for include in INCLUDE.findall(text):
            if include not in headers:
                continue
            target = owner(include, libraries)
            if target is None:
                continue
            if target not in allowed:
                kind = "test" if test else "code"
                errors.append(f"{path}: includes {include} of library '{target}', which '{lib}'"
                              f" does not declare ({kind})")
            if not test:
                used[lib].add(target)
            if target == lib and not test:
                src = os.path.dirname(os.path.relpath(path, lib_dir))
                dst = os.path.dirname(os.path.relpath(include, lib_dir))
                if src != dst:
                    folder_edges[lib].setdefault(src, set()).add(dst)
                    folder_witness.setdefault((lib, src, dst), f"{path} -> {include}")

    for name, lib in sorted(libraries.items()):
        for dep in lib["deps"]:
            if dep in libraries and dep not in used[name]:
                errors.append(f"{lib['dir']}/CMakeLists.txt: '{name}' declares '{dep}' but its"
                              " code includes no header of it")
        cycle = None if name in FOLDER_CIRCLES_ALLOWED else find_cycle(folder_edges[name])
        if cycle:
            steps = [folder_witness[(name, a, b)] for a, b in zip(cycle, cycle[1:])]
            errors.append(f"library '{name}': its folders include each other in a circle: " +
                          " -> ".join(c or "." for c in cycle) + " (" + "; ".join(steps) + ")")

    for error in errors:
        print("error: " + error, file=sys.stderr)
    if errors:
        print(f"{len(errors)} include problem(s); fix the includes or the DEPS in CMakeLists.txt",
              file=sys.stderr)
        return 1
    print(f"includes agree with the declared dependencies of {len(libraries)} libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
