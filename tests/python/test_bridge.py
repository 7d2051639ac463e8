"""The object bridge: host objects to native units and back, the host class
table and its string cache, the export header readers, the tally of host
text that exporters measure their output against, and the memory exports
hold."""
from __future__ import annotations

import dataclasses
import enum
import gc
import os
import subprocess
import sys
import tempfile
import types
import unittest
import weakref
from unittest import mock

import _tarvex_testing as T
import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s
from zarno.data import tag_types as tt

Status = s.TranslationStatus


def full_data() -> s.Data:
    """A unit with every record and every optional field present."""
    ext = lambda tag: {"x-" + tag: "v-" + tag, "shared": "value"}  # noqa: E731
    source_tags = s.Tags(
        source_tag_map={
            "b1": tt.TieData("1", tt.TieType.B_OPEN, {"class": "bold"}, "raw", 3, 1, "b2", "b", "<b>"),
            "b2": tt.TieData("2", tt.TieType.B_CLOSE, {}, "", 0, 0, None, None, None),
        },
        target_tag_map={"br": tt.TieData("", tt.TieType.BR_STANDALONE, {}, "", -2, 7, None, "br", "")},
        source_parts=[s.TextPart("Hello "), s.CodePart("b1"), s.TextPart("world"), s.CodePart("b2")],
        target_parts=[s.CodePart("br"), s.TextPart("")],
    )
    meta = s.Meta(3, "2024-01-02", "2023-01-01", "", "u", 80, 0, ext("meta"))
    plural = s.Plural("n==1", 2, s.PluralCategory.ONE, ext("plural"))
    origin = s.Origin("tms", None, "c-9", ext("origin"))
    comments = [
        s.Comment("note", "2024-05-05T00:00:00Z", origin, "ctx", ext("comment")),
        s.Comment("", None, None, None, {}),
    ]
    target_de = s.TargetData(
        "Hallo Welt",
        Status.REVIEWED,
        s.TargetTags({"i": tt.TieData("i", tt.TieType.I_OPEN, {"a": "b"}, "", 1, 2, None, None, None)},
                     [s.TextPart("Hallo"), s.CodePart("i")]),
        s.Plural("", 0, None, {}),
        s.Meta(None, None, None, None, None, None, None, ext("tmeta")),
        [s.Comment("target note", None, s.Origin(None, "p", None, {}), None, {})],
        ext("target"),
    )
    target_fr = s.TargetData(None, Status.UNKNOWN, None, None, s.Meta(), [], {})
    return s.Data(
        source="Hello world",
        target="",
        targets={"de-DE": target_de, "fr": target_fr},
        plural=plural,
        tags=source_tags,
        meta=meta,
        status=Status.APPROVED,
        comments=comments,
        previous_context=s.AdjacentContext("u0", "before", None, ext("prev")),
        next_context=s.AdjacentContext(None, None, "", {}),
        extensions=ext("unit"),
    )


def with_changes(make, **changes):
    """full_data() with attributes changed along a dotted path."""
    data = make()
    for path, value in changes.items():
        *steps, last = path.split("__")
        owner = data
        for step in steps:
            owner = owner[step] if isinstance(owner, dict) else (
                owner[int(step)] if isinstance(owner, list) else getattr(owner, step))
        if isinstance(owner, dict):
            owner[last] = value
        elif isinstance(owner, list):
            owner[int(last)] = value
        else:
            setattr(owner, last, value)
    return data


class Recorder:
    """Forwards attribute reads to a wrapped object and logs their names."""

    def __init__(self, wrapped, log, prefix=""):
        object.__setattr__(self, "_wrapped", wrapped)
        object.__setattr__(self, "_log", log)
        object.__setattr__(self, "_prefix", prefix)

    def __getattr__(self, name):
        self._log.append(self._prefix + name)
        value = getattr(self._wrapped, name)
        return wrap(value, self._log, self._prefix + name + ".")


def wrap(value, log, prefix):
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return Recorder(value, log, prefix)
    if isinstance(value, dict):
        return {k: wrap(v, log, prefix) for k, v in value.items()}
    if isinstance(value, list):
        return [wrap(v, log, prefix) for v in value]
    return value


