#!/usr/bin/env python3
"""Runs the example blocks of README.md and docs/*.md and compares their output.

An example block is a ```text block whose first line starts with `$ korv` (or
`$ korv_board_example`). Every line of it that starts with `$ ` is a command
(a line ending in a backslash goes on on the next line); the lines after it,
up to the next command, are what the command prints, standard output and
standard error together. The commands of a block run in order in one bash
session, from the top of the work tree, with the release build's bin/ first on
the PATH and nothing on standard input, so `$ echo $?` shows the status of the
command before it. The pages run in order, README.md first and then docs/*.md
by name, so a page may use the files that the README's tour writes
(build/board.korvprof, build/after.korvprof).

The output must equal the block's lines, with two marks for what legitimately
varies (timings, paths of the moment):
  - a line that is only `...` stands for any number of lines, none included;
  - `...` inside a line stands for any text within that line.
Everything else is compared exactly.

On a difference the checker prints where the block is and a unified diff of
the block against the output (the marks kept where they still match) and
exits 1. With --update it writes the output into the blocks instead, keeping
the marks that still match: for a developer after a change of output, never
for CI (it refuses under CI=true).

It also follows every relative link of the pages ([text](path#anchor)): the
file must exist and, in a Markdown page, the anchor must be one of its
headings. --pending PAGE names a page that is being written elsewhere: a link
to it is reported but does not fail while the page does not exist.

Usage: scripts/check_doc_examples.py [--update] [--bin DIR] [--root DIR]
                                     [--pending PAGE]... [FILE...]
"""

from __future__ import annotations

import argparse
import dataclasses
import difflib
import os
import pathlib
import re
import subprocess
import sys

ELISION = "..."
COMMAND_PREFIX = "$ "
# The first line that makes a ```text block an example to run.
EXAMPLE_START = re.compile(r"^\$ korv(_board_example)?( |$)")
# Between two commands' outputs; the record separator never appears in them.
MARKER = "\x1e"
BLOCK_TIMEOUT_SECONDS = 900


@dataclasses.dataclass
class Command:
    text: list[str]      # the command's lines, "$ " and continuation lines as written
    expected: list[str]  # the lines the page shows after it


@dataclasses.dataclass
class Block:
    path: pathlib.Path
    first_line: int      # 1-based line of the block's first line (after ```text)
    last_line: int       # 1-based line of its closing ```, exclusive of it
    commands: list[Command]


def parse_blocks(path: pathlib.Path, lines: list[str]) -> list[Block]:
    """The example blocks of a page, in order."""
    blocks = []
    index = 0
    while index < len(lines):
        if lines[index].strip() != "```text":
            index += 1
            continue
        start = index + 1
        end = start
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        body = lines[start:end]
        index = end + 1
        if not body or not EXAMPLE_START.match(body[0]):
            continue
        commands: list[Command] = []
        position = 0
        while position < len(body):
            line = body[position]
            if line.startswith(COMMAND_PREFIX):
                text = [line]
                while text[-1].endswith("\\") and position + 1 < len(body):
                    position += 1
                    text.append(body[position])
                commands.append(Command(text=text, expected=[]))
            else:
                commands[-1].expected.append(line)
            position += 1
        blocks.append(Block(path=path, first_line=start + 1, last_line=end + 1, commands=commands))
    return blocks


def shell_script(commands: list[Command]) -> str:
    """One bash session that prints a marker before each command's output."""
    parts = ["exec 2>&1"]
    for number, command in enumerate(commands):
        source = "\n".join(command.text)[len(COMMAND_PREFIX):]
        # Keep the last status across the marker, for `echo $?`.
        parts.append(f"__korv_status=$?; printf '{MARKER}%d{MARKER}\\n' {number}; (exit $__korv_status)")
        parts.append(source)
    parts.append(f"printf '\\n{MARKER}end{MARKER}\\n'")
    return "\n".join(parts) + "\n"


