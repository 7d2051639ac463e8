"""Reader.read_data_batch and Reader.read_row_batch: units as host Data and
as row dicts, at most 64 units and about 16 MiB of projected units a call,
placeholder projection and its deferred error, argument checks before a
kept error, fragments switched off, texts that many units share made into
one str, and round trips of rich XLIFF 1.2, XLIFF 2 and TMX files through
the native document."""
from __future__ import annotations

import os
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

from test_interchange_reader import ReaderCase
from zarno_documents import EMPTY_ARGS

Status = s.TranslationStatus
CLOSED = "native interchange reader is closed"


def xliff(body: str, file_attributes: str = 'target-language="de"') -> str:
    return ('<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
            f'<file original="f" source-language="en" {file_attributes}><body>{body}</body></file></xliff>')


def unit(unit_id: str, source: str = "s", extra: str = "", attributes: str = "") -> str:
    return f'<trans-unit id="{unit_id}"{attributes}><source>{source}</source>{extra}</trans-unit>'


def tmx(body: str, header: str = '<header srclang="en"/>') -> str:
    return f'<tmx version="1.4">{header}<body>{body}</body></tmx>'


RICH_XLIFF12 = xliff(
    '<group id="g" resname="grp"><note>group note</note>'
    + unit("a", 'Hello <g id="1" ctype="bold">big</g> world<x id="2"/>',
           '<target state="needs-review-translation">Hallo <g id="1" ctype="bold">gross</g> Welt<x id="2"/></target>'
           '<note from="po-translator">translator</note><note>extracted</note>'
           '<context-group><context context-type="x-po-msgctxt">menu</context>'
           '<context context-type="sourcefile">a.c</context></context-group>'
           '<alt-trans><target>alt</target></alt-trans>',
           ' resname="r" xmlns:zp="urn:zarno:provenance:1" zp:status="approved"')
    + unit("b", '<bpt id="1">&lt;b&gt;</bpt>bold<ept id="1">&lt;/b&gt;</ept> %d files',
           '<target>fett</target>')
    + '</group><group restype="x-gettext-plurals" id="e7">'
    + unit("m[0]", "apple", "<target>Apfel</target>") + unit("m[1]", "apples", "<target>Äpfel</target>")
    + "</group>", 'target-language="de" datatype="plaintext"')

RICH_XLIFF2 = (
    '<xliff version="2.0" xmlns="urn:oasis:names:tc:xliff:document:2.0" '
    'xmlns:gls="urn:oasis:names:tc:xliff:glossary:2.0" srcLang="en" trgLang="fr">'
    '<file id="f"><unit id="u1" name="n"><notes><note category="c">unit note</note></notes>'
    '<originalData><data id="d1">&lt;b&gt;</data><data id="d2">&lt;/b&gt;</data></originalData>'
    '<gls:glossary><gls:glossEntry><gls:term>it\'s</gls:term></gls:glossEntry></gls:glossary>'
    '<segment id="s1" state="translated"><source><pc id="1" dataRefStart="d1" dataRefEnd="d2">Bold</pc> %s</source>'
    '<target><pc id="1" dataRefStart="d1" dataRefEnd="d2">Gras</pc> %s</target></segment>'
    '<ignorable><source> </source></ignorable>'
    '<segment id="s2"><source>Plain {0}</source></segment></unit></file></xliff>')

RICH_TMX = tmx(
    '<tu tuid="t1" usagecount="3" changedate="20240101T000000Z" creationid="me">'
    '<prop type="x-project">proj</prop><prop type="x-status">translated</prop><prop type="domain">dom</prop>'
    '<prop type="x-previous-source-text">before</prop><note>tu note</note>'
    '<tuv xml:lang="en"><seg>Save <ph x="1">%s</ph> now</seg></tuv>'
    '<tuv xml:lang="de" changedate="20240102T000000Z"><prop type="x-status">reviewed</prop>'
    '<seg>Speichere <ph x="1">%s</ph> jetzt</seg></tuv>'
    '<tuv xml:lang="fr"><seg><bpt i="1">&lt;b&gt;</bpt>Enregistrer<ept i="1">&lt;/b&gt;</ept></seg></tuv></tu>'
    '<tu><tuv xml:lang="en"><seg>%d item</seg></tuv><tuv xml:lang="de"><seg>%d Element</seg></tuv>'
    '<prop type="x-po-msgid-plural">%d items</prop><prop type="x-po-plural-index">0</prop></tu>',
    '<header srclang="en" creationtool="t"/>')


