"""Projection, restoration and literalization as Python sees them: the
project_placeholders tuple, the three data functions, their errors, and the
moment at which the host package is imported."""
import copy
import sys
import threading
import unittest
from unittest import mock

import zarno._tarvex as tarvex
from zarno.data import structure as s
from zarno.data import tag_types as tt

Status = s.TranslationStatus


def raised(call):
    try:
        call()
    except Exception as error:  # noqa: BLE001
        return error
    raise AssertionError("no exception raised")


def runtime_tie(sequence, token, original, key="@0", syntax="c-printf", position=0):
    return tt.TieData(
        f"zarno-ph-{sequence}", tt.TieType.PLACEHOLDER_STANDALONE,
        {"zarno.placeholder.kind": "runtime", "zarno.placeholder.syntax": syntax, "zarno.placeholder.key": key,
         "zarno.placeholder.role": "value", "zarno.placeholder.value_type": "string",
         "zarno.placeholder.sequence": str(sequence), "zarno.placeholder.token": token},
        "", position, sequence - 1, None, None, original)


def paired_data():
    """A unit with paired inline tags, a runtime placeholder and targets."""
    return s.Data(
        source="Click here for %s",
        target="Cliquez ici pour %s",
        targets={
            "de": s.TargetData("Hier klicken für %s", Status.TRANSLATED, None, None, s.Meta(), [], {"x": "y"}),
            "it": s.TargetData(None, Status.NEW, None, None, s.Meta(), [], {}),
        },
        tags=s.Tags(
            source_tag_map={
                "1": tt.TieData("1", tt.TieType.A_OPEN, {"href": "#"}, "", 6, 0, "p", "a", "<a>"),
                "2": tt.TieData("2", tt.TieType.A_CLOSE, {}, "", 10, 1, "p", "a", "</a>"),
            },
            source_parts=[s.TextPart("Click "), s.CodePart("1"), s.TextPart("here"), s.CodePart("2"),
                          s.TextPart(" for %s")],
        ),
        status=Status.DRAFT,
        extensions={"flags": "c-format"},
    )


class ProjectPlaceholdersTest(unittest.TestCase):
    def test_tuple_of_text_tags_parts_and_namespace(self):
        self.assertEqual(
            tarvex.project_placeholders("Hello %s", syntaxes=["c-printf"]),
            ("Hello {ZARNO_P1}", {"zarno-ph-1": runtime_tie(1, "{ZARNO_P1}", "%s", position=6)},
             [s.TextPart("Hello "), s.CodePart("zarno-ph-1")], "ZARNO"))

    def test_positions_are_byte_offsets(self):
        _, tags, _, _ = tarvex.project_placeholders("é %s and %d", syntaxes=["c-printf"])
        self.assertEqual([tie.position for tie in tags.values()], [3, 10])
        self.assertEqual([tie.attributes["zarno.placeholder.key"] for tie in tags.values()], ["@0", "@1"])

    def test_text_without_placeholders_and_colliding_text(self):
        self.assertEqual(tarvex.project_placeholders(""), ("", {}, [], "ZARNO"))
        self.assertEqual(tarvex.project_placeholders("Hello"), ("Hello", {}, [s.TextPart("Hello")], "ZARNO"))
        text, _, _, namespace = tarvex.project_placeholders("{ZARNO_P1} %s", syntaxes=["c-printf"])
        self.assertRegex(namespace, r"^ZARNO_[0-9A-F]{16}$")
        self.assertEqual(text, "{ZARNO_P1} {" + namespace + "_P1}")

    def test_errors(self):
        cases = [
            (dict(syntaxes=["nope"]), ValueError, 'unknown placeholder syntax "nope"', None),
            (dict(max_nesting=0), ValueError, "max_nesting must be greater than zero", None),
            (dict(max_occurrences=1), ValueError, "placeholder occurrence limit 1 exceeded", None),
            (dict(max_input_bytes=3), ValueError, "placeholder input is 5 bytes; limit is 3", None),
            (dict(auto_detect=None), TypeError, None, "auto_detect"),
        ]
        for kwargs, error_type, message, note in cases:
            with self.subTest(kwargs=kwargs):
                error = raised(lambda: tarvex.project_placeholders("%s %s", **kwargs))
                self.assertIs(type(error), error_type)
                if message is not None:
                    self.assertEqual(str(error), message)
                self.assertEqual(getattr(error, "__notes__", None), None if note is None else
                                 [f"while processing '{note}'"])


