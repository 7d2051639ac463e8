"""Every translation under its own language, in every writer, conversion and
reading: one unit "Open" translated in one of four shapes, written or read
for the target locales de, de-DE, fr and none, and what lands under which
language. A translation stands for the locale wanted when it is of exactly
that locale (in any spelling), else when it is the one locale of the wanted
language; without a locale wanted, when it is the only one."""
from __future__ import annotations

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

LOCALES = ("de", "de-DE", "fr", None)
# The unit's translations, by locale as a tool may spell it.
SHAPES = {
    "in de": {"de": "Öffnen"},
    "only fr": {"fr": "Ouvrir"},
    "region de_DE": {"de_DE": "Öffnen DE"},
    "two variants": {"de-AT": "Öffnen AT", "de-CH": "Öffnen CH"},
}
# The translation that stands for each target locale, None for none.
CHOSEN = {
    "in de": {"de": "Öffnen", "de-DE": "Öffnen", "fr": None, None: "Öffnen"},
    "only fr": {"de": None, "de-DE": None, "fr": "Ouvrir", None: "Ouvrir"},
    "region de_DE": {"de": "Öffnen DE", "de-DE": "Öffnen DE", "fr": None, None: "Öffnen DE"},
    "two variants": {"de": None, "de-DE": None, "fr": None, None: None},
}
# The files whose translations are all in another language than the one
# asked for.
OTHER_LANGUAGE = {("in de", "fr"), ("only fr", "de"), ("only fr", "de-DE"), ("region de_DE", "fr"),
                  ("two variants", "fr")}
XLIFF_NS = "{urn:oasis:names:tc:xliff:document:1.2}"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
OFFICE_REFUSED = "Office unit open cannot be represented by the native XLIFF exporter"
NONE_MATCHES = "no translation in {}: the file's translations are in {}; select one of them as the target language"


def tag(locale: str) -> str:
    return locale.replace("_", "-")


def file_locales(shape: str) -> str:
    return ", ".join(tag(locale) for locale in SHAPES[shape])


def document(shape: str, locale: str | None, **fields) -> s.BaseStructure:
    targets = {key: s.TargetData(text, s.TranslationStatus.TRANSLATED) for key, text in SHAPES[shape].items()}
    return s.BaseStructure(source_locale="en", target_locale=locale,
                           data={"open": s.Data(source="Open", targets=targets)}, **fields)


def tmx_file(shape: str) -> str:
    variants = "".join(f'<tuv xml:lang="{locale}"><seg>{text}</seg></tuv>' for locale, text in SHAPES[shape].items())
    return (f'<tmx version="1.4"><header srclang="en" datatype="plaintext" segtype="sentence" adminlang="en" '
            f'o-tmf="x" creationtool="x" creationtoolversion="1"/><body><tu tuid="open">'
            f'<tuv xml:lang="en"><seg>Open</seg></tuv>{variants}</tu></body></tmx>')


