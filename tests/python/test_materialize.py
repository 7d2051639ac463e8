"""materialize_interchange and materialize_interchange_bytes: the order of
checks, bytes and bytearray, the projection defaults of the two forms,
errors after some units, the document header, merging of per-locale copies
of XLIFF units, folding of lone targets, and equality with the Reader's
data view."""
from __future__ import annotations

import os
import sys
import unittest
from unittest import mock

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

from test_interchange_reader import ReaderCase

Status = s.TranslationStatus
MISSING = "/nonexistent/in.xlf"


def unit(unit_id: str | None, source: str = "s", target: str | None = None, extra: str = "") -> str:
    id_attribute = "" if unit_id is None else f' id="{unit_id}"'
    target_element = "" if target is None else f"<target>{target}</target>"
    return f"<trans-unit{id_attribute}><source>{source}</source>{target_element}{extra}</trans-unit>"


def xliff_file(body: str, target_language: str | None = "de", original: str = "f") -> str:
    target = "" if target_language is None else f' target-language="{target_language}"'
    return f'<file original="{original}" source-language="en"{target}><body>{body}</body></file>'


def xliff(*files: str) -> str:
    return ('<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
            + "".join(files) + "</xliff>")


def tmx(body: str, header: str = '<header srclang="en"/>') -> str:
    return f'<tmx version="1.4">{header}<body>{body}</body></tmx>'


def tu(tuid: str, *variants: tuple[str, str]) -> str:
    return f'<tu tuid="{tuid}">' + "".join(f'<tuv xml:lang="{lang}"><seg>{text}</seg></tuv>'
                                          for lang, text in variants) + "</tu>"


# One XLIFF 1.2 document with inline markup, notes, contexts and a plural
# family; XLIFF 2 segments with notes and original data; TMX with properties.
RICH_XLIFF12 = xliff(xliff_file(
    '<group id="g" resname="grp"><note>group note</note>'
    '<trans-unit id="a" resname="r"><source>Hello <g id="1" ctype="bold">big</g> %s<x id="2"/></source>'
    '<target state="needs-review-translation">Hallo <g id="1" ctype="bold">gross</g> %s<x id="2"/></target>'
    '<note from="po-translator">translator</note><context-group><context context-type="x-po-msgctxt">menu'
    '</context></context-group></trans-unit>'
    '<trans-unit id="b"><source><bpt id="1">&lt;b&gt;</bpt>bold<ept id="1">&lt;/b&gt;</ept> %d</source>'
    '<target>fett %d</target></trans-unit></group>'
    '<group restype="x-gettext-plurals" id="e7">' + unit("m[0]", "apple", "Apfel") + unit("m[1]", "apples", "Äpfel")
    + "</group>", target_language=None))
RICH_XLIFF2 = (
    '<xliff version="2.0" xmlns="urn:oasis:names:tc:xliff:document:2.0" srcLang="en">'
    '<file id="f"><unit id="u1" name="n"><notes><note category="c">unit note</note></notes>'
    '<originalData><data id="d1">&lt;b&gt;</data><data id="d2">&lt;/b&gt;</data></originalData>'
    '<segment id="s1" state="translated"><source><pc id="1" dataRefStart="d1" dataRefEnd="d2">Bold</pc> %s</source>'
    '<target><pc id="1" dataRefStart="d1" dataRefEnd="d2">Gras</pc> %s</target></segment>'
    '<segment id="s2"><source>Plain {0}</source></segment></unit></file></xliff>')
RICH_TMX = tmx(
    '<tu tuid="t1" usagecount="3" creationid="me"><prop type="x-status">translated</prop><note>tu note</note>'
    '<tuv xml:lang="en"><seg>Save <ph x="1">%s</ph> now</seg></tuv>'
    '<tuv xml:lang="de"><seg>Speichere <ph x="1">%s</ph> jetzt</seg></tuv>'
    '<tuv xml:lang="fr"><seg><bpt i="1">&lt;b&gt;</bpt>Enregistrer<ept i="1">&lt;/b&gt;</ept></seg></tuv></tu>'
    + tu("t2", ("en", "%d item"), ("de", "%d Element")),
    '<header srclang="en" creationtool="t"/>')


