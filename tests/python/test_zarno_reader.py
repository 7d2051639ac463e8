"""ZarnoReader: opening, batches and their limits, deferred errors, closing,
the header properties and the folding of one locale's target."""
from __future__ import annotations

import errno
import os
import sys
import tempfile
import unittest
from unittest import mock

import zarno._tarvex as tarvex
from zarno.data import structure as s

from zarno_documents import (EMPTY_HEADER, HEADER, HEADER_ARGS, RICH_UNIT, read_file, simple, unit,
                             write_file)

Status = s.TranslationStatus


class ReaderCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def reader(self, *units: str, header: str = EMPTY_HEADER) -> tarvex.ZarnoReader:
        path = write_file(self.dir.name, "in.zarno", header + "".join(units))
        reader = tarvex.ZarnoReader(path)
        self.addCleanup(reader.close)
        return reader

    def ids(self, batch) -> list:
        return [unit_id for unit_id, _ in batch]


class RoundTrip(ReaderCase):
    def test_rich_document_comes_back_byte_identical_through_write(self) -> None:
        text = HEADER + RICH_UNIT + simple("u2") + unit("u3", 'source = ""', 'target = "t"', "status = new")
        path = write_file(self.dir.name, "in.zarno", text)
        reader = tarvex.ZarnoReader(path)
        values = (reader.source_locale, reader.target_locale, reader.target_locales, reader.format_version,
                  reader.export_origin, reader.export_timestamp, reader.source_language, reader.target_language,
                  reader.target_languages, reader.extensions)
        self.assertEqual(values, HEADER_ARGS)
        batch = reader.read_batch()
        self.assertEqual(self.ids(batch), ['u"1\n', "u2", "u3"])
        self.assertIs(type(batch[0][1]), s.Data)
        self.assertIs(batch[2][1].status, Status.NEW)
        self.assertEqual(reader.read_batch(), [])
        reader.close()

        out = os.path.join(self.dir.name, "out.zarno")
        writer = tarvex.ZarnoWriter(out, *values)
        for unit_id, data in batch:
            writer.write(unit_id, data)
        writer.close()
        self.assertEqual(read_file(out), text)


class Opening(ReaderCase):
    def test_missing_file_is_file_not_found_with_its_name(self) -> None:
        path = os.path.join(self.dir.name, "absent.zarno")
        with self.assertRaises(FileNotFoundError) as caught:
            tarvex.ZarnoReader(path)
        self.assertEqual((caught.exception.errno, caught.exception.filename), (errno.ENOENT, path))

    def test_bad_header_is_a_parse_error(self) -> None:
        path = write_file(self.dir.name, "in.zarno", "@zarno 2\n")
        with self.assertRaisesRegex(ValueError, r"^ZRN\d{3} at line 1, column 1: "):
            tarvex.ZarnoReader(path)

    def test_path_must_be_a_str(self) -> None:
        path = write_file(self.dir.name, "in.zarno", EMPTY_HEADER)
        for value in (path.encode(), __import__("pathlib").Path(path)):
            with self.subTest(value=value), self.assertRaises(TypeError) as caught:
                tarvex.ZarnoReader(value)
            self.assertEqual(caught.exception.__notes__, ["while processing 'path'"])

    def test_release_without_close_closes_the_file(self) -> None:
        path = write_file(self.dir.name, "in.zarno", EMPTY_HEADER + simple("u1"))
        before = len(os.listdir("/proc/self/fd"))
        reader = tarvex.ZarnoReader(path)
        self.assertEqual(len(os.listdir("/proc/self/fd")), before + 1)
        del reader
        self.assertEqual(len(os.listdir("/proc/self/fd")), before)


