"""convert_interchange: the dispatch and its exact refusals, the copy
shortcut, the XLIFF/TMX rewrite and where it stops with None, what it leaves
on disk, the refusal to convert a file onto itself, and the sources it takes:
a regular file for every leg that reads its source more than once, a pipe
for the legs from PO, a file rewritten while it is read caught."""
from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from unittest import mock

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'
XLIFF_NS = "urn:oasis:names:tc:xliff:document:1.2"
PO_MODE = "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got "
FORMAT = "format_name must be 'tmx' or 'xliff', got "
MODE = "mode must be 'full', 'text', or 'text_status', got "
SAME_FILE = "target_path names the same file as source_path"


def xliff_file(units: str, source: str | None = "en", target: str | None = "de", datatype: str = "plaintext",
               original: str = "doc") -> str:
    attributes = f' original="{original}" datatype="{datatype}"'
    if source:
        attributes += f' source-language="{source}"'
    if target is not None:
        attributes += f' target-language="{target}"'
    return f"<file{attributes}><body>{units}</body></file>"


def xliff(*files: str) -> str:
    # Line breaks and indentation that no writer produces: a copy keeps them,
    # a rewrite does not.
    return (DECLARATION + f'\n<xliff xmlns="{XLIFF_NS}" version="1.2">\n  ' + "\n  ".join(files)
            + "\n</xliff>\n")


def trans_units(count: int, start: int = 0, target: bool = True) -> str:
    return "".join(f'<trans-unit id="u{n}"><source>Source {n}</source>'
                   + (f"<target>Ziel {n}</target>" if target else "") + "</trans-unit>"
                   for n in range(start, start + count))


def tmx(units: str, srclang: str | None = "en") -> str:
    lang = f' srclang="{srclang}"' if srclang else ""
    return (DECLARATION + f'\n<tmx version="1.4">\n  <header creationtool="t" creationtoolversion="1" '
            f'segtype="sentence" o-tmf="t" adminlang="en" datatype="plaintext"{lang}/>\n'
            f"  <body>{units}</body>\n</tmx>\n")


def tus(count: int) -> str:
    return "".join(f'<tu tuid="t{n}"><tuv xml:lang="en"><seg>Source {n}</seg></tuv>'
                   f'<tuv xml:lang="de"><seg>Ziel {n}</seg></tuv></tu>' for n in range(count))


class ConversionCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str) -> str:
        return os.path.join(self.dir.name, name)

    def write(self, name: str, text: str) -> str:
        path = self.path(name)
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def read(self, path: str) -> str | None:
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as stream:
            return stream.read()

    def assert_well_formed(self, path: str) -> None:
        if shutil.which("xmllint"):
            run = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)

    def units_of(self, path: str, fmt: str) -> list:
        reader = tarvex.Reader(path, fmt)
        units = []
        while batch := reader.read_batch():
            units.extend(batch)
        reader.close()
        return units


class Dispatch(ConversionCase):
    def test_refusals_name_the_text_and_touch_no_file(self) -> None:
        source = self.path("missing-source")
        target = self.path("target")
        cases = [
            ("po", "docx", "full", FORMAT + '"docx"'),
            ("docx", "po", "full", FORMAT + '"docx"'),
            ("docx", "tmx", "Text", FORMAT + '"docx"'),
            ("xliff", "Tmx", "Text", FORMAT + '"Tmx"'),
            ("po", "xliff", "full", PO_MODE + '"full"'),
            ("po", "tmx", "text", PO_MODE + '"text"'),
            ("xliff", "tmx", "Text", MODE + '"Text"'),
            ("tmx", "po", "Text", MODE + '"Text"'),
        ]
        for input_format, output_format, mode, message in cases:
            with self.subTest(input_format=input_format, output_format=output_format, mode=mode):
                error = testing_helpers.raised(
                    lambda: tarvex.convert_interchange(source, target, input_format, output_format, mode=mode))
                self.assertIs(type(error), ValueError)
                self.assertEqual(str(error), message)
                self.assertFalse(os.path.exists(target))
        with self.subTest("the PO mode is the default"):
            error = testing_helpers.raised(lambda: tarvex.convert_interchange(source, target, "po", "xliff"))
            self.assertEqual(str(error), PO_MODE + '"full"')

    def test_po_to_po_is_none_without_looking(self) -> None:
        target = self.path("target")
        self.assertIsNone(tarvex.convert_interchange(self.path("missing"), target, "po", "po", mode="Text"))
        self.assertFalse(os.path.exists(target))

    def test_arguments_are_checked_in_order(self) -> None:
        testing_helpers.check_argument_error(
            self, lambda: tarvex.convert_interchange("a", "b", "po", "po", mode=1), TypeError, "mode")
        testing_helpers.check_argument_error(
            self, lambda: tarvex.convert_interchange("a", "b", "po", "po", source_language=2), TypeError,
            "source_language")
        testing_helpers.check_argument_error(
            self, lambda: tarvex.convert_interchange("a", "b", "xliff", "xliff", copy_if_same="yes"), TypeError,
            "copy_if_same")


