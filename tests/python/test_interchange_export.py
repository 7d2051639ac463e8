"""export_base_interchange and export_stream_interchange: the bytes they
write, when they decline (None) and what they leave on disk then, their
errors, and files that read back through Reader and pass xmllint."""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import unittest

import _tarvex_testing as testing
import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s
from zarno.data import tag_types as tt

Status = s.TranslationStatus
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'
XLIFF_OPEN = (DECLARATION + '<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">'
              '<file original="zarno" datatype="plaintext" source-language="en" target-language="de">'
              '<header/><body>')
XLIFF_CLOSE = "</body></file></xliff>\n"
TMX_OPEN = (DECLARATION + '<tmx version="1.4"><header creationtool="zarno" creationtoolversion="0.1" '
            'segtype="sentence" o-tmf="zarno" adminlang="en" srclang="en" datatype="text"></header><body>')
TMX_CLOSE = "</body></tmx>\n"
PROVENANCE = ' xmlns:zarno="urn:zarno:provenance:1"'
# Every character class the writers escape or must keep: markup, quotes,
# TAB, LF, CR (alone and before LF), non-ASCII and astral.
TRICKY = "a&b<c>d\"e'f\tg\nh\ri\r\nj é 😀 "


def document(data, source_locale="en", target_locale="de", **fields) -> s.BaseStructure:
    return s.BaseStructure(source_locale=source_locale, target_locale=target_locale, data=data, **fields)


def office(items, target_locale=None, input_format="docx", **fields) -> s.BaseStructure:
    doc = document({}, target_locale=target_locale, extensions={"input_format": input_format}, **fields)
    doc.items = items
    return doc


def xliff_unit(unit_id: str, source: str, target: str | None = None, state: str | None = None,
               attributes: str = "") -> str:
    markup = f'<trans-unit id="{unit_id}"{attributes}><source>{source}</source>'
    if target is not None:
        markup += f'<target state="{state}">{target}</target>' if state else f"<target>{target}</target>"
    return markup + "</trans-unit>"


def tmx_unit(tuid: str, source: str, target: str | None = None, status: str | None = None) -> str:
    markup = f'<tu tuid="{tuid}">'
    if status:
        markup += f'<prop type="x-status">{status}</prop>'
    markup += f'<tuv xml:lang="en"><seg>{source}</seg></tuv>'
    if target is not None:
        markup += f'<tuv xml:lang="de"><seg>{target}</seg></tuv>'
    return markup + "</tu>"


class ExportCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str = "out") -> str:
        return os.path.join(self.dir.name, name)

    def export(self, doc, fmt: str, stream: bool = False):
        """(result, the file's text or None when no file was made); a
        completed file must pass xmllint."""
        path = self.path(f"{fmt}-{len(os.listdir(self.dir.name))}")
        function = tarvex.export_stream_interchange if stream else tarvex.export_base_interchange
        result = function(doc, path, fmt)
        if isinstance(result, int):
            self.assert_well_formed(path)
        return result, self.contents(path)

    def export_raising(self, doc, fmt: str, stream: bool = False, catching=Exception):
        """(exception, the file's text or None)."""
        path = self.path(f"{fmt}-{len(os.listdir(self.dir.name))}")
        function = tarvex.export_stream_interchange if stream else tarvex.export_base_interchange
        error = testing_helpers.raised(lambda: function(doc, path, fmt), catching)
        return error, self.contents(path)

    @staticmethod
    def contents(path: str) -> str | None:
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8", newline="") as written:
            return written.read()

    def assert_well_formed(self, path: str) -> None:
        checked = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def assert_error(self, error, error_type, message) -> None:
        self.assertIs(type(error), error_type)
        self.assertEqual(error.args, (message,))


