"""export_base_po: arguments and the order they are read in, the file only
opened once everything is built, the bytes written, header units, the
round trip through materialize_po, and line breaks that must not forge
lines in the file."""
from __future__ import annotations

import os
import re
import shutil
import stat
import subprocess
import tempfile
import textwrap
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

STANDARD = '"Content-Type: text/plain; charset=UTF-8\\n"\n"Content-Transfer-Encoding: 8bit\\n"\n'
EMPTY_HEADER = 'msgid ""\nmsgstr ""\n' + STANDARD
BAD_MODE = "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got \"bogus\""
HEADER_UNIT = {"xliff_restype": "x-gettext-domain-header"}

# Plural entries with a gap, empty and absent msgctxt, every comment kind,
# flags, references, previous lines, tokens, and the duplicates x and x#2.
RICH = textwrap.dedent("""\
    # header translator comment
    #. header extracted comment
    #, fuzzy
    msgid ""
    msgstr ""
    "Project-Id-Version: rich 1\\n"
    "Language: de\\n"
    "Content-Type: text/plain; charset=UTF-8\\n"
    "Content-Transfer-Encoding: 8bit\\n"
    "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;\\n"

    # translator comment
    # second translator comment
    #. extracted comment
    #: src/a.c:12 src/b.c
    #, c-format, no-wrap
    #| msgctxt "old menu"
    #| msgid "Opne"
    msgctxt "menu"
    msgid "Open"
    msgstr "Öffnen"

    msgctxt ""
    msgid "empty context"
    msgstr "leerer Kontext"

    #, fuzzy, c-format
    msgid "%d file"
    msgid_plural "%d files"
    msgstr[0] "%d Datei"
    msgstr[2] "%d Dateien"

    msgid "gap at zero"
    msgid_plural "gaps"
    msgstr[1] "only the second"

    msgid "x"
    msgstr "first x"

    msgid "x"
    msgstr "second x"

    msgid "x#2"
    msgstr "a msgid that looks like a duplicate"

    #. zarno-unit-id-v1:637573746f6d206964
    msgid "carried"
    msgstr "getragen"

    msgid "untranslated"
    msgstr ""

    msgid "tab\\there \\"quoted\\" back\\\\slash \\a\\b\\v\\f\\r"
    msgstr "line\\nbreak"

    msgctxt "ctx"
    msgid "plural in context"
    msgid_plural "plurals in context"
    msgstr[0] "eins"
    msgstr[1] "zwei"
    msgstr[2] "viele"

    #~ msgid "obsolete"
    #~ msgstr "dropped"
    """)


class WriterCase(unittest.TestCase):
    def setUp(self) -> None:
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name
        self.path = os.path.join(self.dir, "out.po")

    def write(self, text: str, name: str = "in.po") -> str:
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        return path

    def read(self, path: str | None = None) -> str:
        with open(path or self.path, encoding="utf-8", newline="") as source:
            return source.read()

    def export(self, document, mode: str = "auto"):
        return tarvex.export_base_po(document, self.path, mode)

    def assert_msgfmt_accepts(self, check: bool = True) -> None:
        """gettext compiles the file written, with --check unless told not to."""
        if not shutil.which("msgfmt"):
            return
        compiled = subprocess.run(["msgfmt", *(["--check"] if check else []), "-o", os.devnull, self.path],
                                  capture_output=True, env=testing_helpers.peer_environment())
        self.assertEqual(compiled.returncode, 0, compiled.stderr.decode(errors="replace"))

    def assert_raises_exactly(self, call, error_type, message=None):
        error = testing_helpers.raised(call)
        self.assertIs(type(error), error_type)
        if message is not None:
            self.assertEqual(str(error), message)
        return error


class OutputBound(WriterCase):
    def test_a_text_every_entry_repeats_is_refused_before_the_file_exists(self) -> None:
        # A 100 KB group note above 500 units: the document holds it once,
        # the PO file would repeat it in every entry (50 MB from 150 KB).
        units = "".join(f'<trans-unit id="u{i}"><source>Source {i}</source></trans-unit>' for i in range(500))
        source = self.write('<?xml version="1.0" encoding="UTF-8"?>'
                            '<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">'
                            '<file original="doc" datatype="plaintext" source-language="en" target-language="de">'
                            f'<body><group id="g"><note>{"n" * 100_000}</note>{units}</group></body></file></xliff>',
                            "in.xlf")
        document = tarvex.materialize_interchange(source, "xliff")
        self.write("kept", "out.po")
        self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                   "PO file: output exceeds 100 times the input")
        self.assertEqual(self.read(), "kept")
        # Twenty of the units fit well within the bound.
        document.data = dict(list(document.data.items())[:20])
        self.assertEqual(self.export(document), 20)


