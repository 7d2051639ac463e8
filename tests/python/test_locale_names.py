"""Language values as other tools read them. gettext names a locale
language[_territory][.codeset][@modifier] ("sr@latin", "sr_RS@latin",
"de_DE.UTF-8", "en@quot"); XML wants a BCP 47 tag. Every XML writer (the
PO carriers, the exporters, the rewrites) writes the tag such a name stands
for ("sr-Latn", "sr-Latn-RS", "de-DE", "en-x-quot") and refuses a value
that still forms none; every reading takes the two spellings for one locale
(never for a sibling script), names a translation as it was read, and the
way back to PO keeps the catalogue's own Language. An empty language is no
language anywhere: the exporters and the PO carriers treat it as none and no
writer puts out an empty language tag.

Every XML file written here passes xmllint, and every language value in it
is checked against RFC 5646's syntax (language_tags)."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

import system_catalogues
import testing_helpers
from language_tags import gettext_tag, is_language_tag, same_locale
from test_translation_locales import FilesCase
import zarno._tarvex as tarvex
from zarno.data import structure as s

PEERS = testing_helpers.peer_environment()
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
LANGUAGE_ATTRIBUTES = (XML_LANG, "srclang", "adminlang", "tgtlang", "source-language", "target-language",
                       "srcLang", "trgLang")
XLIFF_NS = "{urn:oasis:names:tc:xliff:document:1.2}"
NO_TAG = 'locale "{}" does not form a BCP 47 language tag'
NO_TMX_LOCALE = "TMX export requires a locale for the selected target"
LANGUAGE_FIELD = re.compile(r'^"Language: ([^"\\]*)', re.MULTILINE)
# The sanitizer build takes every fourth installed catalogue.
STRIDE = 4 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1


def po_catalogue(language: str | None, entries: dict) -> str:
    header = '"Content-Type: text/plain; charset=UTF-8\\n"\n'
    if language is not None:
        header += f'"Language: {language}\\n"\n'
    body = "".join(f'\nmsgid "{msgid}"\nmsgstr "{msgstr}"\n' for msgid, msgstr in entries.items())
    return f'msgid ""\nmsgstr ""\n{header}{body}'


def language_of(po_path: str) -> str | None:
    """The Language field of a PO file as written."""
    with open(po_path, encoding="utf-8") as text:
        found = LANGUAGE_FIELD.search(text.read())
    return found.group(1) if found else None


def translations(po_path: str, locale: str | None = None) -> set:
    """(msgid, plural index, translation) of every translated entry."""
    document = tarvex.materialize_po(po_path, target_locale=locale, mode="gettext")
    return {(unit.extensions["po_msgid"], unit.extensions.get("gettext_index"), unit.target)
            for unit in document.data.values() if unit.target}


def sibling_script(tag: str) -> str:
    """Another script of the tag's language: a locale that never answers it."""
    language = tag.split("-")[0]
    return f"{language}-Latn" if "-Cyrl" in tag else f"{language}-Cyrl"


class LocaleNamesCase(FilesCase):
    """Numbered files in a directory of the test's own, and the languages
    XML files state."""

    def languages(self, path: str) -> set:
        """Every language value of the file, each a well-formed tag; the file
        passes xmllint."""
        linted = subprocess.run(["xmllint", "--noout", path], capture_output=True, env=PEERS)
        self.assertEqual(linted.returncode, 0, linted.stderr.decode(errors="replace"))
        values = {element.get(name) for element in ET.parse(path).iter() for name in LANGUAGE_ATTRIBUTES
                  if element.get(name) is not None}
        for value in values:
            self.assertTrue(is_language_tag(value), f"{path}: {value!r} is no BCP 47 tag")
        return values

    def tuvs(self, path: str) -> set:
        """(xml:lang, text) of every tuv."""
        return {(tuv.get(XML_LANG), tuv.find("seg").text or "") for tuv in ET.parse(path).iter("tuv")}

    def refused(self, call, message: str, path: str) -> None:
        """call() raises ValueError(message) and leaves no file at path."""
        testing_helpers.assert_raises_exactly(self, call, ValueError, message)
        self.assertFalse(os.path.exists(path), path)