class Bytes(ExportCase):
    def test_worked_examples(self) -> None:
        doc = document({"u1": s.Data(source="Hello", target="Hallo", status=Status.TRANSLATED)})
        self.assertEqual(self.export(doc, "xliff"),
                         (1, XLIFF_OPEN + xliff_unit("u1", "Hello", "Hallo", "translated") + XLIFF_CLOSE))
        self.assertEqual(self.export(doc, "tmx"),
                         (1, TMX_OPEN + tmx_unit("u1", "Hello", "Hallo", "translated") + TMX_CLOSE))

    def test_empty_documents(self) -> None:
        self.assertEqual(self.export(document({}), "xliff"), (0, XLIFF_OPEN + XLIFF_CLOSE))
        self.assertEqual(self.export(document({}), "tmx"), (0, TMX_OPEN + TMX_CLOSE))
        self.assertEqual(self.export(office([]), "xliff", stream=True),
                         (0, XLIFF_OPEN.replace(' target-language="de"', "") + XLIFF_CLOSE))

    def test_header_fields(self) -> None:
        # TMX: header extensions, props sorted, the timestamp; XLIFF: only
        # the office document's lack of a target locale and the datatype.
        doc = document({}, export_timestamp="20240102T030405Z",
                       extensions={"property.z": "last", "property.": "", "tool_version": "", "admin_locale": "fr"})
        self.assertEqual(self.export(doc, "tmx")[1],
                         DECLARATION + '<tmx version="1.4"><header creationtool="zarno" creationtoolversion="" '
                         'segtype="sentence" o-tmf="zarno" adminlang="fr" srclang="en" datatype="text" '
                         'creationdate="20240102T030405Z"><prop type=""></prop><prop type="z">last</prop></header>'
                         "<body>" + TMX_CLOSE)
        doc = document({"a": s.Data(source="x", extensions={"data_type": "html"}),
                        "b": s.Data(source="y", extensions={"data_type": "po"})},
                       target_locale=None, extensions={"input_format": "pptx"})
        self.assertEqual(self.export(doc, "xliff"),
                         (2, XLIFF_OPEN.replace("plaintext", "html").replace(' target-language="de"', "")
                          + xliff_unit("a", "x") + xliff_unit("b", "y") + XLIFF_CLOSE))

    def test_unit_attributes(self) -> None:
        cases = [
            # (data, XLIFF unit, TMX unit)
            (s.Data(source="s", target="t", status=Status.DRAFT),
             xliff_unit("k", "s", "t", "needs-translation", PROVENANCE + ' zarno:status="draft"'),
             tmx_unit("k", "s", "t", "draft")),
            (s.Data(source="s", target="t", status=Status.REJECTED, extensions={"unit_id": "orig", "segment_id": ""}),
             xliff_unit("k", "s", "t", "needs-translation",
                        PROVENANCE + ' zarno:status="rejected" zarno:original-unit-id="orig"'
                        ' zarno:original-segment-id=""'),
             tmx_unit("orig", "s", "t", "rejected")),
            (s.Data(source="s", target="t", status=Status.NEW, extensions={"unit_id": "k", "space": "preserve"}),
             xliff_unit("k", "s", "t", "new", ' xml:space="preserve"'), tmx_unit("k", "s", "t", "new")),
            (s.Data(source="s", status=Status.APPROVED, extensions={"space": ""}),
             xliff_unit("k", "s"), tmx_unit("k", "s", None, "approved")),
            (s.Data(source="", target="", status=Status.UNKNOWN),
             xliff_unit("k", "", ""), tmx_unit("k", "", "")),
        ]
        for data, xliff, tmx in cases:
            with self.subTest(data=data):
                self.assertEqual(self.export(document({"k": data}), "xliff"), (1, XLIFF_OPEN + xliff + XLIFF_CLOSE))
                self.assertEqual(self.export(document({"k": data}), "tmx"), (1, TMX_OPEN + tmx + TMX_CLOSE))

    def test_target_entries(self) -> None:
        entries = {"fr": s.TargetData("", Status.NEW), "it": s.TargetData(None, Status.NEW),
                   "de": s.TargetData("D", Status.REVIEWED)}
        data = s.Data(source="s", targets=entries, status=Status.TRANSLATED)
        # XLIFF: the entry for the header's locale is the target, with its status.
        self.assertEqual(self.export(document({"k": data}), "xliff")[1],
                         XLIFF_OPEN + xliff_unit("k", "s", "D", "needs-review-l10n") + XLIFF_CLOSE)
        # TMX: every entry with a text, an empty one included, in dict order.
        self.assertEqual(self.export(document({"k": data}), "tmx")[1],
                         TMX_OPEN + '<tu tuid="k"><prop type="x-status">reviewed</prop>'
                         '<tuv xml:lang="en"><seg>s</seg></tuv>'
                         '<tuv xml:lang="fr"><seg></seg></tuv><tuv xml:lang="de"><seg>D</seg></tuv></tu>'
                         + TMX_CLOSE)
        # The unit's own target (a host's edit) is its translation in the
        # header's locale, with the unit's status: the entry it supersedes
        # is written nowhere, since its locale is the header's.
        data.target = "t"
        self.assertEqual(self.export(document({"k": data}), "xliff")[1],
                         XLIFF_OPEN + xliff_unit("k", "s", "t", "translated") + XLIFF_CLOSE)
        self.assertEqual(self.export(document({"k": data}), "tmx")[1],
                         TMX_OPEN + '<tu tuid="k"><prop type="x-status">translated</prop>'
                         '<tuv xml:lang="en"><seg>s</seg></tuv><tuv xml:lang="de"><seg>t</seg></tuv>'
                         '<tuv xml:lang="fr"><seg></seg></tuv></tu>' + TMX_CLOSE)

    def test_batches_give_the_bytes_of_one_pass(self) -> None:
        data = {f"u{i}": s.Data(source=f"s{i}", target=f"t{i}", status=Status.TRANSLATED) for i in range(300)}
        self.assertEqual(self.export(document(data), "tmx"),
                         (300, TMX_OPEN + "".join(tmx_unit(f"u{i}", f"s{i}", f"t{i}", "translated")
                                                  for i in range(300)) + TMX_CLOSE))
        # Batches also end at 16 MiB of estimated units: 40 units of 1 MiB.
        big = "x" * (1 << 20)
        data = {f"u{i}": s.Data(source=big) for i in range(40)}
        self.assertEqual(self.export(document(data), "xliff"),
                         (40, XLIFF_OPEN + "".join(xliff_unit(f"u{i}", big) for i in range(40)) + XLIFF_CLOSE))


