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


def _read_po(path: str, scratch: str) -> None:
    import os

    import zarno._tarvex as tarvex

    reader = tarvex.PoReader(path)
    while reader.read_batch(4096):
        pass
    reader.close()
    tarvex.materialize_po(path)
    for output_format in ("xliff", "tmx"):
        tarvex.convert_interchange(path, os.path.join(scratch, "po-out." + output_format), "po", output_format,
                                   source_language="en", target_language="de", mode="gettext")


def _plain_po(size: int) -> bytes:
    head = b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n\n'
    parts, total, i = [head], len(head), 0
    while total < size:
        entry = (b'#. extracted note %d\n#: src/module%d.c:%d\n#, c-format\nmsgid "Message number %d with %%s"\n'
                 b'msgstr "Nachricht Nummer %d mit %%s"\n\n' % (i, i % 97, i, i, i))
        parts.append(entry)
        total += len(entry)
        i += 1
    return b"".join(parts)


def _lines_before_an_entry(line: bytes):
    return lambda n: line * n + b'msgid "a"\nmsgstr "A"\n'


def _po_header_fields(n: int) -> bytes:
    fields = b"".join(b'"Field-%d: value %d\\n"\n' % (i, i) for i in range(n))
    return b'msgid ""\nmsgstr ""\n' + fields + b'\nmsgid "a"\nmsgstr "A"\n'


def _po_plural_forms(n: int) -> bytes:
    forms = b"".join(b'msgstr[%d] "form %d"\n' % (i, i) for i in range(n))
    return b'msgid "file"\nmsgid_plural "files"\n' + forms


def _po_entries_without_blank_lines(n: int) -> bytes:
    return b"".join(b'#: f.c:%d\nmsgid "m%d"\nmsgstr "t%d"\n' % (i, i, i) for i in range(n))


READERS["po"] = Reader(read=_read_po, plain=_plain_po, suffix=".po")

SHAPES += [
    Shape("po_reference_lines", "po", _lines_before_an_entry(b"#: a\n"), 300_000),
    Shape("po_reference_tokens", "po", _lines_before_an_entry(b"#:" + b" a" * 100_000 + b"\n"), 4),
    Shape("po_flag_lines", "po", _lines_before_an_entry(b"#, f\n"), 300_000),
    Shape("po_previous_lines", "po", _lines_before_an_entry(b"#|\n"), 300_000),
    Shape("po_translator_comment_lines", "po", _lines_before_an_entry(b"#\n"), 50_000),
    Shape("po_header_fields", "po", _po_header_fields, 100_000),
    Shape("po_plural_forms", "po", _po_plural_forms, 30_000),
    Shape("po_entries_without_blank_lines", "po", _po_entries_without_blank_lines, 30_000),
]


# XLIFF and TMX to PO: the PO fields of each unit and the header a
# domain-header unit carries.
def _read_po_from_xliff(path: str, scratch: str) -> None:
    import os

    import zarno._tarvex as tarvex

    tarvex.convert_interchange(path, os.path.join(scratch, "xliff-out.po"), "xliff", "po")


def _xliff(units: bytes) -> bytes:
    return (b'<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
            b'<file original="f" source-language="en" target-language="de" datatype="po"><body>' + units +
            b'</body></file></xliff>')


def _plain_xliff_for_po(size: int) -> bytes:
    parts, total, i = [], 0, 0
    while total < size:
        unit = (b'<trans-unit id="u%d"><source>Message number %d</source><target state="translated">Nachricht %d'
                b'</target><context-group name="po"><context context-type="x-po-flags">c-format</context>'
                b'<context context-type="x-po-references">src/m.c:%d</context></context-group>'
                b'<note from="developer">note %d</note></trans-unit>' % (i, i, i, i, i))
        parts.append(unit)
        total += len(unit)
        i += 1
    return _xliff(b"".join(parts))


def _xliff_header_unit_fields(n: int) -> bytes:
    fields = b"".join(b"Field-%d: value %d\n" % (i, i) for i in range(n))
    return _xliff(b'<trans-unit id="h" restype="x-gettext-domain-header"><source>' + fields + b'</source></trans-unit>'
                  b'<trans-unit id="a"><source>a</source></trans-unit>')


def _xliff_po_flags(n: int) -> bytes:
    flags = b", ".join(b"f%d" % (i % 7) for i in range(n))
    return _xliff(b'<trans-unit id="a"><source>a</source><context-group name="po">'
                  b'<context context-type="x-po-flags">' + flags + b'</context>'
                  b'<context context-type="x-po-references">' + b" a:1" * n + b'</context></context-group>'
                  b'</trans-unit>')


READERS["po_from_xliff"] = Reader(read=_read_po_from_xliff, plain=_plain_xliff_for_po, suffix=".xlf")

SHAPES += [
    Shape("xliff_po_header_unit_fields", "po_from_xliff", _xliff_header_unit_fields, 100_000),
    Shape("xliff_po_flags_and_references", "po_from_xliff", _xliff_po_flags, 200_000),
]

# ---- placeholders ------------------------------------------------------------

# ---- JSON, CSV, detection, archive probe, native document ------------------
