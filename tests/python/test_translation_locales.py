"""Every translation under its own language, in every writer, conversion and
reading: one unit "Open" translated in one of four shapes, written or read
for the target locales de, de-DE, fr and none, and what lands under which
language; then files of region and script variants through every path. A
translation stands for the locale wanted when it is of exactly that locale
(in any spelling), else when one of the two is the other's language alone
("de" for "de-DE"; "de-DE" for "de" when it is the one locale of the
language), never as a sibling region or script; without a locale wanted,
when it is the only one."""
from __future__ import annotations

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET

import testing_helpers
from language_tags import gettext_tag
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
# The files none of whose translations answers the locale asked for: all
# are in another language, or sibling regions of it.
OTHER_LANGUAGE = {("in de", "fr"), ("only fr", "de"), ("only fr", "de-DE"), ("region de_DE", "fr"),
                  ("two variants", "fr"), ("two variants", "de-DE")}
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


class FilesCase(unittest.TestCase):
    """Numbered files in a directory of the test's own."""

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

    def outcome(self, call, read, path):
        """What `read` finds in `path` after `call`; None when the call
        returns None, the text of a ValueError it raises."""
        try:
            result = call()
        except ValueError as error:
            return str(error)
        return None if result is None else read(path)


@unittest.skipUnless(shutil.which("msgfmt") and shutil.which("msgunfmt"), "GNU gettext's msgfmt and msgunfmt are needed")
class TranslationLocales(FilesCase):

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
                # file of two locales has no one target locale, nor has one
                # of two variants of the language asked for.
                source, tmx = self.write("xlf", xliff_file(shape)), self.path("tmx")
                written = {(tag(key), text) for key, text in SHAPES[shape].items()}
                if locale is None or (shape, locale) == ("two variants", "de"):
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


# ---- which translation answers which language --------------------------------------------

def xliff_copies(*copies: tuple[str, str | dict]) -> str:
    """A file element per locale, each with its copy of unit "a" (source
    "A", the text given) or of the units given {unit: text} (source the
    unit's name in capitals)."""
    files = "".join(f'<file original="app" source-language="en" target-language="{locale}" datatype="plaintext"><body>'
                    + "".join(f'<trans-unit id="{unit}"><source>{unit.upper()}</source><target>{text}</target>'
                              '</trans-unit>' for unit, text in (units if isinstance(units, dict) else {"a": units}).items())
                    + '</body></file>' for locale, units in copies)
    return f'<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">{files}</xliff>'


def tmx_memory(units: dict, header: str = "") -> str:
    """tuid -> ((locale, text), ...), under srclang "en"."""
    body = "".join(f'<tu tuid="{tuid}">' + "".join(f'<tuv xml:lang="{locale}"><seg>{text}</seg></tuv>'
                                                   for locale, text in variants) + "</tu>"
                   for tuid, variants in units.items())
    return (f'<tmx version="1.4"><header srclang="en" {header} datatype="plaintext" segtype="sentence" adminlang="en" '
            f'o-tmf="x" creationtool="x" creationtoolversion="1"/><body>{body}</body></tmx>')


