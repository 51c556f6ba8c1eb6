#!/usr/bin/env python3
"""The layering check over small trees that hold one fault each."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layering  # noqa: E402

SCRIPT = Path(__file__).resolve().parent / "check_layering.py"


def write(root, relative, text=""):
    path = root / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def docs_text(table):
    return f"# Architecture\n\n{check_layering.DOCS_BEGIN}\n{table}{check_layering.DOCS_END}\n"


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = Path(self.scratch.name)
        # One header per layer, and a sound include of every kind the check resolves.
        write(self.root, "core/include/brimlet/fatal_stop.hpp", "#include <string>\n")
        write(self.root, "core/src/fatal_stop.cpp", "#include <brimlet/fatal_stop.hpp>\n")
        write(self.root, "crates/service/include/brimlet/service/scheduling/duration.hpp",
              "#include <brimlet/fatal_stop.hpp>\n")
        write(self.root, "crates/service/src/scheduling/duration.cpp",
              "#include <brimlet/service/scheduling/duration.hpp>\n")
        write(self.root, "harness/include/brimlet/check.hpp", "#include <brimlet/fatal_stop.hpp>\n")
        for name, _, _ in check_layering.LAYERS[3:]:
            write(self.root, f"harness/src/{name}/{name}.hpp", "#pragma once\n")
        write(self.root, "harness/src/run/run.cpp",
              '#include "run/run.hpp"\n#include "io/io.hpp"\n#include "console/console.hpp"\n'
              "#include <brimlet/check.hpp>\n#include <vector>\n#include <sys/types.h>\n")
        write(self.root, "harness/tests/support.hpp")
        write(self.root, "docs/architecture.md", docs_text(check_layering.markdown_table(check_layering.LAYERS)))

    def tearDown(self):
        self.scratch.cleanup()

    def test_a_sound_tree_passes(self):
        self.assertEqual(check_layering.check(self.root), [])

    def test_each_forbidden_include_is_named_with_its_line_and_edge(self):
        cases = [
            ("harness/src/io/sink.cpp", '"report/report.hpp"', "io -> report is not allowed"),
            # Beneath in numbers is not enough: term stands on io only.
            ("harness/src/term/term.cpp", '"outcome/outcome.hpp"', "term -> outcome is not allowed"),
            ("harness/include/brimlet/assert.hpp", '"options/options.hpp"', "public -> options is not allowed"),
            ("crates/service/src/scheduling/backoff.cpp", "<brimlet/check.hpp>", "service -> public is not allowed"),
            ("core/src/capture.cpp", "<brimlet/service/scheduling/duration.hpp>", "core -> service is not allowed"),
            ("harness/src/check/check.cpp", '"../../tests/support.hpp"', "which belongs to no layer"),
            ("harness/src/json/json.cpp", '"json/missing.hpp"', "which is no project header"),
            ("core/src/thread.cpp", "<brimlet/missing.hpp>", "which is no project header"),
        ]
        for relative, target, edge in cases:
            with self.subTest(relative=relative, target=target):
                write(self.root, relative, f"#include <cstdint>\n\n  #  include {target}\n")
                problems = check_layering.check(self.root)
                (self.root / relative).unlink()
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(f"{relative}:3: "), problems[0])
                self.assertIn(edge, problems[0])

    def test_a_part_without_a_row_fails(self):
        write(self.root, "harness/src/crash/crash.cpp", '#include "io/io.hpp"\n')
        self.assertEqual(check_layering.check(self.root),
                         ["harness/src/crash/: a harness part without a row in the layering table"])

    def test_a_cycle_in_the_table_fails(self):
        layers = [("a", ["a"], ["b"]), ("b", ["b"], ["a"])]
        self.assertIn("cycle", check_layering.check(self.root, layers)[0])

    def test_the_docs_copy_must_match_the_table(self):
        table = check_layering.markdown_table(check_layering.LAYERS).replace("| report, term |", "| report |")
        write(self.root, "docs/architecture.md", docs_text(table))
        problems = check_layering.check(self.root)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("differs", problems[0])

    def test_the_program_exits_non_zero_and_names_the_edge(self):
        write(self.root, "harness/src/io/io.cpp", '#include "run/run.hpp"\n')
        result = subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root)],
                                capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("harness/src/io/io.cpp:1: io -> run is not allowed (harness/src/run/run.hpp)", result.stderr)
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