class MaterializeCase(ReaderCase):
    def data_of(self, document: str, fmt: str = "xliff", **kwargs) -> dict:
        return tarvex.materialize_interchange(self.write(document), fmt, **kwargs).data


class CheckOrder(MaterializeCase):
    def test_errors_in_order(self) -> None:
        good = self.write(xliff(xliff_file(unit("a"))))
        # A unit, then markup that breaks only once the batch is read.
        broken = self.write(xliff(xliff_file(unit("a") + "<oops>")), "broken.xlf")
        format_error = "format_name must be 'tmx' or 'xliff', got \"XLIFF\""
        mode_error = "mode must be 'full', 'text', or 'text_status', got \"FULL\""
        cases = [
            # Every argument is converted before the format is looked at.
            ((MISSING, "XLIFF"), {"domain": 1}, TypeError, None),
            ((MISSING, "XLIFF"), {"mode": "FULL"}, ValueError, format_error),
            ((MISSING, "xliff"), {"mode": "FULL"}, ValueError, mode_error),
            ((MISSING, "xliff"), {"syntaxes": ["bogus"]}, OSError, "No such file or directory (os error 2)"),
            ((broken, "xliff"), {"syntaxes": ["bogus"]}, ValueError, 'unknown placeholder syntax "bogus"'),
            ((good, "tmx"), {"syntaxes": ["bogus"]}, ValueError, "expected TMX XML root, found xliff"),
        ]
        for args, kwargs, error_type, message in cases:
            with self.subTest(args=args, kwargs=kwargs):
                error = testing_helpers.raised(lambda: tarvex.materialize_interchange(*args, **kwargs))
                self.assertIs(type(error), error_type)
                if message is not None:
                    self.assertEqual(str(error), message)
                if error_type is OSError:
                    self.assertEqual(len(error.args), 1)
        broken_bytes = xliff(xliff_file(unit("a") + "<oops>")).encode()
        self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(broken_bytes, "XLIFF", mode="x"),
                                   ValueError, format_error)
        self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(broken_bytes, "xliff", syntaxes=["x"]),
                                   ValueError, 'unknown placeholder syntax "x"')

    def test_host_package_imported_after_opening(self) -> None:
        good = self.write(xliff(xliff_file(unit("a"))))
        saved = sys.modules["zarno.data.structure"]
        sys.modules["zarno.data.structure"] = None
        try:
            self.assertIs(type(testing_helpers.raised(lambda: tarvex.materialize_interchange(MISSING, "xliff"))),
                          OSError)
            error = testing_helpers.raised(lambda: tarvex.materialize_interchange(good, "xliff", syntaxes=["bogus"]))
            self.assertIsInstance(error, ImportError)
        finally:
            sys.modules["zarno.data.structure"] = saved

    def test_argument_types(self) -> None:
        document = xliff(xliff_file(unit("a"))).encode()
        cases = [
            (lambda: tarvex.materialize_interchange(self.write(document).encode(), "xliff"), "path"),
            (lambda: tarvex.materialize_interchange_bytes(document.decode(), "xliff"), "data"),
            (lambda: tarvex.materialize_interchange_bytes(memoryview(document), "xliff"), "data"),
            (lambda: tarvex.materialize_interchange_bytes(document, "xliff", runtime_placeholders=1),
             "runtime_placeholders"),
            (lambda: tarvex.materialize_interchange_bytes(document, "xliff", source_language=b"en"),
             "source_language"),
        ]
        for call, parameter in cases:
            with self.subTest(parameter=parameter):
                testing_helpers.check_argument_error(self, call, TypeError, parameter)
        testing_helpers.check_argument_error(
            self, lambda: tarvex.materialize_interchange_bytes(document, "xliff", syntaxes="c-printf"), TypeError,
            "syntaxes", "Can't extract `str` to `Vec`")
        self.assertEqual(tarvex.materialize_interchange.__text_signature__,
                         '(path, format_name, source_language=None, target_language=None, domain=None, '
                         'mode="full", runtime_placeholders=False, inline_placeholders=False, syntaxes=None)')
        self.assertEqual(tarvex.materialize_interchange_bytes.__text_signature__,
                         '(data, format_name, source_language=None, target_language=None, domain=None, '
                         'mode="full", runtime_placeholders=True, inline_placeholders=True, syntaxes=None)')

    def test_no_temporary_directory(self) -> None:
        # Past 16,384 identifiers the reader's registry goes to disk: the
        # error names the directory it could not use.
        data = xliff(xliff_file("".join(unit(f"u{i}") for i in range(17_000))))
        path = self.write(data)
        missing = os.path.join(self.dir.name, "absent")
        message = f"{missing}: cannot create a temporary file: No such file or directory (os error 2)"
        with mock.patch.dict(os.environ, {"TMPDIR": missing}):
            self.assert_raises_exactly(lambda: tarvex.materialize_interchange(path, "xliff"), OSError, message)
            self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(data.encode(), "xliff"), OSError,
                                       message)