class CopyShortcut(ConversionCase):
    def test_copy_keeps_bytes_and_permission_bits(self) -> None:
        text = xliff(xliff_file(trans_units(3), target="de-DE"))
        source = self.write("in.xlf", text)
        os.chmod(source, 0o640)
        target = self.write("out.xlf", "previous contents")
        os.chmod(target, 0o600)
        saved = os.umask(0o077)
        try:
            languages = [(None, None), ("en", "de_de"), ("EN", "de-de")]
            for source_language, target_language in languages:
                with self.subTest(source_language=source_language, target_language=target_language):
                    result = tarvex.convert_interchange(source, target, "xliff", "xliff", source_language,
                                                        target_language, copy_if_same=True)
                    self.assertEqual(result, 3)
                    self.assertEqual(self.read(target), text)
                    self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
                    os.chmod(target, 0o600)
        finally:
            os.umask(saved)

    def test_tmx_copy(self) -> None:
        text = tmx(tus(2))
        source = self.write("in.tmx", text)
        target = self.path("out.tmx")
        self.assertEqual(tarvex.convert_interchange(source, target, "tmx", "tmx", copy_if_same=True), 2)
        self.assertEqual(self.read(target), text)

    def test_what_makes_it_a_rewrite(self) -> None:
        text = xliff(xliff_file(trans_units(2), target="de-DE"))
        source = self.write("in.xlf", text)
        cases = [
            ("one language alone", dict(source_language="en")),
            ("the other alone", dict(target_language="de-DE")),
            ("mode text", dict(mode="text")),
            ("mode text_status", dict(mode="text_status")),
            ("copy_if_same off", dict(copy_if_same=False)),
        ]
        for label, options in cases:
            with self.subTest(label):
                target = self.path("out.xlf")
                options.setdefault("copy_if_same", True)
                self.assertEqual(tarvex.convert_interchange(source, target, "xliff", "xliff", **options), 2)
                written = self.read(target)
                self.assertNotEqual(written, text)
                self.assertTrue(written.startswith(DECLARATION + "<xliff"), written)
                self.assert_well_formed(target)

    def test_validating_pass_fails_before_the_output_is_touched(self) -> None:
        # The comment is skipped by the rewrite but checked by the copy's pass.
        text = xliff(xliff_file(trans_units(1) + "<!-- \x01 -->"))
        source = self.write("in.xlf", text)
        target = self.write("out.xlf", "keep me")
        error = testing_helpers.raised(
            lambda: tarvex.convert_interchange(source, target, "xliff", "xliff", copy_if_same=True))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "XML comment contains character U+0001, which is not permitted in XML 1.0")
        self.assertEqual(self.read(target), "keep me")
        self.assertEqual(tarvex.convert_interchange(source, target, "xliff", "xliff"), 1)


