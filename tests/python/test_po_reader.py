"""PoReader and materialize_po: opening, batches, deferred errors, closing,
the header getters, the borrow flag while reading, and the whole-file
document."""
from __future__ import annotations

import ast
import gc
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock
from xml.etree import ElementTree

import _tarvex_testing as hooks
import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

HEADER = textwrap.dedent("""\
    # header note
    msgid ""
    msgstr ""
    "Project-Id-Version: p 1\\n"
    "Language: pt_BR\\n"
    "X-Generator: Tool 1.2\\n"
    "Plural-Forms: nplurals=3; plural=(n > 1);\\n"
    """)
ENTRIES = textwrap.dedent("""\
    #. greeting
    #, fuzzy
    msgid "Hello"
    msgstr "Olá"

    msgid "file"
    msgid_plural "files"
    msgstr[0] "arquivo"
    msgstr[1] "arquivos"
    """)
BROKEN = 'msgid "c" x\n'
BROKEN_MESSAGE = '{}:{}: invalid PO string literal: "\\"c\\" x"'
CLOSED = "native PO reader is closed"
GETTEXT = all(shutil.which(tool) for tool in ("msgfmt", "msgunfmt", "msgconv"))


class PoCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, text: str | bytes, name: str = "in.po") -> str:
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as out:
            out.write(text.encode() if isinstance(text, str) else text)
        return path

    def reader(self, text: str, *args, **kwargs) -> tarvex.PoReader:
        reader = tarvex.PoReader(self.write(text), *args, **kwargs)
        self.addCleanup(reader.close)
        return reader

    def ids(self, batch) -> list:
        return [unit_id for unit_id, _ in batch]

    def assert_raises_exactly(self, call, error_type, message) -> None:
        error = testing_helpers.raised(call)
        self.assertIs(type(error), error_type)
        self.assertEqual(str(error), message)


def header_values(reader) -> tuple:
    return (reader.source_locale, reader.target_locale, reader.source_language, reader.target_language,
            reader.target_locales, reader.target_languages, reader.export_origin, reader.export_timestamp,
            reader.extensions)


class Reading(PoCase):
    def test_units_and_header_of_a_catalogue(self) -> None:
        reader = self.reader(HEADER + "\n" + ENTRIES)
        self.assertFalse(reader.closed)
        self.assertEqual(header_values(reader), (
            "", "pt_BR", None, "pt", ["pt_BR"], ["pt"], "Tool 1.2", "", {
                "input_format": "po",
                "po_import_mode": "gettext",
                "po_metadata_json": '{"Language":"pt_BR","Plural-Forms":"nplurals=3; plural=(n > 1);",'
                                    '"Project-Id-Version":"p 1","X-Generator":"Tool 1.2"}',
                "po_header_translator_comments": "header note",
            }))
        batch = reader.read_batch()
        self.assertEqual(self.ids(batch), ["Hello", "file", "file[1]"])
        hello = batch[0][1]
        self.assertIs(type(hello), s.Data)
        self.assertEqual((hello.source, hello.target, hello.status), ("Hello", "Olá", s.TranslationStatus.DRAFT))
        self.assertEqual(hello.comments, [s.Comment("greeting", None, None, None, {"po_comment_kind": "extracted"})])
        self.assertEqual(hello.extensions, {"po_msgid": "Hello", "po_entry_index": "0"})
        plural = batch[2][1]
        self.assertEqual(plural.plural, s.Plural("files", None, s.PluralCategory.MANY, {"gettext_index": "1"}))
        self.assertEqual((plural.source, plural.target, plural.status, plural.comments),
                         ("files", "arquivos", s.TranslationStatus.TRANSLATED, []))
        self.assertEqual(reader.read_batch(), [])
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])

    def test_materialize_po_builds_the_document(self) -> None:
        document = tarvex.materialize_po(self.write(HEADER + "\n" + ENTRIES), "en_US")
        self.assertIs(type(document), s.BaseStructure)
        self.assertEqual(list(document.data), ["Hello", "file", "file[1]"])
        self.assertEqual((document.source_locale, document.target_locale, document.target_locales,
                          document.format_version, document.export_origin, document.export_timestamp,
                          document.source_language, document.target_language, document.target_languages),
                         ("en_US", "pt_BR", ("pt_BR",), "0.1", "Tool 1.2", "", "en", "pt", ("pt",)))
        self.assertEqual(document.extensions["po_import_mode"], "gettext")
        self.assertEqual(len(document.extensions), 4)
        # A unit keyed by its own text holds one str for the key, the source
        # and the recorded msgid; the locale tuples, strs alone, are left to
        # reference counting rather than the cyclic collector.
        key, hello = next(iter(document.data.items()))
        self.assertIs(hello.source, key)
        self.assertIs(hello.extensions["po_msgid"], key)
        self.assertFalse(gc.is_tracked(document.target_locales) or gc.is_tracked(document.target_languages))
        reader = self.reader(HEADER + "\n" + ENTRIES, "en_US")
        self.assertEqual(dict(reader.read_batch(1) + reader.read_batch(16384)), document.data)

    def test_empty_file_and_files_that_end_in_their_header(self) -> None:
        # Blank lines end no entry: the header runs on to the end of the file.
        for text in ("", "# only a comment\n", HEADER, HEADER + "\n\n"):
            with self.subTest(text=text[:20]):
                reader = self.reader(text)
                self.assertTrue(reader.closed)
                self.assertEqual(reader.read_batch(), [])
                self.assertEqual(reader.read_batch(), [])
                self.assertEqual(tarvex.materialize_po(self.write(text)).data, {})
        self.assertEqual(self.reader(HEADER + "\n").target_locale, "pt_BR")

    def test_modes_and_locales(self) -> None:
        text = HEADER + "\nmsgid \"Hello\"\nmsgstr \"Olá\"\n"
        reader = self.reader(text, mode="msgid_as_id")
        self.assertEqual(reader.extensions["po_import_mode"], "target_as_source")
        self.assertEqual((reader.source_locale, reader.target_locale), ("pt_BR", None))
        self.assertEqual(reader.read_batch()[0][1].source, "Olá")
        pot = tarvex.PoReader(self.write(text, "messages.POT"), None, "de")
        self.addCleanup(pot.close)
        self.assertEqual(pot.extensions["po_import_mode"], "source")
        self.assertIsNone(pot.target_locale)
        empty = self.reader(text, "", "")
        self.assertEqual((empty.source_locale, empty.source_language, empty.target_locale, empty.target_locales),
                         ("", None, "", [""]))
        document = tarvex.materialize_po(self.write(text), mode="msgid_as_source")
        self.assertEqual(document.data["Hello"].target, "Olá")

    def test_argument_errors(self) -> None:
        path = self.write(ENTRIES)
        for call in (lambda: tarvex.PoReader(path, mode=None), lambda: tarvex.materialize_po(path, mode=None)):
            testing_helpers.check_argument_error(self, call, TypeError, "mode")
        for call in (lambda: tarvex.PoReader(path, 1), lambda: tarvex.materialize_po(path, 1)):
            testing_helpers.check_argument_error(self, call, TypeError, "source_locale")
        testing_helpers.check_argument_error(self, lambda: tarvex.PoReader(b"x"), TypeError, "path")
        for mode in ("Auto", "gettext ", "msgid"):
            for call in (lambda: tarvex.PoReader(path, mode=mode), lambda: tarvex.materialize_po(path, mode=mode)):
                self.assert_raises_exactly(
                    call, ValueError,
                    "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got " + repr(mode).replace("'", '"'))
        reader = self.reader(ENTRIES)
        testing_helpers.check_argument_error(self, lambda: reader.read_batch(None), TypeError, "batch_size")
        testing_helpers.check_argument_error(self, lambda: reader.read_batch(-1), OverflowError, "batch_size")

    def test_missing_file_and_directory_are_plain_os_errors(self) -> None:
        for path in (os.path.join(self.dir.name, "missing.po"), self.dir.name):
            for call in (lambda: tarvex.PoReader(path), lambda: tarvex.materialize_po(path)):
                error = testing_helpers.raised(call)
                self.assertIs(type(error), OSError)
                self.assertEqual(error.args, (os.strerror(2 if path.endswith(".po") else 21)
                                              + f" (os error {2 if path.endswith('.po') else 21})",))
                self.assertIsNone(error.errno)
        self.assert_raises_exactly(lambda: tarvex.PoReader("a\0b"), OSError, "file name contained an unexpected NUL byte")