class RoundTripTest(unittest.TestCase):
    def test_full_unit_comes_back_equal(self):
        data = full_data()
        back = T.data_round_trip(data)
        self.assertEqual(back, data)
        self.assertIsNot(back, data)
        self.assertIs(back.status, Status.APPROVED)
        self.assertIs(back.targets["de-DE"].status, Status.REVIEWED)
        self.assertIs(back.plural.category, s.PluralCategory.ONE)
        self.assertIs(back.tags.source_tag_map["b1"].type, tt.TieType.B_OPEN)
        self.assertEqual(list(back.targets), ["de-DE", "fr"])
        self.assertEqual(list(back.tags.source_tag_map), ["b1", "b2"])
        self.assertEqual(type(back.comments), list)

    def test_sparse_unit(self):
        back = T.data_round_trip(s.Data(source="", target=None))
        self.assertEqual(back, s.Data(source="", target=None))
        self.assertEqual((back.targets, back.comments, back.extensions), ({}, [], {}))
        self.assertIsNone(back.tags)
        self.assertEqual(back.meta, s.Meta(None, None, None, None, None, None, None, {}))
        self.assertEqual(T.data_round_trip(s.Data(source="x", target="")).target, "")
        self.assertEqual(T.data_round_trip(s.Data(tags=s.Tags())).tags, s.Tags({}, {}, [], []))

    def test_values_taken_as_given(self):
        cases = [
            ("count zero", dict(plural=s.Plural("", 0, None, {})), lambda d: d.plural.count, 0),
            ("count true", dict(plural=s.Plural("", True, None, {})), lambda d: d.plural.count, 1),
            ("count negative", dict(plural=s.Plural("", -1, None, {})), lambda d: d.plural.count, -1),
            ("status as text", dict(status="approved"), lambda d: d.status, Status.APPROVED),
            ("comments tuple", dict(comments=(s.Comment("a"),)), lambda d: d.comments, [s.Comment("a")]),
            ("comments generator", dict(comments=(c for c in [s.Comment("g")])), lambda d: d.comments,
             [s.Comment("g")]),
            ("dict subclass", dict(targets=type("D", (dict,), {})(de=s.TargetData("t"))),
             lambda d: d.targets, {"de": s.TargetData("t")}),
            ("embedded nul", dict(source="a\0b"), lambda d: d.source, "a\0b"),
        ]
        for name, fields, pick, expected in cases:
            with self.subTest(name):
                self.assertEqual(pick(T.data_round_trip(s.Data(**fields))), expected)

    def test_part_with_value_and_ref_is_a_text_part(self):
        both = types.SimpleNamespace(value="v", ref="r")
        back = T.data_round_trip(s.Data(tags=s.Tags({}, {}, [both], [])))
        self.assertEqual(back.tags.source_parts, [s.TextPart("v")])

    def test_look_alike_object_converts(self):
        data = full_data()
        look_alike = types.SimpleNamespace(**{f.name: getattr(data, f.name) for f in dataclasses.fields(data)})
        self.assertEqual(T.data_round_trip(look_alike), data)

    def test_attributes_read_in_fixed_order(self):
        log = []
        data = s.Data(
            source="s",
            targets={"de": s.TargetData("t", Status.NEW, s.TargetTags({}, []), s.Plural(), s.Meta(), [], {})},
            plural=s.Plural("v", 1, "one", {}),
            tags=s.Tags({"k": tt.TieData()}, {}, [s.CodePart("k")], []),
            comments=[s.Comment("c", origin=s.Origin())],
            previous_context=s.AdjacentContext(),
        )
        T.data_round_trip(Recorder(data, log))
        meta = ["usage_count", "last_used", "first_used", "created", "updated", "max_length", "min_length",
                "extensions"]
        plural = ["category", "variant", "count", "extensions"]
        expected = (
            ["source", "target", "targets",
             "targets.text", "targets.status", "targets.tags", "targets.tags.tag_map", "targets.tags.parts",
             "targets.plural"] + ["targets.plural." + a for a in plural]
            + ["targets.meta"] + ["targets.meta." + a for a in meta]
            + ["targets.comments", "targets.extensions", "plural"] + ["plural." + a for a in plural]
            + ["tags", "tags.source_tag_map"]
            + ["tags.source_tag_map." + a for a in ["id", "type", "attributes", "attribute_data", "position",
                                                    "order", "pair_id", "original_name", "original_text"]]
            + ["tags.target_tag_map", "tags.source_parts", "tags.source_parts.value", "tags.source_parts.ref",
               "tags.source_parts.ref", "tags.target_parts", "meta"] + ["meta." + a for a in meta]
            + ["status", "comments", "comments.context", "comments.timestamp", "comments.origin",
               "comments.origin.system", "comments.origin.project", "comments.origin.creator_id",
               "comments.origin.extensions", "comments.context_key", "comments.extensions",
               "previous_context", "previous_context.unit_id", "previous_context.source",
               "previous_context.target", "previous_context.extensions", "next_context", "extensions"]
        )
        self.assertEqual(log, expected)

    def test_repeated_native_keys_keep_first_position_and_last_value(self):
        back = T.repeated_keys_data()
        self.assertEqual(list(back.targets), ["de", "fr"])
        self.assertEqual(back.targets["de"].text, "zweite")
        self.assertIs(back.targets["de"].status, Status.APPROVED)
        self.assertEqual(list(back.extensions.items()), [("k", "last"), ("j", "other")])
        tag_map = back.tags.source_tag_map
        self.assertEqual(list(tag_map), ["t", "u"])
        self.assertEqual((tag_map["t"].id, tag_map["t"].type, tag_map["t"].position, tag_map["t"].order),
                         ("last", tt.TieType.BR_STANDALONE, -3, 0))


class Raises(Exception):
    pass


def raising_generator():
    yield s.Comment("one")
    yield s.Comment("two")
    raise Raises("after two")


class RaisingPart:
    @property
    def value(self):
        raise RuntimeError("value property failed")


