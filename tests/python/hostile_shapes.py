"""Hostile input shapes: files built to make one loop of a reader as long as
possible. Each shape is generated at a size N; a reader whose cost for it
grows with the square of N would take minutes at the test size, a linear one
well under a second. The tests (test_hostile_shapes) read every shape through
the public calls of its reader; the benchmark (bench/hostile_shapes.py) times
each at N and 4N beside an ordinary file of the same reader and size.

A shape is (name, reader, build): build(n) gives the file's bytes; reader
names an entry of READERS, which reads a file through every public call of
that reader and builds an ordinary file of about a given size (the plain
rate every shape is compared with).
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Reader:
    # Reads the file at `path` through every public call that parses it;
    # calls that write put their output in the directory given second.
    read: Callable[[str, str], None]
    # An ordinary file of about `size` bytes for the same calls.
    plain: Callable[[int], bytes]
    # File name suffix, for calls that look at it.
    suffix: str


@dataclass(frozen=True)
class Shape:
    name: str
    reader: str
    build: Callable[[int], bytes]
    # Size used by the tests; the benchmark uses it and four times it.
    n: int


READERS: dict[str, Reader] = {}
SHAPES: list[Shape] = []


# ---- interchange (XLIFF, TMX) ------------------------------------------------

# ---- PO ------------------------------------------------------------------------

# ---- placeholders ------------------------------------------------------------

import zarno._tarvex as _tarvex_placeholders  # noqa: E402
from placeholder_texts import ALL_SYNTAXES  # noqa: E402

# Lines of the kinds translators meet, with placeholders of several syntaxes.
_PLACEHOLDER_LINES = (
    "Delete {file}? This cannot be undone.\n",
    "%d files selected, %s free (%1$s of %2$s).\n",
    "Hello {{name}}, you have {count, plural, one {# message} other {# messages}}.\n",
    "Welcome back, ${user.name}! Open file:///srv/a%20b for the report.\n",
    "{ $count -> [one] One item *[other] {$count} items }\n",
    "Saved {0:yyyy-MM-dd} at %H:%M, %1% done, \\(total) left.\n",
)


def _placeholder_text(size: int) -> str:
    lines, length, index = [], 0, 0
    while length < size:
        line = _PLACEHOLDER_LINES[index % len(_PLACEHOLDER_LINES)]
        lines.append(line)
        length += len(line)
        index += 1
    return "".join(lines)


def _read_placeholder_text(path: str, directory: str) -> None:
    # The file is one translatable text; every text function reads it in
    # auto-detection mode and with all the syntaxes at once, under the
    # default limits but for its size and number of placeholders.
    with open(path, encoding="utf-8", newline="") as source:
        text = source.read()
    limits = {"max_input_bytes": max(1, len(text.encode())), "max_occurrences": 1 << 40}
    for syntaxes in (None, ALL_SYNTAXES):
        _tarvex_placeholders.detect_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.canonicalize_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.project_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.reform_placeholders(text, text, text, syntaxes=syntaxes, **limits)


def _placeholder_blocks(block: str) -> Callable[[int], bytes]:
    # Whole blocks, as many as come nearest to `size` bytes: a block holds one
    # run that a loop reads again and again, and stays within the 64 KiB a
    # placeholder may span, so that the default limits raise no error.
    return lambda size: (block * max(1, (size + len(block) // 2) // len(block))).encode()


READERS["placeholders"] = Reader(read=_read_placeholder_text, plain=lambda size: _placeholder_text(size).encode(),
                                 suffix=".txt")
SHAPES += [
    # Every brace of a run of escaped ones reaches the same closing brace: a
    # scan from each, and the search for the name's end per syntax.
    Shape("placeholders-escaped-braces", "placeholders", _placeholder_blocks("{" + "\\{" * 32000 + "}"), 128_000),
    # The same run inside quotes of the first brace: its escaped braces start
    # scans in another quote state, which settle one another.
    Shape("placeholders-quoted-escaped-braces", "placeholders",
          _placeholder_blocks("{'" + "\\{" * 32000 + "'}'}' "), 128_000),
    # Mustache openings that all close at one far delimiter, after a long run
    # of white space that each trimmed its tag of.
    Shape("placeholders-mustache-white-space", "placeholders",
          _placeholder_blocks("{{(}" * 8000 + " " * 30000 + "}}"), 496_000),
    # Braces nested as deep as the default nesting limit allows, each scanned
    # to its own close.
    Shape("placeholders-nested-braces", "placeholders", _placeholder_blocks("{a" * 60 + "}" * 60 + " "), 128_000),
    # Ordinary text that ends in a run of escaped braces left open: every one
    # of them reads on to the end of the text.
    Shape("placeholders-unclosed-escaped-run", "placeholders",
          lambda size: (_placeholder_text(max(0, size - 64_000)) + "{" + "\\{" * 31_990).encode(), 70_000),
]

# ---- JSON, CSV, detection, archive probe, native document ------------------
