"""The include checker on small fake trees: each case adds one file (or
README) to a clean tree and names the problems the checker must report."""
import contextlib
import io
import os
import tempfile
import unittest

import check_includes

ORDER = "Dependencies: `core` ← `store`, `remote` ← `archive` ← `app`\n"

CLEAN_TREE = {
    "README.md": "# Program\n\n" + ORDER,
    "src/core/README.md": "# core\n\n## Interface\n\n- `core/error.h`: errors\n\n## Internals\n\n- `core/detail.h`\n",
    "src/core/error.h": "#pragma once\n",
    "src/core/detail.h": "#pragma once\n",
    "src/core/error.cpp": '#include "core/error.h"\n#include "core/detail.h"\n#include "detail.h"\n',
    "src/core/settings.h.in": "#pragma once\n",
    "src/store/README.md": "## Interface\n- `store/store.h`\n",
    "src/store/store.h": '#pragma once\n#include "core/error.h"\n#include <string>\n',
    "src/store/arena.h": "#pragma once\n",
    "src/store/db.cpp": '#include "store/store.h"\n#include "store/arena.h"\n',
    "src/remote/README.md": "## Interface\n* `remote/remote.h`\n",
    "src/remote/remote.h": '#pragma once\n#include "core/error.h"\n',
    "src/archive/README.md": "## Interface\n- `archive/archive.h`\n",
    "src/archive/archive.h": '#pragma once\n#include "store/store.h"\n',
    "src/archive/archive.cpp": '#include "archive/archive.h"\n#include "remote/remote.h"\n',
    "src/app/README.md": "## Interface\n- `app/run.h`\n",
    "src/app/run.h": '#pragma once\n#include "archive/archive.h"\n#include "core/error.h"\n',
    "src/app/main.cpp": '#include "app/run.h"\n',
    # A module's own tests may use its internals; a test header that shares
    # a module's name is no header of that module.
    "tests/store/arena_test.cpp": '#include "store/arena.h"\n#include "store/test_util.h"\n',
    "tests/store/test_util.h": "#pragma once\n",
    "tests/archive/archive_test.cpp": '#include "archive/archive.h"\n#include "store/test_util.h"\n',
    "bench/store/store_bench.cpp": '#include "store/store.h"\n',
    # A module's own benchmarks may measure its internals.
    "bench/store/arena_bench.cpp": '#include "store/arena.h"\n',
}

# (name, files added to or replacing the clean tree, expected (kind, where) pairs)
CASES = [
    ("clean tree", {}, []),
    ("upward include into a lower module",
     {"src/core/text.cpp": '#include "store/store.h"\n'},
     [("upward", "src/core/text.cpp:1")]),
    ("include of a peer module",
     {"src/store/net.cpp": '// comment\n#include "remote/remote.h"\n'},
     [("upward", "src/store/net.cpp:2")]),
    ("upward include of an internal header breaks both rules",
     {"src/archive/ui.cpp": '#include "app/main.cpp"\n'},
     [("upward", "src/archive/ui.cpp:1"), ("internal", "src/archive/ui.cpp:1")]),
    ("another module includes an internal header",
     {"src/archive/list.cpp": '#include "store/arena.h"\n'},
     [("internal", "src/archive/list.cpp:1")]),
    ("a generated internal header counts by its template",
     {"src/app/version.cpp": '#include "core/settings.h"\n'},
     [("internal", "src/app/version.cpp:1")]),
    ("another module's benchmark includes an internal header",
     {"bench/archive/arena_bench.cpp": '#include <vector>\n#  include "store/arena.h"\n'},
     [("internal", "bench/archive/arena_bench.cpp:2")]),
    ("a benchmark reaches an internal header by a relative path",
     {"bench/archive/path_bench.cpp": '#include "../../src/store/arena.h"\n'},
     [("internal", "bench/archive/path_bench.cpp:1")]),
    ("another module's tests include an internal header",
     {"tests/archive/deep_test.cpp": '#include "store/arena.h"\n'},
     [("internal", "tests/archive/deep_test.cpp:1")]),
    ("a test helper outside every module includes an internal header",
     {"tests/support/helper.h": '#include "core/detail.h"\n'},
     [("internal", "tests/support/helper.h:1")]),
    ("a README lists a header that does not exist",
     {"src/store/README.md": "## Interface\n- `store/store.h`\n- `store/gone.h`\n"},
     [("setup", "src/store/README.md")]),
    # Without a list, no header of the module is anyone else's to include.
    ("a README without an Interface heading",
     {"src/remote/README.md": "# remote\n\n- `remote/remote.h`\n"},
     [("setup", "src/remote/README.md"), ("internal", "src/archive/archive.cpp:2")]),
    ("a module without a README",
     {"src/remote/README.md": None},
     [("setup", "src/remote/README.md"), ("internal", "src/archive/archive.cpp:2")]),
    ("a module folder missing from the order",
     {"src/extra/thing.h": "#pragma once\n"},
     [("setup", "src/extra")]),
]


def make_tree(root, files):
    for rel, text in files.items():
        if text is None:
            continue
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckIncludesTest(unittest.TestCase):
    def check_tree(self, changes):
        files = dict(CLEAN_TREE)
        files.update(changes)
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return check_includes.check(root)

    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name):
                problems = self.check_tree(changes)
                self.assertEqual(sorted((p.kind, p.where) for p in problems), sorted(expected),
                                 "\n".join(str(p) for p in problems))

    def test_order_line_is_required(self):
        problems = self.check_tree({"README.md": "# Program\n\nNo order here.\n"})
        self.assertEqual([(p.kind, p.where) for p in problems], [("setup", "README.md")])

    def test_main_prints_each_problem_and_fails(self):
        files = dict(CLEAN_TREE)
        files["bench/archive/arena_bench.cpp"] = '#include "store/arena.h"\n'
        files["src/core/text.cpp"] = '#include "store/store.h"\n'
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_includes.main(["check_includes.py", root])
        self.assertEqual(status, 1)
        text = out.getvalue()
        self.assertIn("internal: bench/archive/arena_bench.cpp:1: includes store/arena.h", text)
        self.assertIn("upward: src/core/text.cpp:1: includes store/store.h: store is above core", text)

    def test_main_passes_a_clean_tree(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN_TREE)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_includes.main(["check_includes.py", root])
        self.assertEqual(status, 0, out.getvalue())


if __name__ == "__main__":
    unittest.main()
