"""export_base_po: arguments and the order they are read in, the file only
opened once everything is built, the bytes written, header units, the
round trip through materialize_po, and line breaks that must not forge
lines in the file."""
from __future__ import annotations

import os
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

    def assert_raises_exactly(self, call, error_type, message=None):
        error = testing_helpers.raised(call)
        self.assertIs(type(error), error_type)
        if message is not None:
            self.assertEqual(str(error), message)
        return error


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
        for mode in ("auto", "gettext", "source"):
            with self.subTest(mode=mode):
                self.assertEqual(self.export(first, mode), 11)
                again = tarvex.materialize_po(self.path)
                self.assertEqual(list(again.data.items()), list(first.data.items()))
                self.assertEqual(again, first)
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