class Inputs(MaterializeCase):
    def test_bytes_and_bytearray_alike(self) -> None:
        class Bytes(bytes):
            pass

        class ByteArray(bytearray):
            pass

        for document, fmt in ((RICH_XLIFF12, "xliff"), (RICH_XLIFF2, "xliff"), (RICH_TMX, "tmx")):
            raw = document.encode()
            expected = tarvex.materialize_interchange(self.write(raw), fmt, runtime_placeholders=True,
                                                      inline_placeholders=True)
            for data in (raw, bytearray(raw), Bytes(raw), ByteArray(raw)):
                with self.subTest(fmt=fmt, kind=type(data).__name__):
                    self.assertEqual(tarvex.materialize_interchange_bytes(data, fmt), expected)

    def test_projection_defaults(self) -> None:
        document = xliff(xliff_file(unit("a", "Hello %s", "Hallo %s"), target_language="de"))
        raw = document.encode()
        projected = tarvex.materialize_interchange_bytes(raw, "xliff").data["a"]
        self.assertEqual((projected.source, projected.target), ("Hello {ZARNO_P1}", "Hallo {ZARNO_P1}"))
        for data in (self.data_of(document)["a"],
                     tarvex.materialize_interchange_bytes(raw, "xliff", runtime_placeholders=False,
                                                          inline_placeholders=False).data["a"]):
            self.assertEqual((data.source, data.target), ("Hello %s", "Hallo %s"))
        on_path = self.data_of(document, runtime_placeholders=True)["a"]
        self.assertEqual(on_path.source, "Hello {ZARNO_P1}")

    def test_malformed_after_units(self) -> None:
        # Past the first batch, so that whole batches were stored before.
        body = "".join(unit(f"u{i}") for i in range(300))
        for fmt, document in (("xliff", xliff(xliff_file(body + "<a></b>"))),
                              ("tmx", tmx("".join(tu(f"t{i}", ("en", "s")) for i in range(300)) + "<a></b>"))):
            with self.subTest(fmt=fmt):
                for call in (lambda: tarvex.materialize_interchange(self.write(document), fmt),
                             lambda: tarvex.materialize_interchange_bytes(document.encode(), fmt)):
                    error = testing_helpers.raised(call)
                    self.assertIs(type(error), ValueError)
                    self.assertTrue(str(error).startswith("invalid XML: mismatched end tag"), str(error))

    def test_unit_over_64_mib_in_bytes_as_in_a_file(self) -> None:
        big = xliff(xliff_file(unit("a") + unit("big", "a" * (64 << 20)))).encode()
        message = "invalid XML: XML event or translation unit exceeds 64 MiB"
        self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(big, "xliff"), ValueError, message)
        self.assert_raises_exactly(lambda: tarvex.materialize_interchange(self.write(big), "xliff"), ValueError,
                                   message)

    def test_projection_failure_after_units(self) -> None:
        document = xliff(xliff_file(unit("a") + unit("b", "%s" * 5000) + unit("c")))
        self.assert_raises_exactly(lambda: tarvex.materialize_interchange_bytes(document.encode(), "xliff"),
                                   ValueError, "placeholder occurrence limit 4096 exceeded")

    def test_host_failure_before_a_later_projection_failure(self) -> None:
        # A unit's own failure comes before the failure of a later unit.
        document = xliff(xliff_file(unit("a") + unit("b", "%s" * 5000)))
        original = s.Data

        def refuse(*args):
            raise KeyError("no")

        s.Data = refuse
        try:
            self.assertRaises(KeyError, tarvex.materialize_interchange_bytes, document.encode(), "xliff")
        finally:
            s.Data = original

    def test_empty_documents(self) -> None:
        cases = [
            (xliff(xliff_file("", target_language="de")), "xliff",
             ("en", "de", ["de"], "en", "de", ["de"], {"xliff_version": "1.2", "input_format": "xliff"})),
            ('<xliff version="1.2"/>', "xliff",
             ("", None, [], None, None, [], {"xliff_version": "1.2", "input_format": "xliff"})),
            (tmx("", '<header creationtool="t" o-tmf="x"/>'), "tmx",
             ("", None, [], None, None, [], None)),
        ]
        for document, fmt, expected in cases:
            with self.subTest(document=document):
                for made in (tarvex.materialize_interchange(self.write(document), fmt),
                             tarvex.materialize_interchange_bytes(document.encode(), fmt)):
                    self.assertIsInstance(made, s.BaseStructure)
                    self.assertEqual(made.data, {})
                    self.assertEqual(made.format_version, "0.1")
                    got = (made.source_locale, made.target_locale, list(made.target_locales), made.source_language,
                           made.target_language, list(made.target_languages), made.extensions)
                    self.assertEqual(got[:6], expected[:6])
                    if expected[6] is not None:
                        self.assertEqual(made.extensions, expected[6])
                    self.assertEqual(made.extensions["input_format"], fmt)

    def test_header_after_the_last_unit(self) -> None:
        document = xliff(xliff_file(unit("a", "s", "t"), "de"), xliff_file(unit("b", "s", "u"), "fr-ca"))
        made = tarvex.materialize_interchange(self.write(document), "xliff", source_language="en_us")
        self.assertEqual((made.source_locale, made.target_locale, made.source_language, made.target_language),
                         ("en-US", None, "en", None))
        self.assertEqual((list(made.target_locales), list(made.target_languages)), (["de", "fr-CA"], ["de", "fr"]))
        self.assertNotIn("version", made.extensions)
        self.assertEqual(list(made.data), ["a", "b"])

    def test_identifier_str_shared_with_its_extension(self) -> None:
        data = self.data_of(xliff(xliff_file(unit("a") + unit("a"))))
        self.assertEqual(list(data), ["a", "0:a"])
        key, first = next(iter(data.items()))
        self.assertIs(first.extensions["unit_id"], key)
        self.assertEqual(data["0:a"].extensions["unit_id"], "a")

    def test_domain_only_when_not_empty(self) -> None:
        document = xliff(xliff_file(unit("a")))
        self.assertEqual(self.data_of(document, domain="web")["a"].extensions["domain"], "web")
        for domain in ("", None):
            self.assertNotIn("domain", self.data_of(document, domain=domain)["a"].extensions)