def translations(document) -> dict:
    """(msgctxt, msgid, plural index or None) -> translation, of every unit."""
    result = {}
    for unit in document.data.values():
        index = unit.extensions.get("gettext_index")
        key = (unit.extensions.get("po_msgctxt"), unit.extensions["po_msgid"], index)
        result[key] = unit.target or ""
    return result


def statuses(document) -> dict:
    """(msgctxt, msgid, plural index or None) -> (translation, status name),
    of every unit."""
    result = {}
    for unit in document.data.values():
        extensions = unit.extensions
        key = (extensions.get("po_msgctxt"), extensions["po_msgid"], extensions.get("gettext_index"))
        result[key] = (unit.target or "", unit.status.name)
    return result


def translated(document) -> dict:
    """The translations of the units that gettext compiles: translated, not
    fuzzy, not empty."""
    return {key: target for key, (target, status) in statuses(document).items() if status == "TRANSLATED"}


NEEDS_GETTEXT = unittest.skipUnless(GETTEXT, "GNU gettext's msgfmt, msgunfmt and msgconv are needed")


class EntryBoundaries(PoCase):
    HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' \
             '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n'

    def gettext_compiles(self, path: str) -> dict:
        """What msgfmt compiles from the file, as msgunfmt writes it out
        again (with blank lines) and we read that."""
        peers = testing_helpers.peer_environment()
        compiled = path + ".mo"
        subprocess.run(["msgfmt", "-o", compiled, path], check=True, capture_output=True, env=peers)
        written = subprocess.run(["msgunfmt", compiled], check=True, capture_output=True, env=peers).stdout
        return translations(tarvex.materialize_po(self.write(written, os.path.basename(path) + "-back.po")))

    # Entries written without a blank line between them.
    CASES = {
        "two_entries": ('msgid "a"\nmsgstr "A"\nmsgid "b"\nmsgstr "B"\n',
                        {(None, "a", None): "A", (None, "b", None): "B"}),
        "msgctxt_starts_the_next": ('msgid "a"\nmsgstr "A"\n"a2"\nmsgctxt "c"\nmsgid "a"\nmsgstr "C"\n',
                                    {(None, "a", None): "Aa2", ("c", "a", None): "C"}),
        "plurals": ('msgid "f"\nmsgid_plural "fs"\nmsgstr[0] "F"\nmsgstr[1] "Fs"\n'
                    'msgid "g"\nmsgid_plural "gs"\nmsgstr[0] "G"\nmsgstr[1] "Gs"\n',
                    {(None, "f", "0"): "F", (None, "f", "1"): "Fs", (None, "g", "0"): "G", (None, "g", "1"): "Gs"}),
        "comment_between": ('msgid "a"\nmsgstr "A"\n#. note\n#: b.c:1\nmsgid "b"\nmsgstr "B"\n',
                            {(None, "a", None): "A", (None, "b", None): "B"}),
        "obsolete_entries": ('msgid "a"\nmsgstr "A"\n#~ msgid "o"\n#~ msgstr "O"\n#~ msgid "p"\n#~ msgstr "P"\n'
                             'msgid "b"\nmsgstr "B"\n',
                             {(None, "a", None): "A", (None, "b", None): "B"}),
    }

    @NEEDS_GETTEXT
    def test_entries_without_blank_lines_read_as_gettext_reads_them(self) -> None:
        for name, (entries, expected) in self.CASES.items():
            with self.subTest(name):
                path = self.write(self.HEADER + "\n" + entries, name + ".po")
                self.assertEqual(translations(tarvex.materialize_po(path)), expected)
                self.assertEqual(translations(tarvex.materialize_po(self.write(self.HEADER + entries))), expected)
                self.assertEqual(self.gettext_compiles(path), expected)

    # Obsolete lines right after a live entry, and blank lines before an
    # entry's msgid or between its keyword lines: every live unit with its
    # translation and status.
    SEPARATED = {
        "obsolete_previous_after_entry": (
            'msgid "a"\nmsgstr "A"\n#~| msgid "old"\n#~ msgid "o"\n#~ msgstr "O"\n',
            {(None, "a", None): ("A", "TRANSLATED")}),
        "bare_mark_after_entry": (
            'msgid "a"\nmsgstr "A"\n#~\n\nmsgid "z"\nmsgstr "Z"\n',
            {(None, "a", None): ("A", "TRANSLATED"), (None, "z", None): ("Z", "TRANSLATED")}),
        "obsolete_after_plural_forms": (
            'msgid "f"\nmsgid_plural "fs"\nmsgstr[0] "F"\nmsgstr[1] "Fs"\n#~ msgid "o"\n#~ msgstr "O"\n',
            {(None, "f", "0"): ("F", "TRANSLATED"), (None, "f", "1"): ("Fs", "TRANSLATED")}),
        "obsolete_strings_and_forms_stay_obsolete": (
            '#~ msgid "o"\n#~ msgid_plural "os"\n#~ msgstr[0] "x"\n#~ "y"\n#~ msgstr[1] "z"\nmsgid "b"\nmsgstr "B"\n',
            {(None, "b", None): ("B", "TRANSLATED")}),
        "fuzzy_before_a_blank_line": (
            '#, fuzzy\n\nmsgid "b"\nmsgstr "B"\n\nmsgid "c"\nmsgstr "C"\n',
            {(None, "b", None): ("B", "DRAFT"), (None, "c", None): ("C", "TRANSLATED")}),
        "msgctxt_before_a_blank_line": (
            'msgctxt "k"\n\nmsgid "b"\nmsgstr "B"\n',
            {("k", "b", None): ("B", "TRANSLATED")}),
        "blank_lines_between_keyword_lines": (
            'msgid "p"\n\nmsgid_plural "ps"\n\nmsgstr[0] "P"\nmsgstr[1] "Ps"\n\nmsgid "s"\n\nmsgstr "S"\n',
            {(None, "p", "0"): ("P", "TRANSLATED"), (None, "p", "1"): ("Ps", "TRANSLATED"),
             (None, "s", None): ("S", "TRANSLATED")}),
        "bare_mark_before_a_live_entry": (
            'msgid "a"\nmsgstr "A"\n#~\nmsgid "b"\nmsgstr "B"\n',
            {(None, "a", None): ("A", "TRANSLATED"), (None, "b", None): ("B", "TRANSLATED")}),
        "obsolete_comment_before_a_live_entry": (
            'msgid "a"\nmsgstr "A"\n#~ # note\nmsgid "b"\nmsgstr "B"\n',
            {(None, "a", None): ("A", "TRANSLATED"), (None, "b", None): ("B", "TRANSLATED")}),
        "mark_stops_at_a_blank_line": (
            '#~\n\nmsgid "z"\nmsgstr "Z"\n',
            {(None, "z", None): ("Z", "TRANSLATED")}),
        "comments_after_the_last_entry": (
            'msgid "a"\nmsgstr "A"\n\n# end\n#, fuzzy\n',
            {(None, "a", None): ("A", "TRANSLATED")}),
    }

    @NEEDS_GETTEXT
    def test_blank_and_obsolete_lines_read_as_gettext_reads_them(self) -> None:
        for name, (entries, expected) in self.SEPARATED.items():
            with self.subTest(name):
                path = self.write(self.HEADER + "\n" + entries, name + ".po")
                document = tarvex.materialize_po(path)
                self.assertEqual(statuses(document), expected)
                self.assertEqual(self.gettext_compiles(path), translated(document))
                # Written back, the fuzzy flag and the context stay.
                exported = os.path.join(self.dir.name, name + "-exported.po")
                tarvex.export_base_po(document, exported)
                self.assertEqual(statuses(tarvex.materialize_po(exported)), expected)

    @NEEDS_GETTEXT
    def test_banner_above_the_header_is_the_headers_and_written_back(self) -> None:
        path = self.write("# Banner\n#, fuzzy\n\n" + self.HEADER + '\nmsgid "a"\nmsgstr "A"\n')
        document = tarvex.materialize_po(path)
        self.assertEqual((document.extensions["po_header_translator_comments"],
                          document.extensions["po_header_flags"]), ("Banner", "fuzzy"))
        exported = os.path.join(self.dir.name, "exported.po")
        tarvex.export_base_po(document, exported)
        with open(exported, encoding="utf-8") as written:
            self.assertTrue(written.read().startswith("# Banner\n#, fuzzy\n"))
        subprocess.run(["msgfmt", "-c", "-o", os.devnull, exported], check=True, capture_output=True,
                       env=testing_helpers.peer_environment())

    def test_the_first_entry_ends_the_header_too(self) -> None:
        reader = self.reader(self.HEADER + '# first\nmsgid "a"\nmsgstr "A"\n')
        self.assertIn("po_metadata_json", reader.extensions)
        [(unit_id, data)] = reader.read_batch()
        self.assertEqual((unit_id, data.target, data.comments[0].context), ("a", "A", "first"))


