#!/usr/bin/env python3
"""Tests of check_doc_examples.py: its matching, its update, its links and,
with the release build and the tour's files in place, that a page with a
figure or a command changed on purpose fails while the page as written passes.

Usage: scripts/check_doc_examples_test.py (after scripts/check_doc_examples.py
has run the README, which writes build/board.korvprof).
"""

from __future__ import annotations

import contextlib
import io
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_doc_examples as checker  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKER = ROOT / "scripts" / "check_doc_examples.py"


class AlignTest(unittest.TestCase):
    def test_cases(self):
        # name, the page's lines, the output's lines, whether they match, the lines --update writes
        cases = [
            ("equal", ["a", "b"], ["a", "b"], True, ["a", "b"]),
            ("a changed figure", ["run 3684416"], ["run 3684417"], False, ["run 3684417"]),
            ("a line too many", ["a"], ["a", "b"], False, ["a", "b"]),
            ("a line missing", ["a", "b"], ["a"], False, ["a"]),
            ("no output", [], [], True, []),
            ("an elision of several lines", ["a", "...", "z"], ["a", "b", "c", "z"], True, ["a", "...", "z"]),
            ("an elision of none", ["a", "...", "z"], ["a", "z"], True, ["a", "...", "z"]),
            ("an elision keeps what follows strict", ["a", "...", "z"], ["a", "b", "y"], False, ["a", "...", "y"]),
            ("a timing within a line", ["save: ... ms"], ["save: 751.692 ms"], True, ["save: ... ms"]),
            ("within a line the rest is strict", ["save: ... ms"], ["load: 751.692 ms"], False, ["load: 751.692 ms"]),
            ("an elision within a line spans no lines", ["x ... y"], ["x a", "b y"], False, ["x a", "b y"]),
            ("a changed line beside a kept elision", ["t", "...", "wrote 29609984 bytes"],
             ["t", "s", "wrote 29609985 bytes"], False, ["t", "...", "wrote 29609985 bytes"]),
        ]
        for name, expected, actual, matches, updated in cases:
            with self.subTest(name):
                cost, lines = checker.align(expected, actual)
                self.assertEqual(cost == 0, matches)
                self.assertEqual(lines, updated)


class ParseTest(unittest.TestCase):
    def test_only_blocks_that_start_with_a_korv_command_run(self):
        page = [
            "```text", "$ korv info x", "file x", "$ echo $?", "0", "```",
            "```text", "writing x: 1.0 s", "```",
            "```sh", "$ korv info y", "```",
            "```text", "$ korvish", "```",
            "```text", "$ korv_board_example build/b.json \\", "  --tiles 16", "out", "```",
        ]
        blocks = checker.parse_blocks(pathlib.Path("page.md"), page)
        self.assertEqual([block.first_line for block in blocks], [2, 17])
        self.assertEqual([command.text for command in blocks[0].commands], [["$ korv info x"], ["$ echo $?"]])
        self.assertEqual([command.expected for command in blocks[0].commands], [["file x"], ["0"]])
        self.assertEqual(blocks[1].commands[0].text, ["$ korv_board_example build/b.json \\", "  --tiles 16"])
        self.assertEqual(blocks[1].commands[0].expected, ["out"])