class Color(enum.IntEnum):
    RED = 1


NONE_STR = "'None' is not an instance of 'str'"
INT_STR = "'int' object is not an instance of 'str'"


class BadValueTest(unittest.TestCase):
    # (name, changes to full_data(), exception type, exact message or None)
    CASES = [
        ("source None before a bad status", dict(source=None, status="bogus"), TypeError, NONE_STR),
        ("source int", dict(source=5), TypeError, INT_STR),
        ("target int", dict(target=5), TypeError, INT_STR),
        ("lone surrogate", dict(source="\ud800"), UnicodeEncodeError, None),
        ("targets list", dict(targets=[("de", s.TargetData())]), ValueError, "targets must be a dict"),
        ("targets None", dict(targets=None), ValueError, "targets must be a dict"),
        ("target key int", dict(targets={1: None}), TypeError, INT_STR),
        ("target value None", dict(targets={"de": None}), AttributeError, None),
        ("target status None", dict(targets__de_DE__status=None), TypeError, NONE_STR),
        ("target status case", dict(targets__de_DE__status="Approved"), ValueError,
         'invalid translation status: "Approved"'),
        ("target tag_map None", dict(targets__de_DE__tags__tag_map=None), ValueError, "tag_map must be a dict"),
        ("target meta None", dict(targets__de_DE__meta=None), AttributeError, None),
        ("plural category unknown before variant",
         dict(plural=s.Plural(None, None, "bogus", {})), ValueError, 'invalid plural category: "bogus"'),
        ("plural variant None", dict(plural__variant=None), TypeError, NONE_STR),
        ("plural count float", dict(plural__count=1.5), TypeError,
         "'float' object cannot be interpreted as an integer"),
        ("plural count too large", dict(plural__count=2 ** 63), OverflowError, None),
        ("source_tag_map None", dict(tags__source_tag_map=None), ValueError, "source_tag_map must be a dict"),
        ("target_tag_map list", dict(tags__target_tag_map=[]), ValueError, "target_tag_map must be a dict"),
        ("tie type unknown", dict(tags__source_tag_map__b1__type="b.opened"), ValueError,
         'invalid tie type: "b.opened"'),
        ("tie attributes None", dict(tags__source_tag_map__b1__attributes=None), ValueError,
         "attributes must be a dict"),
        ("tie attribute_data None", dict(tags__source_tag_map__b1__attribute_data=None), TypeError, NONE_STR),
        ("tie position None", dict(tags__source_tag_map__b1__position=None), TypeError,
         "'NoneType' object cannot be interpreted as an integer"),
        ("tie key int", dict(tags__source_tag_map={1: tt.TieData()}), TypeError, INT_STR),
        ("plain string part", dict(tags__source_parts=["plain"]), ValueError,
         "segment part must be a TextPart or CodePart"),
        ("part value None", dict(tags__source_parts=[s.TextPart(None)]), TypeError, NONE_STR),
        ("part value raises", dict(tags__target_parts=[RaisingPart()]), RuntimeError, "value property failed"),
        ("parts None", dict(tags__source_parts=None), TypeError, "'NoneType' object is not iterable"),
        ("meta None", dict(meta=None), AttributeError, None),
        ("meta usage_count str", dict(meta__usage_count="3"), TypeError,
         "'str' object cannot be interpreted as an integer"),
        ("status None", dict(status=None), TypeError, NONE_STR),
        ("status with line feed", dict(status="in\nreview"), ValueError,
         'invalid translation status: "in\\nreview"'),
        ("status int enum", dict(status=Color.RED), TypeError, "'Color' object is not an instance of 'str'"),
        ("comments None", dict(comments=None), TypeError, "'NoneType' object is not iterable"),
        ("comments generator raises", dict(comments=raising_generator()), Raises, "after two"),
        ("comment context None", dict(comments__1__context=None), TypeError, NONE_STR),
        ("origin extensions None", dict(comments__0__origin__extensions=None), ValueError,
         "extensions must be a dict"),
        ("context unit_id int", dict(previous_context__unit_id=3), TypeError, INT_STR),
        ("extensions second value int", dict(extensions={"a": "b", "c": 1}), TypeError, INT_STR),
        ("extensions key int", dict(extensions={2: "b"}), TypeError, INT_STR),
        ("extensions None", dict(extensions=None), ValueError, "extensions must be a dict"),
    ]

    def test_bad_values(self):
        for name, changes, error, message in self.CASES:
            changes = {k.replace("de_DE", "de-DE"): v for k, v in changes.items()}
            with self.subTest(name):
                data = with_changes(full_data, **{k: v for k, v in changes.items()})
                with self.assertRaises(error) as caught:
                    T.data_round_trip(data)
                if message is not None:
                    self.assertEqual(str(caught.exception), message)
                self.assertIsNone(getattr(caught.exception, "__notes__", None))

    def test_missing_attribute(self):
        data = types.SimpleNamespace(source="s", target=None, targets={})
        with self.assertRaises(AttributeError) as caught:
            T.data_round_trip(data)
        self.assertIn("plural", str(caught.exception))


