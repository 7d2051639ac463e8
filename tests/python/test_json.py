"""JSON sources: JsonReader (units, targets, batches, deferred errors,
arguments), json_object_roots and structural_json_path, checked against
Python's json module on generated resource files."""
from __future__ import annotations

import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import zarno._tarvex as tarvex
from zarno.data import structure as s

from testing_helpers import UNDER_ADDRESS_SANITIZER, check_argument_error, raised

Status = s.TranslationStatus


class JsonCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name: str, content) -> str:
        path = os.path.join(self.dir.name, name)
        if not isinstance(content, (str, bytes)):
            content = json.dumps(content, ensure_ascii=False)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    def reader(self, source, **options) -> tarvex.JsonReader:
        reader = tarvex.JsonReader(self.write("source.json", source), **options)
        self.addCleanup(reader.close)
        return reader

    def read_all(self, reader, **options) -> list:
        units = []
        while batch := reader.read_batch(**options):
            units.extend(batch)
        return units


class Units(JsonCase):
    def test_units_without_targets(self) -> None:
        units = self.read_all(self.reader('{"a": {"b": "x"}, "c": "y", "n": [1, "z"], "e": {}}'))
        self.assertEqual([unit_id for unit_id, _ in units], ["a.b", "c"])
        data = units[0][1]
        self.assertIs(type(data), s.Data)
        self.assertEqual((data.source, data.target, data.targets, data.status), ("x", None, {}, Status.NEW))
        self.assertEqual(list(data.extensions.items()), [("input_format", "json_i18n"), ("json_path", '["a","b"]')])
        self.assertEqual((data.plural, data.tags, data.comments, data.previous_context, data.next_context),
                         (None, None, [], None, None))
        self.assertEqual(data.meta, s.Meta(None, None, None, None, None, None, None, {}))
        self.assertEqual(units[1][1].extensions["json_path"], '["c"]')

    def test_identifiers_are_joined_paths_made_unique(self) -> None:
        units = self.read_all(self.reader('{"a.b": "x", "a": {"b": "y", "b#2": "z"}, "": {"": "e"}}'))
        self.assertEqual([unit_id for unit_id, _ in units], ["a.b", "a.b#2", "a.b#2#2", "."])
        self.assertEqual([d.extensions["json_path"] for _, d in units],
                         ['["a.b"]', '["a","b"]', '["a","b#2"]', '["",""]'])

    def test_source_root(self) -> None:
        units = self.read_all(self.reader({"en": {"k": "v"}, "fr": {"k": "w"}, "en2": "z"}, source_root="en"))
        self.assertEqual([(i, d.source, d.extensions["json_path"]) for i, d in units], [("k", "v", '["k"]')])
        units = self.read_all(self.reader({"en": "top", "x": "y"}, source_root="en"))
        self.assertEqual([(i, d.extensions["json_path"]) for i, d in units], [("", "[]")])

    def test_targets_by_locale(self) -> None:
        fr = self.write("fr.json", {"a": "A", "e": "", "g": {"b": "B"}})
        blank = self.write("blank.json", {"a": "ignored"})
        reader = self.reader({"a": "x", "e": "y", "m": "z", "g": {"b": "w"}},
                             targets=[("fr", fr, None), ("", blank, None)])
        units = dict(self.read_all(reader))
        self.assertEqual({i: list(d.targets) for i, d in units.items()}, {i: ["fr"] for i in units})
        self.assertEqual(units["a"].targets["fr"], s.TargetData("A", Status.TRANSLATED, None, None,
                                                                s.Meta(None, None, None, None, None, None, None, {}),
                                                                [], {}))
        self.assertEqual((units["e"].targets["fr"].text, units["e"].targets["fr"].status), ("", Status.NEW))
        self.assertEqual((units["m"].targets["fr"].text, units["m"].targets["fr"].status), (None, Status.NEW))
        self.assertEqual(units["g.b"].targets["fr"].text, "B")
        self.assertTrue(all(d.status is Status.NEW and d.target is None for d in units.values()))

    def test_target_roots_and_order(self) -> None:
        both = self.write("both.json", {"fr": {"a": "A"}, "de": {"a": "X"}, "x": "y"})
        reader = self.reader({"a": "x"}, targets=[("fr", both, "fr"), ("de", both, "de"), ("all", both, None)])
        data = self.read_all(reader)[0][1]
        self.assertEqual([(k, t.text) for k, t in data.targets.items()], [("fr", "A"), ("de", "X"), ("all", None)])

    def test_selected_target(self) -> None:
        fr = self.write("fr.json", {"a": "A", "b": "B1", "e": ""})
        fr2 = self.write("fr2.json", {"b": "B2", "e": "E"})
        de = self.write("de.json", {"a": "D"})
        targets = [("fr", fr, None), ("de", de, None), ("fr", fr2, None)]
        units = dict(self.read_all(self.reader({"a": "x", "b": "y", "e": "z"}, targets=targets,
                                               selected_target="fr")))
        # The last index of the locale decides, also when it has no value.
        self.assertEqual({i: (d.target, d.status, d.targets) for i, d in units.items()},
                         {"a": (None, Status.NEW, {}), "b": ("B2", Status.TRANSLATED, {}),
                          "e": ("E", Status.TRANSLATED, {})})
        units = dict(self.read_all(self.reader({"a": "x"}, targets=[("fr", fr, None)], selected_target="fr")))
        self.assertEqual((units["a"].target, units["a"].status), ("A", Status.TRANSLATED))
        units = dict(self.read_all(self.reader({"e": "x"}, targets=[("fr", fr, None)], selected_target="fr")))
        self.assertEqual((units["e"].target, units["e"].status), ("", Status.NEW))
        units = dict(self.read_all(self.reader({"a": "x"}, targets=[("fr", fr, None)], selected_target="pt")))
        self.assertEqual((units["a"].target, units["a"].status, units["a"].targets), (None, Status.NEW, {}))

    def test_spilled_target_index_matches_in_memory_lookups(self) -> None:
        groups = {f"g{g}": {f"k{k}": f"t{g}.{k} é" for k in range(100)} for g in range(170)}
        source = {f"g{g}": {f"k{k}": f"s{g}.{k}" for k in range(100)} for g in range(170)}
        source["g0"]["missing"] = "m"
        reader = self.reader(source, targets=[("fr", self.write("fr.json", groups), None)])
        units = self.read_all(reader, batch_size=16384)
        self.assertEqual(len(units), 17001)
        for unit_id, data in units:
            expected = None if unit_id == "g0.missing" else "t" + unit_id[1:].replace(".k", ".") + " é"
            self.assertEqual(data.targets["fr"].text, expected, unit_id)

    def test_placeholder_projection(self) -> None:
        fr = self.write("fr.json", {"a": "Bonjour %s"})
        reader = self.reader({"a": "Hello %s"}, targets=[("fr", fr, None)])
        data = reader.read_batch(runtime_placeholders=True, syntaxes=["c-printf"])[0][1]
        self.assertEqual(data.source, "Hello {ZARNO_P1}")
        self.assertEqual(data.targets["fr"].text, "Bonjour {ZARNO_P1}")
        self.assertEqual(data.tags.source_parts, [s.TextPart("Hello "), s.CodePart("zarno-ph-1")])