def xliff_file(shape: str) -> str:
    """One file element per locale, each with its copy of the unit."""
    files = "".join(f'<file original="app" source-language="en" target-language="{locale}" datatype="plaintext">'
                    f'<body><trans-unit id="open"><source>Open</source><target>{text}</target></trans-unit></body></file>'
                    for locale, text in SHAPES[shape].items())
    return f'<xliff version="1.2">{files}</xliff>'


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext's msgfmt and msgunfmt are needed")
class TranslationLocales(unittest.TestCase):
    def setUp(self) -> None:
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name
        self.files = 0

    def path(self, suffix: str) -> str:
        self.files += 1
        return os.path.join(self.dir, f"{self.files}.{suffix}")

    def write(self, suffix: str, text: str) -> str:
        path = self.path(suffix)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    # What an output holds: {(language, translation)}, or the exception's text.

    def po_written(self, path: str) -> set:
        language = tarvex.materialize_po(path).target_locale
        translations = testing_helpers.compiled_catalogue(self, path)
        return {(language, text) for text in translations.values()}

    def xliff_written(self, path: str) -> set:
        file = ET.parse(path).getroot().find(XLIFF_NS + "file")
        return {(file.get("target-language"), target.text)
                for target in file.iter(XLIFF_NS + "target")}

    def tmx_written(self, path: str) -> set:
        variants = ET.parse(path).getroot().iter("tuv")
        return {(tuv.get(XML_LANG), tuv.find("seg").text) for tuv in variants if tuv.get(XML_LANG) != "en"}

    def outcome(self, call, read, path):
        try:
            result = call()
        except ValueError as error:
            return str(error)
        return None if result is None else read(path)

    def check(self, name: str, expected, actual) -> None:
        self.assertEqual(actual, expected, name)

    def test_writers(self) -> None:
        for shape in SHAPES:
            for locale in LOCALES:
                chosen = CHOSEN[shape][locale]
                written = set() if chosen is None else {(locale, chosen)}
                # A PO file holds one language: another one's translation
                # leaves the entry untranslated.
                po = self.path("po")
                self.check(f"export_base_po {shape} {locale}", written,
                           self.outcome(lambda: tarvex.export_base_po(document(shape, locale), po), self.po_written, po))
                # The carrier of a PO document likewise, read back to PO.
                carried = document(shape, locale, extensions={"input_format": "po"})
                carrier, back = self.path("xlf"), self.path("po")
                tarvex.export_base_po_interchange(carried, carrier, "xliff")
                self.check(f"export_base_po_interchange {shape} {locale}", written, self.outcome(
                    lambda: tarvex.convert_interchange(carrier, back, "xliff", "po"), self.po_written, back))
                # XLIFF holds one language and loses nothing: a translation
                # that does not stand for it makes the unit one the writer
                # cannot take.
                xlf = self.path("xlf")
                self.check(f"export_base_interchange xliff {shape} {locale}",
                           None if locale is None or chosen is None else {(locale, chosen)},
                           self.outcome(lambda: tarvex.export_base_interchange(document(shape, locale), xlf, "xliff"),
                                        self.xliff_written, xlf))
                office = document(shape, locale, extensions={"input_format": "docx"})
                office.items = list(office.data.items())
                stream = self.path("xlf")
                self.check(f"export_stream_interchange {shape} {locale}",
                           OFFICE_REFUSED if locale is None or chosen is None else {(locale, chosen)},
                           self.outcome(lambda: tarvex.export_stream_interchange(office, stream, "xliff"),
                                        self.xliff_written, stream))
                # TMX names every translation's own language, as a tag.
                tmx = self.path("tmx")
                self.check(f"export_base_interchange tmx {shape} {locale}",
                           {(tag(key), text) for key, text in SHAPES[shape].items()},
                           self.outcome(lambda: tarvex.export_base_interchange(document(shape, locale), tmx, "tmx"),
                                        self.tmx_written, tmx))

    def test_conversions_and_readings(self) -> None:
        for shape in SHAPES:
            first_locale, first_text = next(iter(SHAPES[shape].items()))
            for locale in LOCALES:
                chosen = CHOSEN[shape][locale]
                refused = NONE_MATCHES.format(locale, file_locales(shape))
                # To PO: the caller's locale, else the first one the file
                # names; a file without any translation in the locale asked
                # for is refused, naming the ones it has.
                if locale is None:
                    to_po = {(tag(first_locale), first_text)}
                else:
                    to_po = refused if chosen is None else {(locale, chosen)}
                for fmt, text in (("tmx", tmx_file(shape)), ("xliff", xliff_file(shape))):
                    source, po = self.write(fmt, text), self.path("po")
                    self.check(f"{fmt} to po {shape} {locale}", to_po, self.outcome(
                        lambda: tarvex.convert_interchange(source, po, fmt, "po", "en", locale), self.po_written, po))
                # TMX to XLIFF: the translation that stands for the locale
                # asked for (without one, the XLIFF file has no language).
                source, xlf = self.write("tmx", tmx_file(shape)), self.path("xlf")
                if locale is None:
                    to_xliff = None
                else:
                    to_xliff = refused if chosen is None else {(locale, chosen)}
                self.check(f"tmx to xliff {shape} {locale}", to_xliff, self.outcome(
                    lambda: tarvex.convert_interchange(source, xlf, "tmx", "xliff", "en", locale), self.xliff_written,
                    xlf))
                # XLIFF to TMX: every translation under its own language; a
                # file of two locales has no one target locale.
                source, tmx = self.write("xlf", xliff_file(shape)), self.path("tmx")
                written = {(tag(key), text) for key, text in SHAPES[shape].items()}
                if locale is None:
                    to_tmx = None if len(SHAPES[shape]) > 1 else written
                else:
                    to_tmx = refused if (shape, locale) in OTHER_LANGUAGE else written
                self.check(f"xliff to tmx {shape} {locale}", to_tmx, self.outcome(
                    lambda: tarvex.convert_interchange(source, tmx, "xliff", "tmx", "en", locale), self.tmx_written,
                    tmx))
                # Reading TMX for a locale: the unit's target is the
                # translation that stands for it.
                if locale is not None:
                    source = self.write("tmx", tmx_file(shape))
                    data = tarvex.materialize_interchange(source, "tmx", target_language=locale).data
                    self.check(f"materialize tmx {shape} {locale}", chosen, next(iter(data.values())).target)
                    reader = tarvex.Reader(source, "tmx", None, locale)
                    [unit] = reader.read_batch()
                    reader.close()
                    self.check(f"Reader tmx {shape} {locale}", chosen, unit[3])

    def test_xliff2_declared_language_names_the_targets(self) -> None:
        source = self.write("xlf", '<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" srcLang="en" '
                                   'trgLang="fr"><file id="f"><unit id="open"><segment state="final"><source>Open</source>'
                                   '<target>Ouvrir</target></segment></unit></file></xliff>')
        for requested in (None, "de"):
            with self.subTest(requested=requested):
                unit = next(iter(tarvex.materialize_interchange(source, "xliff", target_language=requested)
                                 .data.values()))
                self.assertEqual({key: target.text for key, target in unit.targets.items()} or unit.target,
                                 "Ouvrir" if requested is None else {"fr": "Ouvrir"})
        reader = tarvex.Reader(source, "xliff", None, "de")
        self.assertEqual(reader.read_row_batch(["target", "target_locale"]), [{"target": "Ouvrir", "target_locale": "fr"}])
        reader.close()
        po = self.path("po")
        testing_helpers.assert_raises_exactly(
            self, lambda: tarvex.convert_interchange(source, po, "xliff", "po", None, "de"), ValueError,
            NONE_MATCHES.format("de", "fr"))
        self.assertFalse(os.path.exists(po))
        tarvex.convert_interchange(source, po, "xliff", "po", None, "fr")
        self.assertEqual(self.po_written(po), {("fr", "Ouvrir")})
