#!/usr/bin/env python3
"""Checks that the libraries' sources include only the layers they stand on.

Every `#include` of core/, the service layer and the harness (its public headers and
each part under harness/src/) is resolved to the file it names; a project header outside
what the including layer may reach is reported as `file:line: edge (header)` and the
check fails. Standard and system headers are not looked at. The tests, fuzzers,
benchmarks and examples are not layers: they may include whatever they exercise.

docs/architecture.md shows the table below between its two `layering` markers; the check
fails when that copy differs. `--markdown` prints the copy to paste there.
"""

import argparse
import re
import sys
from pathlib import Path

# The layers, bottom first: the folders each is made of and the layers it stands on
# directly. A layer may include its own headers and those of every layer it stands on,
# directly or through another; nothing else of the project.
LAYERS = [
    # layer       folders                                         stands on
    ("core",      ["core/include", "core/src"],                   []),
    ("service",   ["crates/service/include", "crates/service/src"], ["core"]),
    ("public",    ["harness/include"],                            ["core"]),
    ("check",     ["harness/src/check"],                          ["public"]),
    ("io",        ["harness/src/io"],                             []),
    ("options",   ["harness/src/options"],                        ["io", "public"]),
    ("outcome",   ["harness/src/outcome"],                        ["options"]),
    ("term",      ["harness/src/term"],                           ["io"]),
    ("report",    ["harness/src/report"],                         ["outcome"]),
    ("console",   ["harness/src/console"],                        ["report", "term"]),
    ("json",      ["harness/src/json"],                           ["report"]),
    ("junit",     ["harness/src/junit"],                          ["report"]),
    ("selection", ["harness/src/selection"],                      ["report"]),
    ("ending",    ["harness/src/ending"],                         ["core"]),
    ("run",       ["harness/src/run"],                            ["check", "console", "json", "junit", "selection", "ending"]),
]

# Where `<...>` project headers are found, and the root of the harness's "part/file.hpp".
PUBLIC_ROOTS = ["core/include", "crates/service/include", "harness/include"]
PART_ROOT = "harness/src"

SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".cc", ".ipp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DOCS = "docs/architecture.md"
DOCS_BEGIN = "<!-- layering: begin -->"
DOCS_END = "<!-- layering: end -->"


def reachable(layers):
    """Each layer's allowed layers (itself included), or raises on an unknown or cyclic entry."""
    beneath = {name: below for name, _, below in layers}
    allowed = {}

    def visit(name, path):
        if name in path:
            raise ValueError("the layering table has a cycle: " + " -> ".join(path + [name]))
        if name not in beneath:
            raise ValueError(f"the layering table names an unknown layer `{name}`")
        if name not in allowed:
            reach = {name}
            for below in beneath[name]:
                reach |= visit(below, path + [name])
            allowed[name] = reach
        return allowed[name]

    for name in beneath:
        visit(name, [])
    return allowed


def markdown_table(layers):
    order = [name for name, _, _ in layers]
    allowed = reachable(layers)
    rows = ["| layer | folders | stands on | may include, besides itself |", "|---|---|---|---|"]
    for name, folders, below in layers:
        folder_text = ", ".join(f"`{folder}/`" for folder in folders)
        reach = [other for other in order if other != name and other in allowed[name]]
        rows.append(f"| {name} | {folder_text} | {', '.join(below) or '-'} | {', '.join(reach) or '-'} |")
    return "\n".join(rows) + "\n"


class Layout:
    def __init__(self, root, layers):
        self.root = root
        self.folders = sorted(((folder, name) for name, folders, _ in layers for folder in folders),
                              key=lambda entry: -len(entry[0]))

    def layer_of(self, relative):
        for folder, name in self.folders:
            if relative == folder or relative.startswith(folder + "/"):
                return name
        return None

    def relative(self, path):
        return path.resolve().relative_to(self.root.resolve()).as_posix()

    def resolve(self, including, kind, target):
        """The repository-relative path of the included project file, or None for a system header."""
        candidates = [including.parent / target] if kind == '"' else []
        if kind == '"':
            candidates.append(self.root / PART_ROOT / target)
        candidates += [self.root / base / target for base in PUBLIC_ROOTS]
        for candidate in candidates:
            if candidate.is_file():
                try:
                    return self.relative(candidate)
                except ValueError:
                    return None  # outside the repository: not ours
        return None


def sources(root, layers):
    for _, folders, _ in layers:
        for folder in folders:
            base = root / folder
            if base.is_dir():
                yield from sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def unlisted_parts(root, layout):
    parts = root / PART_ROOT
    if not parts.is_dir():
        return []
    return [p.name for p in sorted(parts.iterdir())
            if p.is_dir() and layout.layer_of(f"{PART_ROOT}/{p.name}") is None]


def docs_problem(root, layers):
    path = root / DOCS
    if not path.is_file():
        return f"{DOCS} is missing: it shows the layering table"
    text = path.read_text(encoding="utf-8")
    begin, end = text.find(DOCS_BEGIN), text.find(DOCS_END)
    if begin < 0 or end < begin:
        return f"{DOCS} has no table between `{DOCS_BEGIN}` and `{DOCS_END}`"
    shown = text[begin + len(DOCS_BEGIN):end].strip("\n") + "\n"
    if shown != markdown_table(layers):
        return (f"{DOCS}'s layering table differs from the one in tools/check_layering.py; "
                f"replace it with the output of `tools/check_layering.py --markdown`")
    return None


def check(root, layers=LAYERS):
    """The problems found under `root`, one text each."""
    try:
        allowed = reachable(layers)
    except ValueError as error:
        return [str(error)]
    layout = Layout(root, layers)
    problems = [f"{PART_ROOT}/{part}/: a harness part without a row in the layering table"
                for part in unlisted_parts(root, layout)]
    for source in sources(root, layers):
        here = layout.relative(source)
        layer = layout.layer_of(here)
        lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, target = match.groups()
            included = layout.resolve(source, kind, target)
            if included is None:
                if kind == '"' or target.startswith("brimlet/"):
                    problems.append(f"{here}:{number}: {layer} includes `{target}`, which is no project header")
                continue
            other = layout.layer_of(included)
            if other is None:
                problems.append(f"{here}:{number}: {layer} -> {included}, which belongs to no layer")
            elif other not in allowed[layer]:
                problems.append(f"{here}:{number}: {layer} -> {other} is not allowed ({included})")
    docs = docs_problem(root, layers)
    if docs:
        problems.append(docs)
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the repository to check (default: the one holding this script)")
    parser.add_argument("--markdown", action="store_true",
                        help="print the layering table as docs/architecture.md shows it, and stop")
    arguments = parser.parse_args(argv)
    if arguments.markdown:
        sys.stdout.write(markdown_table(LAYERS))
        return 0
    problems = check(arguments.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