class Batches(JsonCase):
    def test_batch_size(self) -> None:
        reader = self.reader({f"k{i}": "v" for i in range(5)})
        for size in (0, 16385):
            error = raised(lambda: reader.read_batch(batch_size=size), ValueError)
            self.assertEqual(str(error), "batch_size must be between 1 and 16384")
        self.assertFalse(reader.closed)
        self.assertEqual([len(reader.read_batch(batch_size=1)) for _ in range(2)], [1, 1])
        self.assertEqual(len(reader.read_batch(batch_size=2)), 2)
        # The end of the source closes the reader beside the last units.
        self.assertEqual(len(reader.read_batch()), 1)
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])

    def test_empty_source(self) -> None:
        reader = self.reader("{}")
        self.assertFalse(reader.closed)
        self.assertEqual(reader.read_batch(), [])
        self.assertTrue(reader.closed)

    def test_sixteen_mebibytes_end_a_batch(self) -> None:
        reader = self.reader({f"k{i}": "x" * 1_000_000 for i in range(20)})
        self.assertEqual(len(reader.read_batch(batch_size=16384)), 17)
        self.assertEqual(len(reader.read_batch(batch_size=16384)), 3)
        self.assertTrue(reader.closed)

    def test_host_object_failure_loses_the_batch_only(self) -> None:
        reader = self.reader({f"k{i}": "v" for i in range(4)})

        def refuse(*args):
            raise RuntimeError("no Data today")

        with mock.patch.object(s, "Data", refuse):
            error = raised(lambda: reader.read_batch(batch_size=2), RuntimeError)
        self.assertEqual(str(error), "no Data today")
        self.assertFalse(reader.closed)
        self.assertEqual([i for i, _ in reader.read_batch()], ["k2", "k3"])


