#!/usr/bin/env python3
"""Checks that README.md says what the tree does.

Usage: readme_check.py KORVANE_EXECUTABLE
  - the page stays short (at most 160 lines);
  - every ```sh block parses as bash, names only scripts that exist (and
    parse), and only options `korvane --help` lists;
  - every picture exists, and one under docs/ui/ is one a snapshot test
    writes (scripts/ui_snapshots.sh refreshes them);
  - every path of the tree the page names exists;
  - every command of the headless table is one the frontend reads.
Exits 1 and names each fault.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
faults = []


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def check_blocks(page, usage):
    blocks = re.findall(r"```sh\n(.*?)```", page, re.S)
    if not blocks:
        faults.append("no ```sh block")
    defined = set()
    for block in blocks:
        parsed = subprocess.run(["bash", "-n"], input=block, text=True, capture_output=True)
        if parsed.returncode != 0:
            faults.append(f"a block does not parse: {parsed.stderr.strip()}")
        defined |= set(re.findall(r"^(\w+)\(\)", block, re.M))
        for script in re.findall(r"\bscripts/[\w.]+", block):
            if not os.path.isfile(os.path.join(ROOT, script)):
                faults.append(f"no {script}")
            elif subprocess.run(["bash", "-n", os.path.join(ROOT, script)]).returncode != 0:
                faults.append(f"{script} does not parse")
        for option in re.findall(r"korvane (--[a-z-]+)", block):
            if option not in usage:
                faults.append(f"korvane --help lists no {option}")
        for line in block.splitlines():
            word = re.sub(r"#.*", "", line).split()
            if word and re.fullmatch(r"[a-z_]+", word[0]) and "_" in word[0] \
                    and word[0] not in defined:
                faults.append(f"{word[0]} is used before a block defines it")


def check_pictures(page):
    tests = []
    for base, dirs, names in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        tests += [os.path.join(base, n) for n in names if n.endswith("_test.cpp")]
    snapshot_text = "".join(open(t, encoding="utf-8", errors="replace").read() for t in tests)
    pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", page)
    for picture in pictures:
        if not os.path.isfile(os.path.join(ROOT, picture)):
            faults.append(f"no picture {picture}")
        if picture.startswith("docs/ui/"):
            name = os.path.basename(picture)[:-len(".png")]
            if f'"{name}"' not in snapshot_text:
                faults.append(f"no snapshot test writes {name}")
    return pictures


def check_paths(page):
    for path in re.findall(r"`((?:[a-z0-9_]+/)+[a-z0-9_.]+\.(?:h|sh|py|md|cpp))`", page):
        if not os.path.exists(os.path.join(ROOT, path)):
            faults.append(f"the page names {path}, which the tree lacks")


def check_headless_table(page):
    readers = read("app/frontend/frontend_command.cpp") + \
        read("session/outgoing/frontend/file_manager_console.h") + read("supportqueue/queue_console.h")
    section = page.split("## The headless frontend", 1)[-1].split("\n## ", 1)[0]
    rows = [r for r in section.splitlines() if r.startswith("| `")]
    if len(rows) < 10:
        faults.append(f"the headless table has {len(rows)} rows")
    for row in rows:
        for command in re.findall(r"`([a-z]+)", row.split("|")[1]):
            if f'"{command}"' not in readers and f"//   {command} " not in readers \
                    and f"//   sq {command}" not in readers and command != "sq":
                faults.append(f"the frontend reads no command {command}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    page = read("README.md")
    lines = page.count("\n")
    if lines > 160:
        faults.append(f"README.md has {lines} lines")
    usage = subprocess.run([sys.argv[1], "--help"], capture_output=True, text=True).stdout
    check_blocks(page, usage)
    check_pictures(page)
    check_paths(page)
    check_headless_table(page)
    for fault in faults:
        print(f"README.md: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