# What XML 1.0 cannot hold: en@boldquot's catalogues mark bold with ESC.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def catalogues_with_modifiers() -> list:
    """(converted PO path, Language) of every installed catalogue whose
    Language carries a gettext modifier."""
    found = []
    for _, po in system_catalogues.converted_catalogues().pairs:
        language = language_of(po)
        if language and "@" in language:
            found.append((po, language))
    return found


def carried_copy(po: str, directory: str) -> str:
    """The catalogue, without the characters XML cannot carry (a copy when
    it holds some)."""
    with open(po, encoding="utf-8", newline="") as source:
        text = source.read()
    if not NOT_XML.search(text):
        return po
    copy = os.path.join(directory, "carried.po")
    with open(copy, "w", encoding="utf-8", newline="") as out:
        out.write(NOT_XML.sub("", text))
    return copy


@unittest.skipUnless(system_catalogues.tools_available() and shutil.which("xmllint"),
                     "GNU gettext's msgunfmt and msgconv and xmllint are needed")
class InstalledCataloguesWithModifiers(LocaleNamesCase):
    """The installed catalogues whose Language carries a modifier (sr@latin,
    be@latin, sr@ije, uz@cyrillic, en@quot, en@boldquot, tt@iqtelif,
    en@shaw, ca@valencia), both ways through every path."""

    def test_every_path_writes_the_tag_and_reads_both_spellings(self) -> None:
        catalogues = catalogues_with_modifiers()
        if not catalogues:
            self.skipTest("no installed catalogue has a modifier in its Language")
        for po, language in catalogues[::STRIDE]:
            with self.subTest(catalogue=po):
                self.check_catalogue(po, language)

    def check_catalogue(self, po: str, language: str) -> None:
        po = carried_copy(po, self.dir)
        tag = gettext_tag(language)
        alone = tag.split("-")[0]
        sibling = sibling_script(tag)
        own = translations(po)
        for fmt in ("xliff", "tmx"):
            # PO -> XLIFF/TMX: the catalogue's language as its tag.
            carrier = self.path(fmt)
            tarvex.convert_interchange(po, carrier, "po", fmt, None, None, mode="auto")
            self.assertEqual(self.languages(carrier) - {"und"}, {tag} if own or fmt == "xliff" else set())
            # The way back keeps the catalogue's own Language, asked for in
            # either spelling or not at all; the language alone names the
            # catalogue as asked.
            for request, written in ((None, language), (tag, language), (language, language), (alone, alone)):
                back = self.path("po")
                tarvex.convert_interchange(carrier, back, fmt, "po", None, request)
                self.assertEqual((request, language_of(back)), (request, written))
                self.assertEqual(translations(back), own, request)
            # A sibling script never answers.
            if own:
                back = self.path("po")
                self.refused(lambda: tarvex.convert_interchange(carrier, back, fmt, "po", None, sibling),
                             f"no translation in {sibling}: the file's translations are in {tag}; select one of "
                             f"them as the target language", back)
            # Read for the locale in either spelling or its language alone,
            # every translation is the unit's own; for a sibling script none,
            # and what the file holds stays under its own tag.
            for request in (tag, language, alone, sibling):
                document = tarvex.materialize_interchange(carrier, fmt, None, request)
                read = {unit.target for unit in document.data.values() if unit.target}
                kept = {(locale, target.text) for unit in document.data.values()
                        for locale, target in unit.targets.items()}
                self.assertEqual(read, set() if request == sibling else {text for _, _, text in own}, request)
                self.assertLessEqual({locale for locale, _ in kept}, {tag}, request)
                reader = tarvex.Reader(carrier, fmt, None, request)
                rows = reader.read_row_batch(["target", "target_locale"], batch_size=16384)
                reader.close()
                for row in rows:
                    if row["target"]:
                        self.assertIn(row["target_locale"], {tag, request} - {sibling}, request)
            # export_base_po_interchange of the catalogue as read: the same
            # language values; the way back keeps its Language.
            document = tarvex.materialize_po(po)
            self.assertEqual(document.target_locale, language)
            exported, back = self.path(fmt), self.path("po")
            tarvex.export_base_po_interchange(document, exported, fmt)
            self.assertEqual(self.languages(exported) - {"und"}, {tag} if own or fmt == "xliff" else set())
            tarvex.convert_interchange(exported, back, fmt, "po")
            self.assertEqual((language_of(back), translations(back)), (language, own))
        # The exporters of a host document in the catalogue's language.
        first = sorted((msgid, text) for msgid, index, text in own if index is None)[:3]
        data = {f"u{i}": s.Data(source=msgid, target=text, status=s.TranslationStatus.TRANSLATED)
                for i, (msgid, text) in enumerate(first)}
        for fmt in ("xliff", "tmx"):
            written = self.path(fmt)
            host = s.BaseStructure(source_locale="en", target_locale=language, data=dict(data))
            self.assertEqual(tarvex.export_base_interchange(host, written, fmt), len(data))
            self.assertEqual(self.languages(written), {"en", tag} if data or fmt == "xliff" else {"en"})
            read = tarvex.materialize_interchange(written, fmt, None, language)
            self.assertEqual({unit.target for unit in read.data.values()}, {text for _, text in first})