class DeferredErrors(JsonCase):
    BAD_FOURTH = '{"a": "1", "b": "2", "c": "3", "d": "\\x", "e": "5"}'
    ESCAPE_ERROR = ("syntax error while parsing value - invalid string: forbidden character after backslash "
                    "at line 1 column 3 at JSON byte 40")

    def test_units_before_an_error_come_first(self) -> None:
        reader = self.reader(self.BAD_FOURTH)
        self.assertEqual([i for i, _ in reader.read_batch(batch_size=10)], ["a", "b", "c"])
        self.assertTrue(reader.closed)
        error = raised(reader.read_batch, ValueError)
        self.assertEqual(str(error), self.ESCAPE_ERROR)
        self.assertEqual(reader.read_batch(), [])

    def test_error_with_nothing_read_is_raised_at_once(self) -> None:
        reader = self.reader(self.BAD_FOURTH)
        self.assertEqual(len(reader.read_batch(batch_size=3)), 3)
        self.assertFalse(reader.closed)
        error = raised(reader.read_batch, ValueError)
        self.assertEqual(str(error), self.ESCAPE_ERROR)
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])

    def test_close_keeps_the_error(self) -> None:
        reader = self.reader(self.BAD_FOURTH)
        reader.read_batch()
        reader.close()
        reader.close()
        self.assertEqual(str(raised(reader.read_batch, ValueError)), self.ESCAPE_ERROR)
        self.assertEqual(reader.read_batch(), [])

    def test_error_comes_before_placeholder_options(self) -> None:
        reader = self.reader(self.BAD_FOURTH)
        reader.read_batch()
        # batch_size is checked before the deferred error is taken.
        raised(lambda: reader.read_batch(batch_size=0), ValueError)
        error = raised(lambda: reader.read_batch(syntaxes=["nope"]), ValueError)
        self.assertEqual(str(error), self.ESCAPE_ERROR)
        error = raised(lambda: reader.read_batch(syntaxes=["nope"]), ValueError)
        self.assertEqual(str(error), 'unknown placeholder syntax "nope"')

    def test_placeholder_error_drops_its_unit(self) -> None:
        reader = self.reader({"a": "%s", "b": "%s" * 5000, "c": "%s"})
        options = dict(runtime_placeholders=True, syntaxes=["c-printf"])
        self.assertEqual([i for i, _ in reader.read_batch(**options)], ["a"])
        self.assertTrue(reader.closed)
        error = raised(lambda: reader.read_batch(**options), ValueError)
        self.assertEqual(str(error), "placeholder occurrence limit 4096 exceeded")
        self.assertEqual(reader.read_batch(**options), [])