class Merging(MaterializeCase):
    """XLIFF copies of one unit in files of different target locales."""

    def merged(self, *files: str) -> dict:
        return self.data_of(xliff(*files))

    def test_edge_cases(self) -> None:
        cases = [
            ("de then fr",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "s", "Salut"), "fr")],
             {"a": ["de", "fr"]}),
            ("two de copies, fr joins the first",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "s", "Hi"), "de"),
              xliff_file(unit("a", "s", "Salut"), "fr")],
             {"a": ["de", "fr"], "1:a": ["de"]}),
            ("different sources",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "other", "Salut"), "fr")],
             {"a": ["de"], "1:a": ["fr"]}),
            ("different resources",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "s", "Salut"), "fr", "g")],
             {"a": ["de"], "1:a": ["fr"]}),
            ("a copy without targets joins one with targets",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "s"), "fr")],
             {"a": ["de"]}),
            ("nor is it joined by an earlier copy without targets",
             [xliff_file(unit("a", "s"), "de"), xliff_file(unit("a", "s"), "fr")],
             {"a": [], "1:a": []}),
            ("an earlier copy without targets takes targets",
             [xliff_file(unit("a", "s"), "de"), xliff_file(unit("a", "s", "Salut"), "fr")],
             {"a": ["fr"]}),
            ("without a unit_id never merged",
             [xliff_file(unit(None, "s", "Hallo"), "de"), xliff_file(unit(None, "s", "Salut"), "fr")],
             {"0": ["de"], "1": ["fr"]}),
            ("with an empty unit_id never merged",
             [xliff_file(unit("", "s", "Hallo"), "de"), xliff_file(unit("", "s", "Salut"), "fr")],
             {"0": ["de"], "1": ["fr"]}),
            # A unit with its own target (a file without target language
            # once two are known) is not registered: the later de copy
            # finds no candidate without de.
            ("with a target never registered",
             [xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("a", "s", "Salut"), "fr"),
              xliff_file(unit("a", "s", "own"), None), xliff_file(unit("a", "s", "Guten"), "de")],
             {"a": ["de", "fr"], "2:a": [], "3:a": ["de"]}),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                data = self.merged(*files)
                self.assertEqual({key: list(value.targets) for key, value in data.items()}, expected)
        data = self.merged(*cases[-1][1])
        self.assertEqual(data["2:a"].target, "own")

    def test_merged_copy_adds_only_targets_and_extensions(self) -> None:
        data = self.merged(xliff_file(unit("a", "s", "Hallo", '<note>first</note>'), "de"),
                           xliff_file('<trans-unit id="a" approved="yes"><source>s</source><target state="final">'
                                      'Salut</target><note>second</note></trans-unit>', "fr"))
        self.assertEqual(list(data), ["a"])
        merged = data["a"]
        self.assertEqual(merged.extensions["resource_index"], "1")
        self.assertEqual([c.context for c in merged.comments], ["first"])
        self.assertEqual((merged.targets["de"].text, merged.targets["fr"].text), ("Hallo", "Salut"))
        self.assertIs(merged.targets["fr"].status, Status.APPROVED)

    def test_extensions_updated_in_place(self) -> None:
        second = ('<file original="f" source-language="en" target-language="fr" datatype="html"><body>'
                  + unit("a", "s", "Salut") + "</body></file>")
        extensions = self.merged(xliff_file(unit("a", "s", "Hallo"), "de"), second)["a"].extensions
        # The first copy's keys (in the order of its map), then the new one.
        self.assertEqual(set(list(extensions)[:3]), {"unit_id", "resource", "resource_index"})
        self.assertEqual(list(extensions)[3:], ["data_type"])
        self.assertEqual(extensions, {"unit_id": "a", "resource": "f", "resource_index": "1", "data_type": "html"})

    def test_segments_of_xliff2(self) -> None:
        def segment(segment_id: str, target: str) -> str:
            return f'<segment id="{segment_id}"><source>a</source><target>{target}</target></segment>'

        document = ('<xliff version="2.0" srcLang="en">'
                    '<file id="f" target-language="de"><unit id="u">' + segment("s1", "A") + "</unit></file>"
                    '<file id="f" target-language="fr"><unit id="u">' + segment("s1", "B") + segment("s2", "C")
                    + "</unit></file></xliff>")
        data = self.data_of(document)
        self.assertEqual({key: list(value.targets) for key, value in data.items()},
                         {"u:s1": ["de", "fr"], "u:s2": ["fr"]})

    def test_second_locale_after_more_than_a_batch(self) -> None:
        body = "".join(unit(f"u{i}", f"s{i}", "t") for i in range(300))
        data = self.merged(xliff_file(body, "de"), xliff_file(unit("u7", "s7", "x") + unit("u299", "s299", "y"), "fr"))
        self.assertEqual(len(data), 300)
        self.assertEqual(list(data["u7"].targets), ["de", "fr"])
        self.assertEqual(data["u299"].targets["fr"].text, "y")

    def test_many_copies_of_one_key(self) -> None:
        # Every copy carries de, so none fits an earlier one; then copies
        # without targets, which all join the first. Each copy looks at a
        # few candidates, not at all earlier ones.
        n = 100_000
        copy = unit("a", "s", "t")
        bare = unit("a", "s")
        data = self.merged(xliff_file(unit("b", "s", "x"), "fr"), xliff_file(copy * n, "de"),
                           xliff_file(bare * n, "de"))
        self.assertEqual(len(data), n + 1)
        self.assertEqual(list(data)[:3], ["b", "a", "1:a"])
        self.assertTrue(all(list(value.targets) == ["de"] for key, value in data.items() if key != "b"))

    def test_tmx_never_merges_or_folds(self) -> None:
        document = tmx(tu("t", ("en", "s"), ("de", "Hallo")) + tu("t", ("en", "s"), ("fr", "Salut")))
        data = self.data_of(document, "tmx")
        self.assertEqual({key: list(value.targets) for key, value in data.items()}, {"t": ["de"], "t#2": ["fr"]})
        data = self.data_of(tmx(tu("t", ("en", "s"), ("de", "Hallo"))), "tmx")
        self.assertEqual((data["t"].target, list(data["t"].targets)), (None, ["de"]))