class Declined(ExportCase):
    """None: a document or unit the native writers do not handle."""

    def test_ineligible_documents_leave_the_file_alone(self) -> None:
        cases = [
            (document({}, source_locale=""), ("xliff", "tmx")),
            (document({}, target_locales=["de", "fr"]), ("xliff", "tmx")),
            (document({}, target_locale=None), ("xliff",)),
            (document({}, target_locale=None, target_locales=["de"], extensions={"input_format": "docx"}),
             ("xliff",)),
            (document({}, extensions={"bad\x01key": ""}), ("xliff", "tmx")),
            (document({}, export_origin="\ufffe"), ("xliff", "tmx")),
            (document({"a": s.Data(extensions={"data_type": "\x0b"})}), ("xliff",)),
            # Declined before data is looked at.
            (document(["not", "a", "dict"], source_locale=""), ("xliff",)),
        ]
        path = self.path("existing")
        for doc, formats in cases:
            for fmt in formats:
                with self.subTest(doc=doc, fmt=fmt):
                    with open(path, "w") as existing:
                        existing.write("keep")
                    self.assertIsNone(tarvex.export_base_interchange(doc, path, fmt))
                    self.assertEqual(self.contents(path), "keep")

    def test_unit_that_cannot_be_represented_ends_the_file_midway(self) -> None:
        fine = s.Data(source="ok")
        code = tt.TieData("c", tt.TieType.BR_STANDALONE, {}, "", 0, 0, None, None, None)
        entry_meta = s.TargetData("x", Status.NEW, None, None, s.Meta(created=""), [], {})
        refused = [
            ("inline code", s.Data(source="a", tags=s.Tags({"c": code}, {}, [s.TextPart("a"), s.CodePart("c")], []))),
            ("plural", s.Data(source="a", plural=s.Plural("v"))),
            ("meta", s.Data(source="a", meta=s.Meta(usage_count=0))),
            ("comment", s.Data(source="a", comments=[s.Comment("c")])),
            ("context", s.Data(source="a", next_context=s.AdjacentContext())),
            ("carried property", s.Data(source="a", extensions={"property.x": "1"})),
            ("rich target entry", s.Data(source="a", targets={"de": entry_meta})),
            ("character outside XML", s.Data(source="a\x00")),
            ("character in an extension", s.Data(source="a", extensions={"k": "\uffff"})),
        ]
        for name, data in refused:
            for fmt, open_, unit in (("xliff", XLIFF_OPEN, xliff_unit("first", "ok")),
                                     ("tmx", TMX_OPEN, tmx_unit("first", "ok"))):
                if name == "context" and fmt == "xliff":
                    continue  # XLIFF drops contexts
                with self.subTest(name=name, fmt=fmt):
                    doc = document({"first": fine, "bad": data, "last": fine})
                    self.assertEqual(self.export(doc, fmt), (None, open_ + unit))
        # XLIFF keeps plain-text tags and drops contexts.
        plain = s.Data(source="ab", next_context=s.AdjacentContext("p"),
                       tags=s.Tags({}, {}, [s.TextPart("a"), s.TextPart("b")], []))
        self.assertEqual(self.export(document({"k": plain}), "xliff"),
                         (1, XLIFF_OPEN + xliff_unit("k", "ab") + XLIFF_CLOSE))