class MutatingTarget:
    """A target whose `text` property changes the dict being walked."""

    def __init__(self, targets, change):
        self._targets = targets
        self._change = change
        self.status = "new"
        self.tags = None
        self.plural = None
        self.meta = s.Meta()
        self.comments = []
        self.extensions = {}

    @property
    def text(self):
        self._change(self._targets)
        return "t"


class DictChangeTest(unittest.TestCase):
    def test_changed_dict_raises_fault(self):
        def add(d):
            d["zz"] = s.TargetData()

        def replace_first(d):
            if "a" in d:
                del d["a"]
                d["c"] = s.TargetData()

        def clear(d):
            d.clear()

        cases = [
            ("grows", add, "dictionary changed size during iteration"),
            ("emptied", clear, "dictionary changed size during iteration"),
            ("keys replaced", replace_first, "dictionary keys changed during iteration"),
        ]
        fault = T.internal_fault_type()
        for name, change, message in cases:
            with self.subTest(name):
                targets = {}
                targets["a"] = MutatingTarget(targets, change)
                targets["b"] = s.TargetData()
                with self.assertRaises(fault) as caught:
                    T.data_round_trip(s.Data(targets=targets))
                self.assertEqual(str(caught.exception), message)

    def test_changed_tag_map_raises_fault(self):
        class Tie(tt.TieData):
            @property
            def original_text(self):
                tag_map["more"] = tt.TieData()
                return None

            @original_text.setter
            def original_text(self, value):
                pass

        tag_map = {"k": Tie()}
        with self.assertRaises(T.internal_fault_type()) as caught:
            T.data_round_trip(s.Data(tags=s.Tags(tag_map, {}, [], [])))
        self.assertEqual(str(caught.exception), "dictionary changed size during iteration")


class HostClassTableTest(unittest.TestCase):
    def test_entries_in_lookup_order(self):
        expected = (
            s.AdjacentContext, s.BaseStructure, s.CodePart, s.Comment, s.Data, s.Meta, s.Origin, s.Plural,
            s.PluralCategory, Status.APPROVED, Status.DRAFT, Status.NEW, Status.REJECTED, Status.REVIEWED,
            Status.TRANSLATED, Status.UNKNOWN, s.Tags, s.TargetData, s.TargetTags, s.TextPart, tt.TieData,
            tt.TieType,
        )
        got = T.host_classes()
        self.assertEqual(len(got), 22)
        for a, b in zip(got, expected):
            self.assertIs(a, b)

    def test_missing_tag_types_module(self):
        saved = {k: sys.modules.pop(k) for k in ("zarno.data.structure", "zarno.data.tag_types")}
        try:
            sys.modules["zarno.data.tag_types"] = None
            with self.assertRaises(ModuleNotFoundError):
                T.data_round_trip(s.Data())
            self.assertIn("zarno.data.structure", sys.modules)
        finally:
            sys.modules.update(saved)
        self.assertEqual(T.data_round_trip(s.Data(source="again")).source, "again")

    def test_modules_imported_through_the_import_function_on_every_call(self):
        class Recording(s.Data):
            pass

        replacement = types.ModuleType("zarno.data.structure")
        replacement.__dict__.update({k: v for k, v in vars(s).items() if not k.startswith("__")})
        replacement.Data = Recording
        imported = []
        real_import = __import__

        def recording_import(name, *args, **kwargs):
            imported.append(name)
            return real_import(name, *args, **kwargs)

        with mock.patch("builtins.__import__", recording_import):
            self.assertIs(type(T.data_round_trip(s.Data())), s.Data)
            with mock.patch.dict(sys.modules, {"zarno.data.structure": replacement}):
                self.assertIs(type(T.data_round_trip(s.Data())), Recording)
            self.assertIs(type(T.data_round_trip(s.Data())), s.Data)
        self.assertEqual(imported, ["zarno.data.structure", "zarno.data.tag_types"] * 3)

    def test_missing_members_fail_the_call(self):
        class NoRejected(enum.StrEnum):
            NEW = "new"
            DRAFT = "draft"
            TRANSLATED = "translated"
            REVIEWED = "reviewed"
            APPROVED = "approved"
            UNKNOWN = "unknown"

        cases = [(s, "TranslationStatus", NoRejected, "REJECTED"), (tt, "TieType", None, "TieType"),
                 (s, "TextPart", None, "TextPart")]
        for module, name, replacement, missing in cases:
            with self.subTest(name):
                if replacement is None:
                    patch = mock.patch.object(module, name)
                    patch.start()
                    delattr(module, name)
                else:
                    patch = mock.patch.object(module, name, replacement)
                    patch.start()
                try:
                    with self.assertRaises(AttributeError) as caught:
                        T.data_round_trip(s.Data(status=Status.NEW))
                    self.assertIn(missing, str(caught.exception))
                finally:
                    patch.stop()
        # Nothing of a failed table is remembered.
        self.assertIs(T.data_round_trip(s.Data(status="rejected")).status, Status.REJECTED)

    def test_host_plural_category_without_generic(self):
        class Partial(enum.StrEnum):
            ONE = "one"

        with mock.patch.object(s, "PluralCategory", Partial):
            self.assertIs(T.data_round_trip(s.Data(plural=s.Plural("", None, "one", {}))).plural.category,
                          Partial.ONE)
            self.assertIsNone(T.data_round_trip(s.Data(plural=s.Plural())).plural.category)
            with self.assertRaises(ValueError):
                T.data_round_trip(s.Data(plural=s.Plural("", None, "generic", {})))

    def test_failing_class_call_releases_the_batch(self):
        made = []

        class Counting(s.Data):
            def __init__(self, *args):
                if len(made) == 2:
                    raise Raises("third unit")
                super().__init__(*args)
                made.append(weakref.ref(self))

        units = [s.Data(source=str(i)) for i in range(4)]
        with mock.patch.object(s, "Data", Counting):
            with self.assertRaises(Raises):
                T.batch_round_trip(units)
        gc.collect()
        self.assertEqual(len(made), 2)
        self.assertTrue(all(ref() is None for ref in made))