# Locale names as written (in a catalogue's Language, a document, a request),
# the tag each stands for, and a request of another spelling of it.
NAMES = {
    "sr_RS@latin": ("sr-Latn-RS", "sr-latn-rs"),
    "sr@latin": ("sr-Latn", "sr-Latn"),
    "de_DE.UTF-8": ("de-DE", "de-DE"),
    "de_DE@euro": ("de-DE", "de_de"),
    "ca_ES@valencia": ("ca-ES-valencia", "ca-ES-valencia"),
    "en@quot": ("en-x-quot", "en-x-quot"),
    "uz@cyrillic": ("uz-Cyrl", "uz-cyrl"),
}
# Values that still form no tag: each refused by name.
NO_TAGS = ("sr@not a modifier", "en@toolongmodifier", "de_DE@", "x0", "de__DE")


@unittest.skipUnless(shutil.which("xmllint"), "xmllint is needed")
class LocaleNames(LocaleNamesCase):

    def test_every_writer_writes_the_tag(self) -> None:
        for name, (tag, spelling) in NAMES.items():
            with self.subTest(name):
                po = self.write("po", po_catalogue(name, {"Hello": "Hallo"}))
                units = {"hello": s.Data(source="Hello", target="Hallo", status=s.TranslationStatus.TRANSLATED)}
                for fmt in ("xliff", "tmx"):
                    carrier = self.path(fmt)
                    tarvex.convert_interchange(po, carrier, "po", fmt, None, None, mode="auto")
                    self.assertEqual(self.languages(carrier), {"und", tag})
                    carried = self.path(fmt)
                    tarvex.export_base_po_interchange(tarvex.materialize_po(po), carried, fmt)
                    self.assertEqual(self.languages(carried), {"und", tag})
                    # A request in another spelling answers; the PO keeps the name.
                    back = self.path("po")
                    tarvex.convert_interchange(carrier, back, fmt, "po", None, spelling)
                    self.assertEqual((language_of(back), translations(back)), (name, {("Hello", None, "Hallo")}))
                    # The exporters, for the document's locale and for a
                    # translation kept under the name as its own locale.
                    exported = self.path(fmt)
                    host = s.BaseStructure(source_locale=name, target_locale=name, data=dict(units))
                    tarvex.export_base_interchange(host, exported, fmt)
                    self.assertEqual(self.languages(exported), {tag})
                memory = self.path("tmx")
                host = s.BaseStructure(source_locale="en", target_locale=None, data={
                    "hello": s.Data(source="Hello", targets={name: s.TargetData("Hallo", s.TranslationStatus.TRANSLATED)})})
                tarvex.export_base_interchange(host, memory, "tmx")
                self.assertEqual(self.tuvs(memory), {("en", "Hello"), (tag, "Hallo")})
                office = s.BaseStructure(source_locale="en", target_locale=name, data={},
                                         extensions={"input_format": "docx"})
                office.items = list(units.items())
                stream = self.path("xlf")
                tarvex.export_stream_interchange(office, stream, "xliff")
                self.assertEqual(self.languages(stream), {"en", tag})

    def test_files_written_with_gettext_names_keep_reading(self) -> None:
        # As files written before spelled them: the name with "-" for "_".
        for name, (tag, spelling) in NAMES.items():
            written = name.replace("_", "-")
            xliff = self.write("xlf", f'<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
                                      f'<file original="app" source-language="en" target-language="{written}" '
                                      f'datatype="plaintext"><body><trans-unit id="a"><source>Hello</source>'
                                      f'<target>Hallo</target></trans-unit></body></file></xliff>')
            tmx = self.write("tmx", f'<tmx version="1.4"><header srclang="en" adminlang="en" datatype="plaintext" '
                                    f'segtype="sentence" o-tmf="x" creationtool="x" creationtoolversion="1"/><body>'
                                    f'<tu tuid="a"><tuv xml:lang="en"><seg>Hello</seg></tuv><tuv xml:lang="{written}">'
                                    f'<seg>Hallo</seg></tuv></tu></body></tmx>')
            as_read = tarvex.Reader(xliff, "xliff").target_locale
            language = tag.split("-")[0]
            for fmt, source in (("xliff", xliff), ("tmx", tmx)):
                with self.subTest(name, format=fmt):
                    # Asked for in either spelling, or by its language alone.
                    for request in (tag, spelling, written, language):
                        [(_, unit)] = tarvex.materialize_interchange(source, fmt, None, request).data.items()
                        self.assertEqual(unit.target, "Hallo", request)
                        rows = tarvex.Reader(source, fmt, None, request).read_row_batch(["target"])
                        self.assertEqual(rows, [{"target": "Hallo"}], request)
                    # Without a request the translation is named as read.
                    [(_, unit)] = tarvex.materialize_interchange(source, fmt).data.items()
                    self.assertEqual({key: target.text for key, target in unit.targets.items()} or
                                     {as_read: unit.target}, {as_read: "Hallo"})
                    # A sibling script never answers.
                    if "Cyrl" in tag or "Latn" in tag:
                        sibling = sibling_script(tag)
                        [(_, unit)] = tarvex.materialize_interchange(source, fmt, None, sibling).data.items()
                        # XLIFF keeps the file's translation under its own
                        # locale; TMX read for a locale keeps what answers it.
                        self.assertIsNone(unit.target)
                        self.assertEqual(set(unit.targets), {as_read} if fmt == "xliff" else set())
                    # Every rewrite writes the tag (a memory read without a
                    # target locale has none for XLIFF); a copy would keep
                    # the name, so the file is rewritten instead.
                    for output in ("xliff", "tmx"):
                        for request, copy in ((None, False), (tag, False), (written, False), (None, True),
                                              (tag, True)):
                            out = self.path(output)
                            languages = (None, None) if copy and not request else ("en", request)
                            count = tarvex.convert_interchange(source, out, fmt, output, *languages,
                                                               copy_if_same=copy)
                            if (fmt, output, request) == ("tmx", "xliff", None):
                                self.assertIsNone(count)
                                continue
                            self.assertEqual(count, 1)
                            self.assertEqual(self.languages(out), {"en", tag}, (output, request, copy))
                    # The way to PO, asked for by the tag: the name as read.
                    po = self.path("po")
                    tarvex.convert_interchange(source, po, fmt, "po", None, tag)
                    self.assertTrue(same_locale(language_of(po), tag), language_of(po))
                    self.assertEqual(translations(po), {("Hello", None, "Hallo")})

    def test_a_memory_of_any_source_language(self) -> None:
        # srclang "*all*" is TMX's own: copied as it stands, never refused
        # for it nor written as a language anywhere else (the first tuv names
        # the source). An adminlang that forms no tag is refused by name
        # where it would be written.
        memory = ('<tmx version="1.4"><header srclang="*all*" adminlang="{}" datatype="plaintext" segtype="sentence" '
                  'o-tmf="x" creationtool="x" creationtoolversion="1"/><body><tu tuid="a"><tuv xml:lang="en"><seg>'
                  'Hello</seg></tuv><tuv xml:lang="de"><seg>Hallo</seg></tuv></tu></body></tmx>')
        source = self.write("tmx", memory.format("en"))
        for languages in ((None, None), ("en", "de")):
            copied = self.path("tmx")
            self.assertEqual(tarvex.convert_interchange(source, copied, "tmx", "tmx", *languages, copy_if_same=True), 1)
            with open(copied, encoding="utf-8") as out, open(source, encoding="utf-8") as into:
                self.assertEqual(out.read(), into.read())
        for output in ("xliff", "tmx"):
            out = self.path(output)
            self.assertIsNone(tarvex.convert_interchange(source, out, "tmx", output, None, "de"))
        po = self.path("po")
        self.assertEqual(tarvex.convert_interchange(source, po, "tmx", "po", None, "de"), 1)
        self.assertEqual(translations(po), {("Hello", None, "Hallo")})
        document = tarvex.materialize_interchange(source, "tmx", None, "de")
        self.assertEqual(document.source_locale, "en")
        for fmt in ("xliff", "tmx"):
            out = self.path(fmt)
            self.assertEqual(tarvex.export_base_interchange(document, out, fmt), 1)
            self.assertEqual(self.languages(out), {"en", "de"})
        for admin in ("x", "1", "*all*"):
            source = self.write("tmx", memory.format(admin).replace('srclang="*all*"', 'srclang="en"'))
            for copy in (False, True):
                out = self.path("tmx")
                self.refused(lambda: tarvex.convert_interchange(source, out, "tmx", "tmx", copy_if_same=copy),
                             NO_TAG.format(admin), out)

    def test_a_value_forming_no_tag_is_refused_naming_it(self) -> None:
        for name in NO_TAGS:
            with self.subTest(name):
                message = NO_TAG.format(name)
                po = self.write("po", po_catalogue(name, {"Hello": "Hallo"}))
                document = tarvex.materialize_po(po)
                unit = s.Data(source="Hello", target="Hallo", status=s.TranslationStatus.TRANSLATED)
                for fmt in ("xliff", "tmx"):
                    out = self.path(fmt)
                    self.refused(lambda: tarvex.convert_interchange(po, out, "po", fmt, None, None, mode="auto"),
                                 message, out)
                    self.refused(lambda: tarvex.export_base_po_interchange(document, out, fmt), message, out)
                    host = s.BaseStructure(source_locale="en", target_locale=name, data={"u": unit})
                    self.refused(lambda: tarvex.export_base_interchange(host, out, fmt), message, out)
                    host = s.BaseStructure(source_locale=name, target_locale="de", data={"u": unit})
                    self.refused(lambda: tarvex.export_base_interchange(host, out, fmt), message, out)
                    # A request of such a value names the header of a rewrite.
                    source = self.write("xlf", '<xliff version="1.2"><file original="a" source-language="en" '
                                               'datatype="plaintext"><body><trans-unit id="a"><source>Hello</source>'
                                               '</trans-unit></body></file></xliff>')
                    requested = tarvex.Reader(source, "xliff", None, name).target_locale
                    self.refused(lambda: tarvex.convert_interchange(source, out, "xliff", fmt, None, name),
                                 NO_TAG.format(requested), out)
                office = s.BaseStructure(source_locale="en", target_locale=name, data={},
                                         extensions={"input_format": "docx"})
                office.items = [("u", unit)]
                out = self.path("xlf")
                self.refused(lambda: tarvex.export_stream_interchange(office, out, "xliff"), message, out)
                # A translation kept under such a locale, and a tuv read with one.
                host = s.BaseStructure(source_locale="en", target_locale=None, data={
                    "u": s.Data(source="Hello", targets={name: s.TargetData("Hallo", s.TranslationStatus.TRANSLATED)})})
                memory = self.path("tmx")
                testing_helpers.assert_raises_exactly(
                    self, lambda: tarvex.export_base_interchange(host, memory, "tmx"), ValueError,
                    "translation unit u: " + message)
                self.assertNotIn(name.replace("_", "-"), open(memory, encoding="utf-8").read())
                if " " not in name:
                    source = self.write("tmx", f'<tmx version="1.4"><header srclang="en" adminlang="en" '
                                               f'datatype="plaintext" segtype="sentence" o-tmf="x" creationtool="x" '
                                               f'creationtoolversion="1"/><body><tu tuid="a"><tuv xml:lang="en"><seg>'
                                               f'Hello</seg></tuv><tuv xml:lang="{name}"><seg>Hallo</seg></tuv></tu>'
                                               f'</body></tmx>')
                    out = self.path("tmx")
                    testing_helpers.assert_raises_exactly(
                        self, lambda: tarvex.convert_interchange(source, out, "tmx", "tmx"), ValueError,
                        "translation unit a: " + NO_TAG.format(tarvex.Reader(source, "tmx").read_batch()[0][4][0][0]))