class Batches(ReaderCase):
    def test_batch_size_range(self) -> None:
        reader = self.reader(simple("u1"))
        for size in (0, 16385, 2**64):
            with self.subTest(size=size), self.assertRaises((ValueError, OverflowError)) as caught:
                reader.read_batch(size)
            if size != 2**64:
                self.assertEqual(str(caught.exception), "batch_size must be between 1 and 16384")
        with self.assertRaises(TypeError) as caught:
            reader.read_batch("1")
        self.assertEqual(caught.exception.__notes__, ["while processing 'batch_size'"])
        with self.assertRaises(ValueError):
            reader.read_target_batch("de", batch_size=0)
        self.assertEqual(self.ids(reader.read_batch(16384)), ["u1"])

    def test_default_size_and_document_order(self) -> None:
        reader = self.reader(*(simple(f"u{i}") for i in range(300)))
        first = reader.read_batch()
        self.assertEqual(len(first), 256)
        self.assertEqual(self.ids(first)[:3], ["u0", "u1", "u2"])
        self.assertEqual(len(reader.read_batch(batch_size=100)), 44)

    def test_document_without_units_keeps_returning_empty_lists(self) -> None:
        reader = self.reader()
        for _ in range(3):
            self.assertEqual(reader.read_batch(), [])
            self.assertEqual(reader.read_target_batch("de"), [])
        self.assertFalse(reader.closed)

    def test_batch_ends_with_the_unit_that_reaches_16_mib(self) -> None:
        def heavy(unit_id: str, lines: int) -> str:
            value = "x" * 1_000_000
            return unit(unit_id, 'source = ""', *(f'extension "{i}" = "{value}"' for i in range(lines)))

        # 17 lines alone reach 16 MiB; 9 lines twice reach it together.
        reader = self.reader(heavy("big", 17), heavy("half1", 9), heavy("half2", 9), simple("small"))
        self.assertEqual(self.ids(reader.read_batch(10)), ["big"])
        self.assertEqual(self.ids(reader.read_batch(10)), ["half1", "half2"])
        self.assertEqual(self.ids(reader.read_batch(10)), ["small"])


BROKEN = unit("bad", "source = 1")


class DeferredErrors(ReaderCase):
    def assert_parse_error(self, call) -> None:
        with self.assertRaisesRegex(ValueError, r"^ZRN\d{3} at line \d+, column \d+: "):
            call()

    def assert_closed_error(self, call) -> None:
        with self.assertRaises(RuntimeError) as caught:
            call()
        self.assertEqual(str(caught.exception), "Zarno reader is closed")

    def test_error_after_units_waits_for_the_next_call(self) -> None:
        for method in ("read_batch", "read_target_batch"):
            with self.subTest(method=method):
                reader = self.reader(simple("u1"), simple("u2"), BROKEN, simple("u4"))
                read = (lambda r=reader: r.read_batch(10)) if method == "read_batch" else (
                    lambda r=reader: r.read_target_batch("de", batch_size=10))
                self.assertEqual(self.ids(read()), ["u1", "u2"])
                self.assertFalse(reader.closed)
                self.assertEqual(reader.source_locale, "en")
                self.assert_parse_error(read)
                self.assertTrue(reader.closed)
                self.assert_closed_error(read)

    def test_held_error_is_raised_by_the_other_read_method(self) -> None:
        reader = self.reader(simple("u1"), BROKEN)
        self.assertEqual(len(reader.read_batch()), 1)
        self.assert_parse_error(lambda: reader.read_target_batch("de"))

    def test_argument_errors_come_before_a_held_error(self) -> None:
        reader = self.reader(simple("u1"), BROKEN)
        reader.read_batch()
        with self.assertRaises(ValueError) as caught:
            reader.read_batch(0)
        self.assertEqual(str(caught.exception), "batch_size must be between 1 and 16384")
        self.assert_parse_error(reader.read_batch)

    def test_close_discards_a_held_error(self) -> None:
        reader = self.reader(simple("u1"), simple("u2"), BROKEN)
        reader.read_batch(10)
        reader.close()
        reader.close()
        self.assertTrue(reader.closed)
        self.assert_closed_error(reader.read_batch)
        self.assert_closed_error(lambda: reader.read_target_batch("de"))

    def test_error_with_an_empty_batch_raises_at_once_and_closes(self) -> None:
        reader = self.reader(BROKEN, simple("u2"))
        self.assert_parse_error(reader.read_batch)
        self.assertTrue(reader.closed)
        self.assert_closed_error(reader.read_batch)

    def test_skipped_units_do_not_make_a_batch(self) -> None:
        reader = self.reader(simple("u1"), simple("u2"), BROKEN)
        self.assert_parse_error(lambda: reader.read_target_batch("de", include_missing=False))
        self.assertTrue(reader.closed)

    def test_failed_host_objects_lose_the_batch_but_keep_the_reader(self) -> None:
        reader = self.reader(simple("u1"), simple("u2"), simple("u3"), BROKEN)

        class Failing(s.Data):
            def __init__(self, *args):
                raise LookupError("no Data today")

        with mock.patch.object(s, "Data", Failing), self.assertRaises(LookupError):
            reader.read_batch(2)
        self.assertFalse(reader.closed)
        # u1 and u2 are lost; u3 is lost the same way, but the error read
        # after it stays held back for the next call.
        with mock.patch.object(s, "Data", Failing), self.assertRaises(LookupError):
            reader.read_batch(10)
        self.assert_parse_error(reader.read_batch)

    def test_repeated_identifier_is_refused_with_its_code(self) -> None:
        reader = self.reader(simple("u1"), simple("u1"))
        self.assertEqual(self.ids(reader.read_batch()), ["u1"])
        with self.assertRaisesRegex(ValueError, r'^ZRN009 at line 10, column 1: .*"u1"'):
            reader.read_batch()