# Each file: its format, its text, the requests tried (None, "", the locale
# itself, another spelling, the language alone, a sibling region or script,
# an absent language), its translations {(unit, locale as read): text}, and
# which one answers each language {language: {unit: text}}: a locale
# spelled as the request, else one of the two being the other's language
# alone ("de-DE" for "de" only as the unit's one German translation), never
# a sibling; without a language, the unit's only translation. A language
# left out answers nothing; a unit left out has no answer.
ANSWERS = {
    "copies": ("xliff", xliff_copies(("de-DE", "A-de-DE"), ("de-AT", "A-de-AT"), ("fr", "A-fr")),
               (None, "", "de-DE", "de_de", "de", "de-CH", "it"),
               {("a", "de-DE"): "A-de-DE", ("a", "de-AT"): "A-de-AT", ("a", "fr"): "A-fr"},
               {"de-DE": {"a": "A-de-DE"}, "de-AT": {"a": "A-de-AT"}, "fr": {"a": "A-fr"}}),
    # Unit "b" only in the first file: its de-AT text is the one German translation it has.
    "copies, one unit once": ("xliff", xliff_copies(("de-AT", {"a": "A-de-AT", "b": "B-de-AT"}), ("de-DE", "A-de-DE")),
                              (None, "", "de-AT", "de_at", "de", "de-CH", "it"),
                              {("a", "de-AT"): "A-de-AT", ("b", "de-AT"): "B-de-AT", ("a", "de-DE"): "A-de-DE"},
                              {"de-AT": {"a": "A-de-AT", "b": "B-de-AT"}, "de-DE": {"a": "A-de-DE"},
                               "de": {"b": "B-de-AT"}}),
    "de_de beside de": ("xliff", xliff_copies(("de_de", "A-de_de"), ("de", "A-de")),
                        (None, "", "de", "DE", "de-DE", "de-AT", "it"),
                        {("a", "de-DE"): "A-de_de", ("a", "de"): "A-de"},
                        {"de": {"a": "A-de"}, "de-DE": {"a": "A-de_de"}, "de-AT": {"a": "A-de"}}),
    "regions": ("tmx", tmx_memory({"t1": (("en", "Hello"), ("de-DE", "Hallo")), "t2": (("en", "Bye"), ("de-AT", "Servus")),
                                   "t3": (("en", "Yes"), ("de-CH", "Jo")),
                                   "t4": (("en", "No"), ("de-AT", "Na"), ("de-CH", "Nei"))}),
                (None, "", "de-DE", "DE_de", "de", "de-AT", "de-LU", "fr"),
                {("t1", "de-DE"): "Hallo", ("t2", "de-AT"): "Servus", ("t3", "de-CH"): "Jo", ("t4", "de-AT"): "Na",
                 ("t4", "de-CH"): "Nei"},
                {None: {"t1": "Hallo", "t2": "Servus", "t3": "Jo"}, "de-DE": {"t1": "Hallo"},
                 "de": {"t1": "Hallo", "t2": "Servus", "t3": "Jo"}, "de-AT": {"t2": "Servus", "t4": "Na"},
                 "de-CH": {"t3": "Jo", "t4": "Nei"}}),
    "xliff 2": ("xliff", '<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" srcLang="en" '
                         'trgLang="de_de"><file id="f"><unit id="u"><segment state="final"><source>Open</source>'
                         '<target>Öffnen</target></segment></unit></file></xliff>',
                (None, "", "de-DE", "DE-de", "de", "de-AT", "fr"),
                {("u", "de-DE"): "Öffnen"},
                {None: {"u": "Öffnen"}, "de-DE": {"u": "Öffnen"}, "de": {"u": "Öffnen"}}),
    "zh-TW": ("xliff", '<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file original="app" '
                       'source-language="en" target-language="zh-TW" datatype="plaintext"><body><trans-unit id="a">'
                       '<source>Open</source><target>開啟</target></trans-unit></body></file></xliff>',
              (None, "", "zh-TW", "zh_tw", "zh", "zh-CN", "fr"),
              {("a", "zh-TW"): "開啟"},
              {None: {"a": "開啟"}, "zh-TW": {"a": "開啟"}, "zh": {"a": "開啟"}}),
    # The source tuv "en-US" of a memory whose source language is "en".
    "en-US source": ("tmx", tmx_memory({"o": (("en-US", "Open"), ("de", "Öffnen"))}, 'tgtlang="de"'),
                     (None, "", "de", "DE", "de-DE", "fr"),
                     {("o", "de"): "Öffnen"},
                     {None: {"o": "Öffnen"}, "de": {"o": "Öffnen"}, "de-DE": {"o": "Öffnen"}}),
    # Two tuvs of one locale, as written and in another spelling: the last
    # one of each is the unit's translation in that locale, in every path.
    "two tuvs of de": ("tmx", tmx_memory({"g": (("en", "Hello"), ("de", "Hallo"), ("de", "Guten Tag")),
                                          "h": (("en", "Yes"), ("de", "Ja"), ("fr", "Oui"), ("DE", "Jawohl"))}),
                       (None, "", "de", "DE", "de-DE", "de-AT", "fr", "it"),
                       {("g", "de"): "Guten Tag", ("h", "de"): "Jawohl", ("h", "fr"): "Oui"},
                       {"de": {"g": "Guten Tag", "h": "Jawohl"}, "de-DE": {"g": "Guten Tag", "h": "Jawohl"},
                        "de-AT": {"g": "Guten Tag", "h": "Jawohl"}, "fr": {"h": "Oui"}}),
    "de-DE beside de_de": ("tmx", tmx_memory({"g": (("en", "Hello"), ("de-DE", "Hallo"), ("de_de", "Guten Tag"))}),
                           (None, "", "de-DE", "de_de", "de", "de-AT", "fr"),
                           {("g", "de-DE"): "Guten Tag"},
                           {None: {"g": "Guten Tag"}, "de-DE": {"g": "Guten Tag"}, "de": {"g": "Guten Tag"}}),
    # A gettext name beside its tag, in one tu and across tus: one locale,
    # the last of the tu standing, each translation named as read.
    "sr@latin beside sr-Latn": ("tmx", tmx_memory({"g": (("en", "Hello"), ("sr@latin", "Zdravo1"), ("sr-Latn", "Zdravo2")),
                                                   "h": (("en", "Yes"), ("sr@latin", "Da")),
                                                   "k": (("en", "No"), ("sr-Latn", "Ne"))}),
                                (None, "", "sr-Latn", "sr@latin", "sr", "sr-Cyrl"),
                                {("g", "sr-Latn"): "Zdravo2", ("h", "sr@latin"): "Da", ("k", "sr-Latn"): "Ne"},
                                {language: {"g": "Zdravo2", "h": "Da", "k": "Ne"}
                                 for language in (None, "sr-Latn", "sr@latin", "sr")}),
    "de-DE beside de_DE.UTF-8": ("tmx", tmx_memory({"g": (("en", "Hello"), ("de-DE", "Hallo1"), ("de_DE.UTF-8", "Hallo2")),
                                                     "h": (("en", "Yes"), ("de_DE.UTF-8", "Ja")),
                                                     "k": (("en", "No"), ("de-DE", "Nein"))}),
                                 (None, "", "de-DE", "de_DE.UTF-8", "de", "de-AT"),
                                 {("g", "de-DE.UTF-8"): "Hallo2", ("h", "de-DE.UTF-8"): "Ja", ("k", "de-DE"): "Nein"},
                                 {language: {"g": "Hallo2", "h": "Ja", "k": "Nein"}
                                  for language in (None, "de-DE", "de-DE.UTF-8", "de")}),
    # A tuv without a seg after one with a seg: no translation beside it.
    "a tuv without a seg": ("tmx", tmx_memory({"c": (("en", "colour"), ("de", "Farbe"))}).replace(
                                "<seg>Farbe</seg></tuv>", '<seg>Farbe</seg></tuv><tuv xml:lang="de"></tuv>'),
                            (None, "", "de", "de-DE", "fr"),
                            {("c", "de"): "Farbe"},
                            {None: {"c": "Farbe"}, "de": {"c": "Farbe"}, "de-DE": {"c": "Farbe"}}),
    "en-US beside en-GB": ("tmx", tmx_memory({"c": (("en-US", "Color"), ("en-GB", "Colour"))}),
                           (None, "", "en-GB", "en_gb", "en", "en-US", "en-AU", "fr"),
                           {("c", "en-US"): "Color", ("c", "en-GB"): "Colour"},
                           {"en-GB": {"c": "Colour"}, "en-US": {"c": "Color"}}),
}
# The sources by the target language asked for, where it matters: of two
# English variants beside the source language "en", neither is the source,
# unless the other one is the target asked for.
SOURCES = {"sr@latin beside sr-Latn": {"g": "Hello", "h": "Yes", "k": "No"},
           "de-DE beside de_DE.UTF-8": {"g": "Hello", "h": "Yes", "k": "No"}, "a tuv without a seg": "colour",
           "copies": "A", "copies, one unit once": {"a": "A", "b": "B"}, "de_de beside de": "A", "regions": {"t1": "Hello", "t2": "Bye", "t3": "Yes", "t4": "No"},
           "xliff 2": "Open", "zh-TW": "Open", "en-US source": "Open",
           "two tuvs of de": {"g": "Hello", "h": "Yes"}, "de-DE beside de_de": "Hello",
           "en-US beside en-GB": {"en-GB": {"c": "Color"}, "en-US": {"c": "Colour"}}}