class Rewrite(ConversionCase):
    def test_xliff_and_tmx_each_way(self) -> None:
        source = self.write("in.xlf", xliff(xliff_file(trans_units(3), datatype="html")))
        tmx_path = self.path("out.tmx")
        self.assertEqual(tarvex.convert_interchange(source, tmx_path, "xliff", "tmx"), 3)
        self.assert_well_formed(tmx_path)
        back = self.path("back.xlf")
        # TMX states no target locale in its header: the caller names it.
        self.assertEqual(tarvex.convert_interchange(tmx_path, back, "tmx", "xliff", target_language="de"), 3)
        self.assert_well_formed(back)
        self.assertIn('datatype="plaintext"', self.read(back))
        same = self.path("same.xlf")
        self.assertEqual(tarvex.convert_interchange(source, same, "xliff", "xliff"), 3)
        self.assertIn('datatype="html"', self.read(same))
        for path, fmt in ((tmx_path, "tmx"), (back, "xliff"), (same, "xliff")):
            with self.subTest(fmt=fmt, path=os.path.basename(path)):
                texts = [(source, target or dict(targets).get("de"))
                         for _, _, source, target, targets, *_ in self.units_of(path, fmt)]
                self.assertEqual(texts, [(f"Source {n}", f"Ziel {n}") for n in range(3)])

    def test_our_own_xliff_converts_both_ways(self) -> None:
        # Exported XLIFF holds an empty header, which says nothing about the
        # units: XLIFF to XLIFF and to TMX, and that TMX back to XLIFF, keep
        # every unit. Our TMX's status property is semantic data in full
        # mode, so the way back reads texts and statuses.
        Status = s.TranslationStatus
        data = {"u1": s.Data(source="One", target="Eins", status=Status.TRANSLATED),
                "u2": s.Data(source="a&b<c>\"'\tx\n", target="<y>", status=Status.APPROVED),
                "u3": s.Data(source="Three"),
                "u4": s.Data(source="Four", targets={"de": s.TargetData(text="Vier", status=Status.REVIEWED)})}
        streamed = s.BaseStructure(source_locale="en", target_locale="de", extensions={"input_format": "docx"})
        streamed.items = list(data.items())
        exports = [("base", tarvex.export_base_interchange, s.BaseStructure(source_locale="en", target_locale="de",
                                                                            data=data)),
                   ("stream", tarvex.export_stream_interchange, streamed)]
        for label, export, document in exports:
            with self.subTest(label):
                exported = self.path(label + ".xlf")
                self.assertEqual(export(document, exported, "xliff"), 4)
                self.assertIn("<header/>", self.read(exported))
                expected = self.units_of(exported, "xliff")
                self.assertEqual([unit[1:3] + (unit[4], unit[5]) for unit in expected],
                                 [("u1", "One", [("de", "Eins")], "translated"),
                                  ("u2", "a&b<c>\"'\tx\n", [("de", "<y>")], "approved"),
                                  ("u3", "Three", [], "unknown"), ("u4", "Four", [("de", "Vier")], "reviewed")])
                again = self.path(label + "-again.xlf")
                self.assertEqual(tarvex.convert_interchange(exported, again, "xliff", "xliff"), 4)
                as_tmx = self.path(label + ".tmx")
                self.assertEqual(tarvex.convert_interchange(exported, as_tmx, "xliff", "tmx", target_language="de"), 4)
                back = self.path(label + "-back.xlf")
                self.assertEqual(tarvex.convert_interchange(as_tmx, back, "tmx", "xliff", target_language="de",
                                                            mode="text_status"), 4)
                for path in (again, back):
                    self.assert_well_formed(path)
                    self.assertEqual(self.units_of(path, "xliff"), expected)

    def test_none_before_the_output_exists(self) -> None:
        cases = [
            ("TMX without a source locale", tmx(tus(1), srclang=None), "tmx", "xliff"),
            ("XLIFF without a target locale to TMX", xliff(xliff_file(trans_units(1), target=None)), "xliff", "tmx"),
            ("TMX without a target locale at opening to XLIFF", tmx(tus(1)), "tmx", "xliff"),
            ("two target locales at opening", xliff(xliff_file(""), xliff_file(trans_units(1), target="fr")),
             "xliff", "xliff"),
        ]
        for label, text, input_format, output_format in cases:
            with self.subTest(label):
                source = self.write("in", text)
                missing = self.path("never")
                self.assertIsNone(tarvex.convert_interchange(source, missing, input_format, output_format))
                self.assertFalse(os.path.exists(missing))
                existing = self.write("existing", "untouched")
                self.assertIsNone(tarvex.convert_interchange(source, existing, input_format, output_format))
                self.assertEqual(self.read(existing), "untouched")

    def test_xliff_without_target_locale_to_xliff(self) -> None:
        source = self.write("in.xlf", xliff(xliff_file(trans_units(2, target=False), target=None)))
        target = self.path("out.xlf")
        self.assertEqual(tarvex.convert_interchange(source, target, "xliff", "xliff"), 2)
        self.assert_well_formed(target)

    def partial(self, path: str) -> str:
        written = self.read(path)
        self.assertTrue(written.startswith(DECLARATION), written)
        self.assertNotIn("</body>", written)
        return written

    def test_second_target_locale_midway_leaves_the_batches_before_it(self) -> None:
        # 300 units: the first batch of 256 is written before the engine
        # meets the second file element.
        text = xliff(xliff_file(trans_units(300)), xliff_file(trans_units(2, 300), target="fr"))
        source = self.write("in.xlf", text)
        target = self.path("out.xlf")
        self.assertIsNone(tarvex.convert_interchange(source, target, "xliff", "xliff"))
        written = self.partial(target)
        self.assertEqual(written.count("<trans-unit "), 256)

    def test_target_locale_learned_after_opening_is_not_lost(self) -> None:
        # The header taken at opening has no target locale; the second file
        # brings one, and its units carry their texts as per-locale targets.
        text = xliff(xliff_file(trans_units(1, target=False), target=None),
                     xliff_file(trans_units(2, 1), target="de"))
        source = self.write("in.xlf", text)
        target = self.path("out.xlf")
        self.assertIsNone(tarvex.convert_interchange(source, target, "xliff", "xliff"))
        self.assertNotIn("Ziel", self.partial(target))

    def test_tmx_to_tmx_takes_its_target_locales_from_the_tuvs(self) -> None:
        # No target language: the engine learns "de" from the first tu, after
        # opening. TMX writes each tuv under its own locale, so nothing is lost.
        own = self.path("own.tmx")
        document = s.BaseStructure(source_locale="en", target_locale="de", data={
            "a": s.Data(source="Source 0", target="Ziel 0"),
            "b": s.Data(source="Source 1", targets={"de": s.TargetData(text="Ziel 1")})})
        self.assertEqual(tarvex.export_base_interchange(document, own, "tmx"), 2)
        cases = [("a tu in two languages", self.write("in.tmx", tmx(tus(2))), "full"),
                 ("the module's own export", own, "full")]
        for label, source, mode in cases:
            with self.subTest(label):
                target = self.path("out.tmx")
                self.assertEqual(tarvex.convert_interchange(source, target, "tmx", "tmx", mode=mode), 2)
                self.assert_well_formed(target)
                self.assertEqual([(unit[2], unit[4]) for unit in self.units_of(target, "tmx")],
                                 [(f"Source {n}", [("de", f"Ziel {n}")]) for n in range(2)])

    def test_target_under_an_empty_target_language_is_not_lost(self) -> None:
        # An empty target-language states no language: the file's units are
        # written as those of a file without one, every target kept.
        written = []
        for language in (None, ""):
            text = xliff(xliff_file(trans_units(1, target=False), target=None),
                         xliff_file(trans_units(1, 1), target=language))
            source = self.write("in.xlf", text)
            target = self.path("out.xlf")
            self.assertEqual(tarvex.convert_interchange(source, target, "xliff", "xliff"), 2)
            written.append([(unit[2], unit[3]) for unit in self.units_of(target, "xliff")])
        self.assertEqual(written[0], [("Source 0", None), ("Source 1", "Ziel 1")])
        self.assertEqual(written[1], written[0])

    def test_unit_with_semantic_data_midway(self) -> None:
        units = trans_units(2) + '<trans-unit id="m"><source>a <g id="1">b</g></source></trans-unit>' \
            + trans_units(2, 5)
        source = self.write("in.xlf", xliff(xliff_file(units)))
        for output_format in ("xliff", "tmx"):
            with self.subTest(output_format=output_format):
                target = self.path("out." + output_format)
                self.assertIsNone(tarvex.convert_interchange(source, target, "xliff", output_format))
                written = self.partial(target)
                self.assertIn("Source 1", written)
                self.assertNotIn("Source 5", written)

    def test_xml_error_midway_leaves_the_partial_file(self) -> None:
        text = xliff(xliff_file(trans_units(300))).replace("Source 299</source>", "Source 299</sourc>")
        source = self.write("in.xlf", text)
        target = self.path("out.tmx")
        error = testing_helpers.raised(lambda: tarvex.convert_interchange(source, target, "xliff", "tmx"))
        self.assertIs(type(error), ValueError)
        self.assertTrue(str(error).startswith("invalid XML: "), str(error))
        self.assertEqual(self.partial(target).count("<tu "), 256)

    def test_language_outside_xml_is_refused_before_the_output_exists(self) -> None:
        source = self.write("in.xlf", xliff(xliff_file(trans_units(1))))
        target = self.path("out.xlf")
        error = testing_helpers.raised(
            lambda: tarvex.convert_interchange(source, target, "xliff", "xliff", "en\x01", "de"))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "source_language contains character U+0001, which is not permitted in XML 1.0")
        self.assertFalse(os.path.exists(target))

    def test_missing_source_and_unwritable_target(self) -> None:
        error = testing_helpers.raised(
            lambda: tarvex.convert_interchange(self.path("missing"), self.path("out"), "xliff", "tmx"))
        self.assertIs(type(error), OSError)
        self.assertIn("(os error 2)", str(error))
        source = self.write("in.xlf", xliff(xliff_file(trans_units(1))))
        for copy_if_same in (False, True):
            with self.subTest(copy_if_same=copy_if_same):
                error = testing_helpers.raised(lambda: tarvex.convert_interchange(
                    source, self.path("no/such/dir"), "xliff", "xliff", copy_if_same=copy_if_same))
                self.assertIs(type(error), OSError)
                self.assertIn("(os error 2)", str(error))