class Host:
    """A document whose attribute reads are recorded; `raising` names the
    attributes that raise when read."""

    def __init__(self, log: list, raising=(), **values) -> None:
        self._log = log
        self._raising = raising
        self._values = dict(source_locale="en", target_locale=None, target_locales=[], extensions={}, data={})
        self._values.update(values)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        self._log.append(name)
        if name in self._raising:
            raise LookupError(name)
        return self._values[name]


class Arguments(WriterCase):
    def test_mode_is_read_before_the_document(self) -> None:
        log = []
        self.assert_raises_exactly(lambda: self.export(Host(log), "bogus"), ValueError, BAD_MODE)
        testing_helpers.check_argument_error(self, lambda: self.export(Host(log), None), TypeError, "mode")
        testing_helpers.check_argument_error(
            self, lambda: tarvex.export_base_po(Host(log), None), TypeError, "target_path")
        self.assertEqual(log, [])
        self.assertFalse(os.path.exists(self.path))
        for alias in ("msgid_as_source", "msgid_as_id", "gettext", "source", "target_as_source"):
            with self.subTest(alias=alias):
                self.assertEqual(self.export(s.BaseStructure(), alias), 0)

    def test_attributes_are_read_in_order(self) -> None:
        log = []
        self.assertEqual(self.export(Host(log)), 0)
        self.assertEqual(log, ["source_locale", "target_locale", "target_locales", "extensions", "data"])
        os.remove(self.path)
        for bad, error_type in (("source_locale", None), ("target_locale", 3), ("target_locales", "de"),
                                ("target_locales", ["de", 3])):
            with self.subTest(bad=bad, value=error_type):
                self.assert_raises_exactly(lambda: self.export(Host([], **{bad: error_type})), TypeError)
        self.assert_raises_exactly(lambda: self.export(Host([], raising=("source_locale",))), LookupError)
        self.assertFalse(os.path.exists(self.path))

    def test_several_target_locales_and_none_chosen_write_nothing(self) -> None:
        self.write("keep me", "out.po")
        log = []
        document = Host(log, raising=("extensions", "data"), target_locales=["de", "fr"])
        self.assertIsNone(self.export(document))
        self.assertEqual(log, ["source_locale", "target_locale", "target_locales"])
        self.assertEqual(self.read(), "keep me")
        # With no target locale at all the file is written, without Language.
        self.assertEqual(self.export(s.BaseStructure(target_locales=[])), 0)
        self.assertEqual(self.read(), EMPTY_HEADER + "\n")

    def test_extensions_and_data_must_be_dicts(self) -> None:
        self.write("keep me", "out.po")
        self.assert_raises_exactly(lambda: self.export(s.BaseStructure(extensions=[])), ValueError,
                                   "extensions must be a dict")
        self.assert_raises_exactly(lambda: self.export(s.BaseStructure(data=[("a", s.Data())])), ValueError,
                                   "BaseStructure.data must be a dict")
        self.assert_raises_exactly(lambda: self.export(s.BaseStructure(data={"a": object()})), AttributeError)
        self.assert_raises_exactly(lambda: self.export(s.BaseStructure(data={1: s.Data()})), TypeError)
        self.assertEqual(self.read(), "keep me")

        class Units(dict):
            pass

        # A header unit's key is never looked at.
        data = Units({1: s.Data(source="K: v", extensions=HEADER_UNIT), "a": s.Data(source="a")})
        self.assertEqual(self.export(s.BaseStructure(data=data)), 1)

    def test_conversion_errors_come_before_the_file_is_opened(self) -> None:
        self.write("keep me", "out.po")
        for value in ("", '{"a": 1}', "[[[[", '{"a": "b"} x'):
            with self.subTest(value=value):
                error = self.assert_raises_exactly(
                    lambda: self.export(s.BaseStructure(extensions={"po_metadata_json": value})), ValueError)
                self.assertTrue(str(error).startswith("invalid po_metadata_json extension: "), str(error))
        self.assertEqual(self.read(), "keep me")
        # The missing directory shows only once the whole text is built.
        missing = os.path.join(self.dir, "missing", "out.po")
        bad = s.BaseStructure(extensions={"po_metadata_json": "1"})
        self.assert_raises_exactly(lambda: tarvex.export_base_po(bad, missing), ValueError)
        self.assert_raises_exactly(lambda: tarvex.export_base_po(s.BaseStructure(), missing), OSError,
                                   "No such file or directory (os error 2)")
        self.assert_raises_exactly(lambda: tarvex.export_base_po(s.BaseStructure(), "a\0b"), OSError,
                                   "file name contained an unexpected NUL byte")
        self.assertFalse(os.path.exists(os.path.dirname(missing)))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_device_is_an_os_error(self) -> None:
        document = s.BaseStructure(data={f"u{i}": s.Data(source="x" * 100) for i in range(1000)})
        self.assert_raises_exactly(lambda: tarvex.export_base_po(document, "/dev/full"), OSError,
                                   "No space left on device (os error 28)")
        # Even a file that fits in the buffer fails when it is flushed.
        self.assert_raises_exactly(lambda: tarvex.export_base_po(s.BaseStructure(), "/dev/full"), OSError,
                                   "No space left on device (os error 28)")