def run_block(block: Block, root: pathlib.Path, environment: dict[str, str]) -> list[list[str]] | str:
    """Each command's output lines, or a text saying why the block could not run."""
    try:
        finished = subprocess.run(
            ["bash", "--noprofile", "--norc"],
            input=shell_script(block.commands).encode(),
            cwd=root,
            env=environment,
            stdout=subprocess.PIPE,
            timeout=BLOCK_TIMEOUT_SECONDS,
            check=False,
        )
    except subprocess.TimeoutExpired:
        return f"the block ran for more than {BLOCK_TIMEOUT_SECONDS} s"
    output = finished.stdout.decode("utf-8", errors="replace")
    pieces = re.split(f"{MARKER}([0-9]+|end){MARKER}\n", output)
    # pieces: [before the first marker, "0", output 0, "1", output 1, ..., "end", after]
    labels = pieces[1::2]
    if labels != [str(number) for number in range(len(block.commands))] + ["end"]:
        return "the session stopped early:\n" + output
    outputs = pieces[2::2][:-1]
    # The end marker starts with a newline of its own, for output that lacks one.
    outputs[-1] = outputs[-1][:-1] if outputs[-1].endswith("\n") else outputs[-1]
    return [text.splitlines() for text in outputs]


def line_matches(expected: str, actual: str) -> bool:
    if ELISION not in expected:
        return expected == actual
    pattern = ".*".join(re.escape(part) for part in expected.split(ELISION))
    return re.fullmatch(pattern, actual) is not None


def align(expected: list[str], actual: list[str]) -> tuple[int, list[str]]:
    """The fewest lines changed to turn `expected` into what matches `actual`,
    and the lines that would: the expected lines (marks and all) where they
    match, the actual lines where they do not."""
    rows, columns = len(expected), len(actual)
    infinity = rows + columns + 1
    # cost[i][j]: expected[i:] against actual[j:]
    cost = [[infinity] * (columns + 1) for _ in range(rows + 1)]
    cost[rows][columns] = 0
    for j in range(columns - 1, -1, -1):
        cost[rows][j] = columns - j
    for i in range(rows - 1, -1, -1):
        for j in range(columns, -1, -1):
            if expected[i] == ELISION:
                best = cost[i + 1][j]                      # the elision ends
                if j < columns:
                    best = min(best, cost[i][j + 1])       # it takes one more line
            else:
                best = cost[i + 1][j] + 1                  # an expected line missing
                if j < columns:
                    best = min(best, cost[i][j + 1] + 1)   # an extra line
                    step = 0 if line_matches(expected[i], actual[j]) else 1
                    best = min(best, cost[i + 1][j + 1] + step)
            cost[i][j] = best
    lines = []
    i = j = 0
    while i < rows or j < columns:
        if i == rows:
            lines.append(actual[j])
            j += 1
        elif expected[i] == ELISION:
            # End the elision as soon as that costs no more, so that a changed
            # line after it shows as changed rather than elided.
            if cost[i][j] == cost[i + 1][j]:
                lines.append(ELISION)
                i += 1
            else:
                j += 1
        elif j < columns and line_matches(expected[i], actual[j]) and cost[i][j] == cost[i + 1][j + 1]:
            lines.append(expected[i])
            i += 1
            j += 1
        elif j < columns and cost[i][j] == cost[i + 1][j + 1] + 1:
            lines.append(actual[j])
            i += 1
            j += 1
        elif j < columns and cost[i][j] == cost[i][j + 1] + 1:
            lines.append(actual[j])
            j += 1
        else:
            i += 1
    return cost[0][0], lines


def heading_anchors(lines: list[str]) -> set[str]:
    """The anchors of a page's headings, as the Markdown renderer makes them."""
    anchors: set[str] = set()
    in_block = False
    for line in lines:
        if line.startswith("```"):
            in_block = not in_block
        found = None if in_block else re.match(r"^#+ (.*)", line)
        if found:
            anchor = re.sub(r"[^\w\- ]", "", found.group(1).strip().lower()).replace(" ", "-")
            number = 0
            while (anchor if number == 0 else f"{anchor}-{number}") in anchors:
                number += 1
            anchors.add(anchor if number == 0 else f"{anchor}-{number}")
    return anchors