class ViewCase(ReaderCase):
    def native_round_trip(self, units: list, resolve: bool = True) -> list:
        out = os.path.join(self.dir.name, "out.zarno")
        writer = tarvex.ZarnoWriter(out, *EMPTY_ARGS)
        writer.write_batch(units, resolve_placeholders=resolve)
        writer.close()
        reader = tarvex.ZarnoReader(out)
        back = []
        while batch := reader.read_batch():
            back.extend(batch)
        reader.close()
        return back

    def data_of(self, data: str, fmt: str = "xliff", reader_args=(), **kwargs) -> list:
        reader = self.reader(data, fmt, *reader_args)
        units = []
        while batch := reader.read_data_batch(**kwargs):
            units.extend(batch)
        return units

    def rows_of(self, data: str, fields, fmt: str = "xliff", reader_args=(), **kwargs) -> list:
        reader = self.reader(data, fmt, *reader_args)
        rows = []
        while batch := reader.read_row_batch(fields, **kwargs):
            rows.extend(batch)
        return rows


class DataBatches(ViewCase):
    def test_at_most_64_units_a_call(self) -> None:
        reader = self.reader(xliff("".join(unit(f"u{i}") for i in range(100))))
        self.assertEqual([len(reader.read_data_batch(batch_size=n)) for n in (256, 16384, 256, 1)], [64, 36, 0, 0])
        reader = self.reader(xliff("".join(unit(f"u{i}") for i in range(100))))
        self.assertEqual(len(reader.read_data_batch(batch_size=10)), 10)

    def test_a_call_ends_at_the_batch_estimate_of_its_projected_units(self) -> None:
        # 16 KB units whose 8,000 placeholders each become a tag of its own,
        # megabytes once projected: a call ends with the unit that takes its
        # units to 16 MiB, long before 64. Every unit comes, in order.
        text = "%s" * 4000
        data = xliff("".join(unit(f"u{i}", text, f"<target>{text}</target>") for i in range(16)))
        views = {
            "data": lambda reader: [unit_id for unit_id, _ in reader.read_data_batch(
                runtime_placeholders=True, inline_placeholders=True)],
            "rows": lambda reader: [row["unit_id"] for row in reader.read_row_batch(["unit_id"])],
        }
        for name, view in views.items():
            with self.subTest(name):
                reader = self.reader(data)
                calls = []
                while ids := view(reader):
                    calls.append(ids)
                self.assertEqual([unit_id for ids in calls for unit_id in ids], [f"u{i}" for i in range(16)])
                self.assertGreaterEqual(len(calls), 3)
                self.assertTrue(all(len(ids) < 8 for ids in calls), calls)
        # Unprojected, the same units are small.
        self.assertEqual(len(self.reader(data).read_data_batch()), 16)

    def test_plain_units(self) -> None:
        [(unit_id, data)] = self.data_of(xliff(unit("a", "s", '<target state="translated">t</target>'),
                                               'target-language="de_de"'), domain="web")
        self.assertEqual(unit_id, "a")
        self.assertIsInstance(data, s.Data)
        self.assertEqual((data.source, data.target, data.status), ("s", None, Status.TRANSLATED))
        # The locale as the header and assembled units have it.
        self.assertEqual(list(data.targets), ["de-DE"])
        self.assertEqual((data.targets["de-DE"].text, data.targets["de-DE"].status), ("t", Status.TRANSLATED))
        self.assertEqual(data.extensions["domain"], "web")
        self.assertEqual(data.extensions["unit_id"], "a")
        [(_, tmx_data)] = self.data_of(tmx('<tu tuid="t"><tuv xml:lang="en"><seg>s</seg></tuv>'
                                           '<tuv xml:lang="de"><seg/></tuv></tu>'), "tmx")
        self.assertIsNone(tmx_data.targets["de"].text)
        self.assertIs(tmx_data.targets["de"].status, Status.UNKNOWN)
        [(_, xliff_data)] = self.data_of(xliff(unit("a", "s", '<target state="translated"></target>')),
                                         "xliff", (None, None, "text_status"))
        self.assertEqual((xliff_data.targets["de"].text, xliff_data.targets["de"].status), ("", Status.TRANSLATED))

    def test_assembled_units(self) -> None:
        units = dict(self.data_of(RICH_XLIFF12))
        a = units["a"]
        self.assertEqual(a.source, "Hello big world")
        self.assertIs(a.status, Status.APPROVED)
        self.assertEqual(a.targets["de"].text, "Hallo gross Welt")
        self.assertEqual([(c.context, c.context_key) for c in a.comments],
                         [("group note", "menu"), ("translator", None), ("extracted", "menu")])
        self.assertEqual(a.extensions["xliff.group.resname"], "grp")
        self.assertEqual(a.extensions["resource"], "f")
        self.assertEqual(a.tags.source_tag_map["c0"].position, 6)
        self.assertEqual(units["m[1]"].plural.variant, "apples")
        self.assertEqual(units["m[1]"].plural.extensions, {"gettext_index": "1"})
        self.assertNotIn("__zarno_native_xliff_unit_note.0", dict(self.data_of(RICH_XLIFF2))["u1:s1"].extensions)

    def test_texts_of_the_elements_around_are_one_str(self) -> None:
        header = "<header><note>" + "n" * 5000 + "</note></header>"
        body = "".join(unit(f"u{i}") for i in range(200))
        document = ('<xliff version="1.2"><file source-language="en">' + header + "<body>" + body +
                    "</body></file></xliff>")
        units = self.data_of(document)
        self.assertEqual(len(units), 200)
        texts = [data.extensions["xliff.module.header.1"] for _, data in units]
        self.assertEqual(texts[0], header)
        self.assertTrue(all(text is texts[0] for text in texts))

    def test_a_value_units_share_is_one_str_in_every_view(self) -> None:
        # The file's original, a group attribute and an XLIFF 2 unit's note,
        # short, just past what a string holds in place, or long, and a group
        # note: one str for all the units of a call, however long.
        for length in (3, 16, 100_000):
            original = "o" * length
            note = "n" * length
            version1 = xliff(f'<group id="g" x="{original}"><note>a group note of 30 bytes....</note>'
                             + "".join(unit(f"u{i}") for i in range(5)) + "</group>",
                             f'target-language="de" datatype="{original}"').replace('original="f"',
                                                                                    f'original="{original}"')
            version2 = ('<xliff version="2.0" xmlns="urn:oasis:names:tc:xliff:document:2.0" srcLang="en">'
                        f'<file id="f"><unit id="u"><notes><note>{note}</note></notes>'
                        + "".join(f'<segment id="s{i}"><source>s</source></segment>' for i in range(5))
                        + "</unit></file></xliff>")
            views = {
                "read_batch": lambda document: [unit[6] for unit in self.reader(document).read_batch()],
                "read_row_batch": lambda document: self.rows_of(document, ["resource", "source"]),
                "read_data_batch": lambda document: [data.extensions for _, data in self.data_of(document)],
                "materialize_interchange": lambda document: [
                    data.extensions for data in tarvex.materialize_interchange(self.write(document), "xliff")
                    .data.values()],
            }
            for name, view in views.items():
                with self.subTest(name, length=length):
                    values = view(version1)
                    self.assertEqual(len(values), 5)
                    self.assertEqual(values[0]["resource"], original)
                    self.assertTrue(all(value["resource"] is values[0]["resource"] for value in values))
                    if name != "read_row_batch":
                        self.assertTrue(all(value["data_type"] is values[0]["data_type"] for value in values))
                        self.assertEqual(values[0]["data_type"], original)
                    if name in ("read_data_batch", "materialize_interchange"):
                        # The attributes the values come from are the same text.
                        self.assertIs(values[0]["xliff.file.original"], values[0]["resource"])
                        self.assertIs(values[-1]["xliff.file.datatype"], values[0]["data_type"])
                        self.assertEqual(values[0]["xliff.group.x"], original)
                        self.assertTrue(all(value["xliff.group.x"] is values[0]["xliff.group.x"]
                                            for value in values))
                    if name == "read_batch":
                        notes = [metadata["__zarno_native_xliff_unit_note.0"] for metadata in view(version2)]
                        self.assertEqual(notes, [note] * 5)
                        self.assertTrue(all(text is notes[0] for text in notes))
            units = self.data_of(version1)
            contexts = [data.comments[0].context for _, data in units]
            self.assertEqual(contexts[0], "a group note of 30 bytes....")
            self.assertTrue(all(context is contexts[0] for context in contexts))
            notes = [data.comments[0].context for _, data in self.data_of(version2)]
            self.assertTrue(all(text is notes[0] for text in notes))

    def test_fragments_off_for_good(self) -> None:
        reader = self.reader(xliff("".join(unit(f"u{i}", "a<x/>") for i in range(3))))
        self.assertIsNotNone(reader.read_batch(1)[0][7])
        reader.read_data_batch(batch_size=1)
        self.assertIsNone(reader.read_batch(1)[0][7])

    def test_projection(self) -> None:
        [(_, data)] = self.data_of(xliff(unit("a", "Hello %s", "<target>Hallo %s</target>")),
                                   runtime_placeholders=True)
        self.assertEqual(data.source, "Hello {ZARNO_P1}")
        self.assertEqual(data.targets["de"].text, "Hallo {ZARNO_P1}")

    def test_a_projection_failure_finishes_the_reader(self) -> None:
        units = [unit("a"), unit("b"), unit("c", "%s" * 5000), unit("d")]
        reader = self.reader(xliff("".join(units)))
        self.assertEqual([u for u, _ in reader.read_data_batch(runtime_placeholders=True)], ["a", "b"])
        self.assert_raises_exactly(reader.read_data_batch, ValueError,
                                   "ValueError: placeholder occurrence limit 4096 exceeded")
        self.assertEqual(reader.read_data_batch(), [])
        self.assertEqual(reader.read_batch(), [])
        self.assertTrue(reader.closed)
        # On the first unit of a call it is raised at once.
        reader = self.reader(xliff("".join(units[2:])))
        self.assert_raises_exactly(lambda: reader.read_row_batch(["source"]), ValueError,
                                   "placeholder occurrence limit 4096 exceeded")
        self.assertEqual(reader.read_row_batch(["source"]), [])

    def test_checks_before_a_kept_error(self) -> None:
        reader = self.reader(xliff(unit("a") + unit("b")).replace("</body>", "<oops></body>"))
        self.assertEqual(len(reader.read_data_batch()), 2)
        self.assert_raises_exactly(lambda: reader.read_data_batch(batch_size=0), ValueError,
                                   "batch_size must be between 1 and 16384")
        self.assert_raises_exactly(lambda: reader.read_row_batch(["source"], batch_size=16385), ValueError,
                                   "batch_size must be between 1 and 16384")
        self.assert_raises_exactly(lambda: reader.read_data_batch(syntaxes=["bogus"]), ValueError,
                                   'unknown placeholder syntax "bogus"')
        error = testing_helpers.raised(reader.read_data_batch)
        self.assertIs(type(error), ValueError)
        self.assertTrue(str(error).startswith("invalid XML: "), str(error))
        self.assert_raises_exactly(reader.read_data_batch, RuntimeError, CLOSED)

    def test_arguments(self) -> None:
        reader = self.reader(xliff(unit("a")))
        testing_helpers.check_argument_error(self, lambda: reader.read_data_batch(batch_size=None), TypeError,
                                             "batch_size")
        testing_helpers.check_argument_error(self, lambda: reader.read_data_batch(syntaxes="c-printf"), TypeError,
                                             "syntaxes", "Can't extract `str` to `Vec`")
        testing_helpers.check_argument_error(self, lambda: reader.read_data_batch(domain=1), TypeError, "domain")
        testing_helpers.check_argument_error(self, lambda: reader.read_row_batch("source"), TypeError, "fields",
                                             "Can't extract `str` to `Vec`")
        self.assertEqual(len(reader.read_data_batch(batch_size=1)), 1)
        reader.close()
        self.assert_raises_exactly(reader.read_data_batch, RuntimeError, CLOSED)
        self.assert_raises_exactly(lambda: reader.read_row_batch([]), RuntimeError, CLOSED)

    def test_a_failed_host_build_loses_the_call_s_units(self) -> None:
        reader = self.reader(xliff("".join(unit(f"u{i}") for i in range(70))))
        original = s.Data

        def refuse(*args):
            raise KeyError("no")

        s.Data = refuse
        try:
            self.assertRaises(KeyError, reader.read_data_batch)
        finally:
            s.Data = original
        self.assertEqual([u for u, _ in reader.read_data_batch()], [f"u{i}" for i in range(64, 70)])

    def test_lock_released_while_reading(self) -> None:
        head, tail = xliff(unit("a") + unit("b")).split("</body>")
        batch = testing_helpers.read_while_busy(self, os.path.join(self.dir.name, "pipe.xlf"), head,
                                                "</body>" + tail, lambda path: tarvex.Reader(path, "xliff"),
                                                lambda reader: reader.read_data_batch())
        self.assertEqual([u for u, _ in batch], ["a", "b"])