class Construction(JsonCase):
    def test_argument_conversion(self) -> None:
        source = self.write("s.json", "{}")
        check_argument_error(self, lambda: tarvex.JsonReader(source, targets="ab"), TypeError, "targets",
                             "Can't extract `str` to `Vec`")
        check_argument_error(self, lambda: tarvex.JsonReader(source, targets=None), TypeError, "targets")
        check_argument_error(self, lambda: tarvex.JsonReader(source, targets=[("fr", source)]), ValueError,
                             "targets", "expected tuple of length 3, but got tuple of length 2")
        check_argument_error(self, lambda: tarvex.JsonReader(source, targets=[["fr", source, None]]), TypeError,
                             "targets")
        check_argument_error(self, lambda: tarvex.JsonReader(source, targets=[("fr", 1, None)]), TypeError,
                             "targets")
        check_argument_error(self, lambda: tarvex.JsonReader(source.encode()), TypeError, "path")
        check_argument_error(self, lambda: tarvex.JsonReader(source, source_root=1), TypeError, "source_root")
        check_argument_error(self, lambda: tarvex.JsonReader(source, selected_target=1), TypeError,
                             "selected_target")
        self.assertFalse(tarvex.JsonReader(source, None, (), None).closed)
        self.assertEqual(tarvex.JsonReader.__text_signature__,
                         "(path, source_root=None, targets=..., selected_target=None)")

    def test_file_errors(self) -> None:
        good = self.write("good.json", '{"a": "b"}')
        missing = os.path.join(self.dir.name, "missing.json")
        self.assertIs(type(raised(lambda: tarvex.JsonReader(missing))), FileNotFoundError)
        self.assertIs(type(raised(lambda: tarvex.JsonReader(self.dir.name))), IsADirectoryError)
        error = raised(lambda: tarvex.JsonReader("a\0b"))
        self.assertIs(type(error), OSError)
        self.assertEqual(str(error), "file name contained an unexpected NUL byte")
        self.assertEqual(str(raised(lambda: tarvex.JsonReader(self.write("list.json", "[]")), TypeError)),
                         "Expected JSON object at translation root")
        # Targets are indexed first, in order; the first error is raised.
        bad = self.write("bad.json", '{"a": 1} x')
        error = raised(lambda: tarvex.JsonReader(missing, targets=[("fr", good, None), ("de", bad, None)]))
        self.assertEqual(str(error), "Trailing JSON data at JSON byte 9")
        self.assertIs(type(raised(lambda: tarvex.JsonReader(good, targets=[("fr", missing, None)]))),
                      FileNotFoundError)

    def test_failed_spill_file_fails_the_constructor(self) -> None:
        groups = {f"g{g}": {f"k{k}": "t" for k in range(100)} for g in range(170)}
        target = self.write("fr.json", groups)
        source = self.write("s.json", "{}")
        absent = os.path.join(self.dir.name, "absent")
        with mock.patch.dict(os.environ, {"TMPDIR": absent}):
            error = raised(lambda: tarvex.JsonReader(source, targets=[("fr", target, None)]))
        self.assertIs(type(error), FileNotFoundError)
        self.assertEqual(str(error), f"{absent}: cannot create a temporary file: No such file or directory (os error 2)")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["fr.json", "s.json"])


class ObjectRoots(JsonCase):
    def test_roots(self) -> None:
        self.assertEqual(tarvex.json_object_roots(self.write("r.json", '{"de": {}, "fr": {"a": "b"}, "x": 1, "y": []}')),
                         ["de", "fr"])
        name = "n" * 33
        self.assertEqual(tarvex.json_object_roots(self.write("l.json", {name: {}, "é": {}})), ["é"])
        error = raised(lambda: tarvex.json_object_roots(self.write("t.json", '{"fr": {}} []')), ValueError)
        self.assertEqual(str(error), "Trailing JSON data at JSON byte 11")
        many = self.write("m.json", {f"r{i}": {} for i in range(4097)})
        self.assertTrue(str(raised(lambda: tarvex.json_object_roots(many), ValueError)).startswith(
            "JSON locale discovery exceeds 4096 object roots; specify monolingual target files to bypass discovery"))
        check_argument_error(self, lambda: tarvex.json_object_roots(b"x"), TypeError, "path")

    def test_threads_share_nothing(self) -> None:
        paths = [self.write(f"t{i}.json", {f"l{i}.{j}": {"k": "v" * 1000} for j in range(2000)}) for i in range(4)]
        results = [None] * 4

        def run(i):
            results[i] = tarvex.json_object_roots(paths[i])

        threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, [[f"l{i}.{j}" for j in range(2000)] for i in range(4)])