# What the conversions do for each request, in the order of the file's
# requests: one letter for each output (XLIFF, TMX, PO): W writes, N returns
# None; refused: E "no translation in {locale}: ...", U "translation unit
# ... has no target in {locale} but one in ...", S "... has an empty source".
OUTCOMES = {
    "copies": ("NNW", "NNW", "NNW", "NNW", "NNE", "EEE", "EEE"),
    "copies, one unit once": ("NNW", "NNW", "NNW", "NNW", "NNW", "EEE", "EEE"),
    "de_de beside de": ("NNW", "NNW", "NNW", "NNW", "NNW", "NNW", "EEE"),
    "regions": ("NNU", "NNU", "WWW", "WWW", "WWW", "WWW", "EEE", "EEE"),
    "xliff 2": ("WWW", "WWW", "WWW", "WWW", "WWW", "EEE", "EEE"),
    "zh-TW": ("WWW", "WWW", "WWW", "WWW", "WWW", "EEE", "EEE"),
    "en-US source": ("WWW", "WWW", "WWW", "WWW", "WWW", "EEE"),
    "en-US beside en-GB": ("NNS", "NNS", "WWW", "WWW", "EEE", "WWW", "EEE", "EEE"),
    "two tuvs of de": ("NNW", "NNW", "WWW", "WWW", "WWW", "WWW", "WWW", "EEE"),
    "de-DE beside de_de": ("NWW", "NWW", "WWW", "WWW", "WWW", "EEE", "EEE"),
    "sr@latin beside sr-Latn": ("NWW", "NWW", "WWW", "WWW", "WWW", "EEE"),
    "de-DE beside de_DE.UTF-8": ("NWW", "NWW", "WWW", "WWW", "WWW", "EEE"),
    "a tuv without a seg": ("NWW", "NWW", "WWW", "WWW", "EEE"),
}
# What a memory rewritten as such without a language keeps besides: every
# variant as written, where the other paths take the last of each locale.
EVERY_VARIANT = {"two tuvs of de": {("g", "de"): "Hallo", ("h", "de"): "Ja"},
                 "de-DE beside de_de": {("g", "de-DE"): "Hallo"},
                 "sr@latin beside sr-Latn": {("g", "sr@latin"): "Zdravo1"},
                 "de-DE beside de_DE.UTF-8": {("g", "de-DE"): "Hallo1"}}
REFUSALS = {"E": "no translation in ", "U": " has no target in ", "S": " has an empty source"}


def by_language_alone(locale: str, wanted: str) -> bool:
    """Of one language, one of the two being that language alone (tags as
    every view names them)."""
    return locale != wanted and locale.split("-")[0] == wanted.split("-")[0] and ("-" not in locale or "-" not in wanted)


def locale_key(locale: str | None) -> str | None:
    """The locale whatever its spelling ("sr@latin" and "sr-Latn" are one)."""
    return gettext_tag(locale).lower() if locale else None


def by_locale(translations: dict) -> dict:
    """{(unit, locale): text} with every locale by its key."""
    return {(unit, locale_key(locale)): text for (unit, locale), text in translations.items()}


def tag_of(locale: str | None) -> str | None:
    """A locale as every view names it: hyphens, lower-case language,
    upper-case region, title-case script."""
    if not locale:
        return None
    parts = locale.replace("_", "-").split("-")
    return "-".join([parts[0].lower()] + [p.upper() if len(p) == 2 else p.title() if len(p) == 4 else p
                                          for p in parts[1:]])