class Errors(ExportCase):
    def test_arguments(self) -> None:
        error, written = self.export_raising(document({}), "XLIFF")
        self.assert_error(error, ValueError, "format_name must be 'tmx' or 'xliff', got \"XLIFF\"")
        self.assertIsNone(written)
        for function in (tarvex.export_base_interchange, tarvex.export_stream_interchange):
            with self.subTest(function=function.__name__):
                testing_helpers.check_argument_error(self, lambda: function(document({}), b"path", "tmx"),
                                                     TypeError, "target_path")
                testing_helpers.check_argument_error(self, lambda: function(document({}), self.path(), None),
                                                     TypeError, "output_format")

    def test_document_errors_before_any_file(self) -> None:
        cases = [
            (document(["a"]), ValueError, "BaseStructure.data must be a dict"),
            (document({"a": s.Data(extensions=["x"])}), ValueError, "extensions must be a dict"),
            (document({}, extensions=[]), ValueError, "extensions must be a dict"),
        ]
        for doc, error_type, message in cases:
            with self.subTest(message=message):
                error, written = self.export_raising(doc, "xliff")
                self.assert_error(error, error_type, message)
                self.assertIsNone(written)
        error, written = self.export_raising(document({}, source_locale=3), "tmx")
        self.assertIs(type(error), TypeError)
        self.assertIsNone(written)

    def test_output_path(self) -> None:
        for path, message in ((self.path("missing/out.xlf"), "No such file or directory (os error 2)"),
                              (self.path("a\x00b"), "file name contained an unexpected NUL byte")):
            for function in (tarvex.export_base_interchange, tarvex.export_stream_interchange):
                with self.subTest(path=path, function=function.__name__):
                    doc = office([("a", s.Data(source="x"))], target_locale="de")
                    doc.data = {"a": s.Data(source="x")}
                    error = testing_helpers.raised(lambda: function(doc, path, "xliff"))
                    self.assert_error(error, OSError, message)

    def test_failing_close_is_an_error(self) -> None:
        doc = office([("a", s.Data(source="x"))], target_locale="de")
        doc.data = {"a": s.Data(source="x")}
        for stream in (False, True):
            with self.subTest(stream=stream):
                error = testing_helpers.raised(lambda: testing.export_with_failing_close(doc, "xliff", 5, stream))
                self.assert_error(error, OSError, "Input/output error (os error 5)")
        self.assertIsNone(testing.export_with_failing_close(document({}, source_locale=""), "tmx", 5, False))

    def test_tmx_target_without_target_locale_stops_inside_the_unit(self) -> None:
        doc = document({"a": s.Data(source="s", targets={"fr": s.TargetData("f")}),
                        "b": s.Data(source="S", target="T", status=Status.NEW),
                        "c": s.Data(source="never")}, target_locale=None)
        error, written = self.export_raising(doc, "tmx")
        self.assert_error(error, ValueError, "TMX export requires a locale for the selected target")
        self.assertEqual(written, TMX_OPEN + '<tu tuid="a"><tuv xml:lang="en"><seg>s</seg></tuv>'
                         '<tuv xml:lang="fr"><seg>f</seg></tuv></tu><tu tuid="b"><prop type="x-status">new</prop>'
                         '<tuv xml:lang="en"><seg>S</seg></tuv>')

    def test_projected_placeholders_are_restored(self) -> None:
        original = s.Data(source="Hello %s", target="Hallo %s", status=Status.TRANSLATED)
        projection = tarvex.project_data_placeholders(original, syntaxes=["c-printf"])
        self.assertNotEqual(projection.source, original.source)
        self.assertEqual(self.export(document({"p": projection}), "xliff"),
                         (1, XLIFF_OPEN + xliff_unit("p", "Hello %s", "Hallo %s", "translated") + XLIFF_CLOSE))
        # Restoration leaves text-only tags, which TMX never takes.
        self.assertEqual(self.export(document({"p": projection}), "tmx"), (None, TMX_OPEN))
        # XLIFF takes them on the target entry that is the unit's translation too.
        labelled = s.Data(source="Hello %s", target="Hallo %s", status=Status.TRANSLATED,
                          targets={"de-DE": s.TargetData("Hallo %s", Status.TRANSLATED)})
        projection = tarvex.project_data_placeholders(labelled, syntaxes=["c-printf"])
        self.assertIsNotNone(projection.targets["de-DE"].tags)
        self.assertEqual(self.export(document({"p": projection}), "xliff"),
                         (1, XLIFF_OPEN + xliff_unit("p", "Hello %s", "Hallo %s", "translated") + XLIFF_CLOSE))
        broken = tarvex.project_data_placeholders(original, syntaxes=["c-printf"])
        broken.target = "Hallo {ZARNO_P2}"
        broken.tags.target_tag_map, broken.tags.target_parts = {}, []
        error, written = self.export_raising(document({"first": s.Data(source="ok"), "p": broken}), "xliff")
        self.assert_error(error, ValueError,
                          'translated target contains unknown projected placeholder token "{ZARNO_P2}"')
        self.assertEqual(written, XLIFF_OPEN + xliff_unit("first", "ok"))

    def test_a_text_every_unit_holds_is_written_for_each(self) -> None:
        # One 50 KB str as the source of 300 units: the document holds 15 MB
        # of text, and the file holds it for every unit.
        shared = "x" * 50_000
        data = {f"u{i}": s.Data(source=shared) for i in range(300)}
        for fmt, stream in (("xliff", False), ("tmx", False), ("xliff", True)):
            with self.subTest(fmt=fmt, stream=stream):
                doc = office(list(data.items()), target_locale="de") if stream else document(data)
                count, written = self.export(doc, fmt, stream)
                self.assertEqual(count, 300)
                self.assertEqual(written.count(shared), 300)

    def test_keys_must_be_str(self) -> None:
        error, written = self.export_raising(document({"a": s.Data(source="x"), 3: s.Data()}), "tmx")
        self.assertIs(type(error), TypeError)
        self.assertEqual(written, TMX_OPEN)

    def test_data_changed_between_batches(self) -> None:
        def changing(change):
            class Changing(s.Data):
                @property
                def extensions(self):
                    change()
                    return {}

                @extensions.setter
                def extensions(self, value):
                    pass
            return Changing(source="last of the first batch")

        for name, change in (("size", lambda: data.update(extra=s.Data())),
                             ("keys", lambda: (data.pop("u0"), data.update(extra=s.Data())))):
            with self.subTest(change=name):
                data = {f"u{i}": s.Data(source="x") for i in range(300)}
                data["u255"] = changing(change)
                error, written = self.export_raising(document(data), "xliff", catching=BaseException)
                self.assertFalse(isinstance(error, Exception))
                self.assertEqual(str(error), f"dictionary {'changed size' if name == 'size' else 'keys changed'} "
                                             "during iteration")
                # The first batch was written, nothing was repeated.
                self.assertEqual(written.count("<trans-unit"), 256)