class StructuralPath(unittest.TestCase):
    def test_matches_json_dumps(self) -> None:
        names = [chr(c) for c in range(0x20)] + ['"', "\\", "/", "\x7f", "é", "€", "😀", "", "a b"]
        for path in ([], ["a", "b"], names, ["".join(names)]):
            with self.subTest(path=path):
                self.assertEqual(tarvex.structural_json_path(path),
                                 json.dumps(path, ensure_ascii=False, separators=(",", ":")))
        self.assertEqual(tarvex.structural_json_path(("a",)), '["a"]')
        check_argument_error(self, lambda: tarvex.structural_json_path("ab"), TypeError, "path",
                             "Can't extract `str` to `Vec`")
        check_argument_error(self, lambda: tarvex.structural_json_path(["a", 1]), TypeError, "path")


# Names and texts with escapes, control characters and non-ASCII.
ALPHABET = ["a", "b", "z", "0", ".", " ", "é", "€", "😀", "\"", "\\", "/", "\n", "\t", "\x00", "\x1f", "\x7f"]


def random_text(rng, longest=8):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, longest)))


def random_scalar(rng):
    return rng.choice([0, -1, 1.5, -2.5e-3, 10 ** 20, True, False, None, 1e300])


def random_value(rng, depth):
    roll = rng.random()
    if roll < 0.45 or depth > 6:
        return random_text(rng, 12)
    if roll < 0.7:
        return random_object(rng, depth + 1)
    if roll < 0.85:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    return random_scalar(rng)


def random_object(rng, depth):
    return {random_text(rng, rng.choice((4, 8, 40))): random_value(rng, depth) for _ in range(rng.randint(0, 5))}


def walk(obj, path, out):
    for name, value in obj.items():
        if isinstance(value, str):
            out.append((path + [name], value))
        elif isinstance(value, dict):
            walk(value, path + [name], out)


class Differential(JsonCase):
    """Files written by json.dumps read as a walk of json.loads sees them."""

    def test_generated_resource_files(self) -> None:
        rng = random.Random(20240521)
        for case in range(150):
            document = random_object(rng, 0)
            dumped = json.dumps(document, ensure_ascii=rng.random() < 0.5,
                                indent=rng.choice([None, 1, "\t"]))
            path = self.write(f"d{case}.json", dumped)
            with self.subTest(case=case, text=dumped):
                expected = []
                walk(json.loads(dumped), [], expected)
                reader = tarvex.JsonReader(path)
                units = self.read_all(reader, batch_size=rng.randint(1, 7))
                ids = set()
                for (unit_id, data), (names, value) in zip(units, expected):
                    self.assertEqual(data.source, value)
                    self.assertEqual(data.extensions["json_path"],
                                     json.dumps(names, ensure_ascii=False, separators=(",", ":")))
                    self.assertEqual(unit_id.split("#")[0], ".".join(names))
                    self.assertNotIn(unit_id, ids)
                    ids.add(unit_id)
                self.assertEqual(len(units), len(expected))
                roots = [name for name, value in json.loads(dumped).items()
                         if isinstance(value, dict) and len(name.encode()) <= 32]
                self.assertEqual(tarvex.json_object_roots(path), roots)


def translated(obj, mark):
    return {name: (mark + value if isinstance(value, str) else translated(value, mark) if isinstance(value, dict)
                   else value)
            for name, value in obj.items()}