class MalformedEntries(PoCase):
    # The header, a blank line and a good entry: the entry under test
    # begins on line 9.
    BEFORE = EntryBoundaries.HEADER + '\nmsgid "ok"\nmsgstr "OK"\n\n'
    ENTRY_LINE = 9
    # Entries gettext refuses (msgfmt fails on each), which used to read
    # with a value replaced or dropped: (entry lines, line of the fault
    # counted from the entry's first line, message).
    REFUSED = {
        "second_msgstr": ('msgid "a"\nmsgstr "A"\nmsgstr "B"\n', 2, "PO entry has a second msgstr line"),
        "second_form": ('msgid "a"\nmsgid_plural "as"\nmsgstr[0] "x"\nmsgstr[1] "y"\nmsgstr[1] "z"\n', 4,
                        "PO entry has a second msgstr[1] line"),
        "second_msgid": ('msgid "a"\nmsgid "b"\nmsgstr ""\n', 1, "PO entry has a second msgid line"),
        "second_msgctxt": ('msgctxt "a"\n\nmsgctxt "b"\nmsgid "x"\nmsgstr ""\n', 2,
                           "PO entry has a second msgctxt line"),
        "second_msgid_plural": ('msgid "a"\nmsgid_plural "b"\nmsgid_plural "c"\nmsgstr[0] ""\n', 2,
                                "PO entry has a second msgid_plural line"),
        "msgstr_before_msgid": ('# c\nmsgstr "A"\nmsgid "a"\nmsgstr ""\n', 1, "PO msgstr appears before msgid"),
        "form_before_msgid": ('msgctxt "c"\nmsgstr[0] "A"\n', 1, "PO msgstr[0] appears before msgid"),
        "msgid_plural_after_msgstr": ('msgid "a"\nmsgstr "A"\nmsgid_plural "as"\n', 2,
                                      "PO msgid_plural appears after msgstr"),
        "form_without_msgid_plural": ('msgid "a"\nmsgstr[0] "A"\n', 1,
                                      "PO msgstr[0] appears in an entry without msgid_plural"),
        "msgstr_with_msgid_plural": ('msgid "a"\nmsgid_plural "as"\nmsgstr "A"\n', 2,
                                     "PO msgstr appears in an entry with msgid_plural"),
        "obsolete_line_in_live_entry": ('msgid "a"\n#~ msgstr "A"\n', 1,
                                        "PO entry mixes #~ keyword lines with live ones"),
        "live_line_in_obsolete_entry": ('#~ msgid "a"\nmsgstr "A"\n', 1,
                                        "PO entry mixes #~ keyword lines with live ones"),
    }
    # msgfmt compiles both forms; we refuse rather than lose them.
    EMPTY_PLURAL = ('msgid "a"\nmsgid_plural ""\nmsgstr[0] "A"\nmsgstr[1] "As"\n', 1,
                    "PO msgid_plural is empty but the entry has msgstr[N] forms")

    def cases(self):
        for name, (entry, offset, message) in [*self.REFUSED.items(), ("empty_plural", self.EMPTY_PLURAL)]:
            yield name, self.write(self.BEFORE + entry, name + ".po"), offset, message

    def test_entries_gettext_refuses_raise_at_their_line(self) -> None:
        for name, path, offset, message in self.cases():
            with self.subTest(name):
                expected = f"{path}:{self.ENTRY_LINE + offset}: {message}"
                self.assert_raises_exactly(lambda: tarvex.materialize_po(path), ValueError, expected)
                reader = self.reader_of(path)
                self.assertEqual(self.ids(reader.read_batch(10)), ["ok"])
                self.assert_raises_exactly(reader.read_batch, ValueError, expected)

    @NEEDS_GETTEXT
    def test_msgfmt_refuses_them_but_the_empty_plural(self) -> None:
        for name, path, _, _ in self.cases():
            with self.subTest(name):
                accepted = subprocess.run(["msgfmt", "-o", os.devnull, path], capture_output=True,
                                          env=testing_helpers.peer_environment()).returncode == 0
                self.assertEqual(accepted, name == "empty_plural")

    def reader_of(self, path: str) -> tarvex.PoReader:
        reader = tarvex.PoReader(path)
        self.addCleanup(reader.close)
        return reader

    def test_plural_indices_with_gaps_or_out_of_order_still_read(self) -> None:
        path = self.write(EntryBoundaries.HEADER + '\nmsgid "a"\nmsgid_plural "as"\nmsgstr[2] "C"\nmsgstr[0] "A"\n')
        self.assertEqual(translations(tarvex.materialize_po(path)),
                         {(None, "a", "0"): "A", (None, "a", "2"): "C"})


