"""The interchange error value as Python sees it: a message as ValueError, an
I/O error as a plain OSError with its text alone, an XML error as ValueError
"invalid XML: ..."; and the XML tokenizer's failures over real files."""
from __future__ import annotations

import os
import tempfile
import unittest

import _tarvex_testing as testing

from testing_helpers import raised


class Variants(unittest.TestCase):
    def test_each_variant_becomes_its_exception(self) -> None:
        cases = [
            ("message", ValueError,
             "XML text contains character U+0001, which is not permitted in XML 1.0"),
            ("io", OSError, "No such file or directory (os error 2)"),
            ("io_nul", OSError, "file name contained an unexpected NUL byte"),
            ("xml", ValueError, "invalid XML: mismatched end tag at byte 4"),
        ]
        for variant, kind, text in cases:
            with self.subTest(variant=variant):
                error = raised(lambda: testing.interchange_error(variant))
                self.assertIs(type(error), kind)
                self.assertEqual(error.args, (text,))
                self.assertIsNone(getattr(error, "errno", None))
                self.assertIsNone(getattr(error, "filename", None))


class TokenizerFiles(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, data: bytes) -> str:
        path = os.path.join(self.dir.name, "in.xml")
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def test_events_of_a_file(self) -> None:
        path = self.write(b"\xef\xbb\xbf<?xml version='1.0'?><r a='1'>t&amp;<!--c--></r>")
        self.assertEqual(testing.xml_event_kinds(path),
                         ["declaration", "start", "text", "reference", "comment", "end"])

    def test_a_directory_opens_then_fails_to_read_as_invalid_xml(self) -> None:
        error = raised(lambda: testing.xml_event_kinds(self.dir.name))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "invalid XML: Is a directory (os error 21)")

    def test_a_missing_file_is_a_plain_os_error(self) -> None:
        error = raised(lambda: testing.xml_event_kinds(os.path.join(self.dir.name, "missing.xml")))
        self.assertIs(type(error), OSError)
        self.assertEqual(error.args, ("No such file or directory (os error 2)",))

    def test_a_path_with_nul_is_refused_before_opening(self) -> None:
        error = raised(lambda: testing.xml_event_kinds("a\0b"))
        self.assertIs(type(error), OSError)
        self.assertEqual(str(error), "file name contained an unexpected NUL byte")

    def test_malformed_markup_names_the_byte(self) -> None:
        error = raised(lambda: testing.xml_event_kinds(self.write(b"<a>\n<b></a>")))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "invalid XML: mismatched end tag at byte 7")


if __name__ == "__main__":
    unittest.main()