class Output(WriterCase):
    def test_the_empty_document(self) -> None:
        self.write("x" * 10000, "out.po")
        self.assertEqual(self.export(s.BaseStructure()), 0)
        self.assertEqual(self.read(), EMPTY_HEADER + "\n")
        self.assertEqual(self.export(s.BaseStructure(target_locale="de")), 0)
        self.assertEqual(self.read(), EMPTY_HEADER + '"Language: de\\n"\n\n')
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o666 & ~umask)

    def test_units_become_entries(self) -> None:
        data = {
            "greeting": s.Data(source="Hello", target="Hallo", status=s.TranslationStatus.DRAFT,
                               comments=[s.Comment(context="two\nlines")]),
            "Bye": s.Data(source="Bye", targets={"de": s.TargetData(text="Tschüss")},
                          extensions={"references": "a.c:1, b.c", "flags": "c-format"}),
            "x": s.Data(source="file", target="Datei", plural=s.Plural(variant="files")),
            "x[2]": s.Data(source="files", target="Dateien", plural=s.Plural(variant="files")),
            "menu\x04Open": s.Data(source="Open", target="\"\\\t\x01\x7f"),
        }
        count = self.export(s.BaseStructure(target_locale="de", data=data))
        self.assertEqual(count, 4)
        self.assertEqual(self.read(), EMPTY_HEADER + '"Language: de\\n"\n\n' + textwrap.dedent("""\
            #. two
            #. lines
            #. zarno-unit-id-v1:6772656574696e67
            #, fuzzy
            msgid "Hello"
            msgstr "Hallo"

            #: a.c:1 b.c
            #, c-format
            msgid "Bye"
            msgstr "Tschüss"

            #. zarno-unit-id-v1:78
            msgid "file"
            msgid_plural "files"
            msgstr[0] "Datei"
            msgstr[1] ""
            msgstr[2] "Dateien"

            #. zarno-unit-id-v1:6d656e75044f70656e
            msgctxt "menu"
            msgid "Open"
            msgstr "\\"\\\\\\t\x01\x7f"

            """))

    def test_header_units_are_folded_into_the_header(self) -> None:
        header_unit = s.Data(source="ignored", target="Project-Id-Version: X\nLanguage: fr\n",
                             comments=[s.Comment(context="note", extensions={"po_comment_kind": "translator"})],
                             extensions=HEADER_UNIT)
        document = s.BaseStructure(target_locale="de", data={"h": header_unit, "a": s.Data(source="a")},
                                   extensions={"po_metadata_json": '{"Old": "1"}',
                                               "po_header_flags": "fuzzy\nc-format"})
        self.assertEqual(self.export(document), 1)
        self.assertEqual(self.read(), textwrap.dedent("""\
            # note
            #, fuzzy, c-format
            msgid ""
            msgstr ""
            "Language: de\\n"
            "Project-Id-Version: X\\n"
            "Content-Type: text/plain; charset=UTF-8\\n"
            "Content-Transfer-Encoding: 8bit\\n"

            msgid "a"
            msgstr ""

            """))
        # The document itself is not changed.
        self.assertEqual(document.extensions, {"po_metadata_json": '{"Old": "1"}', "po_header_flags": "fuzzy\nc-format"})

    def test_the_count_is_of_entries(self) -> None:
        source = self.write(RICH)
        document = tarvex.materialize_po(source)
        self.assertEqual(len(document.data), 15)
        self.assertEqual(self.export(document), 11)