PO_HEADER = ('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n'
             '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n')
NOT_XML = ", which is not permitted in XML 1.0"


class PoLegs(ConversionCase):
    def test_header_checks_come_first_and_create_nothing(self) -> None:
        plain = 'msgid "a"\nmsgstr "b"\n'
        cases = [
            ('PO header field "X-\\u{1}": PO metadata key', 'msgid ""\nmsgstr "X-\x01: v\\n"\n\n' + plain, {}),
            ('PO header field "X-Note": PO metadata value', 'msgid ""\nmsgstr "X-Note: v\x01\\n"\n\n' + plain,
             {"target_language": "de\x02"}),
            ("PO header comment", '# note \x01\nmsgid ""\nmsgstr "X-Note: v\\n"\n\n' + plain, {}),
            ("PO source locale", PO_HEADER + plain, {"source_language": "en\x01"}),
            ("PO target locale", PO_HEADER + plain, {"target_language": "de\x01"}),
        ]
        for label, text, languages in cases:
            source = self.write("in.po", text)
            for output_format in ("xliff", "tmx"):
                with self.subTest(label, output_format=output_format):
                    missing = self.path("never")
                    error = testing_helpers.raised(lambda: tarvex.convert_interchange(
                        source, missing, "po", output_format, mode="gettext", **languages))
                    self.assertIs(type(error), ValueError)
                    self.assertEqual(str(error), f"{label} contains U+0001{NOT_XML}")
                    self.assertFalse(os.path.exists(missing))
                    existing = self.write("existing", "untouched")
                    testing_helpers.raised(lambda: tarvex.convert_interchange(
                        source, existing, "po", output_format, mode="gettext", **languages))
                    self.assertEqual(self.read(existing), "untouched")

    def test_source_name_is_checked_for_xliff_only(self) -> None:
        source = self.write("in\x01.po", PO_HEADER + 'msgid "a"\nmsgstr "b"\n')
        target = self.path("out")
        error = testing_helpers.raised(lambda: tarvex.convert_interchange(source, target, "po", "xliff",
                                                                          mode="gettext"))
        self.assertEqual(str(error), f"PO source name contains U+0001{NOT_XML}")
        self.assertFalse(os.path.exists(target))
        self.assertEqual(tarvex.convert_interchange(source, target, "po", "tmx", mode="gettext"), 1)

    def test_header_only(self) -> None:
        source = self.write("in.po", PO_HEADER)
        for output_format, end in (("xliff", "</body></file></xliff>\n"), ("tmx", "</body></tmx>\n")):
            with self.subTest(output_format=output_format):
                target = self.path("out." + output_format)
                self.assertEqual(tarvex.convert_interchange(source, target, "po", output_format, mode="auto"), 0)
                written = self.read(target)
                self.assertTrue(written.startswith(DECLARATION), written)
                self.assertIn("x-po-metadata-json", written)
                self.assertTrue(written.endswith("<body>" + end), written)
                self.assert_well_formed(target)

    def test_entries_are_numbered_as_written_and_counted_by_unit(self) -> None:
        # No header: the first entry is held back and comes first. The
        # obsolete entry is skipped unnumbered.
        text = ('msgid "first"\nmsgstr "erste"\n\n#~ msgid "old"\n#~ msgstr "alt"\n\n'
                'msgid "%d file"\nmsgid_plural "%d files"\nmsgstr[0] "%d Datei"\nmsgstr[1] "%d Dateien"\n\n'
                'msgid "last"\nmsgstr "letzte"\n')
        source = self.write("in.po", text)
        for output_format, unit_tag in (("xliff", "trans-unit"), ("tmx", "tu")):
            for mode in ("gettext", "msgid_as_source", "msgid_as_id"):
                with self.subTest(output_format=output_format, mode=mode):
                    target = self.path("out." + output_format)
                    self.assertEqual(tarvex.convert_interchange(source, target, "po", output_format, None, "de",
                                                                mode=mode), 4)
                    self.assert_well_formed(target)
                    ids = [unit[1] for unit in self.units_of(target, output_format)]
                    self.assertEqual(ids, ["po-0", "po-1[0]", "po-1[1]", "po-2"])
                    self.assertNotIn("alt", self.read(target))
        # A header after the first entry comes too late for the units before it.
        source = self.write("late.po", text + '\nmsgid ""\nmsgstr "X-Second: header\\n"\n')
        testing_helpers.assert_raises_exactly(
            self, lambda: tarvex.convert_interchange(source, self.path("late.xlf"), "po", "xliff", None, "de",
                                               mode="gettext"),
            ValueError, f"{source}:15: PO header entry must be the first entry")

    def test_entry_refused_after_the_output_exists(self) -> None:
        # The refusal names the entry by its msgid, cut short when long.
        long = "l" * 200
        cases = (
            ('msgid "bad\x01"\nmsgstr "x"\n', 'PO entry "bad\\u{1}": PO msgid contains U+0001'),
            ('msgid "Bell"\nmsgstr "Glocke\\a"\n', 'PO entry "Bell": PO msgstr contains U+0007'),
            (f'msgctxt "c"\nmsgid "{long}"\nmsgid_plural "p"\nmsgstr[0] "a"\nmsgstr[1] "\\a"\n',
             f'PO entry "{long[:128]}\u2026": PO entry field contains U+0007'),
        )
        for bad, message in cases:
            source = self.write("in.po", PO_HEADER + 'msgid "good"\nmsgstr "gut"\n\n' + bad)
            for output_format in ("xliff", "tmx"):
                with self.subTest(message, output_format=output_format):
                    target = self.path("out." + output_format)
                    error = testing_helpers.raised(lambda: tarvex.convert_interchange(
                        source, target, "po", output_format, None, "de", mode="gettext"))
                    self.assertIs(type(error), ValueError)
                    self.assertEqual(str(error), message + NOT_XML)
                    written = self.read(target)
                    self.assertIn(">good<", written)
                    self.assertNotIn("</body>", written)

    def test_tmx_refuses_a_translation_it_has_no_locale_for(self) -> None:
        # No Language field and no target_language: the untranslated entry is
        # written, the translated one refused rather than written without its text.
        text = 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "a"\nmsgstr ""\n\n' \
               'msgid "b"\nmsgstr "B"\n'
        source = self.write("in.po", text)
        target = self.path("out.tmx")
        error = testing_helpers.raised(lambda: tarvex.convert_interchange(source, target, "po", "tmx", mode="gettext"))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "TMX export requires a locale for the selected target")
        written = self.read(target)
        self.assertIn('<tu tuid="po-0">', written)
        self.assertNotIn('"po-1"', written)
        self.assertNotIn("</body>", written)
        # Where no translation is carried, or the locale is named, it converts.
        self.assertEqual(tarvex.convert_interchange(source, target, "po", "tmx", mode="source"), 2)
        self.assertEqual(tarvex.convert_interchange(source, target, "po", "tmx", target_language="de",
                                                    mode="gettext"), 2)
        self.assertIn('<tuv xml:lang="de"><seg>B</seg></tuv>', self.read(target))

    def test_po_errors_and_missing_files(self) -> None:
        source = self.write("in.po", PO_HEADER + 'msgid "a"\nmsgstr "b"\nnonsense\n')
        target = self.path("out.xlf")
        error = testing_helpers.raised(lambda: tarvex.convert_interchange(source, target, "po", "xliff",
                                                                          mode="gettext"))
        self.assertIs(type(error), ValueError)
        self.assertTrue(str(error).startswith(source), str(error))
        for input_format, output_format, mode in (("po", "tmx", "gettext"), ("xliff", "po", "full")):
            with self.subTest(input_format=input_format):
                error = testing_helpers.raised(lambda: tarvex.convert_interchange(
                    self.path("missing"), target, input_format, output_format, mode=mode))
                self.assertIs(type(error), OSError)

    def test_round_trip_through_both_carriers(self) -> None:
        text = (PO_HEADER + '#. note\n#: src/a.c:12\n#, c-format\nmsgctxt "menu"\nmsgid "Open %s"\n'
                'msgstr "%s öffnen"\n\nmsgid "%d file"\nmsgid_plural "%d files"\nmsgstr[0] "%d Datei"\n'
                'msgstr[1] "%d Dateien"\n\nmsgid "tab\\tline\\ncr\\r"\nmsgstr "T\\tL\\nC\\r"\n')
        source = self.write("in.po", text)
        for output_format in ("xliff", "tmx"):
            with self.subTest(output_format=output_format):
                carrier = self.path("carrier." + output_format)
                self.assertEqual(tarvex.convert_interchange(source, carrier, "po", output_format, None, "de",
                                                            mode="gettext"), 4)
                back = self.path("back.po")
                self.assertEqual(tarvex.convert_interchange(carrier, back, output_format, "po"), 3)
                written = self.read(back)
                # Every entry ends with an empty line, the last one too.
                self.assertTrue(written.endswith(text[len(PO_HEADER):] + "\n"), written)