GETTEXT_HEADER = EntryBoundaries.HEADER + "\n"  # five lines: the first entry is on line 6
LANGUAGE_HEADER = GETTEXT_HEADER.replace('"\n\n', '"\n"Language: de\\n"\n\n')


class GettextLayouts(PoCase):
    # Layouts gettext reads in its own way, each read as msgfmt + msgunfmt
    # read it (None), or refused at a line with a message: (line, message,
    # whether msgfmt refuses it too). Where msgfmt does not, it would cut or
    # garble the text, or take a header that comes after units.
    LAYOUTS = {
        # Line ends: in a file without any LF a lone CR ends a line as LF
        # and CR LF do; in one with LFs it is text of its line, white space
        # between strings.
        "cr_line_ends": ((GETTEXT_HEADER + 'msgid "a"\nmsgstr "A"\n\nmsgid "f"\nmsgid_plural "fs"\nmsgstr[0] "F"\n'
                          '"f"\nmsgstr[1] "Fs"\n').replace("\n", "\r"), None),
        "cr_lf_and_lone_cr": (GETTEXT_HEADER.replace("\n", "\r\n") + 'msgid "a"\r"b"\r\nmsgstr "A\rB"\r\n\r\n'
                              'msgid "c"\r\nmsgstr ""\r"C"\r', None),
        # gettext reads the CR as white space before a second keyword; we
        # refuse a second keyword on a line, as after a space.
        "lone_cr_before_a_keyword": (GETTEXT_HEADER + 'msgid "a"\rmsgstr "A"\n',
                                     (6, 'invalid PO string literal: "\\"a\\"\\rmsgstr \\"A\\""', False)),
        "space_before_a_keyword": (GETTEXT_HEADER + 'msgid "a" msgstr "A"\n',
                                   (6, 'invalid PO string literal: "\\"a\\" msgstr \\"A\\""', False)),
        # Strings are tokens: neighbours join, white space may follow.
        "adjacent_strings": (GETTEXT_HEADER + 'msgid "a" "b"\nmsgstr "x"\t"y" \n"z"  "!"\n', None),
        "white_space_after_strings": (GETTEXT_HEADER + 'msgid "a" \t\nmsgstr "b"  \n', None),
        "text_after_a_string": (GETTEXT_HEADER + 'msgid "a"b"\nmsgstr "x"\n',
                                (6, 'invalid PO string literal: "\\"a\\"b\\""', True)),
        # Escapes are bytes, and the text they make is UTF-8.
        "octal_byte_escapes": (GETTEXT_HEADER + 'msgid "Gr\\303\\266\\303\\237e"\nmsgstr "Gr\\303\\266e"\n', None),
        "hex_byte_escapes_across_strings": (GETTEXT_HEADER + 'msgid "\\xc3" "\\xa9t\\xC3"\n"\\xa9"\nmsgstr "summer"\n', None),
        **{f"unknown_escape_{name}": (GETTEXT_HEADER + f'msgid "a\\{letter}"\nmsgstr "x"\n',
                                      (6, f'unknown PO escape: "\\\\{letter}"', True))
           for name, letter in (("u", "u"), ("q", "q"), ("apostrophe", "'"), ("question_mark", "?"))},
        "nul_escape": (GETTEXT_HEADER + 'msgid "a\\0b"\nmsgstr "x"\n', (6, 'PO escape gives a NUL byte: "\\\\0"', False)),
        "escape_above_a_byte": (GETTEXT_HEADER + 'msgid "a\\x100"\nmsgstr "x"\n',
                                (6, 'PO escape value is above 0xFF: "\\\\x100"', False)),
        "escapes_not_utf8": (GETTEXT_HEADER + 'msgid "a\\xe9"\nmsgstr "x"\n',
                             (6, "PO string is not valid UTF-8 after its escapes: incomplete utf-8 byte sequence "
                                 "from index 1", False)),
        # Flags split at commas and white space.
        "flags_split_at_white_space": (GETTEXT_HEADER + '#, c-format fuzzy\nmsgid "a %d"\nmsgstr "A %d"\n\n'
                                       '#,no-wrap\tfuzzy\nmsgid "b"\nmsgstr "B"\n\nmsgid "c"\nmsgstr "C"\n', None),
        # Only commas and ASCII white space split them: beside any other white
        # space "fuzzy" is part of another flag, and the translation ships.
        "flags_beside_other_white_space": (
            GETTEXT_HEADER + "".join(f'#, {flags}\nmsgid "{key}"\nmsgstr "{key.upper()}"\n\n' for key, flags in (
                ("a", "c-format\u00a0fuzzy"), ("b", "c-format\u3000fuzzy"), ("c", "c-format\u0085fuzzy"),
                ("d", "c-format\u2028fuzzy"), ("e", "c-format\u2009fuzzy"), ("f", "\u00a0fuzzy"),
                ("g", "fuzzy\u00a0"), ("h", "no-wrap\ffuzzy"))), None),
        # gettext ends a line at a raw NUL byte: a string is cut short there,
        # a "#," line loses its later flags or keeps a "fuzzy" we would not see.
        "nul_in_a_string": (GETTEXT_HEADER + 'msgid "a"\nmsgstr "x\0tail"\n', (7, "PO line holds a NUL byte", False)),
        "nul_in_a_continuation": (GETTEXT_HEADER + 'msgid "a"\nmsgstr ""\n"x\0tail"\n"more"\n',
                                  (8, "PO line holds a NUL byte", False)),
        "nul_in_a_comment": (GETTEXT_HEADER + '# note\0 more\nmsgid "a"\nmsgstr "A"\n',
                             (6, "PO line holds a NUL byte", False)),
        "nul_in_flags": (GETTEXT_HEADER + 'msgid "a"\nmsgstr "A"\n\n#, fuzzy\0\nmsgid "b"\nmsgstr "B"\n',
                         (9, "PO line holds a NUL byte", False)),
        # The header is the first live entry with an empty msgid and no msgctxt.
        "obsolete_entry_above_the_header": ('#~ msgid "o"\n#~ msgstr "Language: fr\\n"\n\n' + LANGUAGE_HEADER +
                                            'msgid "a"\nmsgstr "b"\n', None),
        "obsolete_header_only": ('#~ msgid ""\n#~ msgstr "Language: fr\\n"\n\nmsgid "a"\nmsgstr "b"\n', None),
        "context_with_empty_msgid_first": ('msgctxt "c"\nmsgid ""\nmsgstr "x"\n\nmsgid "a"\nmsgstr "b"\n', None),
        "context_with_empty_msgid_later": (LANGUAGE_HEADER + 'msgid "a"\nmsgstr "b"\n\nmsgctxt "c"\nmsgid ""\n'
                                           'msgstr "x"\n', None),
        "second_header": (GETTEXT_HEADER + 'msgid "a"\nmsgstr "b"\n\nmsgid ""\nmsgstr "Language: fr\\n"\n',
                          (9, "PO header entry must be the first entry", True)),
        "header_after_a_message": ('msgid "a"\nmsgstr "b"\n\nmsgid ""\nmsgstr "Language: fr\\n"\n',
                                   (4, "PO header entry must be the first entry", False)),
        # Blank lines never end an entry.
        "blank_line_between_forms": (GETTEXT_HEADER + 'msgid "f"\nmsgid_plural "fs"\nmsgstr[0] "F"\n\nmsgstr[1] "Fs"\n',
                                     None),
        "blank_line_before_a_continuation": (GETTEXT_HEADER + 'msgid "a"\nmsgstr "A"\n\n\n"a"\n\nmsgid "b"\n'
                                             'msgstr "B"\n', None),
        "continuation_before_a_field": ('"y"\nmsgid "a"\nmsgstr "b"\n', (1, "PO continuation appears before a field", True)),
    }

    def msgfmt(self, path: str) -> bool:
        """Whether msgfmt compiles the file (into path.mo)."""
        return subprocess.run(["msgfmt", "-o", path + ".mo", path], capture_output=True,
                              env=testing_helpers.peer_environment()).returncode == 0

    def compiled(self, path: str):
        """msgfmt's catalogue of the file as msgunfmt writes it out, read by us."""
        self.assertTrue(self.msgfmt(path))
        written = subprocess.run(["msgunfmt", path + ".mo"], check=True, capture_output=True,
                                 env=testing_helpers.peer_environment()).stdout
        return tarvex.materialize_po(self.write(written, os.path.basename(path) + "-back.po"))

    @NEEDS_GETTEXT
    def test_layouts_read_as_gettext_reads_them_in_any_chunks(self) -> None:
        for name, (text, refusal) in self.LAYOUTS.items():
            with self.subTest(name):
                data = text.encode()
                path = self.write(data, name + ".po")
                if refusal is None:
                    document = tarvex.materialize_po(path)
                    gettext = self.compiled(path)
                    self.assertEqual(translated(document), translations(gettext))
                    self.assertEqual(document.extensions.get("po_metadata_json"),
                                     gettext.extensions.get("po_metadata_json"))
                    for chunk in (1, 7):
                        self.assertEqual(hooks.po_units(data, path, chunk), list(document.data.items()))
                else:
                    line, message, gettext_refuses = refusal
                    expected = f"{path}:{line}: {message}"
                    self.assert_raises_exactly(lambda: tarvex.materialize_po(path), ValueError, expected)
                    for chunk in (1, 7):
                        self.assert_raises_exactly(lambda: hooks.po_units(data, path, chunk), ValueError, expected)
                    self.assertEqual(self.msgfmt(path), not gettext_refuses)

    @NEEDS_GETTEXT
    def test_byte_escapes_are_written_back_as_utf8(self) -> None:
        import gettext

        document = tarvex.materialize_po(self.write(LANGUAGE_HEADER + 'msgid "Gr\\303\\266\\303\\237e"\n'
                                                    'msgstr "Gr\\xc3\\xb6\\xc3\\x9f" "e!"\n'))
        self.assertEqual(document.data["Größe"].target, "Größe!")
        exported = os.path.join(self.dir.name, "exported.po")
        tarvex.export_base_po(document, exported)
        with open(exported, encoding="utf-8") as written:
            self.assertIn('msgid "Größe"\nmsgstr "Größe!"\n', written.read())
        compiled = exported + ".mo"
        subprocess.run(["msgfmt", "-c", "-o", compiled, exported], check=True, capture_output=True,
                       env=testing_helpers.peer_environment())
        with open(compiled, "rb") as catalogue:
            self.assertEqual(gettext.GNUTranslations(catalogue).gettext("Größe"), "Größe!")


