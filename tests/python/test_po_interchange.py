"""export_base_po_interchange and the way back to PO: arguments and when
nothing is written, the units and targets by mode, refused characters that
leave no file, line ends and tabs that come back unchanged through Reader
and the way back, a whole document through XLIFF and TMX and back, and a
conversion that must not overwrite its own input."""
from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

DOCUMENT = textwrap.dedent("""\
    # header comment
    msgid ""
    msgstr ""
    "Project-Id-Version: p 1\\n"
    "Language: de\\n"
    "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;\\n"

    # translator
    #. extracted
    #: src/a.c:12 src/b.c
    #, c-format
    #| msgid "Opne"
    msgctxt "menu"
    msgid "Open"
    msgstr "Öffnen"

    msgctxt ""
    msgid "empty context"
    msgstr "leer"

    #, fuzzy
    msgid "%d file"
    msgid_plural "%d files"
    msgstr[0] "%d Datei"
    msgstr[2] "%d Dateien"

    msgid "x"
    msgstr "first"

    msgid "x"
    msgstr "second"

    msgid "line\\rend\\ttab\\nfeed"
    msgstr ""
    """)


FIELD = " where gettext would begin another field"
GETTEXT = unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext is needed")


def compiled(path: str) -> dict:
    """msgid -> translation of what `msgfmt --check` compiles from the file,
    as msgunfmt prints it back and materialize_po reads that."""
    peers = testing_helpers.peer_environment()
    subprocess.run(["msgfmt", "--check", "-o", path + ".mo", path], check=True, capture_output=True, env=peers)
    printed = subprocess.run(["msgunfmt", path + ".mo"], check=True, capture_output=True, env=peers).stdout
    with open(path + ".mo.po", "wb") as out:
        out.write(printed)
    return {unit.extensions["po_msgid"]: unit.target for unit in tarvex.materialize_po(path + ".mo.po").data.values()}


class Case(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str) -> str:
        return os.path.join(self.dir.name, name)

    def write(self, name: str, text: str) -> str:
        with open(self.path(name), "w", encoding="utf-8", newline="") as out:
            out.write(text)
        return self.path(name)

    def document(self, text: str = DOCUMENT, **kwargs) -> s.BaseStructure:
        return tarvex.materialize_po(self.write("in.po", text), **kwargs)

    def read_units(self, path: str, fmt: str) -> list:
        reader = tarvex.Reader(path, fmt)
        self.addCleanup(reader.close)
        units = []
        while batch := reader.read_batch():
            units.extend(batch)
        return units

    def assert_raises_exactly(self, call, error_type, message) -> None:
        testing_helpers.assert_raises_exactly(self, call, error_type, message)