class RoundTrip(WriterCase):
    def test_the_rich_fixture_comes_back_with_the_same_units(self) -> None:
        first = tarvex.materialize_po(self.write(RICH))
        self.assertIn("custom id", first.data)
        self.assertIn("x#2#2", first.data)
        # The second msgid "x", which gettext refuses, comes back in a
        # context of its own that carries its identifier; nothing else changes.
        expected = tarvex.materialize_po(self.write(RICH))
        second_x = expected.data["x#2"]
        second_x.extensions = {**second_x.extensions, "po_msgctxt": "x#2", "zarno_unit_id": "x#2"}
        for mode in ("auto", "gettext", "source"):
            with self.subTest(mode=mode):
                self.assertEqual(self.export(first, mode), 11)
                again = tarvex.materialize_po(self.path)
                # The gap of "%d file" and the form "gap at zero" lacks up to
                # nplurals are written empty, and read back as untranslated
                # units of their own.
                padded = {key: unit for key, unit in again.data.items() if key not in first.data}
                self.assertEqual([(key, unit.target) for key, unit in padded.items()],
                                 [("%d file[1]", None), ("gap at zero[2]", None)])
                for key in padded:
                    del again.data[key]
                self.assertEqual(list(again.data.items()), list(expected.data.items()))
                self.assertEqual(again, expected)
        # Written again, the text is the same.
        exported = self.read()
        self.export(tarvex.materialize_po(self.path))
        self.assertEqual(self.read(), exported)

    def test_a_string_past_the_line_limit_comes_back(self) -> None:
        msgid = "é" * (1 << 20) + "\"x"
        document = s.BaseStructure(data={"long": s.Data(source=msgid, target="t" * (1 << 20))})
        self.assertEqual(self.export(document), 1)
        with open(self.path, "rb") as written:
            self.assertLessEqual(max(len(line) for line in written.read().split(b"\n")), 1 << 20)
        unit = tarvex.materialize_po(self.path).data["long"]
        self.assertEqual((unit.source, unit.target), (msgid, "t" * (1 << 20)))

    def test_flags_with_line_breaks_stay_on_their_line(self) -> None:
        data = {
            "a": s.Data(source="a", target="A", extensions={"flags": 'c-format\nmsgid "x"'}),
            "b": s.Data(source="b", target="B", extensions={"flags": "b-flag\r\nfuzzy"}),
        }
        self.assertEqual(self.export(s.BaseStructure(data=data)), 2)
        self.assertIn('#, c-format, msgid "x"\nmsgid "a"\n', self.read())
        units = tarvex.materialize_po(self.path).data
        self.assertEqual(list(units), ["a", "b"])
        self.assertEqual(units["a"].extensions["flags"], 'c-format, msgid "x"')
        self.assertEqual(units["b"].extensions["flags"], "b-flag")
        self.assertEqual(units["b"].status, s.TranslationStatus.TRANSLATED)

    def test_a_carriage_return_in_a_comment_forges_no_entry(self) -> None:
        comments = [s.Comment(context='a\rmsgid "x"\rmsgstr "y"'), s.Comment(context="b\r")]
        data = {"c": s.Data(source="c", target="C", comments=comments,
                            extensions={"po_previous": 'msgid "old"\rmsgid "forged"'})}
        self.assertEqual(self.export(s.BaseStructure(data=data)), 1)
        written = self.read()
        self.assertNotIn("\r", written)
        self.assertIn('#. a\n#. msgid "x"\n#. msgstr "y"\n#. b\n#. \n', written)
        # Read with universal newlines, no line starts an entry of its own.
        with open(self.path, encoding="utf-8") as universal:
            keyword_lines = [line for line in universal if line.startswith("msg")]
        self.assertEqual(keyword_lines, ['msgid ""\n', 'msgstr ""\n', 'msgid "c"\n', 'msgstr "C"\n'])
        units = tarvex.materialize_po(self.path).data
        self.assertEqual([comment.context for comment in units["c"].comments],
                         ["a", 'msgid "x"', 'msgstr "y"', "b", ""])

    @unittest.skipUnless(shutil.which("/usr/bin/python3"), "needs the system python3")
    def test_polib_sees_the_same_entries(self) -> None:
        data = {"c": s.Data(source="c", target="C", comments=[s.Comment(context='a\rmsgid "x"')],
                            extensions={"flags": 'f\rmsgid "y"'})}
        self.export(s.BaseStructure(data=data))
        script = ("import polib, sys\n"
                  "entries = polib.pofile(sys.argv[1])\n"
                  "print(len(entries), entries[0].msgid, entries[0].msgstr, entries[0].flags, entries[0].comment)")
        shown = subprocess.run(["/usr/bin/python3", "-c", script, self.path], capture_output=True, text=True)
        if "No module named 'polib'" in shown.stderr:
            self.skipTest("polib is not installed")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stdout, "1 c C ['f', 'msgid \"y\"'] a\nmsgid \"x\"\n")