class Reentry(ReaderCase):
    def test_host_code_calling_the_busy_reader_is_refused(self) -> None:
        reader = self.reader(simple("u1"), simple("u2"))
        seen = []
        calls = (reader.read_batch, lambda: reader.read_target_batch("de"), reader.close,
                 lambda: reader.closed, lambda: reader.source_locale)

        class Reentrant(s.Data):
            def __init__(self, *args):
                for call in calls:
                    try:
                        call()
                    except RuntimeError as error:
                        seen.append(str(error))
                super().__init__(*args)

        with mock.patch.object(s, "Data", Reentrant):
            self.assertEqual(self.ids(reader.read_batch(1)), ["u1"])
            self.assertEqual(self.ids(reader.read_target_batch("de")), ["u2"])
        self.assertEqual(seen, (["Already borrowed"] * 3 + ["Already mutably borrowed"] * 2) * 2)
        self.assertFalse(reader.closed)


class Properties(ReaderCase):
    def test_values_after_close_and_fresh_lists(self) -> None:
        reader = self.reader(header=HEADER)
        reader.close()
        self.assertTrue(reader.closed)
        self.assertEqual(reader.target_locales, ["de", "fr"])
        self.assertIsNot(reader.target_locales, reader.target_locales)
        self.assertIsNot(reader.extensions, reader.extensions)
        self.assertEqual(list(reader.extensions), ["input_format", 'k"'])
        key = next(iter(reader.extensions))
        self.assertIs(key, sys.intern("input_format"))
        self.assertIs(reader.extensions["input_format"], sys.intern("csv"))

    def test_absent_values(self) -> None:
        reader = self.reader()
        self.assertEqual(
            (reader.target_locale, reader.source_language, reader.target_language, reader.target_locales,
             reader.target_languages, reader.format_version, reader.export_origin, reader.extensions),
            (None, None, None, [], [], "0.1", "", {}))


# A unit with its own target, tags on both sides and two per-locale targets.
FOLD_UNIT = unit(
    "u1",
    'source = "Hello"',
    'target = "own"',
    'target "fr" {',
    '  text = "Bonjour"',
    "}",
    'target "de" {',
    '  text = "Hallo"',
    "  status = reviewed",
    "  tags {",
    '    tag "d" {',
    '      id = "1"',
    "      type = br.standalone",
    "    }",
    "  }",
    "  plural {",
    '    variant = "de-one"',
    "  }",
    "  meta {",
    "    usage_count = 5",
    '    created = "de-created"',
    '    extension "m2" = "de"',
    '    extension "m3" = "new"',
    "  }",
    "  comment {",
    '    context = "de note"',
    "  }",
    '  extension "b" = "3"',
    '  extension "c" = "4"',
    "}",
    "tags {",
    '  source_tag "s" {',
    '    id = "1"',
    "    type = br.standalone",
    "  }",
    '  target_tag "t" {',
    '    id = "1"',
    "    type = br.standalone",
    "  }",
    "  source_parts {",
    '    code = "s"',
    "  }",
    "  target_parts {",
    '    code = "t"',
    "  }",
    "}",
    "meta {",
    "  usage_count = 1",
    '  updated = "own-updated"',
    '  extension "m1" = "own"',
    '  extension "m2" = "own"',
    "}",
    "status = translated",
    "comment {",
    '  context = "own note"',
    "}",
    'extension "a" = "1"',
    'extension "b" = "2"',
)