def check_links(path: pathlib.Path, lines: list[str], pending: set[pathlib.Path]) -> int:
    """Follows the page's relative links; returns how many lead nowhere."""
    failures = 0
    in_block = False
    for number, line in enumerate(lines, start=1):
        if line.startswith("```"):
            in_block = not in_block
        if in_block:
            continue
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            linked = (path.parent / file).resolve() if file else path.resolve()
            if not linked.exists():
                if linked in pending:
                    print(f"{path}:{number}: {target}: a page not written yet", file=sys.stderr)
                    continue
                print(f"{path}:{number}: {target}: no such file", file=sys.stderr)
                failures += 1
            elif anchor and linked.suffix == ".md":
                if anchor not in heading_anchors(linked.read_text(encoding="utf-8").split("\n")):
                    print(f"{path}:{number}: {target}: {linked.name} has no heading #{anchor}", file=sys.stderr)
                    failures += 1
    return failures


def check_page(path: pathlib.Path, root: pathlib.Path, environment: dict[str, str], update: bool) -> int:
    """Runs the page's blocks; returns how many differ (or could not run)."""
    lines = path.read_text(encoding="utf-8").split("\n")
    blocks = parse_blocks(path, lines)
    failures = 0
    replacements = []
    for block in blocks:
        outputs = run_block(block, root, environment)
        where = f"{path}:{block.first_line}"
        if isinstance(outputs, str):
            print(f"{where}: {outputs}", file=sys.stderr)
            failures += 1
            continue
        shown: list[str] = []
        wanted: list[str] = []
        for command, actual in zip(block.commands, outputs):
            _, updated = align(command.expected, actual)
            shown += command.text + command.expected
            wanted += command.text + updated
        if shown == wanted:
            continue
        failures += 1
        print(f"{where}: the block's commands print other output (- the page, + the commands):", file=sys.stderr)
        sys.stderr.writelines(
            line + "\n"
            for line in difflib.unified_diff(shown, wanted, f"{path}:{block.first_line}", "output", lineterm="", n=2)
        )
        replacements.append((block, wanted))
    if update and replacements:
        for block, wanted in reversed(replacements):
            lines[block.first_line - 1:block.last_line - 1] = wanted
        path.write_text("\n".join(lines), encoding="utf-8")
        print(f"{path}: updated {len(replacements)} block(s)", file=sys.stderr)
    print(f"{path}: {len(blocks)} example block(s), {failures} differ", file=sys.stderr)
    return failures


def main() -> int:
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--update", action="store_true", help="write the output into the blocks that differ")
    parser.add_argument("--root", type=pathlib.Path, default=here, help="where the commands run (the work tree)")
    parser.add_argument("--bin", type=pathlib.Path, help="the programs' folder (default ROOT/build/release/bin)")
    parser.add_argument("--pending", action="append", default=[], type=pathlib.Path,
                        help="a page being written elsewhere, relative to ROOT: links to it may lead nowhere yet")
    parser.add_argument("files", nargs="*", type=pathlib.Path, help="the pages (default README.md, docs/*.md)")
    arguments = parser.parse_args()

    if arguments.update and os.environ.get("CI") == "true":
        print("check_doc_examples.py: not rewriting the pages under CI", file=sys.stderr)
        return 2
    root = arguments.root.resolve()
    programs = (arguments.bin or root / "build/release/bin").resolve()
    for program in ("korv", "korv_board_example"):
        if not (programs / program).is_file():
            print(f"no {programs / program}: build the release preset first "
                  "(cmake --build --preset release --target korv korv_board_example)", file=sys.stderr)
            return 2
    pages = arguments.files or [pathlib.Path(os.path.relpath(page)) for page in
                                [root / "README.md", *sorted((root / "docs").glob("*.md"))]]
    environment = dict(os.environ, PATH=f"{programs}{os.pathsep}{os.environ.get('PATH', '')}", LC_ALL="C.UTF-8")
    environment.pop("KORV_PROGRESS_DELAY_MS", None)
    pending = {(root / page).resolve() for page in arguments.pending}
    broken = sum(check_links(page, page.read_text(encoding="utf-8").split("\n"), pending) for page in pages)
    differ = sum(check_page(page, root, environment, arguments.update) for page in pages)
    if broken:
        print(f"{broken} link(s) lead nowhere", file=sys.stderr)
    if differ and not arguments.update:
        print(f"{differ} example block(s) differ from what their commands print; after a deliberate change of "
              "output, scripts/check_doc_examples.py --update rewrites them", file=sys.stderr)
    return 1 if broken or (differ and not arguments.update) else 0


if __name__ == "__main__":
    sys.exit(main())
