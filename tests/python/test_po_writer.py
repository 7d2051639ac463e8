"""export_base_po: arguments and the order they are read in, the file only
opened once everything is built, the bytes written, header units, the
round trip through materialize_po, and line breaks that must not forge
lines in the file."""
from __future__ import annotations

import copy
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import textwrap
import typing
import unittest
from unittest import mock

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


class SharedTexts(WriterCase):
    def test_a_group_note_is_written_for_every_entry(self) -> None:
        # A 100 KB group note above 500 units: every unit of the document
        # holds it, and so does every entry (50 MB from a file of 150 KB).
        note = "n" * 100_000
        units = "".join(f'<trans-unit id="u{i}"><source>Source {i}</source></trans-unit>' for i in range(500))
        source = self.write('<?xml version="1.0" encoding="UTF-8"?>'
                            '<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">'
                            '<file original="doc" datatype="plaintext" source-language="en" target-language="de">'
                            f'<body><group id="g"><note>{note}</note>{units}</group></body></file></xliff>',
                            "in.xlf")
        document = tarvex.materialize_interchange(source, "xliff")
        self.assertEqual(self.export(document), 500)
        self.assertEqual(self.read().count(f"\n#. {note}\nmsgid "), 500)
        self.assert_msgfmt_accepts()
        # A unit refused after them still leaves an existing file as it was.
        document.data["bad"] = s.Data(source="a\x00b")
        self.write("kept", "out.po")
        self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                   'unit "bad" has U+0000 in its msgid, where gettext would cut the text short')
        self.assertEqual(self.read(), "kept")


