"""CsvReader: records against Python's csv module, opening and the first
record, layouts, units, identifiers, batches, deferred errors and closing."""
from __future__ import annotations

import csv
import io
import os
import random
import sys
import tempfile
import unittest
from types import SimpleNamespace
from unittest import mock

import _tarvex_testing as hooks
import zarno._tarvex as tarvex
from zarno.data import structure as s

from testing_helpers import raised

Status = s.TranslationStatus


class Pairs:
    """A host mapping whose items() may repeat a key."""

    def __init__(self, *pairs):
        self.pairs = list(pairs)

    def items(self):
        return list(self.pairs)


def layout(source=1, targets=(), id=0, status=-1, comment=-1, extras=(), has_header=False, **more):
    return SimpleNamespace(source_column=source, target_columns=Pairs(*targets), id_column=id,
                           status_column=status, comment_column=comment, extra_columns=Pairs(*extras),
                           has_header=has_header, **more)


class ReaderCase(unittest.TestCase):
    def setUp(self) -> None:
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name

    def path(self, content: bytes | str, name: str = "in.csv") -> str:
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(content.encode() if isinstance(content, str) else content)
        return path

    def reader(self, content: bytes | str, configured=None) -> tarvex.CsvReader:
        reader = tarvex.CsvReader(self.path(content))
        self.addCleanup(reader.close)
        if configured is not None:
            reader.configure(configured)
        return reader

    def unit(self, content: str, configured, **options) -> s.Data:
        [(_, data)] = self.reader(content, configured).read_batch(**options)
        return data


class Differential(unittest.TestCase):
    """The record source gives csv.reader's records, blank-line [] dropped."""

    PIECES = ["a", "bc", "é", "日本", " ", ",", ",", '"', '""', "\r", "\n", "\r\n", "\x00", "x"]
    CONTENT = ["a", "b c", "é", "日本語", ",", '"', "\r", "\n", "\r\n", "", " "]

    def field(self, rng: random.Random) -> str:
        text = "".join(rng.choice(self.CONTENT) for _ in range(rng.randrange(4)))
        if rng.random() < 0.5 or any(c in text for c in ',"\r\n'):
            return '"' + text.replace('"', '""') + '"'
        return text

    def well_formed(self, rng: random.Random) -> str:
        records = []
        for _ in range(rng.randrange(1, 6)):
            records.append(",".join(self.field(rng) for _ in range(rng.randrange(1, 5))))
            records.append(rng.choice(["\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\n\r"]))
        if rng.random() < 0.3:
            records.pop()  # no line end at the end
        return "".join(records)

    def soup(self, rng: random.Random) -> str:
        return "".join(rng.choice(self.PIECES) for _ in range(rng.randrange(30)))

    def test_generated_tables_match_python_csv(self) -> None:
        csv.field_size_limit(sys.maxsize)
        rng = random.Random(20240522)
        for n in range(3000):
            text = self.well_formed(rng) if n % 2 else self.soup(rng)
            chunk = rng.choice([1, 2, 3, 7, 65536])
            expected = [record for record in csv.reader(io.StringIO(text, newline="")) if record != []]
            with self.subTest(text=text, chunk=chunk):
                self.assertEqual(hooks.csv_records(text.encode(), chunk), expected)

    def test_fields_that_split_a_character_are_refused(self) -> None:
        error = raised(lambda: hooks.csv_records(b"\xc3,\xa9\n"), ValueError)
        self.assertEqual(str(error), "CSV row contains invalid UTF-8: incomplete utf-8 byte sequence from index 0")


