"""The native document's Python edges: opening a writer from a path and an
extensions object, the exceptions of writer errors and of reading errors."""
from __future__ import annotations

import errno
import os
import tempfile
import unittest

import _tarvex_testing as T

EMPTY = '@zarno 1\ndocument {\n  source_locale = "en"\n}\n'


class WriterOpening(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str) -> str:
        return os.path.join(self.dir.name, name)

    def test_document_is_written_with_extensions_in_dict_order(self) -> None:
        path = self.path("out.zarno")
        T.write_document(path, {"z": "1", "": "empty key"}, ["u1", "u\"2"])
        with open(path, encoding="utf-8") as f:
            self.assertEqual(
                f.read(),
                '@zarno 1\ndocument {\n  source_locale = "en"\n  extension "z" = "1"\n'
                '  extension "" = "empty key"\n}\n'
                '\nunit "u1" {\n  source = "u1"\n}\n'
                '\nunit "u\\"2" {\n  source = "u\\"2"\n}\n',
            )
        self.assertEqual(T.read_document(path), ["u1", 'u"2'])

    def test_missing_directory_raises_without_file_name_and_creates_nothing(self) -> None:
        path = self.path("missing/out.zarno")
        with self.assertRaises(FileNotFoundError) as caught:
            T.write_document(path, {})
        self.assertEqual(caught.exception.errno, errno.ENOENT)
        self.assertIsNone(caught.exception.filename)
        self.assertEqual(os.listdir(self.dir.name), [])

    def test_bad_extensions_touch_no_file(self) -> None:
        for extensions, error in (([], ValueError), ({"k": 1}, TypeError), ({1: "v"}, TypeError)):
            with self.subTest(extensions=extensions):
                with self.assertRaises(error):
                    T.write_document(self.path("out.zarno"), extensions)
                self.assertEqual(os.listdir(self.dir.name), [])

    def test_nul_in_path_is_an_os_error(self) -> None:
        with self.assertRaises(OSError) as caught:
            T.write_document("a\0b", {})
        self.assertEqual(caught.exception.args, ("file name contained an unexpected NUL byte",))

    def test_repeated_unit_identifier_is_a_value_error(self) -> None:
        with self.assertRaises(ValueError) as caught:
            T.write_document(self.path("out.zarno"), {}, ["a", "b", "a"])
        self.assertEqual(str(caught.exception), 'duplicate key "a" in document.units')


class WriterErrors(unittest.TestCase):
    def test_variants(self) -> None:
        cases = (
            ("duplicate", ValueError, ('duplicate key "f\\"r" in unit "u\\n".targets',)),
            ("line", ValueError, ("canonical line is 1048577 bytes; maximum is 1048576 bytes",)),
            ("state", ValueError, ("cannot finish while writer is finished",)),
            ("io_text", OSError, ("failed to write the buffered data",)),
        )
        for variant, error, args in cases:
            with self.subTest(variant=variant):
                with self.assertRaises(error) as caught:
                    T.writer_error(variant)
                self.assertIs(type(caught.exception), error)
                self.assertEqual(caught.exception.args, args)

    def test_io_with_an_error_number_has_no_file_name(self) -> None:
        with self.assertRaises(OSError) as caught:
            T.writer_error("io")
        self.assertEqual(caught.exception.errno, errno.ENOSPC)
        self.assertIsNone(caught.exception.filename)


class ReaderErrors(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_missing_document_carries_its_path(self) -> None:
        path = os.path.join(self.dir.name, "missing.zarno")
        with self.assertRaises(FileNotFoundError) as caught:
            T.read_document(path)
        self.assertEqual(caught.exception.errno, errno.ENOENT)
        self.assertEqual(caught.exception.filename, path)

    def test_directory_is_a_plain_os_error_with_code(self) -> None:
        with self.assertRaises(OSError) as caught:
            T.read_document(self.dir.name)
        self.assertIs(type(caught.exception), OSError)
        self.assertEqual(len(caught.exception.args), 1)
        self.assertTrue(caught.exception.args[0].startswith("ZRN001 at line 1, column 1: "), caught.exception.args)
        self.assertIsNone(caught.exception.filename)

    def test_malformed_document_is_a_value_error_with_code(self) -> None:
        path = os.path.join(self.dir.name, "dup.zarno")
        with open(path, "w", encoding="utf-8") as f:
            f.write(EMPTY + '\nunit "u1" {\n  source = ""\n}\nunit "u1" {\n')
        with self.assertRaises(ValueError) as caught:
            T.read_document(path)
        self.assertEqual(str(caught.exception), 'ZRN009 at line 9, column 1: duplicate unit id "u1"')


if __name__ == "__main__":
    unittest.main()