class TargetSelection(ReaderCase):
    def fold(self, *units: str, **options) -> list:
        return self.reader(*units).read_target_batch(**options)

    def test_entry_of_the_locale_is_folded_into_the_unit(self) -> None:
        [(unit_id, data)] = self.fold(FOLD_UNIT, locale="de")
        self.assertEqual(unit_id, "u1")
        self.assertEqual(data.targets, {})
        self.assertEqual(data.target, "Hallo")
        self.assertIs(data.status, Status.REVIEWED)
        self.assertEqual(data.plural, s.Plural("de-one", None, None, {}))
        self.assertEqual(data.meta, s.Meta(5, None, None, "de-created", "own-updated", None, None,
                                           {"m1": "own", "m2": "de", "m3": "new"}))
        self.assertEqual([c.context for c in data.comments], ["de note"])
        self.assertEqual(data.extensions, {"a": "1", "b": "3", "c": "4"})
        self.assertEqual(list(data.extensions), ["a", "b", "c"])
        self.assertEqual(list(data.tags.source_tag_map), ["s"])
        self.assertEqual(list(data.tags.target_tag_map), ["d"])
        self.assertEqual((data.tags.source_parts, data.tags.target_parts), ([s.CodePart("s")], []))

    def test_sparse_entry_leaves_the_unit_values(self) -> None:
        [(_, data)] = self.fold(FOLD_UNIT, locale="fr")
        self.assertEqual(data.target, "Bonjour")
        self.assertIs(data.status, Status.TRANSLATED)  # an unknown entry status keeps the unit's
        self.assertIsNone(data.plural)
        self.assertEqual(data.meta.usage_count, 1)
        self.assertEqual([c.context for c in data.comments], ["own note"])
        self.assertEqual(data.extensions, {"a": "1", "b": "2"})
        # No tag set: the target side of the tags is emptied.
        self.assertEqual((data.tags.target_tag_map, data.tags.target_parts), ({}, []))
        self.assertEqual(list(data.tags.source_tag_map), ["s"])

    def test_long_extension_lists_merge_in_place_and_in_order(self) -> None:
        own = [f'extension "k{i}" = "own"' for i in range(12)]
        entry = [f'  extension "k{i}" = "de"' for i in range(17, 5, -1)]
        [(_, data)] = self.fold(unit("u1", 'source = "s"', *own, 'target "de" {', *entry, "}"), locale="de")
        self.assertEqual(list(data.extensions.items()),
                         [(f"k{i}", "own") for i in range(6)] + [(f"k{i}", "de") for i in range(6, 12)]
                         + [(f"k{i}", "de") for i in range(17, 11, -1)])

    def test_entry_without_text_clears_the_unit_target(self) -> None:
        [(_, data)] = self.fold(unit("u1", 'source = "s"', 'target = "own"', 'target "de" {', "}"), locale="de")
        self.assertIsNone(data.target)

    def test_tag_set_on_a_unit_without_tags(self) -> None:
        text = unit("u1", 'source = "s"', 'target "de" {', '  text = "t"', "  tags {", "    parts {",
                    '      text = "p"', "    }", "  }", "}")
        [(_, data)] = self.fold(text, locale="de")
        self.assertEqual(data.tags, s.Tags({}, {}, [], [s.TextPart("p")]))

    def test_units_without_the_locale(self) -> None:
        cases = (
            # legacy_locale, include_missing, expected (target, target tag map) or None when skipped
            ("de", True, ("own", ["t"])),
            ("de", False, ("own", ["t"])),
            ("fr", True, (None, [])),
            (None, True, (None, [])),
            ("fr", False, None),
            (None, False, None),
        )
        own = FOLD_UNIT.replace('target "de"', 'target "xx"')
        for legacy, include_missing, expected in cases:
            with self.subTest(legacy=legacy, include_missing=include_missing):
                batch = self.fold(own, simple("u2"), locale="de", legacy_locale=legacy,
                                  include_missing=include_missing)
                # u2 has no target of its own: returned bare or skipped.
                if not include_missing:
                    self.assertEqual(self.ids(batch), [] if expected is None else ["u1"])
                    continue
                self.assertEqual(self.ids(batch), ["u1", "u2"])
                data = batch[0][1]
                self.assertEqual((data.target, list(data.tags.target_tag_map)), expected)
                self.assertEqual(data.targets, {})
                self.assertIs(data.status, Status.TRANSLATED)
                self.assertEqual(list(data.tags.source_tag_map), ["s"])

    def test_skipping_reads_to_the_end_and_does_not_count(self) -> None:
        reader = self.reader(*(simple(f"u{i}") for i in range(5)),
                             unit("hit", 'source = "s"', 'target "de" {', '  text = "t"', "}"))
        self.assertEqual(self.ids(reader.read_target_batch("de", include_missing=False, batch_size=1)), ["hit"])
        self.assertEqual(reader.read_target_batch("de", include_missing=False), [])
        self.assertFalse(reader.closed)

    def test_argument_conversions(self) -> None:
        reader = self.reader(simple("u1"))
        for kwargs, name in (({"locale": b"de"}, "locale"), ({"locale": "de", "legacy_locale": 1}, "legacy_locale"),
                             ({"locale": "de", "include_missing": 1}, "include_missing")):
            with self.subTest(name=name), self.assertRaises(TypeError) as caught:
                reader.read_target_batch(**kwargs)
            self.assertEqual(caught.exception.__notes__, [f"while processing '{name}'"])
        self.assertEqual(len(reader.read_target_batch("de")), 1)


if __name__ == "__main__":
    unittest.main()