LIMIT_TAIL = " needs a PO line of {} bytes, more than the 1048576-byte line limit"
ENTRY_LIMIT = 16_777_216
ENTRY_TAIL = " needs a PO entry of {} bytes, more than the 16777216-byte entry limit"
EMPTY_SOURCE = 'unit "{}" has an empty source, which PO cannot carry'


def xliff_file(units: str, extra: str = "") -> str:
    return ('<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"' + extra +
            '><file original="f" source-language="en" target-language="de" datatype="plaintext"><body>' + units +
            '</body></file></xliff>')


def trans_unit(unit_id: str, source: str, target: str | None = None, state: str | None = None, extra: str = "") -> str:
    target_element = "" if target is None else (
        "<target" + ("" if state is None else f' state="{state}"') + f">{target}</target>")
    return f'<trans-unit id="{unit_id}"{extra}><source>{source}</source>{target_element}</trans-unit>'


class WhatPoCannotCarry(WriterCase):
    """An entry with an empty msgid besides the header, and a line past the
    reader's limit, would make a file that gettext and this module's own
    reader refuse or read otherwise: they are refused, naming the unit,
    before the file exists (export_base_po) or at that entry (the way from
    XLIFF and TMX, which leaves the entries written before it)."""

    def convert(self, name: str, text: str, fmt: str = "xliff"):
        return tarvex.convert_interchange(self.write(text, name), self.path, fmt, "po")

    def test_an_empty_source_is_refused(self) -> None:
        self.write("keep me", "out.po")
        for data in ({"a": s.Data(source="A"), "b": s.Data(source="", target="B")},
                     {"b": s.Data(source="x", extensions={"po_msgid": ""})}):
            with self.subTest(data=list(data)):
                self.assert_raises_exactly(lambda: self.export(s.BaseStructure(data=data)), ValueError,
                                           EMPTY_SOURCE.format("b"))
                self.assertEqual(self.read(), "keep me")
        # A source that holds only an inline code has no text either.
        units = trans_unit("a", "A", "1") + trans_unit("b&quot;c", '<x id="1"/>', "2") + trans_unit("c", "C", "3")
        self.assert_raises_exactly(lambda: self.convert("in.xlf", xliff_file(units)), ValueError,
                                   EMPTY_SOURCE.format('b\\"c'))
        self.assertEqual(self.read(), EMPTY_HEADER + '"Language: de\\n"\n\nmsgid "A"\nmsgstr "1"\n\n')
        tmx = ('<tmx version="1.4"><header srclang="en" datatype="plaintext" segtype="sentence" adminlang="en" '
               'creationtool="t" creationtoolversion="1" o-tmf="t"/><body>'
               '<tu tuid="t"><tuv xml:lang="en"><seg></seg></tuv><tuv xml:lang="de"><seg>D</seg></tuv></tu>'
               '</body></tmx>')
        self.assert_raises_exactly(lambda: self.convert("in.tmx", tmx, "tmx"), ValueError, EMPTY_SOURCE.format("t"))

    def test_lines_past_the_limit_are_refused(self) -> None:
        big = "c" * (2 << 20)
        long_id = "k" * 600_000
        translator = {"po_comment_kind": "translator"}
        cases = (
            ("comment", {"u": s.Data(source="a", comments=[s.Comment(context="short\n" + big)])},
             'unit "u"' + LIMIT_TAIL.format(3 + len(big))),
            ("translator", {"u": s.Data(source="a", comments=[s.Comment(context=big, extensions=translator)])},
             'unit "u"' + LIMIT_TAIL.format(2 + len(big))),
            ("comment_of_a_later_unit", {"u": s.Data(source="a"), "u[1]": s.Data(
                source="as", comments=[s.Comment(context=big)])}, 'unit "u[1]"' + LIMIT_TAIL.format(3 + len(big))),
            ("previous", {"u": s.Data(source="a", extensions={"po_previous": big})},
             'unit "u"' + LIMIT_TAIL.format(3 + len(big))),
            ("one_reference", {"u": s.Data(source="a", extensions={"references": big + ":1"})},
             'unit "u"' + LIMIT_TAIL.format(5 + len(big))),
            ("identifier_token", {long_id: s.Data(source="a")},
             f'unit "{long_id[:128]}\u2026"' + LIMIT_TAIL.format(3 + 17 + 2 * len(long_id))),
            ("header_comment", {}, "the PO header" + LIMIT_TAIL.format(2 + len(big))),
        )
        for name, data, message in cases:
            with self.subTest(name):
                self.write("keep me", "out.po")
                extensions = {"po_header_translator_comments": big} if name == "header_comment" else {}
                document = s.BaseStructure(data=data, extensions=extensions)
                self.assert_raises_exactly(lambda: self.export(document), ValueError, message)
                self.assertEqual(self.read(), "keep me")
        # The way back from XLIFF: refused at the entry, after the ones before it.
        units = trans_unit("a", "A", "1") + trans_unit("n", "N", "2").replace(
            "</trans-unit>", f"<note>{big}</note></trans-unit>")
        self.assert_raises_exactly(lambda: self.convert("in.xlf", xliff_file(units)), ValueError,
                                   'unit "n"' + LIMIT_TAIL.format(3 + len(big)))
        self.assertTrue(self.read().endswith('msgid "A"\nmsgstr "1"\n\n'))

    def test_references_and_flags_go_on_in_further_lines(self) -> None:
        references = ", ".join(f"src/file{i:07}.c:{i}" for i in range(100_000))
        flags = ", ".join(f"flag-{i:07}" for i in range(200_000))
        self.assertGreater(min(len(references), len(flags)), 2 << 20)
        document = s.BaseStructure(data={"u": s.Data(source="a", target="A", extensions={
            "references": references, "flags": flags})})
        self.assertEqual(self.export(document), 1)
        with open(self.path, "rb") as written:
            lines = written.read().split(b"\n")
        self.assertLessEqual(max(map(len, lines)), 1 << 20)
        self.assertEqual((sum(line.startswith(b"#: ") for line in lines),
                          sum(line.startswith(b"#, ") for line in lines)), (3, 3))
        unit = tarvex.materialize_po(self.path).data["u"]
        self.assertEqual((unit.extensions["references"], unit.extensions["flags"]), (references, flags))


    def test_entries_past_the_reader_limit_are_refused(self) -> None:
        # A reader counts every byte of an entry's lines. Here: 'msgid "m"',
        # 'msgstr ""' and lines "#. " of 1000 bytes and one to fill up.
        for size in (ENTRY_LIMIT, ENTRY_LIMIT + 1):
            full, rest = divmod(size - 20, 1004)
            pieces = ["c" * 1000] * full + ["c" * (rest - 4)]
            comment = "\n".join(pieces)
            with self.subTest("export", size=size):
                self.write("keep me", "out.po")
                document = s.BaseStructure(data={"m": s.Data(source="m", comments=[s.Comment(context=comment)])})
                if size > ENTRY_LIMIT:
                    self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                               'unit "m"' + ENTRY_TAIL.format(size))
                    self.assertEqual(self.read(), "keep me")
                else:
                    self.assertEqual(self.export(document), 1)
                    comments = tarvex.materialize_po(self.path).data["m"].comments
                    self.assertEqual([comment.context for comment in comments], pieces)
                    self.assert_msgfmt_accepts()
            with self.subTest("xliff", size=size):
                units = trans_unit("a", "A", "1") + trans_unit("m", "m").replace(
                    "</trans-unit>", f"<note>{comment}</note></trans-unit>")
                if size > ENTRY_LIMIT:
                    self.assert_raises_exactly(lambda: self.convert("in.xlf", xliff_file(units)), ValueError,
                                               'unit "m"' + ENTRY_TAIL.format(size))
                    self.assertTrue(self.read().endswith('msgid "A"\nmsgstr "1"\n\n'))
                else:
                    self.assertEqual(self.convert("in.xlf", xliff_file(units)), 2)
                    self.assertEqual(len(tarvex.materialize_po(self.path).data), 2)
                    self.assert_msgfmt_accepts()

        # Empty forms up to the header's plural count are counted too, without
        # writing them one by one; a long identifier is cut short.
        source = self.write('msgid ""\nmsgstr ""\n"Plural-Forms: nplurals=2000000; plural=n;\\n"\n\n'
                            f'msgid "{"n" * 300}"\nmsgid_plural "ns"\nmsgstr[0] "N"\n')
        size = 309 + 18 + 14 + sum(12 + len(str(index)) for index in range(1, 2_000_000))
        self.assert_raises_exactly(lambda: self.export(tarvex.materialize_po(source)), ValueError,
                                   f'unit "{"n" * 128}\u2026"' + ENTRY_TAIL.format(size))

        # The header entry likewise: 17 comment lines of a million bytes each.
        self.write("keep me", "out.po")
        comments = "\n".join(["h" * 1_000_000] * 17)
        document = s.BaseStructure(data={"a": s.Data(source="a")},
                                   extensions={"po_header_translator_comments": comments})
        with self.assertRaises(ValueError) as raised:
            self.export(document)
        size = re.fullmatch(r"the PO header needs a PO entry of (\d+) bytes, more than the 16777216-byte entry limit",
                            str(raised.exception))
        self.assertIsNotNone(size, str(raised.exception))
        self.assertGreater(int(size.group(1)), 17 * 1_000_003)
        self.assertEqual(self.read(), "keep me")