class HostClassCallTest(unittest.TestCase):
    """A host class called by the bridge behaves as cls(*args) called from
    Python: same arguments, same result, same exception, whatever the class
    does on construction."""

    META_ARGS = (None, None, None, None, None, None, None, {})

    @staticmethod
    def outcome(call):
        try:
            result = call()
        except BaseException as error:  # noqa: B902 - compared, not handled
            return ("raises", type(error), str(error))
        if dataclasses.is_dataclass(result):
            state = dataclasses.astuple(result)
        else:
            state = result if isinstance(result, (dict, str, tuple)) else vars(result)
        return ("returns", type(result), state)

    def classes(self):
        seen = []

        class Plain:
            def __init__(self, *args):
                seen.append(args)
                self.args = args

        class ReturnsValue(Plain):
            def __init__(self, *args):
                super().__init__(*args)
                return 1

        class Raising(Plain):
            def __init__(self, *args):
                raise Raises(f"{len(args)} arguments")

        class WrongArity:
            def __init__(self, one):
                self.one = one

        class Abstract(Plain):
            pass

        Abstract.__abstractmethods__ = frozenset({"missing"})

        class OwnNew(Plain):
            def __new__(cls, *args):
                seen.append(("new",) + args)
                return super().__new__(cls)

        class OtherFromNew(Plain):
            def __new__(cls, *args):
                return "not an instance"

        class Counting(type):
            def __call__(cls, *args):
                seen.append(("meta",) + args)
                return super().__call__(*args)

        class WithMeta(Plain, metaclass=Counting):
            pass

        class CallableInit:
            class Init:
                def __get__(self, instance, owner):
                    return lambda *args: seen.append(("bound",) + args)

            __init__ = Init()

        class Replacing(Plain):
            def __init__(self, *args):
                type(self).__init__ = lambda self, *args: None
                super().__init__(*args)

        class DictBased(dict):
            def __init__(self, *args):
                super().__init__(count=len(args))

        @dataclasses.dataclass(slots=True)
        class Slotted:
            a: object
            b: object
            c: object
            d: object
            e: object
            f: object
            g: object
            h: object

        return seen, [Plain, ReturnsValue, Raising, WrongArity, Abstract, OwnNew, OtherFromNew, WithMeta,
                      CallableInit, Replacing, DictBased, Slotted, lambda *args: args]

    def test_call_matches_a_python_call(self):
        seen, classes = self.classes()
        for cls in classes:
            with self.subTest(getattr(cls, "__name__", cls)):
                seen.clear()
                with mock.patch.object(s, "Meta", cls):
                    through_bridge = self.outcome(lambda: T.data_round_trip(s.Data()).meta)
                bridge_seen = list(seen)
                seen.clear()
                if cls.__name__ == "Replacing":  # its first call replaced its __init__
                    del cls.__init__
                direct = self.outcome(lambda: cls(*self.META_ARGS))
                self.assertEqual(through_bridge, direct)
                self.assertEqual(bridge_seen, seen)

    def test_deep_recursion_through_host_classes_raises(self):
        class Recursing(s.Meta):
            def __init__(self, *args):
                T.data_round_trip(s.Data())

        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(300)  # bounded, so the sanitizer build's larger frames fit the stack
        try:
            with mock.patch.object(s, "Meta", Recursing), self.assertRaises(RecursionError):
                T.data_round_trip(s.Data())
        finally:
            sys.setrecursionlimit(limit)


