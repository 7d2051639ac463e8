"""Documents whose units share a text: a note of their group, a skeleton in
the file's header, values of the file, a comment that a host gives every
unit. Every view and conversion reads them, the materialised document holds
each such text once, and every exporter writes it for each unit that holds
it (ZarnoWriter by batch and unit by unit), however many times the file's
size that makes the output."""
from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

XLIFF_HEAD = ('<?xml version="1.0" encoding="UTF-8"?><xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" '
              'version="1.2"><file original="doc" datatype="plaintext" source-language="en" target-language="de"{}>')
ROW_FIELDS = ["source", "target", "domain", "status", "unit_id", "project", "resource"]


def units(count: int) -> str:
    return "".join(f'<trans-unit id="u{i}"><source>Source {i}</source><target>Ziel {i}</target></trans-unit>'
                   for i in range(count))


def xliff(body: str, header: str = "", file_attributes: str = "") -> str:
    return XLIFF_HEAD.format(file_attributes) + f"{header}<body>{body}</body></file></xliff>\n"


def notes(count: int, size: int) -> str:
    return "".join(f"<note>{i:03d}{'n' * (size - 3)}</note>" for i in range(count))


SKELETON = f"<header><skl><internal-file>{'k' * 200_000}</internal-file></skl></header>"
NESTED = "".join(f'<group id="g{i}"><note>{i:03d}{"n" * 297}</note>' for i in range(10))
ATTRIBUTES = "".join(f' a{i}="v"' for i in range(120))

# (name, the file of n units, n, what every unit holds: comments, and
# extensions by key prefix). The sizes take each past the bound that the
# exporters once measured against the distinct text (the readers, for the
# short units under notes); the sanitizer build, many times slower, reads a
# quarter of the units.
SCALE = 4 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1
FILES = [
    ("a group note of 6,000 characters above 3,000 units",
     lambda n: xliff(f'<group id="g"><note>{"n" * 6000}</note>{units(n)}</group>'), 3000, ["n" * 6000], {}),
    ("a skeleton of 200 KB in the header above 200 units", lambda n: xliff(units(n), header=SKELETON), 200, [],
     {"xliff.module.header.": 1}),
    ("two nested groups of ten 100-byte notes above 1,000 short units",
     lambda n: xliff(f'<group id="a">{notes(10, 100)}<group id="b">{notes(10, 100)}'
                     + "".join(f'<trans-unit id="u{i}"><source>s {i}</source></trans-unit>' for i in range(n))
                     + "</group></group>"), 1000, [f"{i:03d}{'n' * 97}" for i in range(10)] * 2, {}),
    ("ten nested groups with a 300-byte note above 5,000 units",
     lambda n: xliff(NESTED + units(n) + "</group>" * 10), 5000, [f"{i:03d}{'n' * 297}" for i in range(10)], {}),
    ("120 short attributes of the file above 5,000 units", lambda n: xliff(units(n), file_attributes=ATTRIBUTES),
     5000, [], {"xliff.file.a": 120}),
]


class SharedTexts(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.mkdtemp(prefix="tarvex-shared-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name: str) -> str:
        return os.path.join(self.dir, name)

    def read_every_way(self, path: str) -> s.BaseStructure:
        """Every view of the file and its conversion to PO, each with all its
        units; the materialised document."""
        counts = {}
        for view, read in (("read_batch", lambda r: r.read_batch(16384)),
                           ("read_row_batch", lambda r: r.read_row_batch(ROW_FIELDS, batch_size=16384)),
                           ("read_data_batch", lambda r: r.read_data_batch(16384))):
            reader = tarvex.Reader(path, "xliff")
            counts[view] = 0
            while batch := read(reader):
                counts[view] += len(batch)
        counts["to po"] = tarvex.convert_interchange(path, self.path("converted.po"), "xliff", "po")
        # What TMX cannot carry (comments, attributes) declines the rewrite.
        self.assertIsNone(tarvex.convert_interchange(path, self.path("converted.tmx"), "xliff", "tmx"))
        document = tarvex.materialize_interchange(path, "xliff")
        counts["materialize_interchange"] = len(document.data)
        self.assertEqual(set(counts.values()), {len(document.data)}, counts)
        # A text the units share is one str in the document.
        first, last = list(document.data.values())[::len(document.data) - 1]
        for one, other in zip(first.comments, last.comments):
            self.assertIs(one.context, other.context)
        return document

    def export_every_way(self, document, count: int, comments: list, extensions: dict) -> None:
        """Every exporter writes the document whole: the PO catalogue with
        every comment of every unit (and gettext compiles it), the native
        document by batch and unit by unit with every unit as it was; the
        XLIFF and TMX exporters decline units with comments (None) and
        write the others."""
        po = self.path("exported.po")
        self.assertEqual(tarvex.export_base_po(document, po), count)
        with open(po, encoding="utf-8") as written:
            text = written.read()
        for comment in set(comments):
            self.assertEqual(text.count(f"#. {comment}\n"), count * comments.count(comment))
        checked = subprocess.run(["msgfmt", "--check", "-o", os.devnull, po], capture_output=True,
                                 env=testing_helpers.peer_environment())
        self.assertEqual(checked.returncode, 0, checked.stderr.decode(errors="replace"))
        for fmt in ("xliff", "tmx"):
            self.assertEqual(tarvex.export_base_interchange(document, self.path("exported." + fmt), fmt),
                             None if comments else count)
        for how in ("batch", "unit by unit"):
            native = self.path("exported.zarno")
            writer = tarvex.ZarnoWriter(native, "en", None, [], "0.1", "", "", None, None, [], {})
            if how == "batch":
                writer.write_batch(list(document.data.items()))
            else:
                for unit_id, unit in document.data.items():
                    writer.write(unit_id, unit)
            writer.close()
            reader = tarvex.ZarnoReader(native)
            read = 0
            while batch := reader.read_batch(batch_size=4096):
                read += len(batch)
                unit = batch[-1][1]
            reader.close()
            self.assertEqual(read, count, how)
            self.assertEqual([comment.context for comment in unit.comments], comments, how)
            for prefix, number in extensions.items():
                self.assertEqual(sum(key.startswith(prefix) for key in unit.extensions), number, how)

    def test_files(self) -> None:
        for name, build, count, comments, extensions in FILES:
            with self.subTest(name):
                count //= SCALE
                path = self.path("shared.xlf")
                with open(path, "w", encoding="utf-8") as out:
                    out.write(build(count))
                document = self.read_every_way(path)
                self.assertEqual(len(document.data), count)
                self.export_every_way(document, count, comments, extensions)

    def test_a_comment_every_unit_of_a_host_document_holds(self) -> None:
        # One str of 8,000 characters as the comment of 1,500 units: 12 MB
        # of text the document holds.
        context = "c" * 8000
        count = 1500 // SCALE
        data = {f"u{i}": s.Data(source=f"Source {i}", comments=[s.Comment(context, None, None, None, {})])
                for i in range(count)}
        document = s.BaseStructure(source_locale="en", target_locale="de", data=data)
        self.export_every_way(document, count, [context], {})


if __name__ == "__main__":
    unittest.main()