class MergingAgainstAPlainScan(MaterializeCase):
    """Random documents of many copies of few units: the merged result is
    what scanning every candidate of a key in order gives, applied to the
    units of the data view."""

    @staticmethod
    def plain_scan(units: list) -> dict:
        data, index = {}, {}
        for key, unit in units:
            unit_id = unit.extensions.get("unit_id", "")
            if unit.target is not None or not unit_id:
                data[key] = unit
                continue
            merge_key = (unit.extensions.get("resource", ""), unit_id + ":" + unit.extensions.get("segment_id", ""),
                         unit.source)
            candidates = index.setdefault(merge_key, [])
            for candidate_key in candidates:
                candidate = data[candidate_key]
                if (candidate.targets if not unit.targets
                        else not any(locale in candidate.targets for locale in unit.targets)):
                    candidate.targets.update(unit.targets)
                    candidate.extensions.update(unit.extensions)
                    break
            else:
                candidates.append(key)
                data[key] = unit
        return data

    def test_random_documents(self) -> None:
        import random
        generator = random.Random(27)
        for round_number in range(150):
            files = []
            for _ in range(generator.randint(2, 8)):
                body = "".join(unit(generator.choice(["a", "b", "", None]), generator.choice(["s", "t"]),
                                    generator.choice([None, "x", "y"]))
                               for _ in range(generator.randint(1, 12)))
                files.append(xliff_file(body, generator.choice(["de", "fr", "it", None]), generator.choice("fg")))
            document = xliff(*files)
            path = self.write(document)
            made = tarvex.materialize_interchange(path, "xliff")
            if len(made.target_locales) < 2:
                continue
            reader = self.reader(document)
            units = []
            while batch := reader.read_data_batch():
                units.extend(batch)
            with self.subTest(round_number=round_number):
                self.assertEqual(made.data, self.plain_scan(units))