class SelfConversion(ConversionCase):
    """Each writing leg refuses a target that leads to its source, before
    anything is truncated."""

    def spellings(self, source: str) -> list:
        os.symlink(source, self.path("symlink"))
        os.link(source, self.path("hardlink"))
        os.mkdir(self.path("sub"))
        cwd = os.getcwd()
        self.addCleanup(os.chdir, cwd)
        os.chdir(self.dir.name)
        return [("same path", source), ("relative spelling", os.path.join("sub", "..", os.path.basename(source))),
                ("symbolic link", self.path("symlink")), ("hard link", self.path("hardlink"))]

    def check_legs(self, source: str, legs: list) -> None:
        with open(source, "rb") as stream:
            before = stream.read()
        for label, target in self.spellings(source):
            for input_format, output_format, options in legs:
                with self.subTest(label, input_format=input_format, output_format=output_format, **options):
                    error = testing_helpers.raised(lambda: tarvex.convert_interchange(
                        source, target, input_format, output_format, **options))
                    self.assertIs(type(error), ValueError)
                    self.assertEqual(str(error), SAME_FILE)
                    with open(source, "rb") as stream:
                        self.assertEqual(stream.read(), before)

    def test_interchange_legs(self) -> None:
        self.check_legs(self.write("in.xlf", xliff(xliff_file(trans_units(2)))), [
            ("xliff", "xliff", {}),
            ("xliff", "tmx", {}),
            ("xliff", "xliff", {"copy_if_same": True}),
        ])

    def test_po_legs(self) -> None:
        self.check_legs(self.write("in.po", PO_HEADER + 'msgid "a"\nmsgstr "b"\n'), [
            ("po", "xliff", {"mode": "gettext"}),
            ("po", "tmx", {"mode": "gettext"}),
        ])

    def test_po_writer_legs(self) -> None:
        self.check_legs(self.write("in.tmx", tmx(tus(2))), [
            ("tmx", "po", {}),
            ("tmx", "tmx", {"copy_if_same": True}),
            ("tmx", "xliff", {"target_language": "de"}),
        ])

    def test_po_to_po_stays_none(self) -> None:
        source = self.write("in.po", 'msgid "a"\nmsgstr "b"\n')
        self.assertIsNone(tarvex.convert_interchange(source, source, "po", "po"))
        self.assertEqual(self.read(source), 'msgid "a"\nmsgstr "b"\n')