class PluralForms(WriterCase):
    """Every plural form is written, from msgstr[0] to the highest one or to
    msgstr[nplurals - 1], with an empty form in each gap: gettext refuses a
    gap and keeps forms past nplurals, so nothing may be dropped. msgfmt
    --check refuses more forms than nplurals, so plain msgfmt judges."""

    CASES = (
        # (nplurals, forms in the input, the forms written, what ends the
        # msgid and msgid_plural, as PO writes it)
        (1, {0: "eins", 1: "zwei"}, {0: "eins", 1: "zwei"}, ""),
        (3, {0: "eins", 2: "drei"}, {0: "eins", 1: "", 2: "drei"}, ""),
        (3, {0: "eins", 1: "zwei"}, {0: "eins", 1: "zwei", 2: ""}, ""),
        # gettext wants a line break in every form beside a msgid that ends
        # in one: no empty form is added to a translated entry.
        (3, {0: "eins\\n", 1: "zwei\\n"}, {0: "eins\\n", 1: "zwei\\n"}, "\\n"),
    )

    def source(self, nplurals: int, forms: dict, end: str) -> str:
        lines = "".join(f'msgstr[{index}] "{text}"\n' for index, text in forms.items())
        return self.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n'
                          f'"Plural-Forms: nplurals={nplurals}; plural=n%{nplurals};\\n"\n\n'
                          f'msgid "file{end}"\nmsgid_plural "files{end}"\n{lines}')

    def routes(self, source: str):
        """The PO written from `source` by each way there is."""
        carrier = os.path.join(self.dir, "carrier")
        yield "export_base_po", lambda: self.export(tarvex.materialize_po(source, target_locale="de"))
        for fmt in ("xliff", "tmx"):
            yield f"export_base_po_interchange {fmt}", lambda fmt=fmt: (
                tarvex.export_base_po_interchange(tarvex.materialize_po(source, target_locale="de"), carrier, fmt),
                tarvex.convert_interchange(carrier, self.path, fmt, "po"))
            yield f"po to {fmt} and back", lambda fmt=fmt: (
                tarvex.convert_interchange(source, carrier, "po", fmt, None, "de", mode="gettext"),
                tarvex.convert_interchange(carrier, self.path, fmt, "po"))

    def test_no_form_is_dropped_and_no_gap_is_left(self) -> None:
        for nplurals, forms, written, end in self.CASES:
            source = self.source(nplurals, forms, end)
            for route, run in self.routes(source):
                with self.subTest(route, nplurals=nplurals, forms=forms):
                    run()
                    lines = "".join(f'msgstr[{index}] "{text}"\n' for index, text in written.items())
                    self.assertIn(f'msgid "file{end}"\nmsgid_plural "files{end}"\n' + lines + "\n", self.read())
                    self.assert_msgfmt_accepts(check=False)
                    units = tarvex.materialize_po(self.path).data.values()
                    self.assertEqual({int(unit.extensions["gettext_index"]): unit.target or "" for unit in units},
                                     {index: text.replace("\\n", "\n") for index, text in written.items()})