class Opening(ReaderCase):
    def test_open_failures_are_os_errors_of_their_kind_with_the_text_only(self) -> None:
        missing = os.path.join(self.dir, "absent.csv")
        error = raised(lambda: tarvex.CsvReader(missing), OSError)
        self.assertIs(type(error), FileNotFoundError)
        self.assertEqual(error.args, ("No such file or directory (os error 2)",))
        # A directory opens; reading it fails as a plain OSError.
        error = raised(lambda: tarvex.CsvReader(self.dir), OSError)
        self.assertIs(type(error), OSError)
        self.assertEqual(error.args, ("Is a directory (os error 21)",))

    def test_a_refused_first_record_is_a_value_error(self) -> None:
        error = raised(lambda: tarvex.CsvReader(self.path(b"ok,\xff\n")), ValueError)
        self.assertEqual(str(error), "CSV row contains invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 2")

    def test_path_must_be_a_str(self) -> None:
        path = self.path("a\n")
        for value in (path.encode(), __import__("pathlib").Path(path)):
            with self.subTest(value=value), self.assertRaises(TypeError) as caught:
                tarvex.CsvReader(value)
            self.assertEqual(caught.exception.__notes__, ["while processing 'path'"])

    def test_first_row(self) -> None:
        cases = [
            ("\ufeffid,text\n", ["\ufeffid", "text"]),
            ('"a,""b""",c\n', ['a,"b"', "c"]),
            ("id,text,\n", ["id", "text", ""]),
            ("\r\n\n\rid\n", ["id"]),
            ("", None),
            ("\n\r\n", None),
        ]
        for content, expected in cases:
            with self.subTest(content=content):
                reader = self.reader(content)
                self.assertEqual(reader.first_row, expected)
                self.assertEqual(reader.first_row, expected)  # a copy each time
                self.assertFalse(reader.closed)