def gettext_entries(path: str, crlf: bool) -> dict:
    """msgcat's reading of the file, from its output bytes: (msgctxt, msgid)
    -> translator and extracted comments, references and the set of flags.
    gettext keeps the CR of a CR LF line end in a comment line, where we end
    the line: it is cut off. It keeps a CR inside a file name, where we take
    it for the white space that separates references."""
    printed = subprocess.run(["msgcat", "--no-wrap", path], check=True, capture_output=True,
                             env=testing_helpers.peer_environment()).stdout.decode()
    entries = {}
    for block in printed.split("\n\n"):
        entry = {"translator": [], "extracted": [], "references": [], "flags": set()}
        context = None
        for line in block.split("\n"):
            if crlf and line.startswith("#"):
                line = line.removesuffix("\r")
            if line.startswith("#. "):
                entry["extracted"].append(line[3:])
            elif line.startswith("#: "):
                entry["references"] += line[3:].replace("\r", " ").split()
            elif line.startswith("#, "):
                entry["flags"] = set(line[3:].split(", "))
            elif line.startswith("# "):
                entry["translator"].append(line[2:])
            elif line.startswith("msgctxt "):
                context = ast.literal_eval(line[8:])
            elif line.startswith("msgid "):
                entries[(context, ast.literal_eval(line[6:]))] = entry
    return entries