class TargetsByPath(JsonCase):
    """Target files matched by path, read as a walk of json.loads sees them:
    every unit finds the translation at its own path, whatever the names
    and nesting, with the target under a root and without one."""

    def check(self, source: dict, **options) -> None:
        fr = self.write("fr.json", {"fr": translated(source, "fr:"), "de": {}})
        de = self.write("de.json", translated(source, "de:"))
        expected = []
        walk(source, [], expected)
        units = self.read_all(self.reader(source, targets=[("fr", fr, "fr"), ("de", de, None)]), **options)
        self.assertEqual(len(units), len(expected))
        for (unit_id, data), (names, value) in zip(units, expected):
            self.assertEqual((data.source, data.targets["fr"].text, data.targets["de"].text),
                             (value, "fr:" + value, "de:" + value), unit_id)

    def test_generated_resource_files(self) -> None:
        rng = random.Random(20240522)
        for case in range(60):
            source = random_object(rng, 0)
            with self.subTest(case=case, source=source):
                self.check(source)

    def test_deep_paths_in_spilled_indexes(self) -> None:
        # Three branches 100 to 200 groups deep, with the same names under
        # each, and 5,500 strings at the bottom of each: past 16,384 entries
        # both indexes are on disk.
        source = {}
        for branch in range(3):
            node = source.setdefault(f"branch {branch}", {})
            for level in range(100 + 50 * branch):
                node = node.setdefault(f"level {level}" + (" é\"\\" if level % 9 == 0 else ""), {"s": "x"})
            node.update({f"k{k}": f"v{branch}.{k}" for k in range(5_500)})
        self.check(source, batch_size=16384)


def rss_mb(field: str) -> float:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise AssertionError(field + " missing")


def memory_child(source: str, targets: str) -> None:
    """Reads every unit; prints their number and how far the peak RSS rose
    above the resident size before the reader was made."""
    before = rss_mb("VmRSS")
    reader = tarvex.JsonReader(source, targets=[tuple(target) for target in json.loads(targets)])
    count = 0
    while batch := reader.read_batch():
        count += len(batch)
    print(count, rss_mb("VmHWM") - before)


@unittest.skipIf(UNDER_ADDRESS_SANITIZER, "memory bounds mean nothing under the address sanitizer")
class Memory(JsonCase):
    """How far the peak RSS rises while a reader reads every unit, in a
    process of its own. Registries that moved to disk used to take over
    10 MB each."""

    def read_in_child(self, source: str, targets: list) -> tuple[int, float]:
        output = subprocess.run([sys.executable, __file__, source, json.dumps(targets)], capture_output=True,
                                text=True, check=True).stdout.split()
        return int(output[0]), float(output[1])

    def test_registries_on_disk_keep_memory_small(self) -> None:
        # One flat object per file, past 16,384 members: the member names of
        # each file, the three target indexes and the identifiers all move
        # to disk, five registries at once while the source is read.
        names = [f"screen_{n:05}" for n in range(20_000)]
        source = self.write("en.json", {name: f"text of {name}" for name in names})
        targets = [(locale, self.write(f"{locale}.json", {name: f"{locale} {name} é" for name in names}), None)
                   for locale in ("fr", "de", "ja")]
        count, growth = self.read_in_child(source, targets)
        self.assertEqual(count, len(names))
        self.assertLess(growth, 32, "peak RSS growth in MB")

    def test_nested_objects_past_their_bounds_keep_memory_small(self) -> None:
        # Each of 24 objects open at once passes 16,384 members.
        members = ",".join(f'"k{n:05}":0' for n in range(16_385))
        source = self.write("nested.json", ('{' + members + ',"z":') * 24 + '{"s":"x"}' + "}" * 24)
        count, growth = self.read_in_child(source, [])
        self.assertEqual(count, 1)
        self.assertLess(growth, 32, "peak RSS growth in MB")


if __name__ == "__main__" and len(sys.argv) == 3:
    memory_child(sys.argv[1], sys.argv[2])
elif __name__ == "__main__":
    unittest.main()