class AnsweringLocales(FilesCase):
    """Every path reports and writes each translation under the locale it
    was read with, or under a language it answers, and all choose the
    same."""

    def test_every_path_under_the_locale_the_translation_answers(self) -> None:
        for name, (fmt, text, requests, translations, answers) in ANSWERS.items():
            source = self.write(fmt, text)
            for request, outcomes in zip(requests, OUTCOMES[name]):
                with self.subTest(file=name, request=request):
                    self.check_file(name, fmt, source, request, outcomes, translations, answers)

    def test_a_tuv_without_a_language_or_a_seg_answers_nothing(self) -> None:
        # Beside a German tuv, one whose language is empty and one without a
        # seg (of another locale, or of its own after it): with "de" asked
        # for, the tuple and row views, both materialisations (the marked
        # unit is assembled) and the way to PO all take "Farbe".
        tuvs = {"no language": '<tuv xml:lang=""><seg>???</seg></tuv><tuv xml:lang="de"><seg>Farbe{}</seg></tuv>',
                "no seg": '<tuv xml:lang="de-DE"></tuv><tuv xml:lang="de-AT"><seg>Farbe{}</seg></tuv>',
                "no seg after": '<tuv xml:lang="de"><seg>Farbe{}</seg></tuv><tuv xml:lang="de"></tuv>'}
        for name, variants in tuvs.items():
            for mark in ("", "<ph>x</ph>"):
                with self.subTest(name, marked=bool(mark)):
                    source = self.write("tmx", tmx_memory({}).replace(
                        "<body>", f'<body><tu tuid="c"><tuv xml:lang="en"><seg>colour</seg></tuv>'
                                  f'{variants.format(mark)}</tu>'))
                    self.assertEqual(tarvex.Reader(source, "tmx", None, "de").read_batch(10)[0][3][:5], "Farbe")
                    self.assertEqual(tarvex.Reader(source, "tmx", None, "de").read_row_batch(["target"])[0]["target"][:5],
                                     "Farbe")
                    with open(source, "rb") as data:
                        raw = data.read()
                    for document in (tarvex.materialize_interchange(source, "tmx", None, "de"),
                                     tarvex.materialize_interchange_bytes(raw, "tmx", None, "de")):
                        self.assertEqual(document.data["c"].target[:5], "Farbe")
                    po = self.path("po")
                    tarvex.convert_interchange(source, po, "tmx", "po", None, "de")
                    self.assertEqual([unit.target[:5] for unit in tarvex.materialize_po(po).data.values()], ["Farbe"])
        # Without a request the German tuv stands for German too, before or
        # after the one without a language: on the way to PO, and from the
        # materialised memory.
        unlabelled_last = '<tuv xml:lang="de"><seg>Farbe{}</seg></tuv><tuv xml:lang=""><seg>???</seg></tuv>'
        for variants in (tuvs["no language"], unlabelled_last):
            with self.subTest("no language, nothing asked for", variants=variants):
                source = self.write("tmx", tmx_memory({}).replace(
                    "<body>",
                    f'<body><tu tuid="c"><tuv xml:lang="en"><seg>colour</seg></tuv>{variants.format("")}</tu>'))
                for write in (lambda po: tarvex.convert_interchange(source, po, "tmx", "po"),
                              lambda po: tarvex.export_base_po(tarvex.materialize_interchange(source, "tmx"), po)):
                    po = self.path("po")
                    self.assertEqual(write(po), 1)
                    catalogue = tarvex.materialize_po(po)
                    self.assertEqual((catalogue.target_locale, [unit.target for unit in catalogue.data.values()]),
                                     ("de", ["Farbe"]))

    def check_file(self, name, fmt, source, request, outcomes, translations, answers) -> None:
        wanted = tag_of(request)
        units = {unit for unit, _ in translations}
        # An empty language is no request, of the source as of the target.
        source_language = "" if request == "" else None

        def source_of(unit, opened=request):
            sources = SOURCES[name]
            if isinstance(sources, str):
                return sources
            return sources[unit] if unit in sources else sources.get(tag_of(opened), {}).get(unit, "")

        keyed_translations = by_locale(translations)

        def labelled(path, unit, locale, text):
            """Under the locale it was read with, in any spelling of it."""
            self.assertIn(((unit, locale_key(locale)), text), keyed_translations.items(), f"{path}: {text} under {locale}")

        def under(path, unit, language, text):
            """A translation standing for the language of a whole file or document."""
            self.assertEqual(text, answers.get(tag_of(language), {}).get(unit), f"{path}: {unit} under {language}")

        def row(path, unit, locale, text):
            """Under its own locale, or as the unit's own target under the language asked for."""
            if ((unit, locale_key(locale)), text) not in keyed_translations.items():
                under(path, unit, locale, text)

        # The streaming views, opened with the request and without it.
        reader = tarvex.Reader(source, fmt, source_language, request)
        named = set()
        for _, _, unit_source, target, targets, _, metadata, _ in reader.read_batch():
            unit = metadata["unit_id"]
            self.assertEqual(unit_source, source_of(unit), "tuple source")
            for locale, text in targets:
                self.assertEqual(locale, tag_of(locale), "tuple locales are normalised")
                labelled("tuple", unit, locale, text)
                named.add(locale)
            if target is not None or (fmt == "tmx" and wanted):
                under("tuple", unit, reader.target_locale, target)
        # Without a request, every locale a translation is named by is
        # listed, as spelled (with one, a declared locale that answers it
        # stands under the request).
        if not wanted:
            self.assertLessEqual(named, set(reader.target_locales), "tuple")
        if fmt == "xliff" and wanted:
            # The file's locales under their own names, once each; the
            # request among them while a file declares it or while it stands
            # for the one declared locale that answers it by language.
            own = {locale for _, locale in translations}
            locales = reader.target_locales
            self.assertEqual(len(set(locales)), len(locales), "header")
            self.assertLessEqual(set(locales) - {wanted}, own, "header")
            standing = wanted in own or len({locale for locale in own if by_language_alone(locale, wanted)}) < 2
            self.assertEqual(wanted in locales, standing, f"header {locales}")
        reader = tarvex.Reader(source, fmt, source_language, request)
        for _, data in reader.read_data_batch():
            unit = data.extensions["unit_id"]
            for locale, target in data.targets.items():
                labelled("data", unit, locale, target.text)
            if data.target is not None or (fmt == "tmx" and wanted):
                under("data", unit, reader.target_locale, data.target)
        for opened, query in ((request, ""), (None, request or "")):
            reader = tarvex.Reader(source, fmt, source_language, opened)
            rows = set()
            for found in reader.read_row_batch(["source", "target", "target_locale"], target_language=query):
                [unit] = [unit for unit in units if source_of(unit, opened) == found["source"]]
                if found["target"]:
                    row("rows", unit, found["target_locale"], found["target"])
                    rows.add((unit, found["target"]))
            # The translation that answers the request is among the rows.
            if wanted:
                self.assertLessEqual(set(answers.get(wanted, {}).items()), rows, "rows")
        # Materialisation: copies of a unit join, each translation keyed by
        # its own locale; the unit's target is the one that answers the request.
        with open(source, "rb") as data:
            raw = data.read()
        for path, document in (("materialize", tarvex.materialize_interchange(source, fmt, source_language, request)),
                               ("bytes", tarvex.materialize_interchange_bytes(raw, fmt, source_language, request))):
            if wanted:
                # The request names the document; its locales are those
                # its units hold targets in, each translation keyed by its
                # own (only one of the request's own locale may stand as the
                # unit's target alone).
                self.assertEqual(document.target_locale, wanted, path)
                held = {(unit, locale): text for (unit, locale), text in translations.items()
                        if fmt == "xliff" or answers.get(wanted, {}).get(unit) == text}
                self.assertEqual(set(document.target_locales), {locale for _, locale in held} or {wanted}, path)
                keyed = {(unit, locale): target.text for unit, data in document.data.items()
                         for locale, target in data.targets.items()}
                keyed.update(((unit, wanted), data.target) for unit, data in document.data.items()
                             if data.target is not None and not data.targets)
                self.assertEqual(by_locale(keyed), by_locale(held), path)
            for unit, data in document.data.items():
                self.assertEqual(data.source, source_of(unit), path)
                for locale, target in data.targets.items():
                    labelled(path, unit, locale, target.text)
                    self.assertIn(locale, document.target_locales, path)
                if data.target is not None or wanted:
                    under(path, unit, document.target_locale, data.target)
        # The document written back: a PO catalogue and an XLIFF file of its
        # language, and TMX.
        if wanted and all(data.source for data in document.data.values()):
            po, xlf, tmx = self.path("po"), self.path("xlf"), self.path("tmx")
            tarvex.export_base_po(document, po)
            self.assertEqual(tarvex.materialize_po(po).target_locale, wanted)
            catalogue = {msgid: text for (_, msgid, _), text in testing_helpers.compiled_catalogue(self, po).items()}
            for unit in units:
                under("export_base_po", unit, wanted, catalogue.get(source_of(unit)))
            # One language per file: written while the units hold targets
            # in one locale, each answering the document's.
            written = tarvex.export_base_interchange(document, xlf, "xliff")
            placed = all(answers.get(wanted, {}).get(unit) == text for (unit, _), text in held.items())
            one_locale = len({locale_key(locale) for locale in document.target_locales}) == 1
            self.assertEqual(written is not None, placed and one_locale, "export_base_interchange")
            if written is not None:
                file = ET.parse(xlf).getroot().find(XLIFF_NS + "file")
                self.assertEqual(locale_key(file.get("target-language")), locale_key(wanted))
                for trans_unit in file.iter(XLIFF_NS + "trans-unit"):
                    target = trans_unit.find(XLIFF_NS + "target")
                    under("export_base_interchange", trans_unit.get("id"), wanted,
                          None if target is None else target.text)
            if tarvex.export_base_interchange(document, tmx, "tmx") is not None:
                for tu in ET.parse(tmx).getroot().iter("tu"):
                    variants = list(tu.iter("tuv"))[1:]
                    for tuv in variants:
                        labelled("export_base_interchange", tu.get("tuid"), tuv.get(XML_LANG), tuv.find("seg").text)
                    # The unit's target is one of its translations, written once.
                    self.assertEqual(len({locale_key(tuv.get(XML_LANG)) for tuv in variants}), len(variants))
        # The conversions.
        for output, outcome in zip(("xlf", "tmx", "po"), outcomes):
            written = self.path(output)
            try:
                result = tarvex.convert_interchange(source, written, fmt, output.replace("xlf", "xliff"),
                                                    source_language, request)
            except ValueError as error:
                letter = next((letter for letter, words in REFUSALS.items() if words in str(error)), str(error))
                if letter == "E":
                    self.assertTrue(str(error).startswith(f"no translation in {wanted}: "), str(error))
            else:
                letter = "N" if result is None else "W"
            self.assertEqual(letter, outcome, f"{fmt} to {output}")
            if letter != "W":
                continue
            if output == "po":
                language = tarvex.materialize_po(written).target_locale
                if wanted:
                    self.assertEqual(language, wanted)
                catalogue = {msgid: text for (_, msgid, _), text in testing_helpers.compiled_catalogue(self, written).items()}
                for unit in units:
                    under("po", unit, language, catalogue.get(source_of(unit)))
                continue
            root = ET.parse(written).getroot()
            if output == "xlf":
                file = root.find(XLIFF_NS + "file")
                for trans_unit in file.iter(XLIFF_NS + "trans-unit"):
                    unit = trans_unit.get("{urn:zarno:provenance:1}original-unit-id") or trans_unit.get("id")
                    self.assertEqual(trans_unit.find(XLIFF_NS + "source").text or "", source_of(unit), "xliff source")
                    target = trans_unit.find(XLIFF_NS + "target")
                    under("xliff", unit, file.get("target-language"), None if target is None else target.text)
            else:
                kept = {}
                every = fmt == "tmx" and not wanted
                written = set()
                for tu in root.iter("tu"):
                    unit = tu.get("tuid")
                    for tuv in tu.iter("tuv"):
                        text = tuv.find("seg").text or ""
                        if tuv.get(XML_LANG) == "en":
                            self.assertEqual(text, source_of(unit), "tmx source")
                        elif every:
                            written.add(((unit, locale_key(tuv.get(XML_LANG))), text))
                        else:
                            labelled("tmx", unit, tuv.get(XML_LANG), text)
                            kept[unit] = text
                if every:
                    self.assertEqual(written, set(by_locale(translations).items())
                                     | set(by_locale(EVERY_VARIANT.get(name, {})).items()),
                                     "tmx to tmx keeps every variant")
                # A memory read for a language keeps the translations that answer it.
                if fmt == "tmx" and wanted:
                    self.assertEqual(kept, answers.get(wanted, {}), "tmx to tmx")