class Layouts(ReaderCase):
    def test_header_dropped_or_kept(self) -> None:
        content = "key,text\n,one\nk,two\n"
        reader = self.reader(content, layout(has_header=True, include_header_as_data=False))
        self.assertIsNone(reader.first_row)
        self.assertEqual([(i, d.source) for i, d in reader.read_batch()], [("csv:0", "one"), ("k", "two")])

        reader = self.reader(content, layout(has_header=True, include_header_as_data=True))
        self.assertEqual(reader.first_row, ["key", "text"])
        self.assertEqual([(i, d.source) for i, d in reader.read_batch()],
                         [("key", "text"), ("csv:1", "one"), ("k", "two")])

        reader = self.reader(content, layout(has_header=False))
        self.assertEqual(reader.first_row, ["key", "text"])
        self.assertEqual(len(reader.read_batch()), 3)
        self.assertIsNone(reader.first_row)

    def test_configure_errors(self) -> None:
        good = dict(source=1)
        cases = [
            (dict(source=None), TypeError, None),
            (dict(id=1.5), TypeError, None),
            (dict(targets=[("de", "2")]), TypeError, None),
            (dict(targets=[["de", 2]]), TypeError, None),
            (dict(targets=[(b"de", 2)]), TypeError, None),
            (dict(extras=[("k", 2, 3)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
            (dict(comment=2**63), OverflowError, None),
        ]
        for changes, error_type, message in cases:
            with self.subTest(changes=changes):
                reader = self.reader("a,b\n")
                error = raised(lambda: reader.configure(layout(**{**good, **changes})), Exception)
                self.assertIs(type(error), error_type)
                if message is not None:
                    self.assertEqual(str(error), message)
                # Nothing was stored: a good layout is taken afterwards.
                self.assertEqual(str(raised(reader.read_batch, RuntimeError)), "CSV reader requires a layout")
                reader.configure(layout(**good))
                self.assertEqual(reader.read_batch()[0][1].source, "b")

        reader = self.reader("a,b\n")
        bare = SimpleNamespace(source_column=1, target_columns={}, id_column=0, status_column=-1,
                               comment_column=-1)
        self.assertIs(type(raised(lambda: reader.configure(bare), Exception)), AttributeError)
        self.assertEqual(str(raised(reader.read_batch, RuntimeError)), "CSV reader requires a layout")

    def test_a_failure_in_the_header_flags_keeps_the_layout(self) -> None:
        for extra in (dict(has_header=None), dict(has_header=True)):  # not a bool; flag missing
            with self.subTest(extra=extra):
                reader = self.reader("a,b\n")
                settings = layout()
                settings.__dict__.update(extra)
                raised(lambda: reader.configure(settings), (TypeError, AttributeError))
                self.assertEqual(str(raised(lambda: reader.configure(layout()), ValueError)),
                                 "CSV reader is already configured")
                self.assertEqual([i for i, _ in reader.read_batch()], ["a"])

    def test_configure_twice(self) -> None:
        reader = self.reader("a,b\n", layout())
        error = raised(lambda: reader.configure(layout(source=0)), ValueError)
        self.assertEqual(str(error), "CSV reader is already configured")
        self.assertEqual(reader.read_batch()[0][1].source, "b")


class Units(ReaderCase):
    def test_identifiers(self) -> None:
        content = "x,one\nx,two\n,three\ncsv:4,four\n,five\n x ,six\n"
        reader = self.reader(content, layout())
        self.assertEqual([i for i, _ in reader.read_batch()], ["x", "x#2", "csv:2", "csv:4", "csv:4#2", " x "])
        for id_column in (-1, 7):
            with self.subTest(id_column=id_column):
                reader = self.reader(content, layout(id=id_column))
                self.assertEqual([i for i, _ in reader.read_batch(batch_size=2)], ["csv:0", "csv:1"])
                self.assertEqual([i for i, _ in reader.read_batch()], [f"csv:{n}" for n in range(2, 6)])

    def test_status_words(self) -> None:
        cases = [
            (" Translated ", Status.TRANSLATED),
            ("\u00a0REVIEWED\u3000", Status.REVIEWED),
            ("\u2028new\t", Status.NEW),
            ("done", Status.UNKNOWN),
            ("", Status.UNKNOWN),
            ("\x1fnew", Status.UNKNOWN),  # not white space
            ("approved.", Status.UNKNOWN),
        ]
        for cell, expected in cases:
            with self.subTest(cell=cell):
                data = self.unit(f"k,src,{cell}\n", layout(status=2, targets=[("de", 1)]))
                self.assertIs(data.status, expected)
                self.assertIs(data.targets["de"].status, expected)
        data = self.unit("k,src,approved\n", layout(status=9, targets=[("de", 1), ("fr", 2)]))
        self.assertIs(data.status, Status.UNKNOWN)
        self.assertEqual([t.status for t in data.targets.values()], [Status.UNKNOWN, Status.UNKNOWN])

    def test_targets_with_and_without_target_locale(self) -> None:
        configured = layout(targets=[("de", 2), ("fr", 3)])
        data = self.unit("k,src,Hallo,\n", configured)
        self.assertIsNone(data.target)
        self.assertEqual({locale: t.text for locale, t in data.targets.items()}, {"de": "Hallo", "fr": None})
        self.assertEqual(data.targets["de"], s.TargetData("Hallo", Status.UNKNOWN, None, None, s.Meta(), [], {}))

        data = self.unit("k,src,Hallo,\n", configured, target_locale="fr")
        self.assertEqual((data.target, data.targets), (None, {}))
        data = self.unit("k,src,Hallo,\n", configured, target_locale="de")
        self.assertEqual((data.target, data.targets), ("Hallo", {}))
        data = self.unit("k,src,Hallo\n", configured, target_locale="fr")  # cell absent
        self.assertIsNone(data.target)

        [row] = self.reader("k,src,Hallo,\n", configured).read_target_batch()
        self.assertEqual(list(row), ["de", "fr"])
        self.assertEqual((row["de"][0], row["de"][1].target, row["fr"][1].target), ("k", "Hallo", None))

    def test_the_last_matching_column_decides(self) -> None:
        cases = [
            ([("de", 2), ("de", 3)], None),  # a later empty cell clears
            ([("de", 3), ("de", 2)], "two"),
            ([("de", 2), ("DE", 3), ("de", 4)], "four"),
        ]
        for targets, expected in cases:
            with self.subTest(targets=targets):
                self.assertEqual(self.unit("k,src,two,,four\n", layout(targets=targets), target_locale="de").target,
                                 expected)
                [row] = self.reader("k,src,two,,four\n", layout(targets=targets)).read_target_batch()
                self.assertEqual(row["de"][1].target, expected)
        # Locales keep the place of their first column in the row's dict.
        [row] = self.reader("k,src,two,,four\n", layout(targets=[("de", 2), ("fr", 3), ("de", 4)])).read_target_batch()
        self.assertEqual([(locale, pair[1].target) for locale, pair in row.items()], [("de", "four"), ("fr", None)])

    def test_empty_locales(self) -> None:
        configured = layout(targets=[("", 2), ("de", 3)])
        data = self.unit("k,src,a,b\n", configured)
        self.assertEqual(list(data.targets), ["de"])
        self.assertEqual(self.unit("k,src,a,b\n", configured, target_locale="").target, "a")
        [row] = self.reader("k,src,a,b\n", configured).read_target_batch()
        self.assertEqual({locale: pair[1].target for locale, pair in row.items()}, {"": "a", "de": "b"})

    def test_comments_and_extras(self) -> None:
        cases = [
            ("   ", []),
            ("\u2003 Keep Case\t", ["Keep Case"]),
            ("", []),
        ]
        for cell, expected in cases:
            with self.subTest(cell=cell):
                data = self.unit(f"k,src,{cell}\n", layout(comment=2))
                self.assertEqual([c.context for c in data.comments], expected)
                self.assertTrue(all(c == s.Comment(c.context, None, None, None, {}) for c in data.comments))
        data = self.unit("k,src, v ,,w\n", layout(extras=[("a", 2), ("b", 3), ("c", 4), ("a", 4), ("d", 9)]))
        self.assertEqual(data.extensions, {"a": "w", "c": "w"})
        self.assertEqual(self.unit("k,src, v \n", layout(extras=[("a", 2)])).extensions, {"a": " v "})
        # More extra columns than the row has cells: still layout order.
        extras = [("e", 4), ("a", 2), ("b", 3), ("c", 4), ("a", 4), ("d", 9), ("f", 0), ("g", -1)]
        data = self.unit("k,src, v ,,w\n", layout(extras=extras))
        self.assertEqual(list(data.extensions.items()), [("e", "w"), ("a", "w"), ("c", "w"), ("f", "k")])

    def test_a_plain_unit(self) -> None:
        data = self.unit("k,src\n", layout())
        self.assertEqual(data, s.Data("src", None, {}, None, None, s.Meta(), Status.UNKNOWN, [], None, None, {}))
        self.assertEqual(self.unit("k\n", layout()).source, "")

    def test_read_target_batch_without_target_columns(self) -> None:
        reader = self.reader("a\nb\n", layout())
        self.assertEqual(reader.read_target_batch(), [{}, {}])
        self.assertTrue(reader.closed)


class Batches(ReaderCase):
    def test_batch_size(self) -> None:
        reader = self.reader("".join(f"u{i}\n" for i in range(300)), layout())
        self.assertEqual(len(reader.read_batch()), 256)
        self.assertEqual(len(reader.read_target_batch(batch_size=40)), 40)
        for size in (0, 16385):
            with self.subTest(size=size):
                for call in (lambda: reader.read_batch(batch_size=size), lambda: reader.read_target_batch(size)):
                    self.assertEqual(str(raised(call, ValueError)), "batch_size must be between 1 and 16384")
        self.assertEqual(len(reader.read_batch(batch_size=16384)), 4)

    def test_checks_in_order(self) -> None:
        reader = self.reader("a\n")
        cases = [
            (lambda: reader.read_batch(batch_size="1", syntaxes=["nope"]), TypeError, None),
            (lambda: reader.read_batch(batch_size=0, syntaxes=["nope"]), ValueError,
             'unknown placeholder syntax "nope"'),
            (lambda: reader.read_batch(batch_size=0), ValueError, "batch_size must be between 1 and 16384"),
            (lambda: reader.read_batch(), RuntimeError, "CSV reader requires a layout"),
            (lambda: reader.read_target_batch(), RuntimeError, "CSV reader requires a layout"),
        ]
        for call, error_type, message in cases:
            error = raised(call, Exception)
            self.assertIs(type(error), error_type)
            if message is not None:
                self.assertEqual(str(error), message)
        reader.close()
        self.assertEqual(str(raised(reader.read_batch, RuntimeError)), "CSV reader requires a layout")

    def test_empty_file(self) -> None:
        reader = self.reader("", layout())
        self.assertIsNone(reader.first_row)
        self.assertFalse(reader.closed)
        self.assertEqual(reader.read_batch(), [])
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_target_batch(), [])

    def test_close(self) -> None:
        reader = self.reader("a\nb\n", layout())
        reader.close()
        reader.close()
        self.assertTrue(reader.closed)
        self.assertIsNone(reader.first_row)
        self.assertEqual(reader.read_batch(), [])

    def test_host_object_failure_loses_the_batch(self) -> None:
        reader = self.reader("a\nb\nc\n", layout())
        with mock.patch.object(s, "Data", side_effect=RuntimeError("host")):
            self.assertEqual(str(raised(lambda: reader.read_batch(batch_size=1), RuntimeError)), "host")
        self.assertFalse(reader.closed)
        self.assertEqual([i for i, _ in reader.read_batch()], ["b", "c"])


class DeferredErrors(ReaderCase):
    def test_invalid_utf8_after_two_rows(self) -> None:
        reader = self.reader(b"a\nb\nc\xe2\x28\nd\n", layout())
        self.assertEqual([i for i, _ in reader.read_batch(batch_size=10)], ["a", "b"])
        self.assertTrue(reader.closed)
        # batch_size is checked before the held-back error, which stays.
        self.assertEqual(str(raised(lambda: reader.read_batch(batch_size=0), ValueError)),
                         "batch_size must be between 1 and 16384")
        error = raised(reader.read_target_batch, ValueError)
        self.assertEqual(str(error), "CSV row contains invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 1")
        self.assertEqual(reader.read_batch(), [])

    def test_a_row_error_with_nothing_read_is_raised_in_the_same_call(self) -> None:
        reader = self.reader(b"a\nb\n\xff\n", layout())
        self.assertEqual(len(reader.read_batch(batch_size=2)), 2)
        self.assertFalse(reader.closed)
        self.assertTrue(str(raised(reader.read_batch, ValueError)).startswith("CSV row contains invalid UTF-8: "))
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])

    def test_close_keeps_a_held_back_error(self) -> None:
        reader = self.reader("a\n" + "x" * (22_369_603) + "\n", layout(id=-1, source=0))
        self.assertEqual(len(reader.read_batch()), 1)
        reader.close()
        self.assertEqual(str(raised(reader.read_batch, ValueError)), "CSV row exceeds the 64 MiB safety limit")
        self.assertEqual(reader.read_batch(), [])

    def test_projection_failures(self) -> None:
        too_many = "%s " * 4097
        options = dict(runtime_placeholders=True, syntaxes=["c-printf"])
        message = "placeholder occurrence limit 4096 exceeded"

        reader = self.reader(f"a,{too_many}\nb,%d\n", layout())
        self.assertEqual(str(raised(lambda: reader.read_batch(**options), ValueError)), message)
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(**options), [])

        reader = self.reader(f"a,%d ok\nb,{too_many}\nc,x\n", layout())
        [(unit_id, data)] = reader.read_batch(**options)
        self.assertEqual((unit_id, data.source), ("a", "{ZARNO_P1} ok"))
        self.assertTrue(reader.closed)
        self.assertEqual(str(raised(reader.read_batch, ValueError)), "ValueError: " + message)
        self.assertEqual(reader.read_batch(), [])

    def test_registry_failure_under_an_unwritable_tmpdir(self) -> None:
        reader = self.reader("".join(f"r{i}\n" for i in range(16_390)), layout())
        self.assertEqual(len(reader.read_batch(batch_size=16_384)), 16_384)
        not_a_directory = self.path("", "tmp-file")
        with mock.patch.dict(os.environ, {"TMPDIR": not_a_directory}):
            error = raised(lambda: reader.read_batch(batch_size=3), OSError)
            self.assertIs(type(error), NotADirectoryError)
            self.assertEqual(error.args, (f"{not_a_directory}: cannot create a temporary file: Not a directory "
                                          "(os error 20)",))
            self.assertFalse(reader.closed)
            error = raised(reader.read_target_batch, OSError)
            self.assertEqual(error.args, ("unit ID registry is unavailable after an I/O failure",))
        self.assertFalse(reader.closed)


if __name__ == "__main__":
    unittest.main()