class LinksTest(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as directory:
            folder = pathlib.Path(directory)
            (folder / "other.md").write_text(
                "# Other page\n\n## The `korv` command\n\n## Machine-readable output: `--json`\n\n"
                "## Twice\n\n## Twice\n\n```sh\n# not a heading\n```\n", encoding="utf-8")
            (folder / "picture.png").write_bytes(b"")
            # name, the line, whether it leads somewhere
            cases = [
                ("a page", "[x](other.md)", True),
                ("a heading", "[x](other.md#other-page)", True),
                ("a heading with code", "[x](other.md#the-korv-command)", True),
                ("a heading with punctuation", "[x](other.md#machine-readable-output---json)", True),
                ("a repeated heading", "[x](other.md#twice-1)", True),
                ("a picture", "![x](picture.png)", True),
                ("a web address", "[x](https://example.org/missing)", True),
                ("a link inside code is text", "`[x](nowhere.md)`", True),
                ("no such page", "[x](nowhere.md)", False),
                ("no such heading", "[x](other.md#nowhere)", False),
                ("a comment in a block is no heading", "[x](other.md#not-a-heading)", False),
                ("a heading of this page", "[x](#a-page)", True),
            ]
            for name, line, leads in cases:
                with self.subTest(name):
                    page = folder / "page.md"
                    lines = ["# A page", "", line]
                    page.write_text("\n".join(lines), encoding="utf-8")
                    with contextlib.redirect_stderr(io.StringIO()) as said:
                        self.assertEqual(checker.check_links(page, lines, set()) == 0, leads)
                    self.assertEqual(said.getvalue() == "", leads)
            pending = folder / "later.md"
            with contextlib.redirect_stderr(io.StringIO()) as said:
                self.assertEqual(checker.check_links(folder / "page.md", ["[x](later.md)"], {pending.resolve()}), 0)
            self.assertIn("later.md: a page not written yet", said.getvalue())


def run_checker(*arguments: str, ci: bool = False) -> subprocess.CompletedProcess:
    """The checker on the scratch pages, as a developer runs it (or as CI does, with `ci`)."""
    environment = {name: value for name, value in os.environ.items() if name != "CI"}
    if ci:
        environment["CI"] = "true"
    return subprocess.run([sys.executable, str(CHECKER), *arguments], cwd=ROOT, capture_output=True, text=True,
                          check=False, env=environment)


def first_info_block() -> str:
    """The README's `korv info` block, as the README writes it."""
    lines = (ROOT / "README.md").read_text(encoding="utf-8").split("\n")
    start = lines.index("$ korv info build/board.korvprof")
    end = lines.index("```", start)
    return "\n".join(["```text", *lines[start:end], "```"])


@unittest.skipUnless((ROOT / "build/board.korvprof").is_file() and (ROOT / "build/release/bin/korv").is_file(),
                     "needs the release build and the README tour's build/board.korvprof")
class PageTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.page = pathlib.Path(self.directory.name) / "page.md"
        self.block = first_info_block()

    def tearDown(self):
        self.directory.cleanup()

    def write(self, text: str) -> None:
        self.page.write_text(f"# A page\n\n{text}\n", encoding="utf-8")

    def test_the_block_as_written_passes(self):
        self.write(self.block)
        finished = run_checker(str(self.page))
        self.assertEqual(finished.returncode, 0, finished.stderr)

    def test_a_changed_figure_fails_and_update_writes_it_back(self):
        altered = self.block.replace("samples        441600", "samples        441601")
        self.assertNotEqual(altered, self.block)
        self.write(altered)
        finished = run_checker(str(self.page))
        self.assertEqual(finished.returncode, 1)
        self.assertIn(f"{self.page}:4:", finished.stderr)
        self.assertIn("-samples        441601", finished.stderr)
        self.assertIn("+samples        441600", finished.stderr)

        # Under CI the pages are never rewritten.
        refused = run_checker("--update", str(self.page), ci=True)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertEqual(self.page.read_text(encoding="utf-8"), f"# A page\n\n{altered}\n")

        self.assertEqual(run_checker("--update", str(self.page)).returncode, 0)
        self.assertEqual(self.page.read_text(encoding="utf-8"), f"# A page\n\n{self.block}\n")

    def test_a_changed_command_fails(self):
        self.write(self.block.replace("$ korv info build/board.korvprof", "$ korv info build/after.korvprof"))
        self.assertEqual(run_checker(str(self.page)).returncode, 1)

    def test_statuses_and_standard_error_are_output(self):
        self.write("\n".join([
            "```text",
            "$ korv summary build/missing.korvprof",
            "korv: cannot open build/missing.korvprof: No such file or directory",
            "$ echo $?",
            "1",
            "```",
        ]))
        finished = run_checker(str(self.page))
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.write("```text\n$ korv summary build/missing.korvprof\n$ echo $?\n0\n```")
        finished = run_checker(str(self.page))
        self.assertEqual(finished.returncode, 1)
        self.assertIn("+1", finished.stderr)


if __name__ == "__main__":
    unittest.main()