class RowBatches(ViewCase):
    def test_fields_are_checked_before_reading(self) -> None:
        reader = self.reader(xliff(unit("a")))
        self.assert_raises_exactly(lambda: reader.read_row_batch(["source", "bogus"], batch_size=0), ValueError,
                                   "unknown dictionary field: bogus")
        self.assertEqual([u[1] for u in reader.read_batch()], ["a"])

    def test_keys_in_the_order_asked_once_each(self) -> None:
        rows = self.rows_of(xliff(unit("a", "s", '<target state="final">t</target>')),
                            ["target", "unit_id", "target", "status", "source_language", "target_language",
                             "source_locale", "target_locale", "resource", "domain", "project"])
        self.assertEqual(rows, [{"target": "t", "unit_id": "a", "status": "approved", "source_language": "en",
                                 "target_language": "de", "source_locale": "en", "target_locale": "de",
                                 "resource": "f", "domain": "", "project": ""}])
        self.assertEqual(self.rows_of(xliff(unit("a")), []), [{}])

    def test_rows_match_the_target_language(self) -> None:
        french = xliff("".join(unit(f"u{i}", "s", "<target>t</target>") for i in range(100)),
                       'target-language="fr"')
        reader = self.reader(french)
        self.assertEqual(reader.read_row_batch(["unit_id"], target_language="de"), [])
        self.assertEqual(reader.read_batch(), [])  # every unit was consumed
        self.assertEqual(len(self.rows_of(french, ["unit_id"], target_language="fr")), 100)
        # A region asked for takes the language alone from units without
        # that region; a sibling region never answers.
        self.assertEqual(len(self.rows_of(french, ["unit_id"], target_language="FR_ca")), 100)
        canadian = xliff(unit("a", "s", "<target>t</target>"), 'target-language="fr-CA"')
        self.assertEqual(self.rows_of(canadian, ["unit_id"], target_language="fr-FR"), [])

    def test_own_target_stands_for_the_header_locale(self) -> None:
        document = tmx('<tu><tuv xml:lang="en"><seg>s</seg></tuv>'
                       '<tuv xml:lang="de"><note>n</note><seg>d</seg></tuv></tu>')
        rows = self.rows_of(document, ["target", "target_locale"], "tmx", (None, "de"), target_language="de")
        self.assertEqual(rows, [{"target": "d", "target_locale": "de"}])

    def test_row_without_target(self) -> None:
        rows = self.rows_of(xliff(unit("a"), ""), ["target", "target_locale", "target_language", "domain"])
        self.assertEqual(rows, [{"target": "", "target_locale": "", "target_language": "", "domain": ""}])
        self.assertEqual(self.rows_of(xliff(unit("a"), ""), ["target"], target_language="de"), [])

    def test_domain_status_and_project(self) -> None:
        document = tmx('<tu><prop type="domain">pd</prop><prop type="x-status">translated</prop>'
                       '<prop type="x-project">p</prop><tuv xml:lang="en"><seg>s</seg></tuv>'
                       '<tuv xml:lang="de"><seg>d</seg></tuv></tu>')
        rows = self.rows_of(document, ["domain", "status", "project"], "tmx")
        self.assertEqual(rows, [{"domain": "pd", "status": "translated", "project": "p"}])
        rows = self.rows_of(document, ["domain"], "tmx", domain="arg")
        self.assertEqual(rows, [{"domain": "arg"}])

    def test_rows_are_projected_by_default(self) -> None:
        rows = self.rows_of(xliff(unit("a", "Hello %s", "<target>Hallo <x id='1'/></target>")), ["source", "target"])
        self.assertEqual(rows, [{"source": "Hello {ZARNO_P1}", "target": "Hallo {ZARNO_P1}"}])
        rows = self.rows_of(xliff(unit("a", "Hello %s")), ["source"], runtime_placeholders=False,
                            inline_placeholders=False)
        self.assertEqual(rows, [{"source": "Hello %s"}])