class Stream(ExportCase):
    def test_items_one_at_a_time(self) -> None:
        def items():
            yield "a", s.Data(source="x", extensions={"data_type": "x-docx"})
            yield "b", s.Data(source="y", target="Y", status=Status.APPROVED, extensions={"data_type": "other"})

        self.assertEqual(self.export(office(items(), target_locale="de"), "xliff", stream=True),
                         (2, XLIFF_OPEN.replace("plaintext", "x-docx") + xliff_unit("a", "x")
                          + xliff_unit("b", "y", "Y", "final") + XLIFF_CLOSE))
        # A list works too: items is iterated, never called.
        self.assertEqual(self.export(office([("a", s.Data(source="x"))], target_locale="de"), "xliff",
                                     stream=True)[0], 1)

    def test_declined(self) -> None:
        cases = [
            (office([]), "tmx"),
            (office([], input_format="xlsx"), "xliff"),
            (office([], source_locale=""), "xliff"),
            (office([], target_locales=["de", "fr"], target_locale="de"), "xliff"),
            (office([], target_locales=["de"]), "xliff"),
            (office([], export_timestamp="\x01"), "xliff"),
        ]
        for doc, fmt in cases:
            with self.subTest(doc=doc, fmt=fmt):
                self.assertEqual(self.export(doc, fmt, stream=True), (None, None))

    def test_errors(self) -> None:
        ok = ("ok", s.Data(source="ok"))
        comment = s.Data(source="c", comments=[s.Comment("c")])
        cases = [
            # (items, exception, message or None, whether a file exists)
            ([["a", s.Data()]], ValueError, "Office stream items must be (unit_id, Data) tuples", False),
            ([ok, ("a", s.Data(), 3)], ValueError, "Office stream items must be (unit_id, Data) tuples", True),
            ([(1, s.Data())], TypeError, None, False),
            ([("a", comment)], ValueError, "Office unit a cannot be represented by the native XLIFF exporter",
             False),
            ([ok, ("u\x01", s.Data())], ValueError,
             "Office unit u\x01 contains a character not permitted in XML 1.0", True),
            # The data type is also unit metadata, checked first.
            ([("a", s.Data(extensions={"data_type": "\x01"}))], ValueError,
             "Office unit a contains a character not permitted in XML 1.0", False),
            (None, TypeError, None, False),
        ]
        for items, error_type, message, file_made in cases:
            with self.subTest(items=items):
                error, written = self.export_raising(office(items), "xliff", stream=True)
                self.assertIs(type(error), error_type)
                if message:
                    self.assertEqual(error.args, (message,))
                self.assertEqual(written is not None, file_made)
                if file_made:
                    self.assertEqual(written, XLIFF_OPEN.replace(' target-language="de"', "")
                                     + xliff_unit("ok", "ok"))

        def failing():
            yield ok
            raise KeyError("from the iterator")

        error, written = self.export_raising(office(failing()), "xliff", stream=True)
        self.assertIs(type(error), KeyError)
        self.assertTrue(written.endswith(xliff_unit("ok", "ok")))