class Export(Case):
    def test_arguments_and_documents_not_written(self) -> None:
        target = self.path("out.xlf")
        self.assert_raises_exactly(lambda: tarvex.export_base_po_interchange(None, target, "XLIFF"), ValueError,
                                   "format_name must be 'tmx' or 'xliff', got \"XLIFF\"")
        testing_helpers.check_argument_error(self, lambda: tarvex.export_base_po_interchange(None, 1, "tmx"),
                                             TypeError, "target_path")
        document = self.document()
        for change in ({"target_locale": None, "target_locales": ["de", "fr"]},
                       {"target_locale": None, "target_locales": ["de"]},
                       {"extensions": {}, "data": None},
                       {"extensions": {"input_format": "xliff"}, "data": None}):
            with self.subTest(change=change):
                changed = s.BaseStructure(**{**vars(document), **change})
                self.assertIsNone(tarvex.export_base_po_interchange(changed, target, "xliff"))
                self.assertFalse(os.path.exists(target))
        self.assert_raises_exactly(
            lambda: tarvex.export_base_po_interchange(
                s.BaseStructure(**{**vars(document), "data": []}), target, "tmx"),
            ValueError, "BaseStructure.data must be a dict")
        self.assert_raises_exactly(
            lambda: tarvex.export_base_po_interchange(
                s.BaseStructure(**{**vars(document), "extensions": {"input_format": "po", "po_import_mode": "x"}}),
                target, "tmx"),
            ValueError, "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got \"x\"")
        self.assertFalse(os.path.exists(target))
        missing = os.path.join(self.dir.name, "missing", "out.xlf")
        error = testing_helpers.raised(lambda: tarvex.export_base_po_interchange(document, missing, "xliff"))
        self.assertIs(type(error), OSError)

    def test_counts_targets_and_modes(self) -> None:
        document = self.document(target_locale="de")
        target = self.path("out.xlf")
        # Six entries, one of them plural with two forms (0 and 2).
        self.assertEqual(tarvex.export_base_po_interchange(document, target, "xliff"), 7)
        units = self.read_units(target, "xliff")
        self.assertEqual([unit[1] for unit in units], ["po-0", "po-1", "po-2[0]", "po-2[2]", "po-3", "po-4", "po-5"])
        self.assertEqual(sum(1 for unit in units if unit[4]), 6)
        for mode, targets in (("source", 0), ("auto", 0), ("gettext", 6), (None, 6)):
            with self.subTest(mode=mode):
                extensions = dict(document.extensions)
                extensions.pop("po_import_mode", None)
                if mode is not None:
                    extensions["po_import_mode"] = mode
                changed = s.BaseStructure(**{**vars(document), "extensions": extensions})
                for fmt in ("xliff", "tmx"):
                    path = self.path("mode." + fmt)
                    self.assertEqual(tarvex.export_base_po_interchange(changed, path, fmt), 7)
                    read = self.read_units(path, fmt)
                    self.assertEqual(sum(1 for unit in read if unit[3] is not None or unit[4]), targets)
        empty = s.BaseStructure(**{**vars(document), "data": {}})
        self.assertEqual(tarvex.export_base_po_interchange(empty, target, "tmx"), 0)

    def test_refused_characters_leave_no_file(self) -> None:
        document = self.document(target_locale="de")
        cases = [
            ({"extensions": {**document.extensions, "po_header_translator_comments": "a\x01"}}, "xliff",
             "PO header comment contains U+0001"),
            ({"source_locale": "en\x1b"}, "tmx", "PO source locale contains U+001B"),
            ({"extensions": {**document.extensions, "source_path": "a\x1f.po"}}, "xliff",
             "PO source name contains U+001F"),
            # An entry is named by the document's key: two units may share a msgid.
            ({"data": {"k": s.Data("bad\x01")}, "extensions": {"input_format": "po"}}, "tmx",
             'unit "k": PO msgid contains U+0001, which is not permitted in XML 1.0'),
            ({"data": {"j": s.Data("Bell", "Glocke"), "k": s.Data("Bell", "Glocke\a")},
              "extensions": {"input_format": "po"}}, "xliff",
             'unit "k": PO msgstr contains U+0007, which is not permitted in XML 1.0'),
            ({"extensions": {**document.extensions, "po_metadata_json": '{"X-Bell":"\\u0007"}'}}, "xliff",
             'PO header field "X-Bell": PO metadata value contains U+0007, which is not permitted in XML 1.0'),
            # A line feed would begin a header field of its own on the way back.
            ({"extensions": {**document.extensions, "po_metadata_json": '{"A-Note":"x\\nContent-Type: a"}'}},
             "xliff", 'the PO header has a line feed in the value of its field "A-Note",' + FIELD),
            ({"target_locale": "de\nPlural-Forms: nplurals=1; plural=0;"}, "tmx",
             'the PO header has a line feed in the value of its field "Language",' + FIELD),
            # The header is refused before any unit, as export_base_po refuses it.
            ({"target_locale": "de\nX: y", "data": {"n[1]": s.Data("files", "Dateien", plural=s.Plural("files"))},
              "extensions": {"input_format": "po"}}, "xliff",
             'the PO header has a line feed in the value of its field "Language",' + FIELD),
        ]
        for change, fmt, message in cases:
            with self.subTest(message=message):
                target = self.path("refused." + fmt)
                changed = s.BaseStructure(**{**vars(document), **change})
                self.assert_raises_exactly(lambda: tarvex.export_base_po_interchange(changed, target, fmt),
                                           ValueError, message)
                self.assertFalse(os.path.exists(target))


    @GETTEXT
    def test_only_what_the_way_back_can_write_is_carried(self) -> None:
        # What export_base_po refuses of a unit, the carrier refuses too, by
        # the document's key and before the file exists: the way back to PO
        # would refuse it, or leave only the header.
        long_id = "k" * 600_000
        rows = (
            ("a translation gettext refuses", {"menu.quit": s.Data("\nQuit", "Ende")},
             'unit "menu.quit" has a msgid and msgstr that do not both begin with a line break, which gettext '
             'refuses in a translated entry'),
            ("an empty source", {"e": s.Data("", "E")}, 'unit "e" has an empty source, which PO cannot carry'),
            ("a comment over 1 MiB", {"c": s.Data("c", comments=[s.Comment(context="x" * (1 << 20))])},
             'unit "c" needs a PO line of 1048579 bytes, more than the 1048576-byte line limit'),
            ("the token line of a long id", {long_id: s.Data("s")},
             f'unit "{"k" * 128}\u2026" needs a PO line of 1200020 bytes, more than the 1048576-byte line limit'),
        )
        for name, data, message in rows:
            document = s.BaseStructure(source_locale="en", target_locale="de", data=data,
                                       extensions={"input_format": "po"})
            with self.subTest(name):
                self.assert_raises_exactly(lambda: tarvex.export_base_po(document, self.path("out.po")), ValueError,
                                           message)
                for fmt in ("xliff", "tmx"):
                    target = self.path("out." + fmt)
                    self.assert_raises_exactly(lambda: tarvex.export_base_po_interchange(document, target, fmt),
                                               ValueError, message)
                    self.assertFalse(os.path.exists(target))
        # Checked as carried: a mode that carries no translation carries the
        # first row, and its way back compiles and reads back.
        document = s.BaseStructure(source_locale="en", target_locale="de", data=dict(rows[0][1]),
                                   extensions={"input_format": "po", "po_import_mode": "source"})
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt):
                carrier = self.path("source." + fmt)
                back = self.path("back.po")
                self.assertEqual(tarvex.export_base_po_interchange(document, carrier, fmt), 1)
                self.assertEqual(tarvex.convert_interchange(carrier, back, fmt, "po"), 1)
                self.assertEqual(compiled(back), {})
                self.assertEqual([(key, unit.source, unit.target) for key, unit in
                                  tarvex.materialize_po(back).data.items()], [("menu.quit", "\nQuit", None)])

    @GETTEXT
    def test_a_po_file_is_carried_only_as_far_as_the_way_back_can_write(self) -> None:
        # Converting a PO file checks each entry as the way back would write
        # it, naming the entry's place: as for a text XML cannot hold, the
        # carrier ends before the refused entry, without its end tags. A
        # refused header leaves no file.
        plurals = HEADER[:-1] + '"Plural-Forms: nplurals=2; plural=n != 1;\\n"\n\n'
        first = 'msgid "ok"\nmsgstr "gut"\n\n'
        rows = (
            ("a previous line gettext cannot read", HEADER, '#| old text\nmsgid "a"\nmsgstr "b"\n', 9,
             ' has a previous-text line ("#|") that gettext cannot read: "old text"'),
            ("a translation gettext refuses", HEADER, 'msgid "\\nQuit"\nmsgstr "Ende"\n', 9,
             " has a msgid and msgstr that do not both begin with a line break, which gettext refuses in a "
             "translated entry"),
            # "#x" is read; the way back writes "# x", a byte more.
            ("a comment line at the limit", HEADER, "#" + "x" * ((1 << 20) - 1) + '\nmsgid "a"\nmsgstr "b"\n', 9,
             " needs a PO line of 1048577 bytes, more than the 1048576-byte line limit"),
            ("a form past nplurals", plurals, 'msgid "f"\nmsgid_plural "fs"\nmsgstr[0] "a"\nmsgstr[5] "b"\n', 10,
             " needs an empty msgstr[2], but gettext refuses a gap in the forms and empty forms are written only "
             "below nplurals (2)"),
        )
        for name, header, entry, line, tail in rows:
            source = self.write("in.po", header + first + entry)
            for fmt in ("xliff", "tmx"):
                with self.subTest(name, fmt=fmt):
                    target = self.path("out." + fmt)
                    self.assert_raises_exactly(
                        lambda: tarvex.convert_interchange(source, target, "po", fmt, None, "de", mode="gettext"),
                        ValueError, f"{source}:{line}: PO entry{tail}")
                    with open(target, encoding="utf-8") as carrier:
                        written = carrier.read()
                    self.assertIn('"po-0"', written)
                    self.assertNotIn('"po-1', written)
                    self.assertFalse(written.endswith("\n"))
                    os.remove(target)
        source = self.write("in.po", "#| old text\n" + HEADER + first)
        for fmt in ("xliff", "tmx"):
            with self.subTest("a header previous line", fmt=fmt):
                target = self.path("out." + fmt)
                self.assert_raises_exactly(
                    lambda: tarvex.convert_interchange(source, target, "po", fmt, None, "de", mode="gettext"),
                    ValueError, 'the PO header has a previous-text line ("#|") that gettext cannot read: "old text"')
                self.assertFalse(os.path.exists(target))
        # Checked as carried: a mode that carries no translation carries the
        # translation gettext refuses; a previous line gettext reads is carried.
        accepted = (
            ("source", 'msgid "\\nQuit"\nmsgstr "Ende"\n', {}, [("ok", None), ("\nQuit", None)]),
            ("gettext", '#| msgid "old"\nmsgid "a"\nmsgstr "b"\n', {"ok": "gut", "a": "b"},
             [("ok", "gut"), ("a", "b")]),
        )
        for mode, entry, translations, units in accepted:
            source = self.write("in.po", HEADER + first + entry)
            for fmt in ("xliff", "tmx"):
                with self.subTest(mode, fmt=fmt):
                    carrier = self.path("out." + fmt)
                    back = self.path("back.po")
                    self.assertEqual(tarvex.convert_interchange(source, carrier, "po", fmt, None, "de", mode=mode), 2)
                    self.assertEqual(tarvex.convert_interchange(carrier, back, fmt, "po"), 2)
                    self.assertEqual(compiled(back), translations)
                    self.assertEqual([(unit.source, unit.target) for unit in tarvex.materialize_po(back).data.values()],
                                     units)

    def test_output_past_100_times_the_text_leaves_no_file(self) -> None:
        # A 20 KB comment on a plural entry of 2,000 forms: the XLIFF carrier
        # writes it once as a note, TMX as a property of every form (40 MB
        # from a 50 KB catalogue), which is refused before the file exists.
        forms = "".join(f'msgstr[{i}] ""\n' for i in range(2000))
        document = self.document('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                                 f'#. {"c" * 20_000}\nmsgid "file"\nmsgid_plural "files"\n{forms}')
        self.assertEqual(tarvex.export_base_po_interchange(document, self.path("out.xlf"), "xliff"), 2000)
        target = self.path("out.tmx")
        self.assert_raises_exactly(lambda: tarvex.export_base_po_interchange(document, target, "tmx"), ValueError,
                                   "TMX file: output exceeds 100 times the input")
        self.assertFalse(os.path.exists(target))

    def test_tmx_refuses_translations_without_a_target_locale(self) -> None:
        # Nothing names the target's locale: TMX has no place for the
        # translations, so the export fails before any file exists.
        document = self.document()
        extensions = {key: value for key, value in document.extensions.items() if key != "po_import_mode"}
        unlocated = s.BaseStructure(**{**vars(document), "target_locale": None, "target_locales": [],
                                       "extensions": extensions})
        target = self.path("out.tmx")
        self.assert_raises_exactly(lambda: tarvex.export_base_po_interchange(unlocated, target, "tmx"), ValueError,
                                   "TMX export requires a locale for the selected target")
        self.assertFalse(os.path.exists(target))
        self.assertEqual(tarvex.export_base_po_interchange(unlocated, self.path("out.xlf"), "xliff"), 7)
        untranslated = s.BaseStructure(**{**vars(unlocated), "extensions": {**extensions, "po_import_mode": "source"}})
        self.assertEqual(tarvex.export_base_po_interchange(untranslated, target, "tmx"), 7)


class WayBack(Case):
    def test_documents_come_back_through_both_carriers(self) -> None:
        document = self.document(target_locale="de")
        original = tarvex.materialize_po(self.path("in.po"), target_locale="de")
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt=fmt):
                carrier = self.path("doc." + fmt)
                back = self.path("back.po")
                self.assertEqual(tarvex.export_base_po_interchange(document, carrier, fmt), 7)
                self.assertEqual(tarvex.convert_interchange(carrier, back, fmt, "po"), 6)
                again = tarvex.materialize_po(back, target_locale="de")
                # The gap of "%d file" comes back as an untranslated form.
                padded = [key for key in again.data if key not in original.data]
                self.assertEqual(padded, ["%d file[1]"])
                self.assertIsNone(again.data["%d file[1]"].target)
                self.assertEqual([key for key in again.data if key not in padded], list(original.data))
                for key, unit in original.data.items():
                    other = again.data[key]
                    self.assertEqual((other.source, other.target), (unit.source, unit.target), key)
                    self.assertEqual(other.extensions.get("flags"), unit.extensions.get("flags"), key)
                    # The second msgid "x" takes a context of its own: gettext refuses a msgid twice.
                    context = "x#2" if key == "x#2" else unit.extensions.get("po_msgctxt")
                    self.assertEqual(other.extensions.get("po_msgctxt"), context, key)

    def test_line_ends_and_tabs_in_texts_and_attributes(self) -> None:
        document = self.document(target_locale="de")
        extensions = {**document.extensions, "source_path": "a\tb\nc\rd.po"}
        document = s.BaseStructure(**{**vars(document), "extensions": extensions})
        carrier = self.path("lines.xlf")
        tarvex.export_base_po_interchange(document, carrier, "xliff")
        units = self.read_units(carrier, "xliff")
        self.assertEqual(units[-1][2], "line\rend\ttab\nfeed")
        self.assertEqual(units[-1][6]["resource"], "a\tb\nc\rd.po")
        back = self.path("lines.po")
        tarvex.convert_interchange(carrier, back, "xliff", "po")
        with open(back, encoding="utf-8", newline="") as text:
            self.assertIn('msgid "line\\rend\\ttab\\nfeed"\n', text.read())

    @GETTEXT
    def test_a_header_field_holds_no_line_feed(self) -> None:
        # Written raw, a line feed would begin a header field of its own (a
        # second Content-Type, a Plural-Forms).
        language = 'the PO header has a line feed in the value of its field "Language",' + FIELD
        note = 'the PO header has a line feed in the value of its field "A-Note",' + FIELD
        metadata = '{&quot;A-Note&quot;:&quot;x\\nContent-Type: text/plain; charset=ISO-8859-1&quot;}'
        unit = '<trans-unit id="a"><source>a</source><target>A</target></trans-unit>'
        rows = (
            ("xliff", '<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file original="f" '
                      'source-language="en" target-language="de&#10;Plural-Forms: nplurals=1; plural=0;" '
                      f'datatype="po"><body>{unit}</body></file></xliff>', language),
            ("xliff", '<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file original="f" '
                      'source-language="en" target-language="de" datatype="po"><header><prop-group>'
                      f'<prop prop-type="x-po-metadata-json">{metadata}</prop></prop-group></header>'
                      f'<body>{unit}</body></file></xliff>', note),
            ("tmx", '<tmx version="1.4"><header srclang="en" datatype="plaintext" segtype="sentence" adminlang="en" '
                    'creationtool="t" creationtoolversion="1" o-tmf="t">'
                    f'<prop type="x-po-metadata-json">{metadata}</prop></header><body><tu tuid="a">'
                    '<tuv xml:lang="en"><seg>a</seg></tuv><tuv xml:lang="de"><seg>A</seg></tuv></tu></body></tmx>',
             note),
        )
        for fmt, text, message in rows:
            with self.subTest(message, fmt=fmt):
                source = self.write("in." + fmt, text)
                self.assert_raises_exactly(lambda: tarvex.convert_interchange(source, self.path("o.po"), fmt, "po"),
                                           ValueError, message)
                self.assertEqual(os.path.getsize(self.path("o.po")), 0)
        # PO to a carrier: the target locale is the way back's Language.
        source = self.write("in.po", DOCUMENT)
        self.assert_raises_exactly(lambda: tarvex.convert_interchange(source, self.path("o.xlf"), "po", "xliff", None,
                                                                      "de\nX: y", mode="gettext"),
                                   ValueError, language)
        self.assertFalse(os.path.exists(self.path("o.xlf")))
        # A carriage return stays inside its field all the way.
        document = self.document(target_locale="de")
        document.extensions["po_metadata_json"] = '{"A-Note":"x\\rY: z","Language":"de"}'
        for fmt in ("xliff", "tmx"):
            with self.subTest("carriage return", fmt=fmt):
                carrier = self.path("cr." + fmt)
                back = self.path("cr.po")
                self.assertEqual(tarvex.export_base_po_interchange(document, carrier, fmt), 7)
                self.assertEqual(tarvex.convert_interchange(carrier, back, fmt, "po"), 6)
                with open(back, encoding="utf-8", newline="") as written:
                    self.assertIn('"A-Note: x\\rY: z\\n"\n', written.read())
                self.assertEqual(compiled(back)["Open"], "Öffnen")
                self.assertEqual(tarvex.materialize_po(back).extensions["po_metadata_json"],
                                 '{"A-Note":"x\\rY: z","Content-Transfer-Encoding":"8bit",'
                                 '"Content-Type":"text/plain; charset=UTF-8","Language":"de"}')

    def test_a_file_converted_onto_itself_stays_intact(self) -> None:
        carrier = self.path("self.xlf")
        tarvex.export_base_po_interchange(self.document(), carrier, "xliff")
        with open(carrier, "rb") as data:
            before = data.read()
        link = self.path("link.xlf")
        os.symlink(carrier, link)
        for target in (carrier, link, os.path.join(self.dir.name, ".", "self.xlf")):
            with self.subTest(target=target):
                self.assert_raises_exactly(lambda: tarvex.convert_interchange(carrier, target, "xliff", "po"),
                                           ValueError, "target_path names the same file as source_path")
                with open(carrier, "rb") as data:
                    self.assertEqual(data.read(), before)

    def test_errors_reach_python(self) -> None:
        self.assert_raises_exactly(lambda: tarvex.convert_interchange(self.path("none.xlf"), self.path("o.po"),
                                                                      "xliff", "po"),
                                   OSError, "No such file or directory (os error 2)")
        bad = self.write("bad.xlf", '<xliff version="1.2"><file><body><trans-unit id="a"><source>a</source>'
                                    '<target>1</target><target>2</target></trans-unit></body></file></xliff>')
        self.assertEqual(tarvex.convert_interchange(bad, self.path("o.po"), "xliff", "po"), 1)
        two = self.write("two.tmx", '<tmx version="1.4"><header srclang="en"/><body><tu tuid="u">'
                                    '<tuv xml:lang="de"><seg>d</seg></tuv><tuv xml:lang="en"><seg>e</seg></tuv></tu>'
                                    '<tu tuid="v"><tuv xml:lang="en"><seg>e2</seg></tuv><tuv xml:lang="fr"><seg>f</seg>'
                                    '</tuv></tu></body></tmx>')
        self.assert_raises_exactly(lambda: tarvex.convert_interchange(two, self.path("o.po"), "tmx", "po"), ValueError,
                                   "translation unit v has no target in de but one in fr; select a target locale for "
                                   "PO export")


HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n\n'
UNITS_BOUND = "PO entry expands to more than 268435456 bytes of units"
FAMILY_BOUND = "PO entry makes an XLIFF plural family that exceeds the 64 MiB retained-data limit of XLIFF readers"


def plural_entry(forms: int, msgid: str = "y") -> str:
    """A plural entry with `forms` empty forms, on line 6 after HEADER."""
    return HEADER + f'msgid "{msgid}"\nmsgid_plural "ys"\n' + "".join(f'msgstr[{i}] ""\n' for i in range(forms))


class CarrierBounds(Case):
    """Every unit of a carried plural entry repeats the entry's texts: an
    entry whose reading back the readers would refuse is refused before it is
    written, by PO to XLIFF and TMX (at the entry's place, in the PO reader's
    words) and by export_base_po_interchange (naming the unit)."""

    def assert_refused(self, call, message: str, target: str) -> None:
        self.assert_raises_exactly(call, ValueError, message)
        self.assertLess(os.path.getsize(target) if os.path.exists(target) else 0, 1000)

    def test_an_entry_the_po_reader_refuses_is_not_carried(self) -> None:
        # A 100 KB msgid and 2,000 forms: 130 KB that would carry 200 MB.
        source = self.write("long.po", plural_entry(2000, "m" * 100_000))
        message = f"{source}:6: {UNITS_BOUND}"
        self.assert_raises_exactly(lambda: tarvex.materialize_po(source), ValueError, message)
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt):
                target = self.path("out." + fmt)
                self.assert_refused(lambda: tarvex.convert_interchange(source, target, "po", fmt, None, "de",
                                                                       mode="gettext"), message, target)
                # The same entry as a document's units.
                forms = {f"u[{i}]": s.Data(source="ms", plural=s.Plural(variant="ms"),
                                           extensions={"po_entry_index": "0", "gettext_index": str(i)})
                         for i in range(1, 2000)}
                data = {"u": s.Data(source="m", plural=s.Plural(variant="ms"), extensions={
                    "po_entry_index": "0", "gettext_index": "0", "po_msgid": "m" * 100_000}), **forms}
                document = s.BaseStructure(target_locale="de", data=data, extensions={"input_format": "po"})
                os.remove(target)
                self.assert_refused(lambda: tarvex.export_base_po_interchange(document, target, fmt),
                                    f'unit "u": {UNITS_BOUND}', target)
                self.assertFalse(os.path.exists(target))

    def test_a_plural_family_xliff_readers_refuse_is_not_written(self) -> None:
        many = self.write("many.po", plural_entry(18_947))
        target = self.path("out.xlf")
        self.assert_refused(lambda: tarvex.convert_interchange(many, target, "po", "xliff", None, "de",
                                                               mode="gettext"), f"{many}:6: {FAMILY_BOUND}", target)
        document = tarvex.materialize_po(many)
        os.remove(target)
        self.assert_refused(lambda: tarvex.export_base_po_interchange(document, target, "xliff"),
                            f'unit "y": {FAMILY_BOUND}', target)
        self.assertFalse(os.path.exists(target))
        # TMX has no families; an XLIFF family of fewer forms is read back.
        self.assertEqual(tarvex.convert_interchange(many, self.path("out.tmx"), "po", "tmx", None, "de",
                                                    mode="gettext"), 18_947)
        fewer = self.write("fewer.po", plural_entry(10_000))
        self.assertEqual(tarvex.convert_interchange(fewer, target, "po", "xliff", None, "de", mode="gettext"), 10_000)
        self.assertEqual(len(self.read_units(target, "xliff")), 10_000)
        self.assertEqual(tarvex.convert_interchange(target, self.path("back.po"), "xliff", "po"), 1)


if __name__ == "__main__":
    unittest.main()