class Sources(ConversionCase):
    def test_a_source_that_cannot_be_read_twice(self) -> None:
        # Refused before the target is touched, without waiting for a writer.
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        target = self.write("out", "kept")
        for input_format, output_format, options in (
                ("xliff", "po", {}), ("xliff", "tmx", {}), ("xliff", "xliff", {}),
                ("xliff", "xliff", {"copy_if_same": True}), ("tmx", "po", {}),
                ("tmx", "xliff", {"target_language": "de"}), ("tmx", "tmx", {"copy_if_same": True})):
            with self.subTest(input_format=input_format, output_format=output_format, **options):
                testing_helpers.assert_raises_exactly(
                    self, lambda: tarvex.convert_interchange(fifo, target, input_format, output_format, **options),
                    OSError, f"{fifo}: the conversion needs a regular file")
                self.assertEqual(self.read(target), "kept")

    def test_po_from_a_pipe(self) -> None:
        # The same output as from the file itself, but for the XLIFF file's
        # name of its source.
        po = PO_HEADER + 'msgid "a"\nmsgstr "b"\n\nmsgid "file"\nmsgid_plural "files"\nmsgstr[0] "Datei"\n' \
            'msgstr[1] "Dateien"\n'
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        for output_format in ("xliff", "tmx"):
            with self.subTest(output_format):
                expected = self.path("expected." + output_format)
                plain = self.write("in.po", po)
                count = tarvex.convert_interchange(plain, expected, "po", output_format, mode="gettext")

                def feed() -> None:
                    with open(fifo, "w", encoding="utf-8") as stream:
                        stream.write(po)

                writer = threading.Thread(target=feed)
                writer.start()
                target = self.path("piped." + output_format)
                try:
                    self.assertEqual(tarvex.convert_interchange(fifo, target, "po", output_format, mode="gettext"),
                                     count)
                finally:
                    writer.join(10)
                    if writer.is_alive():  # the conversion never opened the pipe: let the writer go
                        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                        writer.join()
                self.assertEqual(self.read(target), self.read(expected).replace(plain, fifo))

    def test_a_po_source_rewritten_while_it_is_read(self) -> None:
        # One byte of the last translation rewritten in place, again and
        # again, while the conversion reads the file: it fails once it has
        # read it, its carrier without its end tags. (A conversion that the
        # rewriting thread never overlapped converts: it is tried again.)
        entries = "".join(f'msgid "m{i:06d}"\nmsgstr "a{i:06d}"\n\n' for i in range(100_000))
        source = self.write("rewritten.po", PO_HEADER + entries)
        spot = os.path.getsize(source) - len('000000"\n\n') - 1
        for output_format in ("xliff", "tmx"):
            with self.subTest(output_format):
                target = self.path("out." + output_format)
                for _ in range(3):
                    stop, started = threading.Event(), threading.Event()

                    def rewrite() -> None:
                        descriptor = os.open(source, os.O_WRONLY)
                        try:
                            while not stop.is_set():
                                for letter in (b"b", b"a"):
                                    os.pwrite(descriptor, letter, spot)
                                started.set()
                        finally:
                            os.close(descriptor)

                    thread = threading.Thread(target=rewrite)
                    thread.start()
                    started.wait()
                    try:
                        tarvex.convert_interchange(source, target, "po", output_format, mode="gettext")
                    except OSError as error:
                        self.assertIs(type(error), OSError)
                        self.assertEqual(str(error), f"{source}: the file changed while it was being converted")
                        break
                    finally:
                        stop.set()
                        thread.join()
                else:
                    self.fail("the conversion never failed")
                written = self.read(target)
                self.assertTrue(written.endswith("</trans-unit>" if output_format == "xliff" else "</tu>"))
                self.assertTrue(">m099999<" in written[-2000:])

    def test_no_temporary_directory(self) -> None:
        # Past 16,384 identifiers the conversion's registries go to disk.
        source = self.write("many.xlf", xliff(xliff_file(trans_units(17_000))))
        missing = self.path("absent")
        with mock.patch.dict(os.environ, {"TMPDIR": missing}):
            testing_helpers.assert_raises_exactly(
                self, lambda: tarvex.convert_interchange(source, self.path("out.po"), "xliff", "po"), OSError,
                f"{missing}: cannot create a temporary file: No such file or directory (os error 2)")
        self.assertFalse(os.path.exists(self.path("out.po")))


if __name__ == "__main__":
    unittest.main()