def our_entries(document) -> dict:
    """The same of a document read by us; its header under (None, "")."""
    entries = {}
    extensions = document.extensions
    lines = lambda key: extensions[key].split("\n") if key in extensions else []
    entries[(None, "")] = {"translator": lines("po_header_translator_comments"),
                           "extracted": lines("po_header_extracted_comments"), "references": [],
                           "flags": set(lines("po_header_flags"))}
    for unit in document.data.values():
        if unit.extensions.get("gettext_index", "0") != "0":
            continue
        kinds = [(comment.extensions["po_comment_kind"], comment.context) for comment in unit.comments]
        flags = unit.extensions.get("flags")
        entries[(unit.extensions.get("po_msgctxt"), unit.extensions["po_msgid"])] = {
            "translator": [text for kind, text in kinds if kind == "translator"],
            "extracted": [text for kind, text in kinds if kind == "extracted"],
            "references": unit.extensions["references"].split(", ") if "references" in unit.extensions else [],
            "flags": set(flags.split(", ") if flags else []) | ({"fuzzy"} if unit.status.name == "DRAFT" else set())}
    return entries


XLIFF = "{urn:oasis:names:tc:xliff:document:1.2}"


def carried_entries(path: str) -> dict:
    """The same of an XLIFF file that convert_interchange wrote from a PO
    file, and each unit's target state by (msgctxt, msgid, plural index)."""
    root = ElementTree.parse(path).getroot()
    props = {prop.get("prop-type"): prop.text for prop in root.iter(XLIFF + "prop")}
    lines = lambda key: props[key].split("\n") if key in props else []
    entries = {(None, ""): {"translator": lines("x-po-header-translator-comments"),
                            "extracted": lines("x-po-header-extracted-comments"), "references": [],
                            "flags": set(lines("x-po-header-flags"))}}
    states = {}
    for unit in root.iter(XLIFF + "trans-unit"):
        contexts = {context.get("context-type"): context.text or "" for context in unit.iter(XLIFF + "context")}
        key = (contexts.get("x-po-msgctxt"), contexts["x-po-msgid"])
        target = unit.find(XLIFF + "target")
        states[key + (contexts.get("x-po-plural-index"),)] = None if target is None else target.get("state")
        if contexts.get("x-po-plural-index", "0") != "0":
            continue
        notes = [(note.get("from"), note.text or "") for note in unit.findall(XLIFF + "note")]
        flags = contexts.get("x-po-flags")
        entries[key] = {"translator": [text for origin, text in notes if origin == "po-translator"],
                        "extracted": [text for origin, text in notes if origin == "developer"],
                        "references": contexts["x-po-references"].split() if "x-po-references" in contexts else [],
                        "flags": set(flags.split(", ") if flags else [])}
    return entries, states