class StringCacheTest(unittest.TestCase):
    def assert_shared(self, text, shared):
        objects, size = T.intern_strings([text, text])
        self.assertEqual(objects, [text, text])
        self.assertEqual(objects[0] is objects[1], shared)
        self.assertEqual(size, 1 if shared else 0)

    def test_byte_length_bound(self):
        cases = [("128 bytes", "x" * 128, True), ("129 bytes", "x" * 129, False),
                 ("128 bytes of three-byte characters", "\u20ac" * 42 + "ab", True),
                 ("43 three-byte characters", "\u20ac" * 43, False), ("short", "short text", True)]
        for name, text, shared in cases:
            with self.subTest(name):
                self.assert_shared(text, shared)
        self.assertEqual(T.intern_strings([""]), ([""], 1))

    def test_entry_bound(self):
        texts = [f"text-{i:04d}" for i in range(300)]
        objects, size = T.intern_strings(texts + texts)
        self.assertEqual(size, 256)
        first, again = objects[:300], objects[300:]
        self.assertEqual(again, texts)
        self.assertTrue(all(a is b for a, b in zip(first[:256], again[:256])))
        self.assertTrue(all(a is not b for a, b in zip(first[256:], again[256:])))

    def test_never_shared_across_calls(self):
        (a,), _ = T.intern_strings(["some text"])
        (b,), _ = T.intern_strings(["some text"])
        self.assertEqual(a, b)
        self.assertIsNot(a, b)
        # A full cache, then the same texts in the next call: a fresh cache
        # that shares nothing with the first.
        texts = [f"text-{i:04d}" for i in range(300)]
        first, size = T.intern_strings(texts)
        second, again = T.intern_strings(texts)
        self.assertEqual((second, size, again), (texts, 256, 256))
        self.assertFalse(any(a is b for a, b in zip(first, second)))

    def test_converters_share_recurring_texts_within_a_call(self):
        def unit():
            return s.Data(source="same source", targets={"de-DE": s.TargetData("same text")},
                          extensions={"ext-key": "ext-value"})

        first, second = T.batch_round_trip([unit(), unit()])
        (k1, v1), = first.extensions.items()
        (k2, v2), = second.extensions.items()
        self.assertIs(k1, k2)
        self.assertIs(v1, v2)
        self.assertIs(next(iter(first.targets)), next(iter(second.targets)))
        self.assertIsNot(first.source, second.source)
        self.assertIsNot(first.targets["de-DE"].text, second.targets["de-DE"].text)
        (third,) = T.batch_round_trip([unit()])
        self.assertIsNot(next(iter(third.extensions)), k1)

    def test_recurring_values_past_a_full_cache(self):
        # 300 distinct values fill the cache; after them a value that recurs
        # under its key from unit to unit is still one str, and every unit
        # keeps its own text, whatever the value before it under that key.
        filler = [s.Data(extensions={"n": f"value-{i}"}) for i in range(300)]
        files = ["po/a.po", "po/a.po", "po/b.po", "po/b.pp", "po/a.po", "p\u00f6/a.po", "p\u00f6/a.po", "", "po/a.po"]
        units = T.batch_round_trip(filler + [s.Data(extensions={"n": "x", "file": f}) for f in files])[300:]
        self.assertEqual([u.extensions for u in units], [{"n": "x", "file": f} for f in files])
        values = [u.extensions["file"] for u in units]
        self.assertIs(values[0], values[1])
        self.assertIs(units[0].extensions["n"], units[8].extensions["n"])


class HeaderToStructureTest(unittest.TestCase):
    def test_header_becomes_base_structure(self):
        units = {"u1": s.Data(source="one")}
        doc = T.header_to_structure("en", "de", ["de", "fr"], "1.2", "tool", "2024", "en", None, ["de"],
                                    [("a", "1"), ("b", "2"), ("a", "3")], units)
        self.assertEqual(doc, s.BaseStructure("en", "de", units, ("de", "fr"), "1.2", "tool", "2024", "en", None,
                                              ("de",), {"a": "3", "b": "2"}))
        self.assertIs(doc.data, units)
        self.assertIs(type(doc.target_locales), tuple)
        self.assertIs(type(doc.target_languages), tuple)
        self.assertEqual(list(doc.extensions), ["a", "b"])

    def test_empty_header(self):
        units = {}
        before = sys.getrefcount(units)
        doc = T.header_to_structure("", None, [], "", "", "", None, None, [], [], units)
        self.assertEqual(doc, s.BaseStructure("", None, {}, (), "", "", "", None, None, (), {}))
        del doc
        self.assertEqual(sys.getrefcount(units), before)

    def test_failing_class_releases_data(self):
        units = {}
        before = sys.getrefcount(units)
        with mock.patch.object(s, "BaseStructure", None):
            with self.assertRaises(TypeError):
                T.header_to_structure("", None, [], "", "", "", None, None, [], [], units)
        self.assertEqual(sys.getrefcount(units), before)


