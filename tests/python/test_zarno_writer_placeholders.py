"""ZarnoWriter.write_batch restores projected placeholders before writing
(or writes them as literal text), and a unit the engine refuses aborts the
writer like any failed write; write itself leaves units as they are."""
from __future__ import annotations

import os
import tempfile
import unittest

import zarno._tarvex as tarvex
from zarno.data import structure as s
from zarno.data import tag_types as tt

from zarno_documents import EMPTY_ARGS

Status = s.TranslationStatus
TOKEN = "{ZARNO_P1}"


def runtime_tie() -> tt.TieData:
    return tt.TieData(
        "zarno-ph-1", tt.TieType.PLACEHOLDER_STANDALONE,
        {"zarno.placeholder.kind": "runtime", "zarno.placeholder.syntax": "c-printf", "zarno.placeholder.key": "@0",
         "zarno.placeholder.role": "value", "zarno.placeholder.value_type": "string",
         "zarno.placeholder.sequence": "1", "zarno.placeholder.token": TOKEN},
        "", 6, 0, None, None, "%s")


def projected(target: str = f"Hallo {TOKEN}", **targets: s.TargetData) -> s.Data:
    """"Hello %s" as projection leaves it, translated as text only."""
    return s.Data(
        source=f"Hello {TOKEN}",
        target=target,
        targets=targets or {"fr": s.TargetData(f"Bonjour {TOKEN}", Status.NEW, None, None, s.Meta(), [], {})},
        tags=s.Tags({"zarno-ph-1": runtime_tie()}, {}, [s.TextPart("Hello "), s.CodePart("zarno-ph-1")], []),
    )


class WriteBatchPlaceholders(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out.zarno")

    def written(self, write) -> s.Data:
        writer = tarvex.ZarnoWriter(self.out, *EMPTY_ARGS)
        write(writer)
        writer.close()
        reader = tarvex.ZarnoReader(self.out)
        [(_, data)] = reader.read_batch()
        reader.close()
        return data

    def test_restored_by_default(self) -> None:
        for write in (lambda w: w.write_batch([("u", projected())]),
                      lambda w: w.write_batch([("u", projected())], resolve_placeholders=True)):
            data = self.written(write)
            self.assertEqual((data.source, data.target, data.targets["fr"].text),
                             ("Hello %s", "Hallo %s", "Bonjour %s"))
            self.assertEqual(data.tags.source_tag_map, {})

    def test_projected_by_the_engine_comes_back(self) -> None:
        original = s.Data(source="Hello %s and %d", target="Hallo %s und %d")
        projection = tarvex.project_data_placeholders(original, syntaxes=["c-printf"])
        self.assertNotEqual(projection.source, original.source)
        data = self.written(lambda w: w.write_batch([("u", projection)]))
        self.assertEqual((data.source, data.target), (original.source, original.target))

    def test_literal_tokens_without_restoring(self) -> None:
        data = self.written(lambda w: w.write_batch([("u", projected())], resolve_placeholders=False))
        self.assertEqual((data.source, data.target, data.targets["fr"].text),
                         (f"Hello {TOKEN}", f"Hallo {TOKEN}", f"Bonjour {TOKEN}"))
        self.assertEqual((data.tags.source_tag_map, data.tags.source_parts), ({}, [s.TextPart(f"Hello {TOKEN}")]))

    def test_write_leaves_the_projection_as_it_is(self) -> None:
        data = self.written(lambda w: w.write("u", projected()))
        self.assertEqual(data.source, f"Hello {TOKEN}")
        self.assertEqual(list(data.tags.source_tag_map), ["zarno-ph-1"])

    def test_refused_unit_aborts_and_deletes_the_output(self) -> None:
        tagged_without_text = s.TargetData(
            None, Status.NEW, s.TargetTags({"t": tt.TieData("t", tt.TieType.BR_STANDALONE, {}, "", 0, 0, None,
                                                            None, None)}, [s.CodePart("t")]),
            None, s.Meta(), [], {})
        cases = (
            (projected(de=tagged_without_text), True, "text parts do not reproduce the associated plain text"),
            (projected(de=tagged_without_text), False, "text parts do not reproduce the associated plain text"),
            (s.Data(source="x", targets={"de": tagged_without_text}), True,
             "text parts do not reproduce the associated plain text"),
            (projected("Hallo {ZARNO_P2}"), True,
             'translated target contains unknown projected placeholder token "{ZARNO_P2}"'),
        )
        for data, resolve, message in cases:
            with self.subTest(message=message, resolve=resolve):
                writer = tarvex.ZarnoWriter(self.out, *EMPTY_ARGS)
                with self.assertRaises(ValueError) as caught:
                    writer.write_batch([("ok", s.Data(source="fine")), ("u", data)], resolve_placeholders=resolve)
                self.assertEqual(str(caught.exception), message)
                self.assertFalse(os.path.exists(self.out))
                self.assertTrue(writer.closed)
                with self.assertRaises(RuntimeError) as caught:
                    writer.write_batch([])
                self.assertEqual(str(caught.exception), "Zarno writer is aborted")


if __name__ == "__main__":
    unittest.main()