class FlagAndCommentLines(PoCase):
    """Flags lines ("#," and "#!", each replacing the flags of those before
    it) and a lone CR inside comment lines of files with LF or CR LF line
    ends, read as gettext 0.21 reads them: compared with msgcat's output and
    with what msgfmt compiles, in every mode, chunk and batch size, and
    through convert_interchange from PO."""

    HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
    # name -> (the header's comment lines, or None for a file without a
    # header; the entries after it). Each is also read with CR LF line ends.
    ROWS = {
        "bang_flags_line": ("", '#! fuzzy\nmsgid "a"\nmsgstr "A"\n\n#!c-format\nmsgid "b %d"\nmsgstr "B %d"\n'),
        "two_flags_lines": ("", '#, fuzzy\n#, c-format\nmsgid "a %d"\nmsgstr "A %d"\n\n'
                                '#, c-format\n#, fuzzy\nmsgid "b %d"\nmsgstr "B %d"\n'),
        "three_flags_lines": ("", '#, c-format\n#! fuzzy\n#, no-wrap\nmsgid "a %d"\nmsgstr "A %d"\n\n'
                                  '#, no-wrap\n#, c-format\n#! fuzzy\nmsgid "b %d"\nmsgstr "B %d"\n\n'
                                  '#, fuzzy\n#! c-format\nmsgid "%d f"\nmsgid_plural "%d fs"\nmsgstr[0] "%d F"\n'
                                  'msgstr[1] "%d Fs"\n'),
        # Comments that only begin with "!" or ",", between flags lines.
        "comments_like_flags": ("# ! h\n#. , g\n", '#, fuzzy\n# ! x\n#! c-format\n#. , y\n#, no-wrap\nmsgid "a"\n'
                                                  'msgstr "A"\n'),
        "header_bang_flags_line": ("#! fuzzy\n", 'msgid "a"\nmsgstr "A"\n'),
        "header_two_flags_lines": ("#, fuzzy\n#, no-wrap\n", 'msgid "a"\nmsgstr "A"\n'),
        "header_two_flags_lines_other_order": ("#, no-wrap\n#! fuzzy\n", 'msgid "a"\nmsgstr "A"\n'),
        "header_three_flags_lines": ("#, no-wrap\n#, fuzzy\n#! no-wrap\n", 'msgid "a"\nmsgstr "A"\n'),
        # A lone CR is text of its comment line: what follows it begins no line.
        "cr_in_a_translator_comment": ("", '# note\rmsgctxt "x"\nmsgid "c"\nmsgstr "C"\n\n'
                                           '# note\r#, fuzzy\nmsgid "d"\nmsgstr "D"\n'),
        "cr_in_an_extracted_comment": ("", '#. note\r#, fuzzy\nmsgid "c"\nmsgstr "C"\n\n'
                                           '#. note\rmsgctxt "x"\nmsgid "d"\nmsgstr "D"\n'),
        "cr_in_references": ("", '#: a.c:1\r#, fuzzy b.c:2\nmsgid "c"\nmsgstr "C"\n'),
        # In a flags line it separates flags.
        "cr_in_flags_lines": ("", '#, c-format\rfuzzy\nmsgid "c %d"\nmsgstr "C %d"\n\n'
                                  '#! no-wrap\rfuzzy\nmsgid "d"\nmsgstr "D"\n\n'
                                  '#, fuzzy\r\r c-format\n#, no-wrap\rpython-format\nmsgid "e"\nmsgstr "E"\n'),
        "cr_in_header_comments_on_the_first_line": ("# note\r#, fuzzy\n#. x\r#! fuzzy\n#, no-wrap\rfuzzy\n",
                                                    'msgid "a"\nmsgstr "A"\n'),
        "cr_on_the_first_line_without_header": (None, '#. e\r#, fuzzy\nmsgid "a"\nmsgstr "A"\n'),
        # The first LF past the first 64 KiB.
        "cr_in_a_long_first_line": (None, "# " + ("x" * 999 + "\r") * 80 + '#, fuzzy\nmsgid "a"\nmsgstr "A"\n'),
    }
    # gettext reads "#|" lines as keywords and strings: a CR there is white
    # space or string text, and a comment cannot keep it. (file, line of
    # the refusal, whether msgfmt refuses it too)
    REFUSED = {
        "cr_between_previous_strings": (HEADER + '#| msgid "old"\r"x"\nmsgid "a"\nmsgstr "A"\n', 5, False),
        "cr_before_a_keyword_in_a_previous_line": (HEADER + 'msgid "a"\nmsgstr "A"\n\n#| msgid "old"\rmsgid "b"\n'
                                                   'msgstr "B"\n', 8, True),
        "cr_in_a_header_previous_line": ('#| msgid "o\rld"\n' + HEADER, 1, False),
    }
    MODES = ("gettext", "source", "target_as_source")

    def files(self, name: str, text: str):
        for crlf in (False, True):
            data = (text.replace("\n", "\r\n") if crlf else text).encode()
            yield crlf, self.write(data, f"{name}{'-crlf' if crlf else ''}.po"), data

    def compiled(self, path: str) -> dict:
        peers = testing_helpers.peer_environment()
        subprocess.run(["msgfmt", "-o", path + ".mo", path], check=True, capture_output=True, env=peers)
        printed = subprocess.run(["msgunfmt", path + ".mo"], check=True, capture_output=True, env=peers).stdout
        return translations(tarvex.materialize_po(self.write(printed, os.path.basename(path) + "-back.po")))

    def read_in_batches(self, path: str, mode: str, size: int) -> list:
        reader = tarvex.PoReader(path, mode=mode)
        self.addCleanup(reader.close)
        units = []
        while batch := reader.read_batch(size):
            units += batch
        return units

    @NEEDS_GETTEXT
    def test_rows_read_as_gettext_reads_them(self) -> None:
        for name, (header, body) in self.ROWS.items():
            text = body if header is None else header + self.HEADER + body
            for crlf, path, data in self.files(name, text):
                with self.subTest(name, crlf=crlf):
                    document = tarvex.materialize_po(path)
                    gettext = gettext_entries(path, crlf)
                    if header is None:
                        gettext.setdefault((None, ""), {"translator": [], "extracted": [], "references": [],
                                                        "flags": set()})
                    self.assertEqual(our_entries(document), gettext)
                    self.assertEqual(translated(document), self.compiled(path))
                    for chunk in (1, 7):
                        self.assertEqual(hooks.po_units(data, path, chunk), list(document.data.items()))
                    for mode in self.MODES:
                        moded = tarvex.materialize_po(path, mode=mode)
                        units = list(moded.data.items())
                        for size in (1, 2, 7, 256):
                            self.assertEqual(self.read_in_batches(path, mode, size), units)
                        # Comments, references and flags but fuzzy do not depend on the mode.
                        without_fuzzy = lambda entries: {key: {**entry, "flags": entry["flags"] - {"fuzzy"}}
                                                         for key, entry in entries.items()}
                        self.assertEqual(without_fuzzy(our_entries(moded)), without_fuzzy(gettext))
                        self.assertEqual({k: v for k, v in moded.extensions.items() if k.startswith("po_header_")},
                                         {k: v for k, v in document.extensions.items() if k.startswith("po_header_")})
                        carrier = path + f".{mode}.xlf"
                        tarvex.convert_interchange(path, carrier, "po", "xliff", mode=mode)
                        carried, states = carried_entries(carrier)
                        self.assertEqual(carried, gettext)
                        for key, state in states.items():
                            fuzzy = "fuzzy" in gettext[key[:2]]["flags"]
                            if mode == "gettext":
                                self.assertEqual(state, "needs-translation" if fuzzy else "translated")

    def test_comments_like_flags_are_written_as_comments(self) -> None:
        header, body = self.ROWS["comments_like_flags"]
        document = tarvex.materialize_po(self.write(header + self.HEADER + body))
        exported = os.path.join(self.dir.name, "exported.po")
        tarvex.export_base_po(document, exported)
        with open(exported, encoding="utf-8") as written:
            lines = written.read().split("\n")
        self.assertLessEqual({"# ! h", "#. , g", "# ! x", "#. , y"}, set(lines))
        self.assertEqual(our_entries(tarvex.materialize_po(exported)), our_entries(document))

    @NEEDS_GETTEXT
    def test_a_lone_cr_in_a_previous_line_is_refused_at_its_line(self) -> None:
        for name, (text, line, gettext_refuses) in self.REFUSED.items():
            for crlf, path, data in self.files(name, text):
                with self.subTest(name, crlf=crlf):
                    expected = f"{path}:{line}: PO #| line holds a lone CR"
                    self.assert_raises_exactly(lambda: tarvex.materialize_po(path), ValueError, expected)
                    for chunk in (1, 7):
                        self.assert_raises_exactly(lambda: hooks.po_units(data, path, chunk), ValueError, expected)
                    self.assert_raises_exactly(
                        lambda: tarvex.convert_interchange(path, path + ".xlf", "po", "xliff", mode="gettext"),
                        ValueError, expected)
                    refused = subprocess.run(["msgfmt", "-o", os.devnull, path], capture_output=True,
                                             env=testing_helpers.peer_environment()).returncode != 0
                    self.assertEqual(refused, gettext_refuses)


class OtherCharsets(PoCase):
    LATIN1 = ('# Jörg, 2024\nmsgid ""\nmsgstr ""\n"Last-Translator: Jörg\\n"\n'
              '"Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "Hello"\nmsgstr "Grüß"\n')

    def test_the_message_names_the_declared_charset(self) -> None:
        path = self.write(self.LATIN1.encode("latin-1"))
        message = (f"{path}:1: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 3; "
                   "the header declares charset ISO-8859-1, but only UTF-8 PO is read "
                   "(convert the file with msgconv --to-code=UTF-8)")
        for call in (lambda: tarvex.materialize_po(path), lambda: tarvex.PoReader(path)):
            self.assert_raises_exactly(call, ValueError, message)

    @NEEDS_GETTEXT
    def test_msgconv_as_advised_makes_it_read(self) -> None:
        path = self.write(self.LATIN1.encode("latin-1"))
        converted = subprocess.run(["msgconv", "--to-code=UTF-8", path], check=True, capture_output=True,
                                   env=testing_helpers.peer_environment()).stdout
        document = tarvex.materialize_po(self.write(converted, "utf8.po"))
        self.assertEqual(document.data["Hello"].target, "Grüß")
        self.assertEqual(document.extensions["po_header_translator_comments"], "Jörg, 2024")

    def test_a_declared_charset_with_ascii_text_reads(self) -> None:
        ascii_only = self.LATIN1.replace("ö", "o").replace("ü", "u").replace("ß", "ss")
        self.assertEqual(tarvex.materialize_po(self.write(ascii_only)).data["Hello"].target, "Gruss")