class ExportHeaderTest(unittest.TestCase):
    def document(self, **changes):
        doc = s.BaseStructure("en-US", "de", {}, ["de", "fr"], "2.0", "tool", "2024-01-01", "en", "de", ("de",),
                              {"b": "2", "a": "1"})
        for name, value in changes.items():
            setattr(doc, name, value)
        return doc

    def test_fields(self):
        self.assertEqual(T.extract_export_header(self.document()),
                         ("2.0", ["de", "fr"], ["de"], "tool", "2024-01-01", "en-US", "de", "en", "de",
                          {"a": "1", "b": "2"}))

    def test_rules(self):
        cases = [
            ("empty source_locale is absent", dict(source_locale=""), 5, None),
            ("empty target_locale is absent", dict(target_locale=""), 6, None),
            ("empty target_locales entries are left out", dict(target_locales=["", "de", ""]), 1, ["de"]),
            ("None target_locale is absent", dict(target_locale=None), 6, None),
            ("None languages are absent", dict(source_language=None, target_language=None), slice(7, 9),
             (None, None)),
            ("tuple target_locales", dict(target_locales=("x", "y")), 1, ["x", "y"]),
            ("list target_languages", dict(target_languages=["x"]), 2, ["x"]),
            ("empty extensions", dict(extensions={}), 9, {}),
        ]
        for name, changes, index, expected in cases:
            with self.subTest(name):
                self.assertEqual(T.extract_export_header(self.document(**changes))[index], expected)

    def test_errors(self):
        cases = [
            ("source_locale None", dict(source_locale=None), TypeError, NONE_STR),
            ("format_version int", dict(format_version=1), TypeError, INT_STR),
            ("target_locales str", dict(target_locales="de"), TypeError, "Can't extract `str` to `Vec`"),
            ("target_locales None", dict(target_locales=None), TypeError,
             "'None' is not an instance of 'Sequence'"),
            ("export_origin None", dict(export_origin=None), TypeError, NONE_STR),
            ("extensions None", dict(extensions=None), ValueError, "extensions must be a dict"),
            ("extensions value int", dict(extensions={"a": 1}), TypeError, INT_STR),
            ("extensions key int", dict(extensions={1: "a"}), TypeError, INT_STR),
            ("extensions value None", dict(extensions={"a": None}), TypeError, NONE_STR),
        ]
        for name, changes, error, message in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    T.extract_export_header(self.document(**changes))
                self.assertEqual(str(caught.exception), message)
                self.assertIsNone(getattr(caught.exception, "__notes__", None))

    def test_missing_attribute_after_earlier_reads(self):
        fields = dataclasses.asdict(self.document())
        del fields["export_timestamp"]
        doc = types.SimpleNamespace(**fields)
        log = []
        with self.assertRaises(AttributeError):
            T.extract_export_header(Recorder(doc, log))
        self.assertEqual(log, ["source_locale", "format_version", "target_locale", "source_language",
                               "target_language", "target_locales", "target_languages", "export_origin",
                               "export_timestamp"])

    def test_extension_maps(self):
        class Sneaky(dict):
            def items(self):
                return [("fake", "fake")]

            def __iter__(self):
                return iter(["fake"])

        self.assertEqual(T.extract_extension_map(Sneaky(real="r")), {"real": "r"})
        self.assertEqual(T.extract_extensions(Sneaky(real="r"), "attributes"), [("real", "r")])
        with self.assertRaises(ValueError) as caught:
            T.extract_extensions(None, "attributes")
        self.assertEqual(str(caught.exception), "attributes must be a dict")
        with self.assertRaises(ValueError) as caught:
            T.extract_extension_map([("a", "b")])
        self.assertEqual(str(caught.exception), "extensions must be a dict")

    def test_data_not_dict_error(self):
        with self.assertRaises(ValueError) as caught:
            T.data_not_dict_error()
        self.assertEqual(str(caught.exception), "BaseStructure.data must be a dict")


class Lazy(s.Data):
    """A unit whose source is made on each read, as a store that decodes
    on access gives it: the str dies once copied."""

    @property
    def source(self) -> str:
        return f"{self.number:08d} " + "is one of many rather ordinary messages " * 25

    @source.setter
    def source(self, number: int) -> None:
        self.number = number


class HostTextTallyTest(unittest.TestCase):
    UNITS = 9_000  # of about 1 KB each: every output passes the 8 MiB that any output may take
    EXPORTS = ("base.xliff", "base.tmx", "stream.xliff", "base.po", "native.zarno")

    def export(self, name: str, items) -> int:
        # items: a fresh iterable of (identifier, unit) for each export.
        path = os.path.join(self.directory.name, name)
        base = s.BaseStructure(source_locale="en", target_locale="de", data={})
        if name == "stream.xliff":
            base.extensions = {"input_format": "docx"}
            base.items = iter(items())
            return tarvex.export_stream_interchange(base, path, "xliff")
        if name == "native.zarno":
            writer = tarvex.ZarnoWriter(path, "en", None, [], "0.1", "", "", None, None, [], {})
            units = list(items())
            for start in range(0, len(units), 1_000):
                writer.write_batch(units[start:start + 1_000])
            writer.close()
            return len(units)
        base.data = dict(items())
        if name == "base.po":
            return tarvex.export_base_po(base, path)
        return tarvex.export_base_interchange(base, path, name.rsplit(".", 1)[1])

    def setUp(self) -> None:
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def test_every_reference_to_a_text_counts(self) -> None:
        # Texts made on access (a str that died may leave its address to the
        # next one), and one str that every unit holds: either way the
        # document holds 9 MB of text, which every export writes.
        shared = "x" * 1_000
        documents = {
            "made on access": lambda: ((f"u{i}", Lazy(source=i)) for i in range(self.UNITS)),
            "one text in every unit": lambda: ((f"u{i}", s.Data(source=shared)) for i in range(self.UNITS)),
        }
        for document, made in documents.items():
            for name in self.EXPORTS:
                with self.subTest(document=document, export=name):
                    self.assertEqual(self.export(name, made), self.UNITS)
                    self.assertGreater(os.path.getsize(os.path.join(self.directory.name, name)), 8 * 1024 * 1024)