# ---- files that hold more than one shape of a language ---------------------------------

def catalogue_of(test, path: str) -> set:
    """{(language, msgid, translation)} of a PO file, as gettext compiles it."""
    language = tarvex.materialize_po(path).target_locale
    return {(language, msgid, text) for (_, msgid, _), text in testing_helpers.compiled_catalogue(test, path).items()}


def interchange_written(path: str) -> set:
    """{(language, source, translation)} of an XLIFF or TMX file we wrote,
    every language as a tag."""
    root = ET.parse(path).getroot()
    if root.tag == "tmx":
        source = root.find("header").get("srclang")
        written = set()
        for tu in root.iter("tu"):
            texts = [(tag_of(tuv.get(XML_LANG)), tuv.find("seg").text or "") for tuv in tu.iter("tuv")]
            [source_text] = [text for locale, text in texts if locale == tag_of(source)]
            written |= {(locale, source_text, text) for locale, text in texts if locale != tag_of(source)}
        return written
    return {(tag_of(file.get("target-language")), unit.find(XLIFF_NS + "source").text or "",
             unit.find(XLIFF_NS + "target").text)
            for file in root.iter(XLIFF_NS + "file")
            for unit in file.iter(XLIFF_NS + "trans-unit") if unit.find(XLIFF_NS + "target") is not None}