class LargeDocuments(WriterCase):
    """Past 32 MiB of text, an export keeps its entries in a temporary file
    on their way to the target: the catalogue is the one it would be in
    memory, and a refusal found once entries are on disk still leaves no
    file, or an existing one as it was."""

    def document(self, **late) -> s.BaseStructure:
        # 40 units of a megabyte between the forms of a family, and the
        # header unit last: its plural count is known only at the end.
        megabyte = "x" * 1_000_000
        data = {"n[0]": plural_unit("%d file", "%d Datei", "%d files")}
        data.update({f"u{i}": s.Data(source=f"{i:02d} {megabyte}", target=f"t{i}") for i in range(40)})
        data["n[1]"] = plural_unit("%d files", "%d Dateien", "%d files")
        data.update(late)
        data["h"] = s.Data(target="Plural-Forms: nplurals=3; plural=n%3;\n", extensions=HEADER_UNIT)
        return s.BaseStructure(source_locale="en", target_locale="de", data=data)

    def test_the_catalogue_comes_back(self) -> None:
        self.assertEqual(self.export(self.document()), 41)
        self.assert_msgfmt_accepts()
        units = tarvex.materialize_po(self.path).data
        self.assertEqual([(key, unit.source[:12], unit.target) for key, unit in units.items()],
                         [("n", "%d file", "%d Datei"), ("n[1]", "%d files", "%d Dateien"), ("n[2]", "%d files", None),
                          *((f"u{i}", f"{i:02d} xxxxxxxxx", f"t{i}") for i in range(40))])

    def test_a_refusal_after_the_entries_went_to_disk(self) -> None:
        twice = plural_unit("%d files", "twice", "%d files")
        cases = [
            ("an entry check", {"z": s.Data(source="a\x00b")}, ValueError,
             'unit "z" has U+0000 in its msgid, where gettext would cut the text short'),
            ("the settling", {"e": s.Data(source="")}, ValueError,
             'unit "e" has an empty source, which PO cannot carry'),
            ("a unit added", {"n[01]": twice}, ValueError, SECOND_FORM.format("n[01]", 1)),
            # What reading the document raises comes before the refusal of a unit read earlier.
            ("reading after a unit added", {"n[01]": twice, "bad": s.Data(source=7)}, TypeError, None),
        ]
        for name, late, error, message in cases:
            for existing in (True, False):
                with self.subTest(name, existing=existing):
                    if existing:
                        self.write("kept", "out.po")
                    elif os.path.exists(self.path):
                        os.unlink(self.path)
                    self.assert_raises_exactly(lambda: self.export(self.document(**late)), error, message)
                    if existing:
                        self.assertEqual(self.read(), "kept")
                    else:
                        self.assertFalse(os.path.exists(self.path))


    def test_no_temporary_directory(self) -> None:
        # The entries cannot go to disk: the export fails naming the
        # directory, and an existing target stays as it was.
        self.write("kept", "out.po")
        missing = os.path.join(self.dir, "absent")
        with mock.patch.dict(os.environ, {"TMPDIR": missing}):
            self.assert_raises_exactly(lambda: self.export(self.document()), OSError,
                                       f"{missing}: cannot create a temporary file: No such file or directory "
                                       "(os error 2)")
        self.assertEqual(self.read(), "kept")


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
        # Three forms and no Plural-Forms header: --check wants one.
        self.assert_msgfmt_accepts(check=False)
        self.assertEqual(self.read(), EMPTY_HEADER + '"Language: de\\n"\n\n' + textwrap.dedent("""\
            #. zarno-unit-id-v1:6772656574696e67
            #. two
            #. lines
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
        # The msgid "x#2" alone would read as "x#2", taken by then: its
        # identifier travels as a token too.
        third_x = expected.data["x#2#2"]
        third_x.extensions = {**third_x.extensions, "zarno_unit_id": "x#2#2"}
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

    def test_flags_are_written_as_the_reader_splits_them(self) -> None:
        # Split at line breaks, commas and white space, as a "#," line is
        # read: a "fuzzy" inside a flag value cannot make a translation fuzzy.
        data = {
            "a": s.Data(source="a", target="A", extensions={"flags": 'c-format\nmsgid "x"'}),
            "b": s.Data(source="b", target="B", extensions={"flags": "b-flag\r\nfuzzy"}),
            "c": s.Data(source="c", target="C", extensions={"flags": "c-format fuzzy\tno-wrap,\u3000x"}),
        }
        self.assertEqual(self.export(s.BaseStructure(data=data)), 3)
        self.assertIn('#, c-format, msgid, "x"\nmsgid "a"\n', self.read())
        self.assertIn('#, c-format, no-wrap, \u3000x\nmsgid "c"\n', self.read())
        self.assert_msgfmt_accepts()
        units = tarvex.materialize_po(self.path).data
        self.assertEqual([(key, unit.extensions["flags"], unit.status) for key, unit in units.items()],
                         [("a", 'c-format, msgid, "x"', s.TranslationStatus.TRANSLATED),
                          ("b", "b-flag", s.TranslationStatus.TRANSLATED),
                          ("c", "c-format, no-wrap, \u3000x", s.TranslationStatus.TRANSLATED)])

    @unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext is needed")
    def test_flags_beside_other_white_space_stay_as_gettext_reads_them(self) -> None:
        # gettext cuts a "#," line at ASCII white space and commas only: a
        # "fuzzy" beside a no-break, ideographic or thin space, NEL or LINE
        # SEPARATOR is part of another flag, and the translation ships.
        rows = {  # msgid: (flags line, status)
            "a": ("#, c-format\u00a0fuzzy", s.TranslationStatus.TRANSLATED),
            "b": ("#, c-format\u3000fuzzy", s.TranslationStatus.TRANSLATED),
            "c": ("#, c-format\u0085fuzzy", s.TranslationStatus.TRANSLATED),
            "d": ("#, c-format\u2028fuzzy", s.TranslationStatus.TRANSLATED),
            "e": ("#, c-format\u2009fuzzy", s.TranslationStatus.TRANSLATED),
            "f": ("#,\u00a0fuzzy", s.TranslationStatus.TRANSLATED),
            "g": ("#, fuzzy\u00a0", s.TranslationStatus.TRANSLATED),
            "h": ("#, no-wrap\vfuzzy", s.TranslationStatus.DRAFT),
        }
        source = self.write(HAND_HEADER + "".join(f'\n{flags}\nmsgid "{key}"\nmsgstr "{key.upper()}"\n'
                                                  for key, (flags, _) in rows.items()))
        document = tarvex.materialize_po(source)
        self.assertEqual({key: unit.status for key, unit in document.data.items()},
                         {key: status for key, (_, status) in rows.items()})
        self.assertEqual(self.export(document), len(rows))
        self.assertIn('#, c-format\u00a0fuzzy\nmsgid "a"\n', self.read())
        self.assertIn('#, \u00a0fuzzy\nmsgid "f"\n', self.read())
        self.assertIn('#, fuzzy, no-wrap\nmsgid "h"\n', self.read())
        self.assert_msgfmt_accepts()
        # gettext compiles what it compiled of the hand-written file: every
        # translation but the fuzzy one.
        compiled = gettext_catalogue(self.dir, self.path)
        del compiled[""]
        self.assertEqual(compiled, {key: key.upper() for key in "abcdefg"})
        self.assertEqual(compiled, {key: target for key, target in gettext_catalogue(self.dir, source).items() if key})
        again = tarvex.materialize_po(self.path)
        self.assertEqual([(key, unit.target, unit.status, unit.extensions.get("flags"))
                          for key, unit in again.data.items()],
                         [(key, unit.target, unit.status, unit.extensions.get("flags"))
                          for key, unit in document.data.items()])

    def test_a_carriage_return_in_a_comment_forges_no_entry(self) -> None:
        comments = [s.Comment(context='a\rmsgid "x"\rmsgstr "y"'), s.Comment(context="b\r")]
        data = {"c": s.Data(source="c", target="C", comments=comments,
                            extensions={"po_previous": 'msgid "old"\r"forged"'})}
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
        self.assertEqual(shown.stdout, "1 c C ['f', 'msgid', '\"y\"'] a\nmsgid \"x\"\n")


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
            # A reader takes the flags of the last flags line only, as gettext
            # does: they all stand on one.
            ("flags", {"u": s.Data(source="a", extensions={"flags": ", ".join(["c-format"] * 200_000)})},
             'unit "u"' + LIMIT_TAIL.format(3 + 200_000 * 10 - 2)),
            ("header_flags", {}, "the PO header" + LIMIT_TAIL.format(3 + 200_000 * 10 - 2)),
        )
        header_extensions = {"header_comment": {"po_header_translator_comments": big},
                             "header_flags": {"po_header_flags": "\n".join(["c-format"] * 200_000)}}
        for name, data, message in cases:
            with self.subTest(name):
                self.write("keep me", "out.po")
                extensions = header_extensions.get(name, {})
                document = s.BaseStructure(data=data, extensions=extensions)
                self.assert_raises_exactly(lambda: self.export(document), ValueError, message)
                self.assertEqual(self.read(), "keep me")
        # The way back from XLIFF: refused at the entry, after the ones before it.
        units = trans_unit("a", "A", "1") + trans_unit("n", "N", "2").replace(
            "</trans-unit>", f"<note>{big}</note></trans-unit>")
        self.assert_raises_exactly(lambda: self.convert("in.xlf", xliff_file(units)), ValueError,
                                   'unit "n"' + LIMIT_TAIL.format(3 + len(big)))
        # Flags that fill a line, and the fuzzy mark of a translation nobody
        # approved beside them.
        flags = "f" * ((1 << 20) - 3)
        units = trans_unit("a", "A", "1") + trans_unit("n", "N", "2", "needs-translation").replace(
            "</trans-unit>", '<context-group name="zarno-gettext"><context context-type="x-po-flags">'
                             f'{flags}</context></context-group></trans-unit>')
        self.assert_raises_exactly(lambda: self.convert("in.xlf", xliff_file(units)), ValueError,
                                   'unit "n"' + LIMIT_TAIL.format((1 << 20) + 7))
        self.assertTrue(self.read().endswith('msgid "A"\nmsgstr "1"\n\n'))

    def test_references_go_on_in_further_lines(self) -> None:
        references = ", ".join(f"src/file{i:07}.c:{i}" for i in range(100_000))
        self.assertGreater(len(references), 2 << 20)
        document = s.BaseStructure(data={"u": s.Data(source="a", target="A", extensions={
            "references": references, "flags": "c-format, no-wrap"})})
        self.assertEqual(self.export(document), 1)
        with open(self.path, "rb") as written:
            lines = written.read().split(b"\n")
        self.assertLessEqual(max(map(len, lines)), 1 << 20)
        self.assertEqual((sum(line.startswith(b"#: ") for line in lines),
                          sum(line.startswith(b"#, ") for line in lines)), (3, 1))
        unit = tarvex.materialize_po(self.path).data["u"]
        self.assertEqual((unit.extensions["references"], unit.extensions["flags"]), (references, "c-format, no-wrap"))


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

    def test_an_entry_whose_units_the_reader_refuses_is_refused(self) -> None:
        # A 100 KB msgid and 2,000 forms: each unit read back repeats the msgid.
        forms = {f"u[{i}]": s.Data(source="ms", plural=s.Plural(variant="ms"),
                                   extensions={"po_entry_index": "0", "gettext_index": str(i)})
                 for i in range(1, 2000)}
        data = {"u": s.Data(source="m", plural=s.Plural(variant="ms"), extensions={
            "po_entry_index": "0", "gettext_index": "0", "po_msgid": "m" * 100_000}), **forms}
        document = s.BaseStructure(target_locale="de", data=data, extensions={"input_format": "po"})
        self.write("keep me", "out.po")
        self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                   'unit "u": PO entry expands to more than 268435456 bytes of units')
        self.assertEqual(self.read(), "keep me")


EOT = " which gettext refuses as the separator of a context"
NUL = " where gettext would cut the text short"
LINE_ENDS = " that do not both {} with a line break, which gettext refuses in a translated entry"
PREVIOUS = ' has a previous-text line ("#|") that gettext cannot read: '
FIELD = " where gettext would begin another field"
HAND_HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'


def gettext_outcome(directory: str, entry: str, header: str = HAND_HEADER) -> str:
    """What gettext makes of an entry written by hand: "refused" when plain
    msgfmt refuses the file, else the catalogue as msgunfmt prints it back."""
    path = os.path.join(directory, "hand.po")
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(header + "\n" + entry)
    compiled = subprocess.run(["msgfmt", "-o", path + ".mo", path], capture_output=True,
                              env=testing_helpers.peer_environment())
    if compiled.returncode != 0:
        return "refused"
    return subprocess.run(["msgunfmt", path + ".mo"], capture_output=True, check=True,
                          env=testing_helpers.peer_environment()).stdout.decode("utf-8", "replace")


def gettext_catalogue(directory: str, path: str) -> dict:
    """msgid -> translation of what msgfmt compiles from the file, as
    msgunfmt writes it out and materialize_po reads that."""
    compiled = os.path.join(directory, os.path.basename(path) + ".mo")
    subprocess.run(["msgfmt", "-o", compiled, path], check=True, capture_output=True,
                   env=testing_helpers.peer_environment())
    printed = subprocess.run(["msgunfmt", compiled], check=True, capture_output=True,
                             env=testing_helpers.peer_environment()).stdout
    with open(compiled + ".po", "wb") as out:
        out.write(printed)
    document = tarvex.materialize_po(compiled + ".po")
    catalogue = {unit.extensions["po_msgid"]: unit.target for unit in document.data.values()}
    catalogue[""] = document.extensions.get("po_metadata_json")
    return catalogue


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext is needed")
class GettextRefusals(WriterCase):
    """What gettext refuses, or compiles otherwise, is refused by name:
    export_base_po before the file exists, the way back from XLIFF at that
    entry. Each row's entry, written by hand, shows what gettext does with it:
    refuses the file, or compiles a text cut short at its NUL."""

    ROWS = (
        # (name, unit id, unit, document extensions, message, hand-written entry, gettext's outcome)
        ("U+0004 in the msgid", "u", s.Data(source="a\x04b", target="x"), {},
         'unit "u" has U+0004 in its msgid,' + EOT, 'msgid "a\x04b"\nmsgstr "x"\n', "refused"),
        ("U+0004 in msgid_plural", "p", s.Data(source="a", target="x", plural=s.Plural(variant="as\x04")), {},
         'unit "p" has U+0004 in its msgid_plural,' + EOT,
         'msgid "a"\nmsgid_plural "as\x04"\nmsgstr[0] "x"\nmsgstr[1] ""\n', "refused"),
        ("U+0004 in msgctxt", "c", s.Data(source="a", extensions={"po_msgctxt": "c\x04"}), {},
         'unit "c" has U+0004 in its msgctxt,' + EOT, 'msgctxt "c\x04"\nmsgid "a"\nmsgstr ""\n', "refused"),
        ("U+0004 in a fuzzy translation", "f", s.Data(source="a", target="x\x04", status=s.TranslationStatus.DRAFT),
         {}, 'unit "f" has U+0004 in its msgstr,' + EOT, '#, fuzzy\nmsgid "a"\nmsgstr "x\x04"\n', "refused"),
        ("U+0004 in a header field", "a", s.Data(source="a"), {"po_metadata_json": '{"X-Note": "a\\u0004b"}'},
         "the PO header has U+0004 in its field values," + EOT, None, None),
        ("U+0000 in the source", "z", s.Data(source="x\0y", target="t"), {},
         'unit "z" has U+0000 in its msgid,' + NUL, 'msgid "x\0y"\nmsgstr "t"\n', 'msgid "x"\nmsgstr "t"\n'),
        ("U+0000 in the translation", "z", s.Data(source="x", target="t\0u"), {},
         'unit "z" has U+0000 in its msgstr,' + NUL, 'msgid "x"\nmsgstr "t\0u"\n', 'msgid "x"\nmsgstr "t"\n'),
        ("U+0000 in a comment", "z", s.Data(source="x", comments=[s.Comment(context="a\0b")]), {},
         'unit "z" has U+0000 in its extracted comments,' + NUL, None, None),
        ("a translation without the final line break", "k", s.Data(source="line\n", target="Zeile"), {},
         'unit "k" has a msgid and msgstr' + LINE_ENDS.format("end"), 'msgid "line\\n"\nmsgstr "Zeile"\n', "refused"),
        ("a translation with a leading line break", "k", s.Data(source="line", target="\nZeile"), {},
         'unit "k" has a msgid and msgstr' + LINE_ENDS.format("begin"), 'msgid "line"\nmsgstr "\\nZeile"\n',
         "refused"),
        ("a msgid_plural without the line break", "n", s.Data(source="file\n", target="Datei\n",
                                                            plural=s.Plural(variant="files")), {},
         'unit "n" has a msgid and msgid_plural' + LINE_ENDS.format("end"),
         'msgid "file\\n"\nmsgid_plural "files"\nmsgstr[0] "Datei\\n"\nmsgstr[1] "Dateien\\n"\n', "refused"),
        ("previous text that is no keyword", "o", s.Data(source="a", extensions={"po_previous": "old text"}), {},
         'unit "o"' + PREVIOUS + '"old text"', '#| old text\nmsgid "a"\nmsgstr ""\n', "refused"),
        ("previous text split by a carriage return", "o",
         s.Data(source="a", extensions={"po_previous": 'msgid "a"\rmsgstr "b"'}), {},
         'unit "o"' + PREVIOUS + '"msgstr \\"b\\""', '#| msgid "a"\n#| msgstr "b"\nmsgid "a"\nmsgstr ""\n', "refused"),
        ("a previous msgctxt without msgid", "o", s.Data(source="a", extensions={"po_previous": 'msgctxt "c"'}), {},
         'unit "o"' + PREVIOUS + '"msgctxt \\"c\\""', '#| msgctxt "c"\nmsgid "a"\nmsgstr ""\n', "refused"),
        ("previous text of the header", "a", s.Data(source="a"), {"po_header_previous": "junk"},
         "the PO header" + PREVIOUS + '"junk"', None, None),
        ("a line feed in a header value", "a", s.Data(source="a"),
         {"po_metadata_json": '{"A-Note": "x\\nContent-Type: text/plain; charset=ISO-8859-1"}'},
         'the PO header has a line feed in the value of its field "A-Note",' + FIELD, None, None),
        ("a line feed in a header field name", "a", s.Data(source="a"), {"po_metadata_json": '{"A\\nB": "x"}'},
         'the PO header has a line feed in the name of its field "A\\nB",' + FIELD, None, None),
    )

    def test_refused_by_name_before_the_file_exists(self) -> None:
        for name, unit_id, unit, extensions, message, hand, outcome in self.ROWS:
            with self.subTest(name):
                document = s.BaseStructure(data={"first": s.Data(source="first"), unit_id: unit},
                                           extensions=extensions)
                self.assert_raises_exactly(lambda: self.export(document), ValueError, message)
                self.assertFalse(os.path.exists(self.path))
                if hand is not None:
                    self.assertIn(outcome, gettext_outcome(self.dir, hand))

    @unittest.skipUnless(shutil.which("msgconv"), "msgconv is needed")
    def test_a_header_field_holds_no_line_feed(self) -> None:
        # Written raw, a line feed begins a field of its own: gettext's
        # msgconv then takes the first charset named and decodes this UTF-8
        # catalogue as Latin-1.
        forged = 'msgid ""\nmsgstr ""\n"A-Note: x\\nContent-Type: text/plain; charset=ISO-8859-1\\n"\n' + STANDARD
        converted = subprocess.run(["msgconv", "--to-code=UTF-8", self.write(forged + '\nmsgid "Größe"\nmsgstr ""\n')],
                                   capture_output=True, check=True, env=testing_helpers.peer_environment())
        self.assertIn('msgid "Gr\u00c3\u00b6\u00c3\u009fe"', converted.stdout.decode())
        # The document's target locale is the Language field.
        document = s.BaseStructure(target_locale="de\nPlural-Forms: nplurals=1; plural=0;",
                                   data={"g": s.Data(source="Größe", target="Grösse")})
        self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                   'the PO header has a line feed in the value of its field "Language",' + FIELD)
        self.assertFalse(os.path.exists(self.path))
        # A carriage return stays inside its field, for gettext and for us.
        document = s.BaseStructure(target_locale="de", data={"g": s.Data(source="Größe", target="Grösse")},
                                   extensions={"po_metadata_json": '{"A-Note": "x\\rY: z"}'})
        self.assertEqual(self.export(document), 1)
        self.assertIn('"A-Note: x\\rY: z\\n"\n', self.read())
        self.assert_msgfmt_accepts()
        self.assertEqual(gettext_catalogue(self.dir, self.path),
                         {"": '{"A-Note":"x\\rY: z","Content-Transfer-Encoding":"8bit",'
                              '"Content-Type":"text/plain; charset=UTF-8","Language":"de"}', "Größe": "Grösse"})
        self.assertEqual(tarvex.materialize_po(self.path).extensions["po_metadata_json"],
                         gettext_catalogue(self.dir, self.path)[""])

    def test_what_gettext_takes_is_written(self) -> None:
        # U+0004 outside compiled strings, and line breaks beside a fuzzy or
        # an empty translation, in previous text that gettext reads.
        data = {
            "comment": s.Data(source="a", target="A", comments=[s.Comment(context="x\x04y")],
                              extensions={"flags": "f\x04g"}),
            "fuzzy": s.Data(source="line\n", target="Zeile", status=s.TranslationStatus.DRAFT),
            "empty": s.Data(source="line\n", target=""),
            "previous": s.Data(source="p", extensions={"po_previous": '\nmsgctxt "c"\n"d" msgid\t"x\\x41\\101"\n'
                                                                      '  msgid_plural "y"\n"z"'}),
        }
        self.assertEqual(self.export(s.BaseStructure(data=data)), 4)
        self.assert_msgfmt_accepts()
        units = tarvex.materialize_po(self.path).data
        self.assertEqual([(key, unit.source, unit.target) for key, unit in units.items()],
                         [("comment", "a", "A"), ("fuzzy", "line\n", "Zeile"), ("empty", "line\n", None),
                          ("previous", "p", None)])

    def test_previous_text_is_written_exactly_where_gettext_reads_it(self) -> None:
        previous = (
            'msgid "x"', 'msgid "x"\n"y"', 'msgctxt "c"\nmsgid "x"', 'msgid "x"\nmsgid_plural "y"\n"z"',
            'msgctxt "c" msgid "x"', "msgid\n\"x\"", 'msgid\t"x" "y"', '\nmsgid "x"\n', 'msgid "\\x41\\101\\n"',
            "", '"x"', 'msgctxt "c"', 'msgid_plural "y"', 'msgid "x"\nmsgctxt "c"', 'msgid "x"\nmsgid "y"',
            'msgid', 'msgid "x"\nmsgstr "y"', 'msgid "x" # c', 'msgid "x\\q"', "msgid \"x\\'\"", 'msgid "x\\004"',
            'msgid "x\\x104"', 'msgid "x', "old text",
            # gettext's other tools (msgcat, msguniq) read a field's bytes,
            # its strings joined and escapes given, as UTF-8.
            'msgid "\\377"', 'msgid "\\303" "\\266"', 'msgid "\\303"\n"\\266"', 'msgid "\\xc3\\xb6ö"', 'msgid "\\xc3"',
            'msgctxt "\\303"\nmsgid "\\266"', 'msgid "\\x1c3\\266"', 'msgid "\\303ö"', 'msgid "a"\nmsgid_plural "\\342\\202"',
        )
        for text in previous:
            with self.subTest(text):
                document = s.BaseStructure(data={"p": s.Data(source="p", extensions={"po_previous": text})})
                error = None
                try:
                    self.export(document)
                except ValueError as raised:
                    error = str(raised)
                hand = "".join(f"#| {line}\n" for line in text.split("\n")) if text else ""
                refused = gettext_outcome(self.dir, hand + 'msgid "p"\nmsgstr ""\n') == "refused"
                if not refused and shutil.which("msgcat"):
                    catted = subprocess.run(["msgcat", "-o", os.devnull, os.path.join(self.dir, "hand.po")],
                                            capture_output=True, env=testing_helpers.peer_environment())
                    refused = catted.returncode != 0
                self.assertEqual(error is not None, refused, error)
                if error is not None:
                    self.assertTrue(error.startswith('unit "p" has a previous-text line ("#|") '), error)
                    self.assertFalse(os.path.exists(self.path))
                else:
                    os.remove(self.path)

    def test_the_way_back_from_xliff_refuses_at_the_entry(self) -> None:
        preserve = ' xml:space="preserve"'
        previous = '<context-group><context context-type="x-po-previous">old text</context></context-group>'
        rows = (
            ("line ends", trans_unit("k", "line\n", "Zeile", extra=preserve),
             'unit "k" has a msgid and msgstr' + LINE_ENDS.format("end")),
            ("previous text", trans_unit("o", "O", "P").replace("</trans-unit>", previous + "</trans-unit>"),
             'unit "o"' + PREVIOUS + '"old text"'),
        )
        for name, unit, message in rows:
            with self.subTest(name):
                source = self.write(xliff_file(trans_unit("a", "A", "1") + unit), "in.xlf")
                self.assert_raises_exactly(lambda: tarvex.convert_interchange(source, self.path, "xliff", "po"),
                                           ValueError, message)
                self.assertTrue(self.read().endswith('msgid "A"\nmsgstr "1"\n\n'))


PLURAL_HEADER = {"po_metadata_json": '{"Plural-Forms": "nplurals=2; plural=(n != 1);"}'}
PLURAL_FORMS = '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n'


@unittest.skipUnless(shutil.which("msgfmt"), "GNU gettext is needed")
class IdentifiersComeBack(WriterCase):
    """A unit's identifier, source and translation come back from the PO
    file written: its source stays the msgid, and its identifier travels in
    the unit-id token, first among the extracted comments, wherever reading
    the entry would give another one."""

    def rows(self):
        group = ('<group id="f" restype="x-gettext-plurals">' + trans_unit("f[0]", "%d file", "%d Datei") +
                 trans_unit("f[1]", "%d files", "%d Dateien") + "</group>")
        plural_group = tarvex.materialize_interchange(self.write(xliff_file(group), "group.xlf"), "xliff")
        in_context = tarvex.materialize_po(self.write('msgctxt "a"\nmsgid "A"\nmsgstr "1"\n\n'
                                                      'msgctxt "b"\nmsgid "B"\nmsgstr "2"\n', "context.po"))
        del in_context.data["po-0"]
        yield ("a U+0004 identifier whose message is not the source",
               {"ctx\x04msg": s.Data(source="Other", target="Anders")}, [("ctx\x04msg", "Other", "Anders")])
        yield ("a U+0004 identifier whose message is the source",
               {"menu\x04Open": s.Data(source="Open", target="Öffnen")}, [("menu\x04Open", "Open", "Öffnen")])
        yield ("identifiers that XML refuses",
               {"a\x01b": s.Data(source="A", target="1"), "\x04": s.Data(source="B", target="2")},
               [("a\x01b", "A", "1"), ("\x04", "B", "2")])
        # Reading names a plural entry's first form by the entry.
        yield ("a plural group read from XLIFF", plural_group.data,
               [("f", "%d file", "%d Datei"), ("f[1]", "%d files", "%d Dateien")])
        yield ("a unit read from PO at another place", in_context.data, [("po-1", "B", "2")])

    def test_identifiers_sources_and_translations_come_back(self) -> None:
        carrier = os.path.join(self.dir, "carrier")
        written = os.path.join(self.dir, "written.po")
        for name, data, expected in self.rows():
            extensions = {**PLURAL_HEADER, "input_format": "po"}
            document = s.BaseStructure(target_locale="de", data=data, extensions=extensions)
            self.export(document)
            shutil.copy(self.path, written)
            # Written straight, or carried through XLIFF or TMX (from the
            # document or from the PO written) and back, or materialised from
            # the carrier: an identifier that XML cannot hold travels in its
            # token.
            ways = [("export_base_po", lambda: None)]
            for fmt in ("xliff", "tmx"):
                ways += [
                    (f"document to {fmt} to PO", lambda fmt=fmt: (
                        tarvex.export_base_po_interchange(document, carrier, fmt),
                        tarvex.convert_interchange(carrier, self.path, fmt, "po"))),
                    (f"PO to {fmt} to PO", lambda fmt=fmt: (
                        tarvex.convert_interchange(written, carrier, "po", fmt, None, "de", mode="gettext"),
                        tarvex.convert_interchange(carrier, self.path, fmt, "po"))),
                    (f"{fmt} materialised to PO", lambda fmt=fmt: self.export_materialised(written, carrier, fmt)),
                ]
            for way, run in ways:
                with self.subTest(name, way=way):
                    # A document materialised from the carrier has the
                    # carrier's identifiers: those come back.
                    ids = run()
                    if ids == "refused":
                        continue
                    if not isinstance(ids, list):
                        ids = [key for key, *_ in expected]
                    self.assert_msgfmt_accepts()
                    units = tarvex.materialize_po(self.path).data
                    self.assertEqual([(key, unit.source, unit.target) for key, unit in units.items()],
                                     [(key, *texts) for key, (_, *texts) in zip(ids, expected)])

    def export_materialised(self, po: str, carrier: str, fmt: str) -> list | str:
        tarvex.convert_interchange(po, carrier, "po", fmt, None, "de", mode="gettext")
        document = tarvex.materialize_interchange(carrier, fmt)
        # An identifier XML cannot hold travels in a note shaped like a
        # token, which reading the PO file would drop: refused by name.
        noted = [(key, unit.comments[0].context) for key, unit in document.data.items()
                 if unit.comments and unit.comments[0].context.startswith("zarno-unit-id-v1:")]
        if noted:
            key, note = noted[0]
            self.assert_raises_exactly(lambda: self.export(document), ValueError,
                                       f'unit "{key}" has a comment line that reads back as a unit-id token: "{note}"')
            return "refused"
        self.export(document)
        # As for the group above, a plural entry's first form reads back
        # under the entry's name.
        return [key.removesuffix("[0]") if unit.plural else key for key, unit in document.data.items()]

    def test_an_empty_source_in_a_context_is_a_message(self) -> None:
        data = {"e": s.Data(source="", target="Leer", extensions={"po_msgctxt": "c"})}
        self.assertEqual(self.export(s.BaseStructure(data=data)), 1)
        self.assertTrue(self.read().endswith('#. zarno-unit-id-v1:65\nmsgctxt "c"\nmsgid ""\nmsgstr "Leer"\n\n'))
        self.assert_msgfmt_accepts()
        self.assertIn('msgctxt "c"\nmsgid ""\nmsgstr "Leer"\n', gettext_outcome(self.dir, self.read(), header=""))
        units = tarvex.materialize_po(self.path).data
        self.assertEqual([(key, unit.source, unit.target, unit.extensions["po_msgctxt"])
                          for key, unit in units.items()], [("e", "", "Leer", "c")])


def plural_unit(source: str, target: str | None, variant: str = "", **extensions) -> s.Data:
    return s.Data(source=source, target=target, plural=s.Plural(variant=variant), extensions=extensions)


def text_unit(source: str, target: str | None, **extensions) -> s.Data:
    return s.Data(source=source, target=target, extensions=extensions)


TRANSLATED, NEW = s.TranslationStatus.TRANSLATED, s.TranslationStatus.NEW
THREE_FORMS = {"po_metadata_json": '{"Plural-Forms": "nplurals=3; plural=n%3;"}'}
RENAMED = 'unit "{}" would be read back as "{}", since the entry of unit "{}" is read back as "{}" before it'
NO_FIRST_FORM = 'unit "{}" is a plural form of an entry without a unit of form 0'
SECOND_FORM = 'unit "{}" is plural form {} of an entry that has a unit of that form already'


class ByRoute(typing.NamedTuple):
    """An outcome that differs between export_base_po and the carriers."""
    po: object
    carrier: object


class WayToPoTable(WriterCase):
    """Rows of units written in their order and, where a row gives two
    outcomes, in the reverse order too, straight to PO and through both
    carriers and back: the file compiles (msgfmt, then msgunfmt) to the
    catalogue stated and reads back under the identifiers stated, or the
    writer refuses it by name and no file is left. A row: (name, units,
    document extensions, outcome in the units' order and in the reverse
    order: the units read back and the catalogue, or the refusal; one
    outcome stands for both orders)."""

    def rows(self):
        return ()

    def routes(self, document):
        carrier = os.path.join(self.dir, "carrier")
        yield "export_base_po", lambda: self.export(document)
        for fmt in ("xliff", "tmx"):
            yield f"{fmt} carrier and back", lambda fmt=fmt: (
                tarvex.export_base_po_interchange(document, carrier, fmt),
                tarvex.convert_interchange(carrier, self.path, fmt, "po"))

    def assert_written_as(self, expected, check: bool) -> None:
        back, catalogue = expected
        self.assertEqual(testing_helpers.compiled_catalogue(self, self.path, check=check), catalogue)
        units = tarvex.materialize_po(self.path).data
        self.assertEqual({key: (unit.source, unit.target, unit.status, unit.extensions.get("po_msgctxt"))
                          for key, unit in units.items()}, back)

    def run_rows(self) -> None:
        carrier = os.path.join(self.dir, "carrier")
        for name, data, extensions, outcomes in self.rows():
            orders = [("as given", data), ("reversed", dict(reversed(data.items())))]
            for (order, units), expected in zip(orders, outcomes * 2 if len(outcomes) == 1 else outcomes):
                document = s.BaseStructure(target_locale="de", data=units,
                                           extensions={**extensions, "input_format": "po"})
                for route, run in self.routes(document):
                    with self.subTest(name, order=order, route=route):
                        for path in (self.path, carrier):
                            if os.path.exists(path):
                                os.remove(path)
                        outcome = expected
                        if isinstance(outcome, ByRoute):
                            outcome = outcome.po if route == "export_base_po" else outcome.carrier
                        if isinstance(outcome, str):
                            self.assert_raises_exactly(run, ValueError, outcome)
                            self.assertFalse(os.path.exists(self.path))
                            self.assertFalse(os.path.exists(carrier))
                            continue
                        run()
                        # msgfmt --check wants a Plural-Forms line beside plural entries.
                        plural = any(unit.plural or "po_msgid_plural" in unit.extensions for unit in units.values())
                        self.assert_written_as(outcome, check="po_metadata_json" in extensions or not plural)


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext is needed")
class FamiliesContextsAndNames(WayToPoTable):
    """A plural family keeps its singular and its translations whatever the
    order of its units, a context a unit declares is never given to another,
    and no unit comes back renamed because of another."""

    def rows(self):
        family = {"n[0]": plural_unit("%d file", "%d Datei"), "n[1]": plural_unit("%d files", "%d Dateien")}
        family_back = ({"n": ("%d file", "%d Datei", TRANSLATED, None),
                        "n[1]": ("%d files", "%d Dateien", TRANSLATED, None)},
                       {(None, "%d file", 0): "%d Datei", (None, "%d file", 1): "%d Dateien"})
        group = ('<group id="g" restype="x-gettext-plurals">' + trans_unit("n[1]", "%d files", "%d Dateien") +
                 trans_unit("n[0]", "%d file", "%d Datei") + "</group>")
        opened = tarvex.materialize_po(self.write('msgid "Open"\nmsgstr "Offen"\n', "open.po")).data
        contexts = {"k1": text_unit("Open", "Auf"), "k2": text_unit("Open", "Offen"),
                    "k3": text_unit("Open", "Öffnen", po_msgctxt="k2")}
        contexts_back = ({"k1": ("Open", "Auf", TRANSLATED, None), "k2": ("Open", "Offen", TRANSLATED, "k2#2"),
                          "k3": ("Open", "Öffnen", TRANSLATED, "k2")},
                         {(None, "Open", None): "Auf", ("k2#2", "Open", None): "Offen",
                          ("k2", "Open", None): "Öffnen"})
        twice = tarvex.materialize_po(self.write('msgid "a"\nmsgstr "1"\n\n#. zarno-unit-id-v1:61\nmsgid "b"\n'
                                                 'msgstr "2"\n', "twice.po")).data
        names = {"a": text_unit("Apple", "Apfel"), "a[0]": plural_unit("file", "Datei", "files"),
                 "a[1]": plural_unit("files", "Dateien", "files"), "a#2": text_unit("Pear", "Birne")}
        padded = {"a[1]": text_unit("plain", "schlicht"), "a[0]": plural_unit("file", "Datei", "files"),
                  "a[2]": plural_unit("files", "Dateien", "files")}
        yield "a family without plural variants", family, {}, [family_back]
        yield ("a family with its plural variants", {key: plural_unit(unit.source, unit.target, "%d files")
                                                     for key, unit in family.items()}, {}, [family_back])
        yield ("form 0 alone without plural text", {"n[0]": family["n[0]"]}, {},
               [({"n": ("%d file", "%d Datei", TRANSLATED, None)}, {(None, "%d file", None): "%d Datei"})])
        yield ("an XLIFF plural group whose form 1 comes first",
               tarvex.materialize_interchange(self.write(xliff_file(group), "group.xlf"), "xliff").data, {},
               [family_back])
        yield "a declared context", contexts, {}, [contexts_back, (
            {"k3": ("Open", "Öffnen", TRANSLATED, "k2"), "k2": ("Open", "Offen", TRANSLATED, None),
             "k1": ("Open", "Auf", TRANSLATED, "k1")},
            {("k2", "Open", None): "Öffnen", (None, "Open", None): "Offen", ("k1", "Open", None): "Auf"})]
        # Two units declare the bare pair: the second is given a context that
        # still avoids the one the third declares.
        yield ("every unit declaring its pair", {"k1": text_unit("Open", "Auf", po_msgid="Open"),
                                                 "k2": text_unit("Open", "Offen", po_msgid="Open"),
                                                 "k3": text_unit("Open", "Öffnen", po_msgid="Open", po_msgctxt="k2")},
               {}, [contexts_back, (
                   {"k3": ("Open", "Öffnen", TRANSLATED, "k2"), "k2": ("Open", "Offen", TRANSLATED, None),
                    "k1": ("Open", "Auf", TRANSLATED, "k1")},
                   {("k2", "Open", None): "Öffnen", (None, "Open", None): "Offen", ("k1", "Open", None): "Auf"})])
        yield ("a unit read from PO behind a host unit", {"h": text_unit("Open", "Auf"), **opened}, {},
               [({"h": ("Open", "Auf", TRANSLATED, "h"), "Open": ("Open", "Offen", TRANSLATED, None)},
                 {("h", "Open", None): "Auf", (None, "Open", None): "Offen"})])
        # A carried identifier read back numbered, as it was read, is its unit's own.
        yield ("a token read from PO that another entry's msgid gives", twice, {},
               [({"a": ("a", "1", TRANSLATED, None), "a#2": ("b", "2", TRANSLATED, None)},
                 {(None, "a", None): "1", (None, "b", None): "2"})])
        yield ("a family named like a unit", names, {},
               [RENAMED.format("a[0]", "a#2", "a", "a"), RENAMED.format("a", "a#3", "a[1]", "a")])
        # The padded form 1 is no unit of the document: it may come back numbered.
        yield ("a unit named like a padded form", padded, THREE_FORMS,
               [({"a[1]": ("plain", "schlicht", TRANSLATED, None), "a": ("file", "Datei", TRANSLATED, None),
                  "a[1]#2": ("files", None, NEW, None), "a[2]": ("files", "Dateien", TRANSLATED, None)},
                 {(None, "plain", None): "schlicht", (None, "file", 0): "Datei", (None, "file", 1): None,
                  (None, "file", 2): "Dateien"}),
                RENAMED.format("a[1]", "a[1]#2", "a[2]", "a[1]")])
        yield ("a family without form 0", {"n[1]": family["n[1]"], "n[2]": plural_unit("%d files", "x")}, {},
               [NO_FIRST_FORM.format("n[1]"), NO_FIRST_FORM.format("n[2]")])
        yield ("two units of one form", {"n[0]": family["n[0]"], "n": plural_unit("%d file", "eine Datei")}, {},
               [SECOND_FORM.format("n", 0), SECOND_FORM.format("n[0]", 0)])

    def test_every_order_and_way_to_po(self) -> None:
        self.run_rows()

    def test_the_way_from_xliff_in_every_order(self) -> None:
        msgctxt = '<context-group><context context-type="x-po-msgctxt">k2</context></context-group>'
        forms = [trans_unit("n[1]", "%d files", "%d Dateien"), trans_unit("n[0]", "%d file", "%d Datei")]
        declared = [trans_unit("k1", "Open", "Auf"), trans_unit("k2", "Open", "Offen"),
                    trans_unit("k3", "Open", "Öffnen").replace("</trans-unit>", msgctxt + "</trans-unit>")]
        msgid = '<context-group><context context-type="x-po-msgid">Open</context></context-group>'
        all_declared = [unit.replace("</trans-unit>", msgid + "</trans-unit>") for unit in declared]
        rows = (
            # A plural group, or forms named by their index, whatever their order.
            ("a plural group", lambda units: '<group id="g" restype="x-gettext-plurals">' + units + "</group>",
             forms, ({"%d file": ("%d file", "%d Datei", TRANSLATED, None),
                      "%d file[1]": ("%d files", "%d Dateien", TRANSLATED, None)},
                     {(None, "%d file", 0): "%d Datei", (None, "%d file", 1): "%d Dateien"})),
            ("forms named by their index", lambda units: units, forms,
             ({"%d file": ("%d file", "%d Datei", TRANSLATED, None),
               "%d file[1]": ("%d files", "%d Dateien", TRANSLATED, None)},
              {(None, "%d file", 0): "%d Datei", (None, "%d file", 1): "%d Dateien"})),
            # The unit that declares a context keeps it, in either order.
            ("a declared context", lambda units: units, declared,
             [{(None, "Open", None): "Auf", ("k2#2", "Open", None): "Offen", ("k2", "Open", None): "Öffnen"},
              {(None, "Open", None): "Offen", ("k1", "Open", None): "Auf", ("k2", "Open", None): "Öffnen"}]),
            ("every unit declaring its pair", lambda units: units, all_declared,
             [{(None, "Open", None): "Auf", ("k2#2", "Open", None): "Offen", ("k2", "Open", None): "Öffnen"},
              {(None, "Open", None): "Offen", ("k1", "Open", None): "Auf", ("k2", "Open", None): "Öffnen"}]),
        )
        for name, wrap, units, expected in rows:
            for order, ordered in (("as given", units), ("reversed", units[::-1])):
                with self.subTest(name, order=order):
                    source = self.write(xliff_file(wrap("".join(ordered))), "in.xlf")
                    tarvex.convert_interchange(source, self.path, "xliff", "po")
                    if isinstance(expected, list):
                        # Entries with a context of their own and no token
                        # read back as "po-N": the catalogue tells.
                        self.assertEqual(testing_helpers.compiled_catalogue(self, self.path),
                                         expected[order == "reversed"])
                        continue
                    self.assert_written_as(expected, check=False)

    def test_the_way_from_a_carrier_takes_forms_in_any_order(self) -> None:
        source = self.write(HAND_HEADER + '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n'
                            '#. note\nmsgctxt "c"\nmsgid "%d file"\nmsgid_plural "%d files"\n'
                            'msgstr[0] "%d Datei"\nmsgstr[1] "%d Dateien"\n', "plural.po")
        carrier = os.path.join(self.dir, "carrier")
        for fmt, unit in (("xliff", re.compile(r"<trans-unit .*?</trans-unit>")), ("tmx", re.compile(r"<tu .*?</tu>"))):
            with self.subTest(fmt):
                tarvex.convert_interchange(source, carrier, "po", fmt, None, "de", mode="gettext")
                tarvex.convert_interchange(carrier, self.path, fmt, "po")
                in_order = self.read()
                with open(carrier, encoding="utf-8") as text:
                    forms = unit.findall(text.read())
                self.assertEqual(len(forms), 2)
                with open(carrier, encoding="utf-8") as text:
                    swapped = text.read().replace(forms[0] + forms[1], forms[1] + forms[0])
                with open(carrier, "w", encoding="utf-8") as out:
                    out.write(swapped)
                tarvex.convert_interchange(carrier, self.path, fmt, "po")
                self.assertEqual(self.read(), in_order)
                self.assertIn('msgctxt "c"\nmsgid "%d file"\nmsgid_plural "%d files"\nmsgstr[0] "%d Datei"\n'
                              'msgstr[1] "%d Dateien"\n', in_order)

    def test_the_way_from_xliff_refuses_a_family_it_cannot_write(self) -> None:
        rows = (
            ("without form 0", trans_unit("n[1]", "%d files", "x") + trans_unit("n[2]", "%d files", "y"),
             NO_FIRST_FORM.format("n[1]")),
            ("two units of form 0", trans_unit("apple", "apple", "Apfel") + trans_unit("apples", "apples", "Äpfel"),
             SECOND_FORM.format("apples", 0)),
            ("later forms without plural text", trans_unit("n[0]", "file", "Datei") + trans_unit("n[1]", "", "Dateien"),
             'unit "n[0]" is a plural form of an entry whose forms from msgstr[1] on have no plural text'),
        )
        for name, units, message in rows:
            with self.subTest(name):
                source = self.write(xliff_file(trans_unit("a", "A", "1") + '<group id="g" restype="x-gettext-plurals">' +
                                               units + "</group>"), "in.xlf")
                self.assert_raises_exactly(lambda: tarvex.convert_interchange(source, self.path, "xliff", "po"),
                                           ValueError, message)
                self.assertTrue(self.read().endswith('msgid "A"\nmsgstr "1"\n\n'))


INLINE_CODE = xliff_file(trans_unit("u1", 'Hello <ph id="1">&lt;br/&gt;</ph> world',
                                     'Hallo <ph id="1">&lt;br/&gt;</ph> Welt'))
INLINE_CODE_TARGETS = (
    '<?xml version="1.0" encoding="UTF-8"?><tmx version="1.4"><header srclang="en" datatype="plaintext" '
    'segtype="sentence" adminlang="en" o-tmf="x" creationtool="x" creationtoolversion="1"/><body><tu tuid="u1">'
    '<tuv xml:lang="en"><seg>Hello <ph x="1">&lt;br/&gt;</ph> world</seg></tuv>'
    '<tuv xml:lang="de"><seg>Hallo <ph x="1">&lt;br/&gt;</ph> Welt</seg></tuv>'
    '<tuv xml:lang="fr"><seg>Salut <ph x="1">&lt;br/&gt;</ph> monde</seg></tuv></tu></body></tmx>')
# A code whose text holds a sub element, and XLIFF 2 codes whose text is original data.
INLINE_SUB = xliff_file(trans_unit("u1", 'A <ph id="1">&lt;a title="<sub>t</sub>"&gt;</ph> z',
                                   'B <ph id="1">&lt;a title="<sub>t</sub>"&gt;</ph> z'))
INLINE_DATA = (
    '<?xml version="1.0"?><xliff version="2.0" xmlns="urn:oasis:names:tc:xliff:document:2.0" srcLang="en" '
    'trgLang="de"><file id="f"><unit id="u1"><originalData><data id="d1">&lt;br/&gt;</data>'
    '<data id="b">&lt;b&gt;</data><data id="e">&lt;/b&gt;</data></originalData><segment state="translated">'
    '<source>A <ph id="1" dataRef="d1"/> <pc id="2" dataRefStart="b" dataRefEnd="e">bold</pc> '
    '<sc id="3" dataRef="b"/>x<ec startRef="3" dataRef="e"/></source>'
    '<target>B <ph id="1" dataRef="d1"/> <pc id="2" dataRefStart="b" dataRefEnd="e">fett</pc> '
    '<sc id="3" dataRef="b"/>x<ec startRef="3" dataRef="e"/></target></segment></unit></file></xliff>')
INLINE_BACK = {"sub": ('A <a title="t"> z', 'B <a title="t"> z'),
               "data": ("A <br/> <b>bold</b> <b>x</b>", "B <br/> <b>fett</b> <b>x</b>")}
OWN_FORM = 'unit "{}" is plural form {} of its entry and would be read back as "{}"'


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext is needed")
class OneMessagePerEntry(WayToPoTable):
    """Units share an entry only as the forms of one message: units that
    merely carry one entry number, as catalogues merged into one document
    do, are entries of their own. A family's forms are keyed as reading
    names them, a unit read with inline codes keeps each code's text, and
    what could not come back is refused by name before any file exists."""

    def catalogue(self, text: str, name: str) -> dict:
        return tarvex.materialize_po(self.write(HAND_HEADER + PLURAL_FORMS + "\n" + text, name)).data

    def rows(self):
        opened = self.catalogue('msgid "Open"\nmsgstr "Öffnen"\n', "open.po")
        closed = self.catalogue('msgid "Close"\nmsgstr "Schließen"\n', "close.po")
        files = self.catalogue('msgid "file"\nmsgid_plural "files"\nmsgstr[0] "Datei"\nmsgstr[1] "Dateien"\n',
                               "files.po")
        apples = self.catalogue('msgid "apple"\nmsgid_plural "apples"\nmsgstr[0] "Apfel"\nmsgstr[1] "Äpfel"\n',
                                "apples.po")
        opened_back = {"Open": ("Open", "Öffnen", TRANSLATED, None)}
        files_back = {"file": ("file", "Datei", TRANSLATED, None), "file[1]": ("files", "Dateien", TRANSLATED, None)}
        files_compiled = {(None, "file", 0): "Datei", (None, "file", 1): "Dateien"}
        # Every unit at entry number 0: merged, the catalogues write both.
        yield ("two catalogues merged", {**opened, **closed}, {},
               [({**opened_back, "Close": ("Close", "Schließen", TRANSLATED, None)},
                 {(None, "Open", None): "Öffnen", (None, "Close", None): "Schließen"})])
        yield ("a singular beside a family at one number", {**opened, **files}, PLURAL_HEADER,
               [({**opened_back, **files_back}, {(None, "Open", None): "Öffnen", **files_compiled})])
        yield ("two families at one number", {**files, **apples}, PLURAL_HEADER,
               [({**files_back, "apple": ("apple", "Apfel", TRANSLATED, None),
                  "apple[1]": ("apples", "Äpfel", TRANSLATED, None)},
                 {**files_compiled, (None, "apple", 0): "Apfel", (None, "apple", 1): "Äpfel"})])
        yield ("one msgid in two contexts at one number",
               {key: text_unit("Open", target, po_msgid="Open", po_msgctxt=context, po_entry_index="0")
                for key, target, context in (("a", "Menü", "menu"), ("b", "Knopf", "button"))}, {},
               [({"a": ("Open", "Menü", TRANSLATED, "menu"), "b": ("Open", "Knopf", TRANSLATED, "button")},
                 {("menu", "Open", None): "Menü", ("button", "Open", None): "Knopf"})])
        yield ("forms without a plural object",
               {key: text_unit(source, target, po_msgid="m", po_msgid_plural="ms", gettext_index=index,
                               po_entry_index="2")
                for key, source, target, index in (("m", "m", "M", "0"), ("m[1]", "ms", "Ms", "1"))}, PLURAL_HEADER,
               [({"m": ("m", "M", TRANSLATED, None), "m[1]": ("ms", "Ms", TRANSLATED, None)},
                 {(None, "m", 0): "M", (None, "m", 1): "Ms"})])
        # Form 0 keyed as other tools name it reads back under the family's name.
        yield ("a host family without po_msgid",
               {"h[0]": plural_unit("%d hour", "%d Stunde", po_entry_index="5"),
                "h[1]": plural_unit("%d hours", "%d Stunden", po_entry_index="5")}, PLURAL_HEADER,
               [({"h": ("%d hour", "%d Stunde", TRANSLATED, None), "h[1]": ("%d hours", "%d Stunden", TRANSLATED, None)},
                 {(None, "%d hour", 0): "%d Stunde", (None, "%d hour", 1): "%d Stunden"})])
        # Form 0 is keyed by the whole msgid, "[N]" and all.
        indexed = self.catalogue('msgid "item[1]"\nmsgid_plural "items[1]"\nmsgstr[0] "X"\nmsgstr[1] "Xs"\n\n'
                                 'msgid "list[0]"\nmsgid_plural "lists"\nmsgstr[0] "L"\nmsgstr[1] "Ls"\n', "indexed.po")
        yield ("msgids that end in an index", indexed, PLURAL_HEADER,
               [({"item[1]": ("item[1]", "X", TRANSLATED, None), "item[1][1]": ("items[1]", "Xs", TRANSLATED, None),
                  "list[0]": ("list[0]", "L", TRANSLATED, None), "list[0][1]": ("lists", "Ls", TRANSLATED, None)},
                 {(None, "item[1]", 0): "X", (None, "item[1]", 1): "Xs", (None, "list[0]", 0): "L",
                  (None, "list[0]", 1): "Ls"})])
        # Merged twice: one message at one number, two families.
        files_again = self.catalogue('msgid "file"\nmsgid_plural "files"\nmsgstr[0] "Akte"\nmsgstr[1] "Akten"\n',
                                     "files-again.po")
        yield ("one family merged twice", {**files, "g": files_again["file"], "g[1]": files_again["file[1]"]},
               PLURAL_HEADER,
               [({**files_back, "g": ("file", "Akte", TRANSLATED, "g"), "g[1]": ("files", "Akten", TRANSLATED, "g")},
                 {**files_compiled, ("g", "file", 0): "Akte", ("g", "file", 1): "Akten"}),
                ({"g": ("file", "Akte", TRANSLATED, None), "g[1]": ("files", "Akten", TRANSLATED, None),
                  "file": ("file", "Datei", TRANSLATED, "file"), "file[1]": ("files", "Dateien", TRANSLATED, "file")},
                 {(None, "file", 0): "Akte", (None, "file", 1): "Akten", ("file", "file", 0): "Datei",
                  ("file", "file", 1): "Dateien"})])
        # A later form compares only what it declares with form 0.
        in_context = {"po_msgid": "file", "po_msgid_plural": "files", "po_entry_index": "0"}
        yield ("a later form that declares the msgid alone",
               {"f": plural_unit("file", "Datei", "files", gettext_index="0", po_msgctxt="c", **in_context),
                "f[1]": plural_unit("files", "Dateien", "files", gettext_index="1", **in_context)}, PLURAL_HEADER,
               [({"f": ("file", "Datei", TRANSLATED, "c"), "f[1]": ("files", "Dateien", TRANSLATED, "c")},
                 {("c", "file", 0): "Datei", ("c", "file", 1): "Dateien"})])
        yield ("a later form that declares another context",
               {"f": plural_unit("file", "Datei", "files", gettext_index="0", po_msgctxt="c", **in_context),
                "f[1]": plural_unit("files", "Dateien", "files", gettext_index="1", po_msgctxt="d",
                                    po_entry_index="0")}, PLURAL_HEADER, [NO_FIRST_FORM.format("f[1]")])
        # No plural text and no index: a singular; form 0 alone keyed "s[2]": the family "s[2]".
        yield ("an empty plural text", {"s[2]": text_unit("s", "S", po_msgid_plural="")}, {},
               [({"s[2]": ("s", "S", TRANSLATED, None)}, {(None, "s", None): "S"})])
        yield ("form 0 alone keyed with an index", {"s[2]": text_unit("s", "S", gettext_index="0")}, {},
               [({"s[2]": ("s", "S", TRANSLATED, None)}, {(None, "s", None): "S"})])
        facts = {"po_msgid": "file", "po_msgid_plural": "files", "po_entry_index": "0"}
        yield ("a form keyed after another unit",
               {"p": plural_unit("file", "Datei", "files", gettext_index="0", **facts),
                "q": plural_unit("files", "Dateien", "files", gettext_index="1", **facts)}, PLURAL_HEADER,
               [OWN_FORM.format("q", 1, "p[1]")])
        # Merged, and without the msgid: the form names the family of its
        # message, else the latest of its entry number, whatever the order.
        yield ("a form keyed after another unit, two families of one message",
               {"p": plural_unit("file", "Datei", "files", gettext_index="0", **facts),
                "p[1]": plural_unit("files", "Dateien", "files", gettext_index="1", **facts),
                "r": plural_unit("file", "Akte", "files", gettext_index="0", **facts),
                "q": plural_unit("files", "Akten", "files", gettext_index="1", **facts)}, PLURAL_HEADER,
               [OWN_FORM.format("q", 1, "r[1]"), OWN_FORM.format("q", 1, "p[1]")])
        bare = {"po_msgid_plural": "files", "po_entry_index": "0"}
        yield ("a form keyed after another unit, no msgid",
               {"p": plural_unit("file", "Datei", "files", gettext_index="0", **bare),
                "q": plural_unit("files", "Dateien", "files", gettext_index="1", **bare)}, PLURAL_HEADER,
               [OWN_FORM.format("q", 1, "p[1]")])
        yield ("forms keyed after each other",
               {"x": plural_unit("files", "Dateien", "files", gettext_index="1", **facts),
                "x[1]": plural_unit("file", "Datei", "files", gettext_index="0", **facts)}, PLURAL_HEADER,
               [OWN_FORM.format("x", 1, "x[1][1]")])
        coded = tarvex.materialize_interchange(self.write(INLINE_CODE, "coded.xlf"), "xliff").data
        coded_back = ({"u1": ("Hello <br/> world", "Hallo <br/> Welt", TRANSLATED, None)},
                      {(None, "Hello <br/> world", None): "Hallo <br/> Welt"})
        yield "inline codes, the translation in target", coded, {}, [coded_back]
        yield ("inline codes, the translation in targets",
               tarvex.materialize_interchange(self.write(INLINE_CODE_TARGETS, "coded.tmx"), "tmx").data, {},
               [coded_back])
        for name, document in (("sub", INLINE_SUB), ("data", INLINE_DATA)):
            source, target = INLINE_BACK[name]
            read = tarvex.materialize_interchange(self.write(document, "coded.xlf"), "xliff").data
            yield (f"inline codes, {name}", read, {},
                   [({"u1": (source, target, TRANSLATED, None)}, {(None, source, None): target})])
        # A text changed after reading is written as it stands, the other
        # keeps its code.
        edited = {"u1": copy.deepcopy(coded["u1"]), "u2": copy.deepcopy(coded["u1"])}
        edited["u1"].source = "Hello, world"
        edited["u2"].target = "Hallo Welt"
        yield ("a unit edited after reading", edited, {},
               [({"u1": ("Hello, world", "Hallo <br/> Welt", TRANSLATED, None),
                  "u2": ("Hello <br/> world", "Hallo Welt", TRANSLATED, None)},
                 {(None, "Hello, world", None): "Hallo <br/> Welt", (None, "Hello <br/> world", None): "Hallo Welt"})])
        # What reading could not give back as written.
        yield ("the empty identifier", {"": text_unit("Open", "Auf")}, {},
               ['unit "" has an empty identifier, which PO cannot carry'])
        token = "zarno-unit-id-v1:62"  # "b"
        for shape, comment in (("a line of a comment", f"see\n {token}"), ("a whole comment", token)):
            yield (f"{shape} shaped like a token", {"a": s.Data(source="a", target="A", comments=[s.Comment(comment)])},
                   {}, [f'unit "a" has a comment line that reads back as a unit-id token: "{comment.split(chr(10))[-1]}"'])
        yield ("previous text whose escapes give no UTF-8", {"o": text_unit("a", "A", po_previous='msgid "\\377"')},
               {}, ['unit "o" has a previous-text line ("#|") whose string is not UTF-8 after its escapes: '
                    '"msgid \\"\\\\377\\""'])
        yield ("a header field name holding a colon", {"a": text_unit("a", "A")}, {"po_metadata_json": '{"X:Foo": "v"}'},
               ['the PO header has a ":" in the name of its field "X:Foo", where gettext would end the name'])
        # One msgid twice: a PO file tells the two apart by a context, a
        # carrier names the one whose text XML refuses by its key.
        yield ("a character XML refuses", {"j": text_unit("Bell", "Glocke"), "k": text_unit("Bell", "Glocke\a")}, {},
               [ByRoute(({"j": ("Bell", "Glocke", TRANSLATED, None), "k": ("Bell", "Glocke\a", TRANSLATED, "k")},
                         {(None, "Bell", None): "Glocke", ("k", "Bell", None): "Glocke\a"}),
                        'unit "k": PO msgstr contains U+0007, which is not permitted in XML 1.0'),
                ByRoute(({"k": ("Bell", "Glocke\a", TRANSLATED, None), "j": ("Bell", "Glocke", TRANSLATED, "j")},
                         {(None, "Bell", None): "Glocke\a", ("j", "Bell", None): "Glocke"}),
                        'unit "k": PO msgstr contains U+0007, which is not permitted in XML 1.0')])

        # A later form's text: the carriers name the unit of that form.
        bell_forms = {"f": plural_unit("file", "Datei", "files"), "f[1]": plural_unit("files", "Dateien\a", "files")}
        yield ("a character XML refuses in a later form", bell_forms, PLURAL_HEADER,
               [ByRoute(({"f": ("file", "Datei", TRANSLATED, None), "f[1]": ("files", "Dateien\a", TRANSLATED, None)},
                         {(None, "file", 0): "Datei", (None, "file", 1): "Dateien\a"}),
                        'unit "f[1]": PO entry field contains U+0007, which is not permitted in XML 1.0')])

    def test_every_order_and_way_to_po(self) -> None:
        self.run_rows()

    def test_the_way_from_xliff_writes_codes_as_the_writers_do(self) -> None:
        for name, document in (("sub", INLINE_SUB), ("data", INLINE_DATA)):
            with self.subTest(name):
                tarvex.convert_interchange(self.write(document, "in.xlf"), self.path, "xliff", "po")
                units = tarvex.materialize_po(self.path).data.values()
                self.assertEqual([(unit.source, unit.target) for unit in units], [INLINE_BACK[name]])

    def test_the_way_from_xliff_keeps_messages_apart(self) -> None:
        # Carriers merged into one file: units and families of one entry
        # number, in either order, each its own entry.
        def po_context(**values) -> str:
            return ('<context-group name="zarno-gettext" purpose="information">' +
                    "".join(f'<context context-type="{key}">{value}</context>' for key, value in values.items()) +
                    "</context-group>")

        def single(unit_id: str, msgid: str, target: str) -> str:
            return trans_unit(unit_id, msgid, target).replace(
                "</trans-unit>", po_context(**{"x-po-msgid": msgid, "x-po-entry-index": "0"}) + "</trans-unit>")

        def forms(msgid: str, plural: str, targets: tuple, carried: bool = True, context: str | None = None,
                  later_msgid: bool = True) -> list:
            # Form 0 declares its context (if any) and msgid; later forms their msgid unless told not to.
            made = []
            for index, (source, target) in enumerate(((msgid, targets[0]), (plural, targets[1]))):
                facts = {"x-po-msgid-plural": plural, "x-po-plural-index": index, "x-po-entry-index": "0"}
                if index == 0 or later_msgid:
                    facts["x-po-msgid"] = msgid
                if index == 0 and context is not None:
                    facts["x-po-msgctxt"] = context
                made.append(trans_unit(f"po-0[{index}]", source, target).replace(
                    "</trans-unit>", (po_context(**facts) if carried else "") + "</trans-unit>"))
            return made

        def family(msgid: str, plural: str, targets: tuple, carried: bool = True) -> str:
            units = "".join(forms(msgid, plural, targets, carried))
            return f'<group id="po-0" restype="x-gettext-plurals">{units}</group>'

        files = {(None, "file", 0): "Datei", (None, "file", 1): "Dateien"}
        apples = {(None, "apple", 0): "Apfel", (None, "apple", 1): "Äpfel"}
        rows = (
            ("two units", [single("a", "Open", "Auf"), single("b", "Close", "Zu")],
             {(None, "Open", None): "Auf", (None, "Close", None): "Zu"}),
            ("a unit and a family", [single("a", "Open", "Auf"), family("file", "files", ("Datei", "Dateien"))],
             {(None, "Open", None): "Auf", **files}),
            ("two families", [family("file", "files", ("Datei", "Dateien")), family("apple", "apples", ("Apfel", "Äpfel"))],
             {**files, **apples}),
            ("two plural groups of one name",
             [family("file", "files", ("Datei", "Dateien"), False), family("apple", "apples", ("Apfel", "Äpfel"), False)],
             {**files, **apples}),
            # A later form compares only what it declares with form 0, in either order.
            ("forms of which only form 0 declares its msgid",
             forms("file", "files", ("Datei", "Dateien"), later_msgid=False), files),
            ("form 0 in a context, form 1 declaring the msgid alone",
             forms("file", "files", ("Datei", "Dateien"), context="c"),
             {("c", "file", 0): "Datei", ("c", "file", 1): "Dateien"}),
        )
        for name, units, catalogue in rows:
            for order, ordered in (("as given", units), ("reversed", units[::-1])):
                with self.subTest(name, order=order):
                    source = self.write(xliff_file("".join(ordered)), "in.xlf")
                    tarvex.convert_interchange(source, self.path, "xliff", "po")
                    self.assertEqual(testing_helpers.compiled_catalogue(self, self.path, check=False), catalogue)
                    read = {(unit.extensions.get("po_msgctxt"), unit.extensions["po_msgid"],
                             int(unit.extensions["gettext_index"]) if "gettext_index" in unit.extensions else None):
                            unit.target for unit in tarvex.materialize_po(self.path).data.values()}
                    self.assertEqual(read, catalogue)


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

    def test_a_field_given_twice_keeps_the_value_gettext_reads(self) -> None:
        # gettext takes the first Plural-Forms: written back with the second,
        # the entry would gain a form and another plural rule.
        source = self.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n'
                            '"Plural-Forms: nplurals=2; plural=n != 1;\\n"\n'
                            '"Plural-Forms: nplurals=3; plural=n%3;\\n"\n\n'
                            'msgid "file"\nmsgid_plural "files"\nmsgstr[0] "Datei"\nmsgstr[1] "Dateien"\n')
        self.assertEqual(json.loads(tarvex.materialize_po(source).extensions["po_metadata_json"])["Plural-Forms"],
                         "nplurals=2; plural=n != 1;")
        for route, run in self.routes(source):
            with self.subTest(route):
                run()
                written = self.read()
                self.assertIn('"Plural-Forms: nplurals=2; plural=n != 1;\\n"\n', written)
                self.assertNotIn("nplurals=3", written)
                self.assertIn('msgstr[0] "Datei"\nmsgstr[1] "Dateien"\n\n', written)
                self.assert_msgfmt_accepts()


def gap_form(nplurals: int, unit: str = "y", header: bool = True, named: str | None = None) -> str:
    """The refusal naming the unit, or `named` (an entry's place in a PO file)."""
    subject = named or f'unit "{unit}"'
    return f'{subject} needs an empty msgstr[{nplurals}], but gettext refuses a gap in the forms and empty forms ' \
           f'are written only below nplurals ({nplurals}{"" if header else " without a Plural-Forms header"})'


def wide_plurals(nplurals: int, index: int = 2, unit: str = "y", named: str | None = None) -> str:
    subject = named or f'unit "{unit}"'
    return f'{subject} needs an empty msgstr[{index}], but empty forms are written only while nplurals is at most ' \
           f'255, and the header gives {nplurals}'


class PluralPadding(WriterCase):
    """Empty forms fill a gap only below nplurals (2 without a Plural-Forms
    header) and only while nplurals is at most 255: a far form index or a
    huge nplurals raises, naming the unit and the index or the nplurals,
    before a large file is written, on every way to PO. Forms present
    without a gap are kept whatever nplurals says."""

    def source(self, nplurals: int | None, highest: int, name: str = "in.po") -> str:
        expression = "0" if not nplurals or nplurals == 1 else f"(n < {nplurals - 1} ? n : {nplurals - 1})"
        plural_forms = "" if nplurals is None else f'"Plural-Forms: nplurals={nplurals}; plural={expression};\\n"\n'
        forms = "".join(f'msgstr[{i}] "{i}"\n' for i in range(highest + 1)) if highest < 3 else \
            f'msgstr[0] "0"\nmsgstr[{highest}] "{highest}"\n'
        return self.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' + plural_forms +
                          f'\n#. zarno-unit-id-v1:79\nmsgid "y"\nmsgid_plural "ys"\n{forms}', name)

    def test_nplurals_and_the_highest_index(self) -> None:
        rows = (
            # (nplurals, highest form index, message or the forms written)
            (None, 1, 2), (None, 3, gap_form(2, header=False)), (1, 1, 2), (2, 5, gap_form(2)),
            (2, 800_000, gap_form(2)), (3, 2, 3), (3, 4, gap_form(3)), (255, 254, 255), (255, 300, gap_form(255)),
            (256, 1, wide_plurals(256)), (900_000, 2, wide_plurals(900_000, 3)), (0, 0, 1),
        )
        for nplurals, highest, outcome in rows:
            with self.subTest(nplurals=nplurals, highest=highest):
                document = tarvex.materialize_po(self.source(nplurals, highest))
                if isinstance(outcome, str):
                    self.assert_raises_exactly(lambda: self.export(document), ValueError, outcome)
                    self.assertFalse(os.path.exists(self.path))
                    continue
                self.assertEqual(self.export(document), 1)
                self.assert_msgfmt_accepts(check=nplurals is not None and outcome <= nplurals)
                units = tarvex.materialize_po(self.path).data
                self.assertEqual(len(units), outcome)
                self.assertEqual(units["y"].target, "0")
                os.remove(self.path)

    def test_every_way_to_po_refuses_before_writing_much(self) -> None:
        far = self.source(2, 800_000, "far.po")
        wide = self.source(900_000, 1, "wide.po")
        carrier = os.path.join(self.dir, "carrier")
        group = ('<group id="y" restype="x-gettext-plurals">' + trans_unit("y[0]", "y", "0") +
                 trans_unit("y[800000]", "ys", "800000") + "</group>")
        xliff_group = self.write(xliff_file(group), "group.xlf")
        ways = (
            ("materialize_po, export_base_po", lambda: self.export(tarvex.materialize_po(far)), gap_form(2)),
            ("materialize_interchange, export_base_po",
             lambda: self.export(tarvex.materialize_interchange(xliff_group, "xliff")),
             gap_form(2, unit="y[0]", header=False)),
        )
        # A carrier holds only what its way back can write: the conversion
        # to it refuses the entry already, at its place in the PO file.
        for fmt in ("xliff", "tmx"):
            for name, source, message in (("far", far, gap_form(2, named=f"{far}:6: PO entry")),
                                          ("wide", wide, wide_plurals(900_000, named=f"{wide}:6: PO entry"))):
                ways += ((f"po to {fmt}, {name}", lambda fmt=fmt, source=source: tarvex.convert_interchange(
                    source, carrier, "po", fmt, None, "de", mode="gettext"), message),)
        for name, way, message in ways:
            with self.subTest(name):
                self.assert_raises_exactly(way, ValueError, message)
                for written in (self.path, carrier):
                    if os.path.exists(written):
                        self.assertLess(os.path.getsize(written), 1000)
                        os.remove(written)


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
