"""PO files written by export_base_po and by convert_interchange as gettext
reads them: msgfmt --check accepts each, msgunfmt gives back every
translation under its context and msgid, and reading the file back gives
the unit identifiers written. The inputs are the shapes that real files
have: one source under several keys or units, translations into several
locales in one file, identifiers that only look like a plural family."""
from __future__ import annotations

import os
import shutil
import tempfile
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

TRANSLATED = s.TranslationStatus.TRANSLATED
PLURAL_FORMS = "Plural-Forms: nplurals=2; plural=(n != 1);"
NO_TARGET = "translation unit {} has no target in {} but one in {}; select a target locale for PO export"


def xliff(*files: tuple) -> str:
    """An XLIFF 1.2 file: one file element per (target-language or None, body)."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<xliff version="1.2">']
    for number, (language, body) in enumerate(files):
        target = f' target-language="{language}"' if language else ""
        parts.append(f'<file original="f{number}" source-language="en"{target} datatype="po"><body>{body}</body></file>')
    parts.append("</xliff>")
    return "".join(parts)


def trans_unit(unit_id: str, source: str, target: str) -> str:
    return f'<trans-unit id="{unit_id}"><source>{source}</source><target>{target}</target></trans-unit>'


def tu(tuid: str, source: str, *targets: tuple) -> str:
    """A TMX unit: the English source and one tuv per (language, text)."""
    variants = "".join(f'<tuv xml:lang="{language}"><seg>{text}</seg></tuv>' for language, text in targets)
    return f'<tu tuid="{tuid}"><tuv xml:lang="en"><seg>{source}</seg></tuv>{variants}</tu>'


def tmx(*units: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<tmx version="1.4"><header srclang="en" datatype="plaintext" '
            'segtype="sentence" adminlang="en" o-tmf="x" creationtool="x" creationtoolversion="1"/><body>'
            + "".join(units) + "</body></tmx>")


# A domain header as the toolkit's converters write it, for plural fixtures.
HEADER_UNIT = (f'<trans-unit id="1" restype="x-gettext-domain-header" approved="no" xml:space="preserve">'
               f'<source>Content-Type: text/plain; charset=UTF-8\n{PLURAL_FORMS}\n</source></trans-unit>')


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext's msgfmt and msgunfmt are needed")
class WrittenCatalogues(unittest.TestCase):
    def setUp(self) -> None:
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name

    def path(self, name: str) -> str:
        return os.path.join(self.dir, name)

    def write(self, name: str, text: str) -> str:
        with open(self.path(name), "w", encoding="utf-8", newline="") as out:
            out.write(text)
        return self.path(name)

    def read(self, path: str) -> str:
        with open(path, encoding="utf-8", newline="") as source:
            return source.read()

    def compiled(self, po_path: str) -> dict:
        return testing_helpers.compiled_catalogue(self, po_path)

    def convert(self, name: str, text: str, fmt: str, target_language: str | None = None) -> str:
        source = self.write(name, text)
        target = self.path(name + ".po")
        tarvex.convert_interchange(source, target, fmt, "po", target_language=target_language)
        return target

    def test_one_source_under_several_keys(self) -> None:
        # A resource with "Open" under two keys, and a plural whose msgid a
        # singular shares.
        plural = s.Plural(variant="%d files")
        document = s.BaseStructure(source_locale="en", target_locale="de", extensions={
            "input_format": "po", "po_metadata_json": '{"Plural-Forms": "nplurals=2; plural=(n != 1);"}'}, data={
            "menu.open": s.Data(source="Open", target="Öffnen", status=TRANSLATED),
            "state.open": s.Data(source="Open", target="Offen", status=TRANSLATED),
            "count": s.Data(source="%d file", target="%d Datei", plural=plural, status=TRANSLATED),
            "count[1]": s.Data(source="%d files", target="%d Dateien", plural=plural, status=TRANSLATED),
            "one file": s.Data(source="%d file", target="eine Datei", status=TRANSLATED),
        })
        exported = self.path("keys.po")
        self.assertEqual(tarvex.export_base_po(document, exported), 4)
        self.assertEqual(self.compiled(exported), {
            (None, "Open", None): "Öffnen", ("state.open", "Open", None): "Offen",
            (None, "%d file", 0): "%d Datei", (None, "%d file", 1): "%d Dateien",
            ("one file", "%d file", None): "eine Datei"})
        self.assertEqual(list(tarvex.materialize_po(exported).data), list(document.data))
        # The carriers hold the same entries, and the way back writes them.
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt=fmt):
                carrier = self.path("keys." + fmt)
                tarvex.export_base_po_interchange(document, carrier, fmt)
                back = self.path("keys-back.po")
                self.assertEqual(tarvex.convert_interchange(carrier, back, fmt, "po"), 4)
                self.assertEqual(self.compiled(back), self.compiled(exported))
                self.assertEqual(list(tarvex.materialize_po(back).data), list(document.data))

    def test_one_source_in_several_interchange_units(self) -> None:
        # As converters that drop the PO context write them.
        cases = {
            "xliff": xliff(("de", trans_unit("menu.open", "Open", "Öffnen") + trans_unit("state.open", "Open", "Offen")
                            + trans_unit("other", "Open", "Auf"))),
            "tmx": tmx(tu("menu.open", "Open", ("de", "Öffnen")), tu("state.open", "Open", ("de", "Offen")),
                       tu("other", "Open", ("de", "Auf"))),
        }
        for fmt, text in cases.items():
            with self.subTest(fmt=fmt):
                converted = self.convert("repeated." + fmt, text, fmt)
                self.assertEqual(self.compiled(converted), {
                    (None, "Open", None): "Öffnen", ("state.open", "Open", None): "Offen",
                    ("other", "Open", None): "Auf"})
                # The first entry's identifier is its msgid; the others carry theirs.
                self.assertEqual(list(tarvex.materialize_po(converted).data), ["Open", "state.open", "other"])

    def test_one_catalogue_per_locale(self) -> None:
        two_files = xliff(("de", trans_unit("one", "One", "Eins")), ("fr", trans_unit("un", "One more", "Un")))
        late = tmx(*(tu(f"t{i}", f"S{i}", ("de", f"D{i}")) for i in range(300)), tu("late", "Z", ("fr", "Zf")))
        cases = [
            ("xliff", two_files, None, NO_TARGET.format("un", "de", "fr"), None),
            ("xliff", two_files, "de", "de", {(None, "One", None): "Eins"}),
            ("xliff", two_files, "fr", "fr", {(None, "One more", None): "Un"}),
            ("tmx", late, None, NO_TARGET.format("late", "de", "fr"), None),
            ("tmx", late, "de", "de", {(None, f"S{i}", None): f"D{i}" for i in range(300)}),
        ]
        for fmt, text, target_language, outcome, expected in cases:
            with self.subTest(fmt=fmt, target_language=target_language):
                if expected is None:
                    testing_helpers.assert_raises_exactly(
                        self, lambda: self.convert("locales." + fmt, text, fmt, target_language), ValueError, outcome)
                    continue
                converted = self.convert("locales." + fmt, text, fmt, target_language)
                self.assertIn(f'"Language: {outcome}\\n"\n', self.read(converted))
                self.assertEqual(self.compiled(converted), expected)

    def test_identifiers_that_only_look_like_a_plural_family(self) -> None:
        planets = xliff(("de", trans_unit("planets[0]", "Mercury", "Merkur") + trans_unit("planets[1]", "Venus", "Venus")
                         + trans_unit("planets[2]", "Earth", "Erde") + trans_unit("lone[0]", "Alone", "Allein")))
        expected = {(None, "Mercury", None): "Merkur", (None, "Venus", None): "Venus",
                    (None, "Earth", None): "Erde", (None, "Alone", None): "Allein"}
        converted = self.convert("planets.xlf", planets, "xliff")
        self.assertEqual(self.compiled(converted), expected)
        # The same file through a document.
        exported = self.path("planets-document.po")
        tarvex.export_base_po(tarvex.materialize_interchange(self.write("planets.xlf", planets), "xliff"), exported)
        self.assertEqual(self.compiled(exported), expected)

    def test_a_plural_group_of_another_tool_stays_one_entry(self) -> None:
        group = ('<group id="5" restype="x-gettext-plurals">' + trans_unit("5[0]", "%d file", "%d Datei")
                 + trans_unit("5[1]", "%d files", "%d Dateien") + "</group>")
        # For a language of one form such tools give the plural's unit an
        # empty target; beside a msgid that ends in a line break gettext
        # refuses that form.
        one_form = ('<trans-unit id="1" restype="x-gettext-domain-header" xml:space="preserve"><source>'
                    'Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=1; plural=0;\n</source></trans-unit>'
                    '<group id="7" restype="x-gettext-plurals">'
                    '<trans-unit id="7[0]" xml:space="preserve"><source>%d file\n</source><target>%d fail\n</target></trans-unit>'
                    '<trans-unit id="7[1]" xml:space="preserve"><source>%d files\n</source><target></target></trans-unit>'
                    '</group>')
        cases = [
            ("two forms", HEADER_UNIT + group, '"%d files"',
             {(None, "%d file", 0): "%d Datei", (None, "%d file", 1): "%d Dateien"}),
            ("one form", one_form, '"%d files\\n"', {(None, "%d file\n", 0): "%d fail\n"}),
        ]
        for name, body, plural, expected in cases:
            with self.subTest(name):
                text = xliff(("de", body))
                converted = self.convert("group.xlf", text, "xliff")
                self.assertIn(f"msgid_plural {plural}\n", self.read(converted))
                self.assertEqual(self.compiled(converted), expected)
                exported = self.path("group-document.po")
                tarvex.export_base_po(tarvex.materialize_interchange(self.write("group.xlf", text), "xliff"), exported)
                self.assertEqual(self.compiled(exported), expected)

    def test_copies_of_a_unit_per_locale_make_one_entry(self) -> None:
        # The same units once per locale: one file element each (as tools
        # split a multilingual project), a tuid repeated per language.
        def files(*targets: str) -> str:
            bodies = {"de": ("Öffnen", "Schließen"), "fr": ("Ouvrir", "")}
            parts = ['<xliff version="1.2">']
            for language in targets:
                opened, closed = bodies[language]
                close = f"<target>{closed}</target>" if closed else ""
                parts.append(f'<file original="app.po" source-language="en" target-language="{language}" datatype="po">'
                             f'<body><trans-unit id="open"><source>Open</source><target>{opened}</target></trans-unit>'
                             f'<trans-unit id="close"><source>Close</source>{close}</trans-unit></body></file>')
            return "".join(parts) + "</xliff>"

        repeated = tmx(tu("open", "Open", ("de", "Öffnen")), tu("close", "Close", ("de", "Schließen")),
                       tu("open", "Open", ("fr", "Ouvrir")), tu("close", "Close"))
        german = {(None, "Open", None): "Öffnen", (None, "Close", None): "Schließen"}
        french = {(None, "Open", None): "Ouvrir"}
        cases = [
            ("xliff", files("de", "fr"), None, german),
            ("xliff", files("de", "fr"), "de", german),
            ("xliff", files("de", "fr"), "fr", french),
            # The first locale met is the catalogue's; a unit translated
            # only into the other needs the caller's choice.
            ("xliff", files("fr", "de"), None, NO_TARGET.format("close", "fr", "de")),
            ("xliff", files("fr", "de"), "de_DE", german),
            ("tmx", repeated, None, german),
            ("tmx", repeated, "fr", french),
        ]
        for fmt, text, target_language, expected in cases:
            with self.subTest(fmt=fmt, order=text.index("fr") > text.index("de"), target_language=target_language):
                source = self.write("copies." + fmt, text)
                target = self.path("copies.po")
                if isinstance(expected, str):
                    testing_helpers.assert_raises_exactly(self, lambda: tarvex.convert_interchange(
                        source, target, fmt, "po", target_language=target_language), ValueError, expected)
                    continue
                self.assertEqual(tarvex.convert_interchange(source, target, fmt, "po", target_language=target_language), 2)
                # Each unit once, under its msgid, whichever copy held the translation.
                self.assertEqual({key: value for key, value in self.compiled(target).items() if value}, expected)
                self.assertEqual(sorted(tarvex.materialize_po(target).data), ["Close", "Open"])

    def test_the_language_header_names_the_catalogues_locale(self) -> None:
        # The first unit has no target: the locale is known only after it.
        cases = {
            "tmx": tmx(tu("a", "Open"), tu("b", "Save", ("de", "Speichern"))),
            "xliff": ('<xliff version="1.2"><file original="a" source-language="en" target-language=""><body>'
                      + trans_unit("a", "Open", "") + '</body></file><file original="b" source-language="en" '
                      'target-language="de"><body>' + trans_unit("b", "Save", "Speichern") + "</body></file></xliff>"),
        }
        for fmt, text in cases.items():
            with self.subTest(fmt=fmt):
                converted = self.convert("late." + fmt, text, fmt)
                self.assertEqual(self.compiled(converted)[(None, "Save", None)], "Speichern")
                self.assertEqual(tarvex.materialize_po(converted).target_locale, "de")

    def test_the_catalogues_spelling_of_its_language_stays(self) -> None:
        # Through the module's own carriers and back; the carriers name the
        # language in the tag form that XML wants.
        catalogue = self.write("zh.po", 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
                               '"Language: zh_TW\\n"\n\nmsgid "Open"\nmsgstr "開啟"\n')
        for fmt, attribute in (("xliff", 'target-language="zh-TW"'), ("tmx", 'xml:lang="zh-TW"')):
            with self.subTest(fmt=fmt):
                carrier = self.path("zh." + fmt)
                tarvex.convert_interchange(catalogue, carrier, "po", fmt, mode="gettext")
                self.assertIn(attribute, self.read(carrier))
                self.assertNotIn("zh_TW\"", self.read(carrier))
                back = self.path("zh-back.po")
                tarvex.convert_interchange(carrier, back, fmt, "po")
                self.assertIn('"Language: zh_TW\\n"', self.read(back))
                self.assertEqual(self.compiled(back), {(None, "Open", None): "開啟"})

    def test_a_plural_of_one_form_survives_the_carrier(self) -> None:
        catalogue = self.write("ja.po", 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
                               '"Language: ja\\n"\n"Plural-Forms: nplurals=1; plural=0;\\n"\n\n'
                               'msgid "%d file"\nmsgid_plural "%d files"\nmsgstr[0] "%d ファイル"\n')
        expected = {(None, "%d file", 0): "%d ファイル"}
        carrier = self.path("ja.xlf")
        tarvex.convert_interchange(catalogue, carrier, "po", "xliff", mode="gettext")
        exported = self.path("ja-document.po")
        tarvex.export_base_po(tarvex.materialize_interchange(carrier, "xliff"), exported)
        self.assertIn('msgid_plural "%d files"\n', self.read(exported))
        self.assertEqual(self.compiled(exported), expected)
        back = self.path("ja-back.po")
        tarvex.convert_interchange(carrier, back, "xliff", "po")
        self.assertEqual(self.compiled(back), expected)

    def test_ignorables_are_no_messages(self) -> None:
        # White space and a code between segments, as XLIFF 2 keeps them.
        segments = ('<segment id="s1" state="final"><source>Hello.</source><target>Bonjour.</target></segment>'
                    '<ignorable><source> </source><target> </target></ignorable>'
                    '<segment id="s2" state="final"><source>World.</source><target>Monde.</target></segment>'
                    '<ignorable><source><ph id="1"/></source><target><ph id="1"/></target></ignorable>')

        def document(body: str) -> str:
            return ('<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" srcLang="en" trgLang="fr">'
                    f'<file id="f"><unit id="u">{body}</unit></file></xliff>')

        converted = self.convert("ignorables.xlf", document(segments), "xliff")
        self.assertEqual(self.compiled(converted), {(None, "Hello.", None): "Bonjour.", (None, "World.", None): "Monde."})
        # A segment of nothing but a code is still a message PO cannot carry.
        testing_helpers.assert_raises_exactly(
            self, lambda: self.convert("code.xlf", document('<segment id="s"><source><ph id="1"/></source></segment>'),
                                       "xliff"),
            ValueError, 'unit "u:s" has an empty source, which PO cannot carry')


if __name__ == "__main__":
    unittest.main()