class Folding(MaterializeCase):
    def test_lone_target_folded(self) -> None:
        document = xliff(xliff_file(
            '<trans-unit id="a"><source>s</source><target state="translated">Hallo</target></trans-unit>'
            + unit("b")
            + '<trans-unit id="c"><source>a <g id="1">b</g></source><target>x <g id="1">y</g></target></trans-unit>'
            + '<trans-unit id="d" translate="no"><source>s</source><target state="final">T</target></trans-unit>'))
        data = self.data_of(document)
        a = data["a"]
        self.assertEqual((a.target, a.status, a.targets), ("Hallo", Status.TRANSLATED, {}))
        self.assertIsNone(a.tags)
        self.assertEqual((data["b"].target, data["b"].targets), (None, {}))
        c = data["c"]
        self.assertEqual((c.target, c.targets), ("x y", {}))
        self.assertEqual(list(c.tags.target_tag_map), list(c.tags.source_tag_map))
        self.assertEqual([type(part).__name__ for part in c.tags.target_parts],
                         ["TextPart", "CodePart", "TextPart", "CodePart"])
        d = data["d"]
        self.assertEqual((d.target, d.status, d.targets, d.tags), ("T", Status.APPROVED, {}, None))

    def test_targets_of_two_locales_not_folded(self) -> None:
        data = self.data_of(xliff(xliff_file(unit("a", "s", "Hallo"), "de"), xliff_file(unit("b", "s", "x"), "fr")))
        self.assertEqual(data["a"].target, None)
        self.assertEqual(list(data["a"].targets), ["de"])