class ReadBack(ExportCase):
    """Completed files are well-formed and read back unchanged."""

    def test_identifiers_and_texts(self) -> None:
        data = {
            TRICKY: s.Data(source=TRICKY, target=TRICKY, status=Status.TRANSLATED),
            "empty": s.Data(source="", target="", status=Status.NEW),
            "no target": s.Data(source="s"),
            # One text per width of str storage: Latin-1, BMP, astral.
            "Grüße": s.Data(source="naïve\xff", target="日本語\uffee", status=Status.REVIEWED),
            "\U0001F600": s.Data(source="\U00010000\U0010FFFD", target="ß"),
        }
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt=fmt):
                path = self.path(f"read.{fmt}")
                self.assertEqual(tarvex.export_base_interchange(document(data), path, fmt), len(data))
                self.assert_well_formed(path)
                reader = tarvex.Reader(path, fmt)
                units = [unit for batch in iter(reader.read_batch, []) for unit in batch]
                reader.close()
                self.assertEqual([unit[1] for unit in units], list(data))
                self.assertEqual([unit[2] for unit in units], [d.source for d in data.values()])
                targets = [unit[3] if unit[3] is not None else (unit[4][0][1] if unit[4] else None)
                           for unit in units]
                expected = [d.target for d in data.values()]
                if fmt == "tmx":  # an empty seg reads back as no text
                    targets = [t or None for t in targets]
                    expected = [t or None for t in expected]
                self.assertEqual(targets, expected)

    def test_statuses(self) -> None:
        # TMX: all seven through the x-status prop ("unknown" by its absence).
        # XLIFF: the target state alone tells five apart; draft and rejected
        # share needs-translation, which reads as new without the provenance
        # attribute that only the data view interprets.
        data = {status.value: s.Data(source="x", target="y", status=status) for status in Status}
        for fmt, read_as in (("tmx", {}), ("xliff", {"draft": "new", "rejected": "new"})):
            with self.subTest(fmt=fmt):
                path = self.path(f"statuses.{fmt}")
                self.assertEqual(tarvex.export_base_interchange(document(data), path, fmt), 7)
                self.assert_well_formed(path)
                reader = tarvex.Reader(path, fmt)
                self.assertEqual([(unit[1], unit[5]) for unit in reader.read_batch()],
                                 [(k, read_as.get(k, k)) for k in data])
                reader.close()

    def test_data_view(self) -> None:
        # Whole host units back, every status included (XLIFF draft and
        # rejected through the provenance attribute).
        data = {status.value: s.Data(source=TRICKY, target=TRICKY, status=status) for status in Status}
        data["no target"] = s.Data(source="s")
        data["empty"] = s.Data(source="", target="", status=Status.NEW)
        for fmt in ("xliff", "tmx"):
            with self.subTest(fmt=fmt):
                path = self.path(f"data.{fmt}")
                self.assertEqual(tarvex.export_base_interchange(document(data), path, fmt), len(data))
                reader = tarvex.Reader(path, fmt)
                self.addCleanup(reader.close)
                units = reader.read_data_batch()
                self.assertEqual([unit_id for unit_id, _ in units], list(data))
                # The view keeps each target under its locale; only
                # materialisation folds a single one into `target`.
                same = (lambda t: t or None) if fmt == "tmx" else (lambda t: t)
                read = [(d.source, same(d.targets["de"].text) if "de" in d.targets else None, d.status)
                        for _, d in units]
                self.assertEqual(read, [(d.source, same(d.target), d.status) for d in data.values()])

    def test_markup_heavy_units(self) -> None:
        # Escaped markup is text cut by a reference every few bytes: what
        # the reader keeps of it is charged by what it holds, so units of
        # 1 MB and 16 MB read back whole through every reading path. (The
        # 16 MB one has no target: with it the unit would pass the reader's
        # 64 MiB of input; TMX goes through the same reader.) The sanitizer
        # build, many times slower, checks the same code at 1 MB.
        piece = "<b>x</b> & "
        sizes = [(1 << 20, True, ("xliff", "tmx"))]
        if not testing_helpers.UNDER_ADDRESS_SANITIZER:
            sizes.append((16 << 20, False, ("xliff",)))
        for size, with_target, formats in sizes:
            text = piece * (size // len(piece))
            target = text if with_target else None
            data = {"u": s.Data(source=text, target=target, status=Status.TRANSLATED)}
            for fmt in formats:
                path = self.path(f"heavy-{size}.{fmt}")
                self.assertEqual(tarvex.export_base_interchange(document(data), path, fmt), 1)
                # PO takes at most 16 MiB of lines for one entry.
                po_fits = size < 16 << 20
                for name, (source, read_target) in self.heavy_readings(path, fmt, po_fits).items():
                    with self.subTest(size=size, fmt=fmt, reading=name):
                        # Not assertEqual: a failure would print megabytes.
                        self.assertTrue(source in (text, None), f"{len(source or '')} characters")
                        if read_target != "-":
                            self.assertTrue(read_target == target)

    def heavy_readings(self, path: str, fmt: str, po_fits: bool) -> dict:
        """(source, target or "-" where the reading gives none) of the only
        unit, by reading path."""
        def view(read):
            reader = tarvex.Reader(path, fmt)
            try:
                [unit] = read(reader)
                return unit
            finally:
                reader.close()

        def data_target(data):
            return data.target if data.target is not None or not data.targets else data.targets["de"].text

        def converted(output_format, **kwargs):
            out = self.path("converted." + output_format)
            if output_format == "po" and not po_fits:
                with self.assertRaisesRegex(ValueError, r'^unit "u" needs a PO entry of \d+ bytes, more than the '
                                                        r'16777216-byte entry limit$'):
                    tarvex.convert_interchange(path, out, fmt, output_format, **kwargs)
                return None, "-"
            self.assertEqual(tarvex.convert_interchange(path, out, fmt, output_format, **kwargs), 1)
            if output_format == "po":
                reader = tarvex.PoReader(out)
                [(_, data)] = reader.read_batch()
                reader.close()
                return data.source, "-"
            data = tarvex.materialize_interchange(out, output_format).data["u"]
            return data.source, data_target(data)

        with open(path, "rb") as written:
            raw = written.read()
        tuple_unit = view(lambda r: r.read_batch())
        data_unit = view(lambda r: r.read_data_batch())[1]
        row = view(lambda r: r.read_row_batch(["source", "target"], runtime_placeholders=False,
                                              inline_placeholders=False))
        materialized = tarvex.materialize_interchange(path, fmt).data["u"]
        from_bytes = tarvex.materialize_interchange_bytes(raw, fmt).data["u"]
        return {
            "read_batch": (tuple_unit[2], tuple_unit[3] if tuple_unit[3] is not None else dict(tuple_unit[4]).get("de")),
            "read_data_batch": (data_unit.source, data_target(data_unit)),
            "read_row_batch": (row["source"], row["target"] or None),
            "materialize_interchange": (materialized.source, data_target(materialized)),
            "materialize_interchange_bytes": (from_bytes.source, data_target(from_bytes)),
            # TMX names no target locale in its header, and its status
            # property is semantic data in full mode.
            "convert_interchange": converted("tmx") if fmt == "xliff" else
            converted("xliff", target_language="de", mode="text_status"),
            "convert_interchange to PO": converted("po"),
        }

    def test_host_texts_keep_their_size(self) -> None:
        # Reading a str for export leaves no UTF-8 copy behind in it.
        texts = ["Grüße", "日本語", "😀 x"]
        sizes = [sys.getsizeof(text) for text in texts]
        data = {text: s.Data(source=text, target=text, extensions={text: text}) for text in texts}
        self.assertEqual(self.export(document(data), "xliff")[0], 3)
        self.assertEqual([sys.getsizeof(text) for text in texts], sizes)

    def test_stream_file(self) -> None:
        path = self.path("stream.xlf")
        items = [(TRICKY, s.Data(source=TRICKY, target=TRICKY, status=Status.REVIEWED))]
        self.assertEqual(tarvex.export_stream_interchange(office(items, target_locale="de"), path, "xliff"), 1)
        self.assert_well_formed(path)
        reader = tarvex.Reader(path, "xliff")
        [unit] = reader.read_batch()
        reader.close()
        self.assertEqual(unit[1:3], (TRICKY, TRICKY))


if __name__ == "__main__":
    unittest.main()
