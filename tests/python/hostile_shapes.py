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

# ---- JSON, CSV, detection, archive probe, native document ------------------