def without_bare_markup(units: list) -> list:
    """The units with markup that is only the text itself (no tag, at most
    one text part) taken as no markup: restoration keeps the tags that
    projection gave a unit which had none."""
    def bare(tag_maps, parts_lists, texts) -> bool:
        return not any(tag_maps) and all(parts in ([], [s.TextPart(text or "")]) for parts, text in zip(parts_lists, texts))

    for _, data in units:
        if data.tags is not None and bare([data.tags.source_tag_map, data.tags.target_tag_map],
                                          [data.tags.source_parts, data.tags.target_parts],
                                          [data.source, data.target]):
            data.tags = None
        for target in data.targets.values():
            if target.tags is not None and bare([target.tags.tag_map], [target.tags.parts], [target.text]):
                target.tags = None
    return units


AMPLIFIED = "XML expanded ancestor data exceeds 100 times the input"


def attributes(count: int) -> str:
    return "".join(f' a{i}="v"' for i in range(count))


class AncestorData(ViewCase):
    """Units carry what the elements around them say; what the data views
    and materialisation build of it over a whole file may pass 8 MiB only
    within 100 times the input read so far, and a text that every unit
    shares counts once. The readings that return no unit data build none."""

    def read_with_unit_data(self, document: str) -> list:
        path = self.write(document)
        data = self.data_of(document)
        self.assertEqual(len(self.rows_of(document, ["source", "domain"])), len(data))
        for materialised in (tarvex.materialize_interchange(path, "xliff"),
                             tarvex.materialize_interchange_bytes(document.encode(), "xliff")):
            self.assertEqual(list(materialised.data), [unit_id for unit_id, _ in data])
        return data

    def test_amplifying_ancestors_are_refused(self) -> None:
        def units(count: int) -> str:
            return "".join(unit(f"u{i}") for i in range(count))
        notes = "<note>n</note>" * 2000
        for name, document, count in (
                ("file attributes", xliff(units(300), 'target-language="de"' + attributes(10_000)), 300),
                ("group notes", xliff(f'<group id="g">{notes}{units(2000)}</group>'), 2000)):
            with self.subTest(name, size=len(document)):
                path = self.write(document)
                self.assert_raises_exactly(lambda: self.data_of(document), ValueError, AMPLIFIED)
                self.assert_raises_exactly(lambda: self.rows_of(document, ["source"]), ValueError, AMPLIFIED)
                self.assert_raises_exactly(lambda: tarvex.materialize_interchange(path, "xliff"),
                                           ValueError, AMPLIFIED)
                self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(document.encode(), "xliff"),
                                           ValueError, AMPLIFIED)
                self.assertEqual(len(self.read_all(document)), count)

    def test_shared_and_ordinary_ancestors_read(self) -> None:
        skeleton = "<header><skl><internal-file>" + "k" * 200_000 + "</internal-file></skl></header>"
        shared = ('<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
                  f'<file original="f" source-language="en">{skeleton}<body>'
                  + "".join(unit(f"u{i}") for i in range(1000)) + "</body></file></xliff>")
        data = self.read_with_unit_data(shared)
        self.assertEqual(len(data), 1000)
        for _, unit_data in (data[0], data[-1]):
            header = [value for key, value in unit_data.extensions.items() if key.startswith("xliff.module.header.")]
            self.assertEqual(len(header), 1)
            self.assertIn("k" * 200_000, header[0])
        # Attributes on the file and on a group, a note in every unit.
        ordinary = xliff(f'<group id="g"{attributes(20)}>'
                         + "".join(unit(f"u{i}", extra="<note>n</note>") for i in range(5000)) + "</group>",
                         'target-language="de"' + attributes(20))
        data = self.read_with_unit_data(ordinary)
        self.assertEqual(len(data), 5000)
        self.assertEqual(data[-1][1].extensions["xliff.group.0.a19"], "v")
        self.assertEqual(data[-1][1].extensions["xliff.file.a19"], "v")
        # Past 100 times the input, under 8 MiB.
        self.assertEqual(len(self.read_with_unit_data(xliff("".join(unit(f"u{i}") for i in range(50)),
                                                            'target-language="de"' + attributes(1000)))), 50)


