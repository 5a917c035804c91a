#!/usr/bin/env python3
"""Checks the include structure of the source tree.

Two rules, read from the tree itself:

1. Layers. The module order is the line of README.md that reads
   `core` ← `platform` ← `store`, ..., `http` ← ... ← `app` (the modules
   are the names on that line, each with its folder src/<m>): each module
   may include only modules of an earlier group. A file under src/<m>
   that includes a header of a module in the same group (a peer) or a
   later one breaks the rule.

2. Interfaces. Each src/<m>/README.md lists the headers other code may use
   under a heading "Interface" (bullets such as `store/store.h`). A file
   outside src/<m> (another module, or any tests/ or bench/ folder except
   tests/<m> and bench/<m>, which may test and measure internals) that
   includes any other header of src/<m> breaks the rule.

Usage: check_includes.py [repository root]   (default: two folders up)
Prints every broken rule, one a line, and exits 1 when there is any.
"""
import os
import re
import sys
from dataclasses import dataclass

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
SCANNED_FOLDERS = ("src", "bench", "tests")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
BACKTICKED = re.compile(r"`([^`]+)`")


@dataclass(frozen=True)
class Problem:
    kind: str  # "upward", "internal" or "setup"
    where: str  # "path:line" or a path
    text: str

    def __str__(self):
        return f"{self.kind}: {self.where}: {self.text}"


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def module_order(root):
    """The groups of the order line of README.md, lowest first, or None."""
    path = os.path.join(root, "README.md")
    if not os.path.isfile(path):
        return None
    for line in read_text(path).splitlines():
        if "←" not in line:
            continue
        groups = [BACKTICKED.findall(part) for part in line.split("←")]
        if len(groups) > 1 and all(groups):
            return groups
    return None


def interface_of(root, module):
    """The headers listed under the "Interface" heading of src/<module>/README.md,
    or None when there is no such README or heading."""
    path = os.path.join(root, "src", module, "README.md")
    if not os.path.isfile(path):
        return None
    headers = None
    for line in read_text(path).splitlines():
        stripped = line.strip()
        if stripped.startswith("#"):
            if headers is not None:
                break
            if stripped.lstrip("#").strip().lower() == "interface":
                headers = []
            continue
        if headers is not None and stripped.startswith(("- ", "* ")):
            first = BACKTICKED.search(stripped)
            if first:
                headers.append(first.group(1))
    return headers


def source_files(root):
    for top in SCANNED_FOLDERS:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def module_header(root, modules, including, bracket, name):
    """The (module, path below src/) an include names, or None when it names
    no module's file. Quoted names are looked up beside the including file
    first, then below src/; a generated header counts by its .in template."""
    candidates = []
    if bracket == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
        candidates.append(beside.replace(os.sep, "/"))
    candidates.append("src/" + os.path.normpath(name).replace(os.sep, "/"))
    for rel in candidates:
        parts = rel.split("/")
        if len(parts) < 3 or parts[0] != "src" or parts[1] not in modules:
            continue
        full = os.path.join(root, rel)
        if os.path.isfile(full) or os.path.isfile(full + ".in"):
            return parts[1], "/".join(parts[1:])
    return None


def owner(path, prefix, modules):
    """The module whose folder under `prefix` (src, tests or bench) holds path."""
    parts = path.split("/")
    if len(parts) > 2 and parts[0] == prefix and parts[1] in modules:
        return parts[1]
    return None


def check(root):
    problems = []
    order = module_order(root)
    if order is None:
        return [Problem("setup", "README.md", "no module order line (`core` ← … ← `app`)")]
    layer = {m: i for i, group in enumerate(order) for m in group}

    src = os.path.join(root, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))) if os.path.isdir(src) else []
    for folder in folders:
        if folder not in layer:
            problems.append(Problem("setup", f"src/{folder}", "is not in the module order of README.md"))
    modules = [m for m in layer if m in folders]
    for m in layer:
        if m not in folders:
            problems.append(Problem("setup", "README.md", f"the module order names {m}, which has no folder src/{m}"))

    interfaces = {}
    for m in modules:
        listed = interface_of(root, m)
        if listed is None:
            what = "has no heading \"Interface\"" if os.path.isfile(os.path.join(src, m, "README.md")) else "is missing"
            problems.append(Problem("setup", f"src/{m}/README.md", what + " (it lists the headers other code may use)"))
            listed = []
        for header in listed:
            if not header.startswith(m + "/") or not os.path.isfile(os.path.join(src, header)):
                problems.append(Problem("setup", f"src/{m}/README.md", f"lists {header}, which is no header of src/{m}"))
        interfaces[m] = set(listed)

    for path in source_files(root):
        inside = owner(path, "src", modules)
        tested = owner(path, "tests", modules) or owner(path, "bench", modules)
        for number, line in enumerate(read_text(os.path.join(root, path)).splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            found = module_header(root, modules, path, match.group(1), match.group(2))
            if found is None:
                continue
            target, header = found
            if target == inside:
                continue
            where = f"{path}:{number}"
            if inside is not None and layer[target] >= layer[inside]:
                relation = "a peer of" if layer[target] == layer[inside] else "above"
                problems.append(Problem("upward", where, f"includes {header}: {target} is {relation} {inside}"))
            if target != tested and header not in interfaces[target]:
                problems.append(Problem(
                    "internal", where,
                    f"includes {header}, which src/{target}/README.md does not list under Interface"))
    return problems


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    problems = check(root)
    if problems:
        print(f"The include structure breaks its rules in {len(problems)} place(s):")
        for p in problems:
            print("  " + str(p))
        print("Rules: each module includes only modules of an earlier group of the order in README.md;")
        print("outside src/<m>, tests/<m> and bench/<m>, only the headers under Interface in src/<m>/README.md.")
        return 1
    print("The include structure keeps its rules.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