class HostObjects(MaterializeCase):
    """Host classes that do not make their objects as the bridge does."""

    def with_data_class(self, make, call):
        original = s.Data

        class Odd(original):
            def __init__(self, *args):
                super().__init__(*args)
                make(self)

        s.Data = Odd
        try:
            return testing_helpers.raised(call)
        finally:
            s.Data = original

    def test_not_a_dict(self) -> None:
        folded = xliff(xliff_file(unit("a", "s", "t")))
        merged = xliff(xliff_file(unit("a", "s", "t"), "de"), xliff_file(unit("a", "s", "u"), "fr"))
        cases = [
            (folded, lambda data: setattr(data, "targets", [])),
            (merged, lambda data: setattr(data, "targets", [])),
            (merged, lambda data: setattr(data, "extensions", ())),
        ]
        for document, make in cases:
            with self.subTest(document=document):
                error = self.with_data_class(make, lambda: self.data_of(document))
                self.assertIs(type(error), TypeError)
                self.assertRegex(str(error), r"object is not an instance of 'dict'$")

    def test_registered_from_host_objects(self) -> None:
        # Units stored before the second locale is met are read back from
        # their host objects, whose values must be str.
        body = "".join(unit(f"u{i}", "s", "t") for i in range(300))
        document = xliff(xliff_file(body, "de"), xliff_file(unit("u1", "s", "x"), "fr"))
        cases = [
            (lambda data: data.extensions.__setitem__("resource", 1), TypeError),
            (lambda data: setattr(data, "source", None), TypeError),
            (lambda data: setattr(data, "extensions", []), TypeError),
        ]
        for make, error_type in cases:
            with self.subTest(make=make):
                self.assertIs(type(self.with_data_class(make, lambda: self.data_of(document))), error_type)


class SameAsTheDataView(MaterializeCase):
    """Documents that neither merge nor fold give what draining
    Reader.read_data_batch gives with the same arguments."""

    def drained(self, path: str, fmt: str, reader_kwargs: dict, **kwargs) -> dict:
        reader = tarvex.Reader(path, fmt, **reader_kwargs)
        self.addCleanup(reader.close)
        units = {}
        while batch := reader.read_data_batch(**kwargs):
            for key, value in batch:
                self.assertNotIn(key, units)
                units[key] = value
        return units

    def test_equal_units(self) -> None:
        many = "".join(unit(f"u{i}", f"s{i} %d", f"t{i}") for i in range(700))
        documents = [
            (RICH_XLIFF12, "xliff"),
            (RICH_XLIFF2, "xliff"),
            (RICH_TMX, "tmx"),
            (xliff(xliff_file(many, None)), "xliff"),
            (xliff(xliff_file(unit("a", "s", "t"), "de"), xliff_file(unit("b", "s", "t"), "fr")), "xliff"),
        ]
        arguments = [
            ({}, {}),
            ({"source_language": "en_us", "mode": "text_status"}, {"runtime_placeholders": True, "domain": "web"}),
            ({"mode": "text"}, {"inline_placeholders": True, "syntaxes": ["python-format"]}),
        ]
        for document, fmt in documents:
            path = self.write(document, "in." + fmt)
            # A requested target locale would give an XLIFF document one
            # target locale, which folds.
            extra = [({"target_language": "de", "source_language": "fr"}, {"runtime_placeholders": True})]
            for reader_kwargs, kwargs in arguments + (extra if fmt == "tmx" else []):
                with self.subTest(document=document[:60], reader_kwargs=reader_kwargs, kwargs=kwargs):
                    made = tarvex.materialize_interchange(path, fmt, **reader_kwargs, **kwargs)
                    drained = self.drained(path, fmt, reader_kwargs, **kwargs)
                    self.assertEqual(list(made.data), list(drained))
                    self.assertEqual(made.data, drained)

if __name__ == "__main__":
    unittest.main()