class ManyShapes(FilesCase):
    """A copy of a unit without a language beside one with it, memory units
    without a source variant, and files of two source languages: every path
    that writes such a file keeps every translation under the language it
    was read with, and one that cannot returns None or refuses it."""

    def conversions(self, fmt: str, source: str, request: str | None) -> dict:
        """What each conversion of `source` writes: {output: outcome}."""
        out = {}
        for output, read in (("po", lambda path: catalogue_of(self, path)), ("xliff", interchange_written),
                             ("tmx", interchange_written)):
            path = self.path(output)
            out[output] = self.outcome(lambda: tarvex.convert_interchange(source, path, fmt, output, None, request),
                                       read, path)
        return out

    def test_a_copy_without_a_language_is_kept(self) -> None:
        # The first file element names no target language (no attribute, or
        # an empty one), the second de-DE: both copies of u1 are kept, the
        # first under the file's locale (a file without a language takes the
        # one requested, and without a request the file's own), whatever
        # the path.
        every = {("de-DE", "Hello", "Bonjour?"), ("de-DE", "Hello", "Hallo"), ("de-DE", "Bye", "Tschuess")}
        catalogue = {(language, msgid, text) for language, msgid, text in every}
        for stated in ("", ' target-language=""'):
            source = self.write("xlf", '<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
                                       f'<file original="app" source-language="en"{stated} datatype="plaintext"><body>'
                                       '<trans-unit id="u1"><source>Hello</source><target>Bonjour?</target>'
                                       '</trans-unit></body></file><file original="app" source-language="en" '
                                       'target-language="de-DE" datatype="plaintext"><body><trans-unit id="u1">'
                                       '<source>Hello</source><target>Hallo</target></trans-unit><trans-unit id="u2">'
                                       '<source>Bye</source><target>Tschuess</target></trans-unit></body></file></xliff>')
            for request in (None, "", "de-DE", "de_de"):
                with self.subTest(stated=stated, request=request):
                    # Without a request the XLIFF and TMX rewrites see no target
                    # locale before the second file: they decline the file.
                    declined = None if not request else every
                    self.assertEqual(self.conversions("xliff", source, request),
                                     {"po": catalogue, "xliff": declined, "tmx": declined})
                    with open(source, "rb") as raw:
                        data = raw.read()
                    for document in (tarvex.materialize_interchange(source, "xliff", None, request),
                                     tarvex.materialize_interchange_bytes(data, "xliff", None, request)):
                        po = self.path("po")
                        tarvex.export_base_po(document, po)
                        self.assertEqual(catalogue_of(self, po), catalogue, "export_base_po")
                        xlf = self.path("xlf")
                        self.assertEqual(self.outcome(lambda: tarvex.export_base_interchange(document, xlf, "xliff"),
                                                      interchange_written, xlf), every, "export_base_interchange")
                    # No translation is named by an empty locale.
                    reader = tarvex.Reader(source, "xliff", None, request)
                    views = {(locale, text) for unit in reader.read_batch() for locale, text in unit[4]}
                    reader.close()
                    if request:
                        self.assertEqual(views, {("de-DE", text) for _, _, text in every}, "views")
                    self.assertNotIn("", {locale for locale, _ in views}, "views")

    def test_copies_of_one_locale_in_two_spellings_stay_apart(self) -> None:
        # Two file elements of one original, in one locale spelled two ways:
        # two translations of that locale, which every path keeps apart (as
        # copies in one spelling), each under its own spelling where it is
        # named, and every writer writes the tag.
        for first, second in (("sr@latin", "sr-Latn"), ("de-DE", "de_DE.UTF-8")):
            source = self.write("xlf", xliff_copies((first, "first"), (second, {"a": "second", "b": "other"})))
            tag = gettext_tag(first)
            every = {(tag, "A", "first"), (tag, "A", "second"), (tag, "B", "other")}
            for request in (None, first, second, tag.split("-")[0]):
                with self.subTest(first=first, request=request):
                    # PO keeps the name asked for (else the file's first);
                    # XLIFF states the tag of the locale asked for, TMX
                    # names each translation's own.
                    language = tag_of(request or first)
                    xliff = {(gettext_tag(request) if request else tag, source, text) for _, source, text in every}
                    self.assertEqual(self.conversions("xliff", source, request),
                                     {"po": {(language, source, text) for _, source, text in every},
                                      "xliff": xliff, "tmx": every})
                    with open(source, "rb") as raw:
                        data = raw.read()
                    for document in (tarvex.materialize_interchange(source, "xliff", None, request),
                                     tarvex.materialize_interchange_bytes(data, "xliff", None, request)):
                        self.assertEqual(len(document.data), 3)
                        for unit in document.data.values():
                            self.assertLessEqual(set(unit.targets), set(document.target_locales))
                        po = self.path("po")
                        self.assertEqual(tarvex.export_base_po(document, po), 3)
                        self.assertEqual({(source, text) for _, source, text in catalogue_of(self, po)},
                                         {(source, text) for _, source, text in every}, "export_base_po")
                        for fmt in ("xliff", "tmx"):
                            out = self.path(fmt)
                            self.assertEqual(self.outcome(lambda: tarvex.export_base_interchange(document, out, fmt),
                                                          interchange_written, out),
                                             xliff if fmt == "xliff" else every, f"export_base_interchange {fmt}")

    def test_a_memory_unit_without_a_source_variant_is_not_rewritten(self) -> None:
        empty_source = "unit \"{}\" has an empty source, which PO cannot carry"
        files = {
            # A sibling region of the source language is no source.
            "sibling": ('srclang="en-US"', {"c": (("en-GB", "Colour"), ("de-DE", "Farbe"))},
                        {"po": empty_source.format("c"), "xliff": None, "tmx": None}),
            # Two variants of the source language alone: neither is.
            "two variants": ('srclang="en"', {"c": (("en-US", "Color"), ("en-GB", "Colour"), ("de-DE", "Farbe"))},
                             {"po": empty_source.format("c"), "xliff": None, "tmx": None}),
            # A source variant with an empty seg was read: it is written.
            "empty seg": ('srclang="en-US"', {"e": (("en-US", ""), ("de-DE", "Leer"))},
                          {"po": empty_source.format("e"), "xliff": {("de-DE", "", "Leer")},
                           "tmx": {("de-DE", "", "Leer")}}),
            # The source spelled otherwise, or answered by its language alone.
            "spelled": ('srclang="en-US"', {"c": (("en_us", "Color"), ("de-DE", "Farbe")),
                                            "d": (("en", "Colour"), ("de-DE", "Farbe!"))},
                        {"po": {("de-DE", "Color", "Farbe"), ("de-DE", "Colour", "Farbe!")},
                         "xliff": {("de-DE", "Color", "Farbe"), ("de-DE", "Colour", "Farbe!")},
                         "tmx": {("de-DE", "Color", "Farbe"), ("de-DE", "Colour", "Farbe!")}}),
        }
        for name, (header, units, expected) in files.items():
            with self.subTest(name):
                text = tmx_memory(units).replace('srclang="en"', header)
                source = self.write("tmx", text)
                self.assertEqual(self.conversions("tmx", source, "de-DE"), expected)

    def test_files_of_two_source_languages_are_not_rewritten(self) -> None:
        def files(second: str) -> str:
            return ('<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file original="a" '
                    'source-language="en-US" target-language="de-DE" datatype="plaintext"><body><trans-unit id="u1">'
                    '<source>Hello</source><target>Hallo</target></trans-unit></body></file><file original="b" '
                    f'source-language="{second}" target-language="de-DE" datatype="plaintext"><body>'
                    '<trans-unit id="u2"><source>Bonjour</source><target>Hallo!</target></trans-unit></body></file></xliff>')
        both = {("de-DE", "Hello", "Hallo"), ("de-DE", "Bonjour", "Hallo!")}
        for second, rewritten in (("fr-FR", None), ("en", None), ("en_us", both)):
            source = self.write("xlf", files(second))
            for request in (None, "de-DE"):
                with self.subTest(second=second, request=request):
                    self.assertEqual(self.conversions("xliff", source, request),
                                     {"po": both, "xliff": rewritten, "tmx": rewritten})
                    # Not a copy either, when the languages are named.
                    copied = self.path("xlf")
                    result = tarvex.convert_interchange(source, copied, "xliff", "xliff", "en-US", "de-DE",
                                                        copy_if_same=True)
                    self.assertEqual(result and interchange_written(copied), rewritten)
                    if rewritten:
                        self.assertEqual(ET.parse(copied).getroot().find(XLIFF_NS + "file").get("source-language"),
                                         "en-US")
            # Materialisation names one source language, the first.
            self.assertEqual(tarvex.materialize_interchange(source, "xliff").source_locale, "en-US")