class RoundTrips(ViewCase):
    """Data read from rich files, written as the native document and read
    back, are equal; projected data written with write_batch come back as
    the unprojected read (but for text-only markup that restoration keeps)."""

    def test_native_document(self) -> None:
        for document, fmt in ((RICH_XLIFF12, "xliff"), (RICH_XLIFF2, "xliff"), (RICH_TMX, "tmx")):
            with self.subTest(fmt=fmt, document=document[:60]):
                units = self.data_of(document, fmt)
                self.assertTrue(any(data.tags for _, data in units))
                self.assertEqual(self.native_round_trip(units), units)

    def test_projected_and_restored(self) -> None:
        for document, fmt in ((RICH_XLIFF12, "xliff"), (RICH_XLIFF2, "xliff"), (RICH_TMX, "tmx")):
            with self.subTest(fmt=fmt, document=document[:60]):
                plain = self.data_of(document, fmt)
                projected = self.data_of(document, fmt, runtime_placeholders=True, inline_placeholders=True)
                self.assertNotEqual(projected, plain)
                self.assertEqual(without_bare_markup(self.native_round_trip(projected)), plain)


T = s.TextPart
C = s.CodePart


class BothPartLists(ViewCase):
    """When either side of a unit has a tag, both sides have their part
    lists: a side of text alone gives its text part (text, references and
    CDATA joined), an empty or missing side none. Every reading path gives
    them and the native document keeps them."""

    TAGGED_TARGET = [T("Tom "), C("c0"), T("und"), C("c1"), T(" Jerry")]
    TAGGED_SOURCE = [T("Hello "), C("c0")]
    CASES = [
        # (name, document, format, target_language, (source parts, target parts) or None: no tags)
        ("text source, tagged target", xliff(unit("a", "Tom &amp; Jerry", '<target>Tom <g id="1">und</g> Jerry</target>')),
         "xliff", None, ([T("Tom & Jerry")], TAGGED_TARGET)),
        ("tagged source, text target", xliff(unit("a", 'Hello <x id="1"/>', "<target>Hallo<![CDATA[ <Welt>]]></target>")),
         "xliff", None, (TAGGED_SOURCE, [T("Hallo <Welt>")])),
        ("no target language in the file", xliff(unit("a", 'Hello <x id="1"/>', "<target>Hallo</target>"), ""),
         "xliff", None, (TAGGED_SOURCE, [T("Hallo")])),
        ("tagged source, empty target", xliff(unit("a", 'Hello <x id="1"/>', "<target/>")),
         "xliff", None, (TAGGED_SOURCE, [])),
        ("tagged source, no target", xliff(unit("a", 'Hello <x id="1"/>')), "xliff", None, (TAGGED_SOURCE, [])),
        ("no tag on either side", xliff(unit("a", "Hello", "<target>Hallo</target><note>n</note>")),
         "xliff", None, None),
        ("TMX, text source, tagged target", tmx('<tu tuid="a"><tuv xml:lang="en"><seg>Tom &amp; Jerry</seg></tuv>'
                                                '<tuv xml:lang="de"><seg>Tom <hi>und</hi> Jerry</seg></tuv></tu>'),
         "tmx", "de", ([T("Tom & Jerry")], TAGGED_TARGET)),
        ("TMX, tagged source, text target", tmx('<tu tuid="a"><tuv xml:lang="en"><seg>Hello <ph/></seg></tuv>'
                                                '<tuv xml:lang="de"><seg>Hallo</seg></tuv></tu>'),
         "tmx", "de", (TAGGED_SOURCE, [T("Hallo")])),
    ]

    def test_every_reading_path(self) -> None:
        for name, document, fmt, target_language, expected in self.CASES:
            path = self.write(document, "in." + fmt)
            with open(path, "rb") as source:
                data = source.read()
            views = self.data_of(document, fmt, (None, target_language))
            paths = {
                "read_data_batch": dict(views)["a"],
                "materialize_interchange": tarvex.materialize_interchange(
                    path, fmt, target_language=target_language).data["a"],
                "materialize_interchange_bytes": tarvex.materialize_interchange_bytes(
                    data, fmt, target_language=target_language).data["a"],
                "native document": dict(self.native_round_trip(views))["a"],
            }
            for reading, got in paths.items():
                with self.subTest(name, reading=reading):
                    parts = None if got.tags is None else (got.tags.source_parts, got.tags.target_parts)
                    self.assertEqual(parts, expected)


if __name__ == "__main__":
    unittest.main()