@unittest.skipIf(testing_helpers.UNDER_ADDRESS_SANITIZER, "the sanitizer's memory use says nothing of ours")
class ExportMemory(unittest.TestCase):
    """Peak memory of exports, each in a process of its own (export_child):
    an export holds the batch it converts, not the texts it has seen, and a
    text that many units share once."""

    def peak_mb(self, kind: str, units: int) -> float:
        done = subprocess.run([sys.executable, __file__, "export", kind, str(units)], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        written, peak = done.stdout.split()
        self.assertEqual(int(written), units)
        return float(peak)

    def test_units_of_a_megabyte_made_per_unit(self) -> None:
        # Items streamed from a generator, Data whose source is made on
        # access (to XLIFF, and to PO, whose entries go to a temporary file
        # once they hold 32 MiB, also when every entry comes back from it
        # for a plural form that follows all the families): 512 of them
        # peak like 64.
        for kind in ("stream", "base", "base.po", "forms apart"):
            with self.subTest(kind):
                few, many = self.peak_mb(kind, 64), self.peak_mb(kind, 512)
                self.assertLess(many, few + 32, f"{few:.1f} MB for 64 units, {many:.1f} MB for 512")

    def test_a_note_every_unit_holds_stays_one_text_on_disk(self) -> None:
        # 512 families of 100 KB whose forms 1 follow all forms 0, every unit
        # holding one note of a megabyte: each entry comes back from the
        # temporary file holding the note itself, not a copy of it (copies
        # took 600 MB).
        self.assertLess(self.peak_mb("forms apart, one note", 512), 96)

    def test_a_group_note_of_a_megabyte_above_500_units(self) -> None:
        # export_base_po writes a catalogue of 500 MB from the materialised
        # document; its entries hold the note once.
        self.assertLess(self.peak_mb("note", 500), 64)


def export_child(kind: str, units: int) -> None:
    """Prints the units exported to /dev/null and the peak memory in MB the
    export took past what the process held before it."""
    megabyte = "x" * 1_000_000

    class Made(s.Data):
        @property
        def source(self) -> str:
            return f"{self.number:08d}" + megabyte[8:]

        @source.setter
        def source(self, number: int) -> None:
            self.number = number

    document = s.BaseStructure(source_locale="en", target_locale="de", data={})
    if kind == "note":
        directory = tempfile.mkdtemp()
        path = os.path.join(directory, "note.xlf")
        body = "".join(f'<trans-unit id="u{i}"><source>Source {i}</source></trans-unit>' for i in range(units))
        with open(path, "w", encoding="utf-8") as out:
            out.write('<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2"><file original="d" '
                      'datatype="plaintext" source-language="en" target-language="de"><body><group id="g">'
                      f"<note>{megabyte}</note>{body}</group></body></file></xliff>")
        document = tarvex.materialize_interchange(path, "xliff")
        os.unlink(path)
        os.rmdir(directory)
    elif kind in ("base", "base.po"):
        document.data = {f"u{i}": Made(source=i) for i in range(units)}
    elif kind == "forms apart":
        document.data = {f"p{i}[0]": Made(source=i, target="a", plural=s.Plural(variant=f"{i} many"))
                         for i in range(units)}
        document.data.update({f"p{i}[1]": s.Data(source=f"{i} many", target="b", plural=s.Plural(variant=f"{i} many"))
                              for i in range(units)})
    elif kind == "forms apart, one note":
        # Entries of their own text, small beside a note every unit holds.
        def noted() -> list:
            return [s.Comment(megabyte, None, None, None, {})]

        document.data = {f"p{i}[0]": s.Data(source=f"{i:06d} " + "x" * 100_000, target="a",
                                            plural=s.Plural(variant=f"{i} many"), comments=noted())
                         for i in range(units)}
        document.data.update({f"p{i}[1]": s.Data(source=f"{i} many", target="b", plural=s.Plural(variant=f"{i} many"),
                                                 comments=noted()) for i in range(units)})
    else:
        document.extensions = {"input_format": "docx"}
        document.items = ((f"u{i}", s.Data(source=f"{i:08d}" + megabyte[8:])) for i in range(units))
    # The high-water mark starts again from what the process holds now.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")

    def high_water_mb() -> float:
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024

    before = high_water_mb()
    if kind in ("note", "base.po", "forms apart", "forms apart, one note"):
        written = tarvex.export_base_po(document, os.devnull)
    elif kind == "base":
        written = tarvex.export_base_interchange(document, os.devnull, "xliff")
    else:
        written = tarvex.export_stream_interchange(document, os.devnull, "xliff")
    print(written, high_water_mb() - before)


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "export":
    export_child(sys.argv[2], int(sys.argv[3]))
elif __name__ == "__main__":
    unittest.main()