class EditedTargets(FilesCase):
    """A host document whose unit's own target and its per-locale target
    for the document's locale differ: every exporter writes the unit's own
    target as the translation in the document's locale, and a per-locale
    target that answers that locale only where the unit has none; no
    exporter writes two translations of one locale."""

    @staticmethod
    def edited_memory(path: str) -> s.BaseStructure:
        document = tarvex.materialize_interchange(path, "tmx", None, "de-DE")
        document.data["g"].target = "new text"
        return document

    def test_every_exporter_writes_the_edit(self) -> None:
        T = s.TranslationStatus
        memory = self.write("tmx", tmx_memory({"g": (("en", "Hello"), ("de", "Hallo"), ("fr", "Bonjour"))}))

        def data(target, targets, status=T.TRANSLATED) -> s.BaseStructure:
            entries = {locale: s.TargetData(text, T.APPROVED) for locale, text in targets.items()}
            return s.BaseStructure(source_locale="en", target_locale="de-DE",
                                   data={"g": s.Data(source="Hello", target=target, targets=entries, status=status)})

        # (document, what TMX writes besides the document's own
        # translation, that translation, its XLIFF state).
        cases = {
            # The materialised memory: "Hallo" read under "de", the target edited.
            "edited memory": (self.edited_memory(memory), {("de", "Hallo")}, "new text", None),
            "edited entry": (data("new text", {"de-DE": "old text"}), set(), "new text", "translated"),
            "edited entry of another spelling": (data("new text", {"de_de": "old text"}), set(), "new text",
                                                 "translated"),
            "entry without text": (data("new text", {"de-DE": None}), set(), "new text", "translated"),
            # Without a target of its own: the entry, the last of its locale.
            "two spellings": (data(None, {"de-DE": "old text", "de_de": "newer"}), set(), "newer", "final"),
            # The target as the entry reads it: written once, under the entry's locale.
            "unchanged": (data("same", {"de": "same"}), set(), "same", "translated"),
        }
        for name, (document, others, chosen, state) in cases.items():
            with self.subTest(name):
                own = set() if name == "unchanged" else {("de-DE", chosen)}
                # PO and the carriers of a PO document, read back to PO.
                po = self.path("po")
                tarvex.export_base_po(document, po)
                self.assertEqual(catalogue_of(self, po), {("de-DE", "Hello", chosen)}, "export_base_po")
                for fmt in ("xliff", "tmx"):
                    carrier, back = self.path(fmt), self.path("po")
                    document.extensions["input_format"] = "po"
                    tarvex.export_base_po_interchange(document, carrier, fmt)
                    del document.extensions["input_format"]
                    tarvex.convert_interchange(carrier, back, fmt, "po")
                    self.assertEqual(catalogue_of(self, back), {("de-DE", "Hello", chosen)}, f"carrier {fmt}")
                # XLIFF holds the document's locale alone: the entry the
                # edit supersedes is no translation lost.
                xlf = self.path("xlf")
                self.assertEqual(tarvex.export_base_interchange(document, xlf, "xliff"), 1)
                self.assertEqual(interchange_written(xlf), {("de-DE", "Hello", chosen)}, "xliff")
                target = ET.parse(xlf).getroot().find(f".//{XLIFF_NS}target")
                self.assertEqual(target.get("state"), state, "the status follows the text")
                office = s.BaseStructure(source_locale="en", target_locale="de-DE",
                                         extensions={"input_format": "docx"})
                office.items = list(document.data.items())
                stream = self.path("xlf")
                self.assertEqual(tarvex.export_stream_interchange(office, stream, "xliff"), 1)
                self.assertEqual(interchange_written(stream), {("de-DE", "Hello", chosen)}, "stream")
                # TMX: every translation under its own locale, once; the
                # superseded entry only where its locale is another one.
                tmx = self.path("tmx")
                self.assertEqual(tarvex.export_base_interchange(document, tmx, "tmx"), 1)
                languages = [tuv.get(XML_LANG) for tuv in ET.parse(tmx).getroot().iter("tuv")]
                self.assertEqual(len({tag_of(language) for language in languages}), len(languages), "tmx")
                self.assertEqual({(locale, text) for locale, _, text in interchange_written(tmx)},
                                 own | others | ({("de", "same")} if name == "unchanged" else set()), "tmx")
                # Read back for the document's locale, every file gives the same.
                for path, fmt in ((tmx, "tmx"), (xlf, "xliff")):
                    reader = tarvex.Reader(path, fmt, None, "de-DE")
                    self.assertEqual([unit[3] if unit[3] is not None else dict(unit[4]).get("de-DE")
                                      for unit in reader.read_batch()], [chosen], f"{fmt} read back")
                    reader.close()
                    back = self.path("po")
                    tarvex.convert_interchange(path, back, fmt, "po", None, "de-DE")
                    self.assertEqual(catalogue_of(self, back), {("de-DE", "Hello", chosen)}, f"{fmt} to po")