class FuzzyMark(WriterCase):
    """A translation nobody approved (status new, draft or rejected, the
    chosen target's own status deciding over the unit's) becomes a fuzzy
    entry wherever units turn into PO entries, so that it never ships as a
    live translation; a PO file read and written back is unchanged."""

    def test_new_draft_and_rejected_translations_are_fuzzy(self) -> None:
        status = s.TranslationStatus
        data = {
            "new": s.Data(source="new", target="N", status=status.NEW),
            "new-untranslated": s.Data(source="new-untranslated", target="", status=status.NEW),
            "new-locale": s.Data(source="new-locale", targets={"de": s.TargetData(text="L")}, status=status.NEW),
            "draft": s.Data(source="draft", target="D", status=status.DRAFT, extensions={"flags": "c-format"}),
            "translated": s.Data(source="translated", target="T", status=status.TRANSLATED),
            "rejected": s.Data(source="rejected", target="R", status=status.REJECTED),
            "rejected-untranslated": s.Data(source="rejected-untranslated", target="", status=status.REJECTED),
            "draft-target": s.Data(source="draft-target", status=status.TRANSLATED,
                                   targets={"de": s.TargetData(text="D", status=status.DRAFT)}),
            "rejected-target": s.Data(source="rejected-target", status=status.REVIEWED,
                                      targets={"de": s.TargetData(text="R", status=status.REJECTED)}),
            "approved-target": s.Data(source="approved-target", status=status.DRAFT,
                                      targets={"de": s.TargetData(text="A", status=status.APPROVED)}),
        }
        fuzzy = ["new", "new-locale", "draft", "rejected", "draft-target", "rejected-target"]
        document = s.BaseStructure(target_locale="de", data=data)
        self.assertEqual(self.export(document), 10)
        self.assert_msgfmt_accepts()
        # A rejected translation reads back as a draft.
        self.assertEqual([unit_id for unit_id, unit in tarvex.materialize_po(self.path).data.items()
                          if unit.status == status.DRAFT], fuzzy)
        self.assertIn('#, fuzzy, c-format\nmsgid "draft"', self.read())
        # The carriers mark the same entries.
        carried = s.BaseStructure(target_locale="de", data=data, extensions={"input_format": "po"})
        carrier = os.path.join(self.dir, "out.xlf")
        self.assertEqual(tarvex.export_base_po_interchange(carried, carrier, "xliff"), 10)
        self.assertEqual(re.findall(r'<source>([^<]*)</source><target state="needs-translation">', self.read(carrier)),
                         fuzzy)

    def test_the_way_back_from_xliff_reads_states_and_provenance(self) -> None:
        status = s.TranslationStatus
        # Our own XLIFF marks a draft with the provenance status beside the
        # state "needs-translation"; materialisation reads it as draft too.
        document = s.BaseStructure(source_locale="en", target_locale="de", data={
            "d": s.Data(source="d", target="D", status=status.DRAFT),
            "r": s.Data(source="r", target="R", status=status.REVIEWED)})
        own = os.path.join(self.dir, "own.xlf")
        tarvex.export_base_interchange(document, own, "xliff")
        self.assertEqual(tarvex.materialize_interchange(own, "xliff").data["d"].status, status.DRAFT)
        provenance = ' xmlns:z="urn:zarno:provenance:1"'
        units = (trans_unit("a", "a", "A", "new") + trans_unit("b", "b", "B", "needs-translation") +
                 trans_unit("c", "c", "", "new") + trans_unit("e", "e", "E", "translated") +
                 trans_unit("f", "f", "F", "translated", ' z:status="rejected"') +
                 trans_unit("g", "g", "G", "new", ' z:status="Translated"'))
        xliff2 = ('<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" srcLang="en" trgLang="de">'
                  '<file id="f"><unit id="u"><segment><source>s</source><target>S</target></segment>'
                  '<segment state="translated"><source>t</source><target>T</target></segment></unit></file></xliff>')
        for name, path, expected in (("own", own, ["d"]),
                                     ("states", self.write(xliff_file(units, provenance), "states.xlf"),
                                      ["a", "b", "f", "g"]),
                                     ("xliff2", self.write(xliff2, "two.xlf"), ["s"])):
            with self.subTest(name):
                tarvex.convert_interchange(path, self.path, "xliff", "po")
                units_read = tarvex.materialize_po(self.path).data
                self.assertEqual([unit.source for unit in units_read.values() if unit.status == status.DRAFT],
                                 expected)