@unittest.skipUnless(shutil.which("xmllint"), "xmllint is needed")
class EmptyLanguage(LocaleNamesCase):
    """An empty language is none: the catalogue's Language applies, a document
    without a target locale is written (or refused) as with None, and no
    writer puts out an empty language tag."""

    def same_as_none(self, call, fmt: str):
        """call(path, language) with "" and with None: the same outcome and
        the same bytes. The path written with "", None when nothing was."""
        outcomes, paths = [], []
        for language in ("", None):
            path = self.path(fmt)
            try:
                result = call(path, language)
            except ValueError as error:
                outcomes.append(("raised", str(error), os.path.exists(path)))
                paths.append(None)
                continue
            if result is None:
                outcomes.append((None, os.path.exists(path)))
                paths.append(None)
                continue
            with open(path, "rb") as written:
                outcomes.append((result, written.read()))
            paths.append(path)
        self.assertEqual(outcomes[0], outcomes[1])
        return paths[0]

    def test_po_to_interchange(self) -> None:
        with_language = self.write("po", po_catalogue("de_DE", {"Hello": "Hallo"}))
        without = self.write("po", po_catalogue(None, {"Hello": "Hallo"}))
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt):
                for argument in ("target", "source"):
                    def convert(path, language, po=with_language):
                        languages = (None, language) if argument == "target" else (language, None)
                        return tarvex.convert_interchange(po, path, "po", fmt, *languages, mode="auto")
                    written = self.same_as_none(convert, fmt)
                    self.assertEqual(self.languages(written), {"und", "de-DE"})
                # The catalogue's Language names the translation.
                read = tarvex.materialize_interchange(written, fmt)
                self.assertEqual([(unit.target, {key: target.text for key, target in unit.targets.items()})
                                  for unit in read.data.values()],
                                 [("Hallo", {})] if fmt == "xliff" else [(None, {"de-DE": "Hallo"})])
                # Without one, as without a language: XLIFF names none, TMX
                # refuses the translation.
                written = self.same_as_none(
                    lambda path, language: tarvex.convert_interchange(without, path, "po", fmt, None, language,
                                                                      mode="auto"), fmt)
                if fmt == "tmx":
                    self.assertIsNone(written)
                else:
                    self.assertEqual(self.languages(written), {"und"})
        path = self.path("tmx")
        testing_helpers.assert_raises_exactly(
            self, lambda: tarvex.convert_interchange(without, path, "po", "tmx", None, "", mode="auto"), ValueError,
            NO_TMX_LOCALE)

    def test_exporters(self) -> None:
        po = self.write("po", po_catalogue("de_DE", {"Hello": "Hallo"}))

        def catalogue(locale):
            document = tarvex.materialize_po(po)
            document.target_locale = locale
            document.target_locales = [] if locale is None else [locale]
            return document

        # The PO writer: the catalogue's Language stays.
        written = self.same_as_none(lambda path, locale: tarvex.export_base_po(catalogue(locale), path), "po")
        self.assertEqual((language_of(written), translations(written)), ("de_DE", {("Hello", None, "Hallo")}))
        # The carriers: no target language, as for None; TMX refuses the translation.
        for fmt in ("xliff", "tmx"):
            written = self.same_as_none(
                lambda path, locale: tarvex.export_base_po_interchange(catalogue(locale), path, fmt), fmt)
            if fmt == "tmx":
                self.assertIsNone(written)
            else:
                self.assertEqual(self.languages(written), {"und"})

        def host(locale, **fields):
            return s.BaseStructure(source_locale="en", target_locale=locale,
                                   target_locales=[] if locale is None else [locale], **fields)

        translated = {"u": s.Data(source="Hello", target="Hallo", status=s.TranslationStatus.TRANSLATED)}
        kept = {"u": s.Data(source="Hello", targets={"de": s.TargetData("Hallo", s.TranslationStatus.TRANSLATED)})}
        # XLIFF of a document without a target locale: not written.
        self.assertIsNone(self.same_as_none(
            lambda path, locale: tarvex.export_base_interchange(host(locale, data=dict(translated)), path, "xliff"),
            "xlf"))
        # TMX: the unit's own target has no language and is refused; a
        # translation under a locale of its own is written under it.
        self.assertIsNone(self.same_as_none(
            lambda path, locale: tarvex.export_base_interchange(host(locale, data=dict(translated)), path, "tmx"),
            "tmx"))
        path = self.path("tmx")
        testing_helpers.assert_raises_exactly(
            self, lambda: tarvex.export_base_interchange(host("", data=dict(translated)), path, "tmx"), ValueError,
            NO_TMX_LOCALE)
        written = self.same_as_none(
            lambda path, locale: tarvex.export_base_interchange(host(locale, data=dict(kept)), path, "tmx"), "tmx")
        self.assertEqual(self.tuvs(written), {("en", "Hello"), ("de", "Hallo")})
        # An Office document: XLIFF without a target language.
        def office(path, locale):
            document = host(locale, data={}, extensions={"input_format": "docx"})
            document.items = [("u", s.Data(source="Hello"))]
            return tarvex.export_stream_interchange(document, path, "xliff")
        written = self.same_as_none(office, "xlf")
        self.assertEqual(self.languages(written), {"en"})
        self.assertIsNone(ET.parse(written).getroot().find(XLIFF_NS + "file").get("target-language"))
        # A translation kept under an empty locale has no language to be
        # written under, unless it answers the document's locale: then it is
        # the unit's translation there, as XLIFF has it, which the unit's
        # own target supersedes.
        path = self.path("tmx")
        empty_key = {"u": s.Data(source="Hello", targets={"": s.TargetData("Hallo", s.TranslationStatus.TRANSLATED)})}
        testing_helpers.assert_raises_exactly(
            self, lambda: tarvex.export_base_interchange(host(None, data=empty_key), path, "tmx"), ValueError,
            "translation unit u: " + NO_TAG.format(""))
        self.assertNotIn('xml:lang=""', open(path, encoding="utf-8").read())
        for own, written in ((None, "Hallo"), ("Hallo!", "Hallo!")):
            empty_key["u"].target = own
            for fmt in ("xliff", "tmx"):
                path = self.path(fmt)
                self.assertEqual(tarvex.export_base_interchange(host("de", data=dict(empty_key)), path, fmt), 1)
                self.assertEqual(self.languages(path), {"en", "de"})
                reader = tarvex.Reader(path, fmt, None, "de")
                self.assertEqual([unit[3] if unit[3] is not None else dict(unit[4]).get("de")
                                  for unit in reader.read_batch()], [written], (fmt, own))
                reader.close()


if __name__ == "__main__":
    unittest.main()