class Batches(PoCase):
    def test_batch_size_range_changes_nothing(self) -> None:
        reader = self.reader(ENTRIES)
        for size in (0, 16385):
            self.assert_raises_exactly(lambda: reader.read_batch(size), ValueError,
                                       "batch_size must be between 1 and 16384")
        self.assertEqual(self.ids(reader.read_batch(1)), ["Hello"])
        self.assertEqual(self.ids(reader.read_batch(batch_size=16384)), ["file", "file[1]"])

    def test_plural_entry_split_between_batches(self) -> None:
        reader = self.reader(ENTRIES + "\nmsgid \"later\"\n")
        self.assertEqual([self.ids(reader.read_batch(2)) for _ in range(3)],
                         [["Hello", "file"], ["file[1]", "later"], []])

    def test_batches_end_once_their_units_and_host_objects_pass_16_mib(self) -> None:
        # Entries of 20,000 comments: some 12 MB of units and host objects each.
        text = "".join("#\n" * 20_000 + f'msgid "m{i}"\nmsgstr ""\n\n' for i in range(8))
        reader = self.reader(text)
        sizes = []
        while batch := reader.read_batch(16384):
            sizes.append(len(batch))
            self.assertEqual(len(batch[0][1].comments), 20_000)
        self.assertEqual(sizes, [2, 2, 2, 2])
        self.assertEqual(len(tarvex.materialize_po(self.write(text)).data), 8)


class DeferredErrors(PoCase):
    def test_error_after_units_is_raised_by_the_next_call(self) -> None:
        path = self.write(ENTRIES + "\n" + BROKEN)
        reader = tarvex.PoReader(path)
        values = header_values(reader)
        self.assertEqual(self.ids(reader.read_batch(10)), ["Hello", "file", "file[1]"])
        self.assertTrue(reader.closed)
        # A bad batch size leaves the held error in place.
        self.assertRaises(ValueError, reader.read_batch, 0)
        self.assert_raises_exactly(reader.read_batch, ValueError, BROKEN_MESSAGE.format(path, 11))
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)
        self.assertEqual(header_values(reader), values)

    def test_error_without_units_raises_at_once(self) -> None:
        path = self.write(HEADER + "\n" + BROKEN)
        reader = tarvex.PoReader(path)
        self.assertFalse(reader.closed)
        self.assert_raises_exactly(reader.read_batch, ValueError, BROKEN_MESSAGE.format(path, 9))
        self.assertTrue(reader.closed)
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)

    def test_bad_first_entry_fails_the_constructor(self) -> None:
        path = self.write(BROKEN)
        self.assert_raises_exactly(lambda: tarvex.PoReader(path), ValueError, BROKEN_MESSAGE.format(path, 1))
        # A msgid line right after the header's strings begins the next
        # entry: the header is read, and the first batch fails.
        path = self.write(HEADER + BROKEN)
        reader = tarvex.PoReader(path)
        self.assertEqual(reader.target_locale, "pt_BR")
        self.assert_raises_exactly(reader.read_batch, ValueError, BROKEN_MESSAGE.format(path, 8))

    def test_close_drops_a_held_error(self) -> None:
        reader = self.reader(ENTRIES + "\n" + BROKEN)
        reader.read_batch()
        self.assertIsNone(reader.close())
        self.assertIsNone(reader.close())
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)

    def test_close_after_the_end_makes_reading_an_error(self) -> None:
        reader = self.reader(ENTRIES)
        reader.read_batch()
        self.assertEqual(reader.read_batch(), [])
        reader.close()
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)

    def test_materialize_po_raises_after_many_good_units(self) -> None:
        text = "".join(f'msgid "u{i}"\n\n' for i in range(500)) + BROKEN
        path = self.write(text)
        self.assert_raises_exactly(lambda: tarvex.materialize_po(path), ValueError, BROKEN_MESSAGE.format(path, 1001))

    def test_failed_host_objects_lose_the_batch_and_keep_the_state(self) -> None:
        class Failing(s.Data):
            def __init__(self, *args):
                raise LookupError("no Data today")

        reader = self.reader(ENTRIES + "\nmsgid \"later\"\n")
        with mock.patch.object(s, "Data", Failing), self.assertRaises(LookupError):
            reader.read_batch(2)
        self.assertEqual(self.ids(reader.read_batch(2)), ["file[1]", "later"])
        with mock.patch.object(s, "Data", Failing):
            self.assertEqual(reader.read_batch(2), [])  # nothing to convert
        broken = self.reader(ENTRIES + "\n" + BROKEN)
        with mock.patch.object(s, "Data", Failing), self.assertRaises(LookupError):
            broken.read_batch()
        self.assertTrue(broken.closed)
        self.assertRaises(ValueError, broken.read_batch)
        with mock.patch.object(s, "Data", Failing), self.assertRaises(LookupError):
            tarvex.materialize_po(self.write(ENTRIES))


class Borrowing(PoCase):
    def test_getters_and_methods_refuse_while_a_batch_is_read(self) -> None:
        # The line that begins "b" ends "a", so that opening needs no more;
        # the batch waits for the rest of "b".
        batch = testing_helpers.read_while_busy(self, os.path.join(self.dir.name, "pipe.po"),
                                                'msgid "a"\nmsgstr ""\n\nmsgid "b"\n', 'msgstr ""\n', tarvex.PoReader)
        self.assertEqual(self.ids(batch), ["a", "b"])


CRAFTED = {
    # Many plural forms of a long msgid: each unit would copy it.
    "plural_forms": ('msgid ""\n' + ('"' + "m" * 1_000_000 + '"\n') * 8 + 'msgid_plural "p"\n'
                     + "".join(f'msgstr[{i}] ""\n' for i in range(200_000))),
    # A long msgctxt that every extracted comment would carry.
    "extracted_comments": ('msgctxt ""\n' + ('"' + "c" * 1_000_000 + '"\n') * 8 + "#.\n" * 2_500_000
                           + 'msgid "a"\n'),
}


def crafted_child(kind: str, path: str) -> None:
    with open(path, "w") as out:
        out.write(CRAFTED[kind])
    try:
        tarvex.materialize_po(path)
    except ValueError as error:
        print(error)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)


class UnitExpansion(PoCase):
    def test_entries_that_would_expand_enormously_fail_with_small_memory(self) -> None:
        for kind in CRAFTED:
            with self.subTest(kind):
                path = os.path.join(self.dir.name, kind + ".po")
                output = subprocess.run([sys.executable, __file__, kind, path], capture_output=True, text=True,
                                        check=True).stdout.split("\n")
                self.assertEqual(output[0], f"{path}:1: PO entry expands to more than 268435456 bytes of units")
                if not testing_helpers.UNDER_ADDRESS_SANITIZER:
                    self.assertLess(int(output[1]), 400, "peak RSS in MB")


if __name__ == "__main__" and len(sys.argv) == 3:
    crafted_child(sys.argv[1], sys.argv[2])