class HostImportTest(unittest.TestCase):
    """The host package is imported only after the engine has succeeded."""

    def test_engine_errors_come_before_the_import(self):
        with mock.patch.dict(sys.modules, {"zarno.data.structure": None}):
            error = raised(lambda: tarvex.project_placeholders("%s", max_input_bytes=1))
            self.assertEqual(str(error), "placeholder input is 2 bytes; limit is 1")
            self.assertIsInstance(raised(lambda: tarvex.project_placeholders("%s")), ImportError)
            self.assertIsInstance(raised(lambda: tarvex.project_placeholders("")), ImportError)
            data = s.Data(source="x", targets={"fr": s.TargetData("{ZARNO_P1}")},
                          tags=s.Tags({"zarno-ph-1": runtime_tie(1, "{ZARNO_P1}", "%s")}, {},
                                      [s.TextPart("x"), s.CodePart("zarno-ph-1")], []))
            self.assertEqual(str(raised(lambda: tarvex.resolve_data_placeholders(data))),
                             "text parts do not reproduce the associated plain text")
            self.assertIsInstance(raised(lambda: tarvex.resolve_data_placeholders(s.Data("x"))), ImportError)


class DataPlaceholdersTest(unittest.TestCase):
    def test_project_then_resolve_gives_the_unit_back(self):
        data = paired_data()
        before = copy.deepcopy(data)
        projected = tarvex.project_data_placeholders(data)
        self.assertEqual(data, before)  # the argument is never changed
        self.assertIsNot(projected, data)
        self.assertEqual(projected.source, "Click {ZARNO_P1}here{ZARNO_P2} for {ZARNO_P3}")
        self.assertEqual(projected.target, "Cliquez ici pour {ZARNO_P1}")
        self.assertEqual(projected.targets["de"].text, "Hier klicken für {ZARNO_P1}")
        self.assertEqual(projected.targets["de"].tags.parts,
                         [s.TextPart("Hier klicken für "), s.CodePart("zarno-ph-1")])
        self.assertIsNone(projected.targets["it"].tags)
        self.assertEqual(projected.tags.source_tag_map["1"].attributes,
                         {"href": "#", "zarno.placeholder.kind": "inline", "zarno.placeholder.sequence": "1",
                          "zarno.placeholder.token": "{ZARNO_P1}"})

        resolved = tarvex.resolve_data_placeholders(projected)
        self.assertEqual(resolved.source, data.source)
        self.assertEqual(resolved.target, data.target)
        self.assertEqual(resolved.tags.source_tag_map, data.tags.source_tag_map)
        self.assertEqual(resolved.tags.source_parts, data.tags.source_parts)
        self.assertEqual(resolved.tags.target_parts, [s.TextPart("Cliquez ici pour %s")])
        self.assertEqual(resolved.targets["de"].text, "Hier klicken für %s")
        self.assertEqual(resolved.targets["de"].tags, s.TargetTags({}, [s.TextPart("Hier klicken für %s")]))
        self.assertEqual(resolved.targets["it"], data.targets["it"])
        self.assertEqual((resolved.status, resolved.extensions), (data.status, data.extensions))

    def test_translated_target_is_rebuilt_against_the_source(self):
        projected = tarvex.project_data_placeholders(paired_data(), project_targets=False)
        projected.targets["fr"] = s.TargetData("Pour {ZARNO_P3}, cliquez {ZARNO_P1}ici{ZARNO_P2}")
        resolved = tarvex.resolve_data_placeholders(projected)
        fr = resolved.targets["fr"]
        self.assertEqual(fr.text, "Pour %s, cliquez ici")
        self.assertEqual(fr.tags.parts, [s.TextPart("Pour %s, cliquez "), s.CodePart("1"), s.TextPart("ici"),
                                         s.CodePart("2")])
        self.assertEqual(fr.tags.tag_map, paired_data().tags.source_tag_map)

    def test_restoration_errors(self):
        projected = tarvex.project_data_placeholders(paired_data(), project_targets=False)
        cases = [
            ("{ZARNO_P1}{ZARNO_P2}{ZARNO_P3}{ZARNO_P3}",
             'translated target repeats projected placeholder token "{ZARNO_P3}"'),
            ("{ZARNO_P1}{ZARNO_P2}{ZARNO_P4}", 'translated target contains unknown projected placeholder token '
                                               '"{ZARNO_P4}"'),
            ("{ZARNO_P1}{ZARNO_P2}", 'translated target is missing projected placeholder token "{ZARNO_P3}"'),
            ("{ZARNO_P2}{ZARNO_P1}{ZARNO_P3}",
             'translated target places projected inline token "{ZARNO_P2}" in an invalid order'),
            ("{ZARNO_P1" + "é" * 200, 'invalid projected placeholder token "{ZARNO_P1' + "é" * 119 + '"'),
            ("x{ZARNO_P1\t", 'invalid projected placeholder token "{ZARNO_P1\\t"'),
        ]
        for target, message in cases:
            with self.subTest(target=target[:20]):
                unit = copy.deepcopy(projected)
                unit.targets["fr"] = s.TargetData(target)
                error = raised(lambda: tarvex.resolve_data_placeholders(unit))
                self.assertIs(type(error), ValueError)
                self.assertEqual(str(error), message)

    def test_literalize_keeps_the_tokens(self):
        projected = tarvex.project_data_placeholders(paired_data())
        literal = tarvex.literalize_data_placeholders(projected)
        self.assertEqual(literal.source, projected.source)
        self.assertEqual(literal.tags.source_tag_map, {})
        self.assertEqual(literal.tags.source_parts, [s.TextPart(projected.source)])
        self.assertEqual(literal.targets["de"].tags, s.TargetTags({}, [s.TextPart("Hier klicken für {ZARNO_P1}")]))

    def test_switches_and_flags(self):
        data = s.Data(source="%s {0}", target="%d", extensions={"flags": "no-c-format"})
        projected = tarvex.project_data_placeholders(data, inline_placeholders=False)
        self.assertEqual((projected.source, projected.target), ("{ZARNO_P1} {ZARNO_P2}", "{ZARNO_P1}"))
        projected = tarvex.project_data_placeholders(data, project_targets=False)
        self.assertEqual((projected.source, projected.target), ("{ZARNO_P1} {ZARNO_P2}", "%d"))
        self.assertEqual(tarvex.project_data_placeholders(data, runtime_placeholders=False), data)
        # The "flags" extension is read by the reader hook only, not here.
        self.assertEqual(tarvex.project_data_placeholders(s.Data(source="%s", extensions={"flags": "no-c-format"}),
                                                          syntaxes=["c-printf"]).source, "{ZARNO_P1}")

    def test_argument_errors(self):
        cases = [
            (lambda: tarvex.project_data_placeholders(s.Data(), runtime_placeholders=1), TypeError,
             "runtime_placeholders"),
            (lambda: tarvex.project_data_placeholders(s.Data(), project_targets=None), TypeError, "project_targets"),
            (lambda: tarvex.project_data_placeholders(s.Data(), max_nesting=-1), OverflowError, "max_nesting"),
            (lambda: tarvex.project_data_placeholders(s.Data(), syntaxes="c-printf"), TypeError, "syntaxes"),
        ]
        for call, error_type, note in cases:
            with self.subTest(note=note):
                error = raised(call)
                self.assertIs(type(error), error_type)
                self.assertEqual(error.__notes__, [f"while processing '{note}'"])
        # data is converted last and its errors carry no note; option errors come after it.
        for call in (lambda: tarvex.project_data_placeholders(object(), syntaxes=["nope"]),
                     lambda: tarvex.resolve_data_placeholders(object()),
                     lambda: tarvex.literalize_data_placeholders(object())):
            error = raised(call)
            self.assertIs(type(error), AttributeError)
            self.assertFalse(getattr(error, "__notes__", None))
        error = raised(lambda: tarvex.project_data_placeholders(object(), max_occurrences="1"))
        self.assertEqual((type(error), error.__notes__), (TypeError, ["while processing 'max_occurrences'"]))
        error = raised(lambda: tarvex.project_data_placeholders(s.Data(), syntaxes=["nope"]))
        self.assertEqual(str(error), 'unknown placeholder syntax "nope"')
        self.assertIs(type(raised(lambda: tarvex.resolve_data_placeholders())), TypeError)

    def test_calls_in_many_threads_at_once(self):
        expected = tarvex.resolve_data_placeholders(tarvex.project_data_placeholders(paired_data()))
        failures = []

        def work():
            for _ in range(50):
                got = tarvex.resolve_data_placeholders(tarvex.project_data_placeholders(paired_data()))
                if got != expected:
                    failures.append(got)

        threads = [threading.Thread(target=work) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])

    def test_signatures_and_registration_order(self):
        self.assertEqual(tarvex.resolve_data_placeholders.__text_signature__, "(data)")
        self.assertEqual(tarvex.project_data_placeholders.__text_signature__,
                         "(data, runtime_placeholders=True, inline_placeholders=True, project_targets=True, "
                         "syntaxes=None, gettext_flags=None, auto_detect=True, max_input_bytes=None, "
                         "max_occurrences=None, max_placeholder_bytes=None, max_nesting=None)")
        names = ["detect_placeholders", "project_placeholders", "project_data_placeholders",
                 "resolve_data_placeholders", "literalize_data_placeholders", "canonicalize_placeholders",
                 "reform_placeholders"]
        self.assertEqual([name for name in tarvex.__all__ if name in names], names)


if __name__ == "__main__":
    unittest.main()
