"""PO files written by export_base_po and by convert_interchange as gettext
reads them: msgfmt --check accepts each, msgunfmt gives back every
translation under its context and msgid, and reading the file back gives
the unit identifiers written. The inputs are the shapes that real files
have: one source under several keys or units, translations into several
locales in one file, identifiers that only look like a plural family."""
from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

# gettext runs without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()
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
        """(msgctxt, msgid, plural index or None) -> translation, as msgfmt
        --check compiles the file and msgunfmt prints it back."""
        mo_path, back = po_path + ".mo", po_path + ".back.po"
        checked = subprocess.run(["msgfmt", "--check", "-o", mo_path, po_path], capture_output=True, env=PEERS)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode(errors="replace") + self.read(po_path))
        subprocess.run(["msgunfmt", "-o", back, mo_path], check=True, capture_output=True, env=PEERS)
        view = {}
        for unit in tarvex.materialize_po(back, mode="gettext").data.values():
            extensions = unit.extensions
            index = int(extensions["gettext_index"]) if "gettext_index" in extensions else None
            view[(extensions.get("po_msgctxt"), extensions["po_msgid"], index)] = unit.target
        return view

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


if __name__ == "__main__":
    unittest.main()
