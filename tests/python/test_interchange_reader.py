"""Reader: XLIFF and TMX streamed as 8-tuples. Every message of the reader
engine as Python sees it, batches, deferred errors, closing, the header
properties, the borrow flag while reading, several readers on several
threads; and xliff_plural."""
from __future__ import annotations

import gc
import os
import subprocess
import sys
import tempfile
import threading
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

CLOSED = "native interchange reader is closed"
XLIFF_HEAD = ('<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
              '<file original="f" source-language="en" target-language="de"><body>')
XLIFF_TAIL = "</body></file></xliff>"


def xliff(body: str) -> str:
    return XLIFF_HEAD + body + XLIFF_TAIL


def unit(unit_id: str, source: str = "s", extra: str = "") -> str:
    return f'<trans-unit id="{unit_id}"><source>{source}</source>{extra}</trans-unit>'


def tmx(body: str, header: str = '<header srclang="en"/>') -> str:
    return f'<tmx version="1.4">{header}<body>{body}</body></tmx>'


class ReaderCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, data: str | bytes, name: str = "in.xlf") -> str:
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as out:
            out.write(data.encode() if isinstance(data, str) else data)
        return path

    def reader(self, data: str | bytes, fmt: str = "xliff", *args, **kwargs) -> tarvex.Reader:
        reader = tarvex.Reader(self.write(data), fmt, *args, **kwargs)
        self.addCleanup(reader.close)
        return reader

    def read_all(self, data: str | bytes, fmt: str = "xliff", **kwargs) -> list:
        reader = self.reader(data, fmt, **kwargs)
        units = []
        while batch := reader.read_batch():
            units.extend(batch)
        return units

    def assert_raises_exactly(self, call, error_type, message) -> None:
        testing_helpers.assert_raises_exactly(self, call, error_type, message)


class Messages(ReaderCase):
    """Each failure of the engine reaches Python with its exact text, whether
    the constructor or a read meets it."""

    CASES = [
        # (document, format, exception, message)
        ("", "xliff", ValueError, "XML document does not contain the expected root element"),
        ("<?xml version='1.0'?><!-- only -->\n", "xliff", ValueError,
         "XML document does not contain the expected root element"),
        ("<tmx/>", "xliff", ValueError, "expected XLIFF XML root, found tmx"),
        ("<xliff/>", "tmx", ValueError, "expected TMX XML root, found xliff"),
        ("<xliff/><xliff/>", "xliff", ValueError, "XML document contains an element after the root element"),
        ("<xliff/></xliff>", "xliff", ValueError, "XML document contains an unexpected closing element"),
        (xliff(unit("a")) + "x", "xliff", ValueError, "XML document contains text outside the root element"),
        ("<![CDATA[x]]><xliff/>", "xliff", ValueError, "XML document contains CDATA outside the root element"),
        ("<xliff/>&lt;", "xliff", ValueError, "XML document contains an entity reference outside the root element"),
        (" <?xml version='1.0'?><xliff/>", "xliff", ValueError,
         "XML declaration must be the first token and appear only once"),
        ("<!DOCTYPE a><!DOCTYPE a><xliff/>", "xliff", ValueError,
         "XML doctype must appear before the root element and only once"),
        (XLIFF_HEAD + unit("a") + '<trans-unit id="b">', "xliff", ValueError,
         "XML document ended inside a translation unit"),
        (XLIFF_HEAD + unit("a"), "xliff", ValueError, "XML document ended before the root element was closed"),
        ("<xliff>" + "<g>" * 255 + "</g>" * 255 + "</xliff>", "xliff", None, None),
        ("<xliff>" + "<g>" * 256 + "</g>" * 256 + "</xliff>", "xliff", ValueError,
         "XML nesting exceeds 256 elements"),
        (xliff(unit("a", "&nbsp;")), "xliff", ValueError, "unresolved XML entity reference: &nbsp;"),
        (xliff(unit("a", "&#1;")), "xliff", ValueError,
         "XML character reference contains character U+0001, which is not permitted in XML 1.0"),
        (xliff(unit("a", "&#xD800;")), "xliff", ValueError,
         'invalid XML character reference: "&#xD800;" is not a Unicode scalar value'),
        (xliff(unit("a", "a\x01")), "xliff", ValueError,
         "XML text contains character U+0001, which is not permitted in XML 1.0"),
        (xliff(unit("a", "<![CDATA[\x1f]]>")), "xliff", ValueError,
         "XML CDATA contains character U+001F, which is not permitted in XML 1.0"),
        (xliff('<trans-unit id="a" x="\x01"/>'), "xliff", ValueError,
         "XML attribute contains character U+0001, which is not permitted in XML 1.0"),
        (xliff('<group resname="&#x1;"/>'), "xliff", ValueError,
         "XML attribute contains character U+0001, which is not permitted in XML 1.0"),
        (xliff(unit("a", "<b></c>")), "xliff", ValueError, "invalid XML: mismatched end tag at byte {}"),
        (xliff('<group x="&nbsp;"/>'), "xliff", ValueError,
         "invalid XML: unresolved entity reference &nbsp; in an attribute value at byte {}"),
        (b"<xliff>" + xliff(unit("a", "\xff")).encode("latin-1")[7:], "xliff", ValueError,
         "cannot decode XML text: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
        (b"<?xml version='1.0' encoding='Shift_JIS'?><xliff><a\x81></a\x81></xliff>", "xliff", ValueError,
         "cannot decode input using Shift_JIS"),
        (b"<?xml version='1.0' encoding='Shift_JIS'?><xliff><a b\x81='1'/></xliff>", "xliff", ValueError,
         "cannot decode input using Shift_JIS"),
        (b"<xliff><a b\xff='1'/></xliff>", "xliff", ValueError,
         "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1"),
        (b"<xliff><file><body><trans-unit><source><![CDATA[\xff]]></source></trans-unit></body></file></xliff>",
         "xliff", ValueError,
         "cannot decode XML CDATA: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
        (b"<xliff><file><body><trans-unit><source>&\xff;</source></trans-unit></body></file></xliff>", "xliff",
         ValueError,
         "cannot decode XML entity: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
        (XLIFF_HEAD + '<group restype="x-gettext-plurals">' + unit("a"), "xliff", ValueError,
         "XML document ended before the root element was closed"),
    ]

    def test_each_message(self) -> None:
        for data, fmt, error_type, message in self.CASES:
            with self.subTest(data=data[:80], message=message):
                def read():
                    return self.read_all(data, fmt)
                if error_type is None:
                    read()
                    continue
                error = testing_helpers.raised(read)
                self.assertIs(type(error), error_type)
                if "{}" in message:
                    prefix, _ = message.split("{}")
                    self.assertTrue(str(error).startswith(prefix), str(error))
                else:
                    self.assertEqual(error.args, (message,))

    def test_unit_over_64_mib(self) -> None:
        big = XLIFF_HEAD + '<trans-unit id="big"><source>' + "a" * (64 << 20) + "</source></trans-unit>" + XLIFF_TAIL
        self.assert_raises_exactly(lambda: self.read_all(big), ValueError,
                                   "invalid XML: XML event or translation unit exceeds 64 MiB")

    def test_retained_context_over_64_mib(self) -> None:
        note = "<note>" + "n" * (1 << 20) + "</note>"
        data = '<xliff><file><header>' + note * 65 + '</header><body>' + unit("a") + XLIFF_TAIL
        self.assert_raises_exactly(lambda: self.read_all(data), ValueError, "XML retained context exceeds 64 MiB")

    def test_paths(self) -> None:
        self.assert_raises_exactly(lambda: tarvex.Reader("a\0b", "xliff"), OSError,
                                   "file name contained an unexpected NUL byte")
        missing = os.path.join(self.dir.name, "missing.xlf")
        self.assert_raises_exactly(lambda: tarvex.Reader(missing, "xliff"), OSError,
                                   "No such file or directory (os error 2)")
        self.assert_raises_exactly(lambda: tarvex.Reader(self.dir.name, "xliff"), ValueError,
                                   "invalid XML: Is a directory (os error 21)")

    def test_selectors_before_the_file(self) -> None:
        missing = os.path.join(self.dir.name, "missing.xlf")
        cases = [
            (("TMX",), "format_name must be 'tmx' or 'xliff', got \"TMX\""),
            (("Xliff", None, None, "Full"), "format_name must be 'tmx' or 'xliff', got \"Xliff\""),
            (("xliff", None, None, "Full"), "mode must be 'full', 'text', or 'text_status', got \"Full\""),
            (("tmx", None, None, 'a"\\\t\n\0\x07'),
             "mode must be 'full', 'text', or 'text_status', got \"a\\\"\\\\\\t\\n\\0\\u{7}\""),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.assert_raises_exactly(lambda: tarvex.Reader(missing, *arguments), ValueError, message)
        testing_helpers.check_argument_error(self, lambda: tarvex.Reader(missing, "xliff", 1), TypeError,
                                             "source_language", "'int' object is not an instance of 'str'")


class Units(ReaderCase):
    def test_tuples(self) -> None:
        units = self.read_all(xliff(
            unit("a", "Hello", "<target>Hallo</target>")
            + unit("b", 'Hi <g id="1">you</g>', '<target state="translated">Du</target>')))
        self.assertEqual(units[0], (False, "a", "Hello", None, [("de", "Hallo")], "unknown",
                                    {"unit_id": "a", "resource": "f", "resource_index": "0"}, None))
        semantic, unit_id, source, target, targets, status, metadata, raw = units[1]
        self.assertEqual((semantic, unit_id, source, target, targets, status),
                         (True, "b", "Hi you", None, [("de", "Du")], "translated"))
        self.assertEqual(raw, b'<zarno-fragment xmlns="urn:oasis:names:tc:xliff:document:1.2"><trans-unit id="b">'
                              b'<source>Hi <g id="1">you</g></source><target state="translated">Du</target>'
                              b'</trans-unit></zarno-fragment>')
        self.assertIsInstance(metadata, dict)

    def test_many_files_in_one_batch(self) -> None:
        # More distinct texts than a bounded cache holds, each unit its own;
        # a unit's recorded identifier is its identifier's str, and the
        # (locale, text) pairs, holding strs alone, are left to reference
        # counting rather than the cyclic collector.
        body = "".join(f'<file original="f{i}" source-language="en" target-language="de-{i}"><body>'
                       f'{unit(f"u{i}", f"s{i}", f"<target>t{i}</target>")}</body></file>' for i in range(300))
        reader = self.reader(XLIFF_HEAD.split("<file")[0] + body + "</xliff>")
        units = reader.read_batch(300)
        self.assertEqual([(u[1], u[2], u[4], u[6]["resource"]) for u in units],
                         [(f"u{i}", f"s{i}", [(f"de-{i}", f"t{i}")], f"f{i}") for i in range(300)])
        for u in units:
            self.assertIs(u[6]["unit_id"], u[1])
            self.assertFalse(gc.is_tracked(u[4][0]))

    def test_line_ends(self) -> None:
        units = self.read_all(xliff(unit("a", "a\r\nb\rc&#13;d")))
        self.assertEqual(units[0][2], "a\nb\nc\rd")
        crlf = self.read_all(xliff(unit("a", "x", '<note>n</note>')).replace("<source>x", "<source>x\r\ny&#13;"))
        self.assertEqual(crlf[0][2], "x\ny\r")
        self.assertIn(b"<source>x\ny&#13;</source>", crlf[0][7])

    def test_tmx_and_modes(self) -> None:
        data = tmx('<tu tuid="t" usagecount="2"><prop type="x-status">approved</prop>'
                   '<tuv xml:lang="en"><seg>Hello</seg></tuv><tuv xml:lang="de"><seg>Hallo</seg></tuv></tu>')
        self.assertEqual([u[:6] for u in self.read_all(data, "tmx")],
                         [(True, "t", "Hello", None, [("de", "Hallo")], "approved")])
        self.assertEqual([u[:6] for u in self.read_all(data, "tmx", mode="text")],
                         [(False, "t", "Hello", None, [("de", "Hallo")], "unknown")])
        self.assertEqual([u[:6] for u in self.read_all(data, "tmx", target_language="DE", mode="text_status")],
                         [(False, "t", "Hello", "Hallo", [], "approved")])


class Lifecycle(ReaderCase):
    def test_batch_sizes(self) -> None:
        reader = self.reader(xliff("".join(unit(f"u{i}") for i in range(5))))
        for size in (0, 16385, 2**40):
            self.assert_raises_exactly(lambda: reader.read_batch(size), ValueError,
                                       "batch_size must be between 1 and 16384")
        self.assertRaises(TypeError, reader.read_batch, None)
        self.assertRaises(OverflowError, reader.read_batch, -1)
        self.assertEqual(len(reader.read_batch(1)), 1)
        self.assertEqual(len(reader.read_batch(batch_size=16384)), 4)
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])
        self.assertEqual(reader.read_batch(), [])

    def test_document_without_units(self) -> None:
        reader = self.reader(xliff(""))
        self.assertTrue(reader.closed)
        self.assertEqual(reader.read_batch(), [])
        self.assertEqual(reader.read_batch(), [])
        self.assertEqual(reader.target_locale, "de")

    def test_close(self) -> None:
        reader = self.reader(xliff(unit("a") + unit("b")))
        self.assertIsNone(reader.close())
        self.assertTrue(reader.closed)
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)
        self.assertIsNone(reader.close())
        finished = self.reader(xliff(unit("a")))
        self.assertEqual(len(finished.read_batch()), 1)
        self.assertEqual(finished.read_batch(), [])
        finished.close()
        self.assert_raises_exactly(finished.read_batch, RuntimeError, CLOSED)

    def test_error_after_units_is_raised_by_the_next_read(self) -> None:
        reader = self.reader(xliff(unit("a") + unit("b") + unit("c", "&bad;")))
        self.assertEqual([u[1] for u in reader.read_batch()], ["a", "b"])
        self.assertTrue(reader.closed)
        self.assert_raises_exactly(reader.read_batch, ValueError, "unresolved XML entity reference: &bad;")
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)
        # A batch-size error comes first and leaves the kept error in place.
        kept = self.reader(xliff(unit("a") + unit("c", "&bad;")))
        kept.read_batch()
        self.assertRaises(ValueError, kept.read_batch, 0)
        self.assert_raises_exactly(kept.read_batch, ValueError, "unresolved XML entity reference: &bad;")
        # close drops a kept error.
        dropped = self.reader(xliff(unit("a") + unit("c", "&bad;")))
        dropped.read_batch()
        dropped.close()
        self.assert_raises_exactly(dropped.read_batch, RuntimeError, CLOSED)

    def test_error_with_no_unit_before_it_is_raised_at_once(self) -> None:
        reader = self.reader(xliff(unit("a") + unit("c", "&bad;")))
        self.assertEqual(len(reader.read_batch(1)), 1)
        self.assert_raises_exactly(reader.read_batch, ValueError, "unresolved XML entity reference: &bad;")
        self.assertTrue(reader.closed)
        self.assert_raises_exactly(reader.read_batch, RuntimeError, CLOSED)

    def test_header_properties(self) -> None:
        reader = self.reader(tmx('<tu><tuv xml:lang="EN_us"><seg>a</seg></tuv><tuv xml:lang="fr"><seg>b</seg></tuv></tu>'
                                 '<tu><tuv xml:lang="de"><seg>c</seg></tuv></tu>',
                                 '<header srclang="en_us" creationtool="T" creationdate="D"/>'), "tmx")
        self.assertEqual((reader.version, reader.source_locale, reader.source_language, reader.target_locale,
                          reader.target_locales, reader.export_origin, reader.export_timestamp),
                         ("1.4", "en-US", "en", None, [], "T", "D"))
        self.assertEqual(reader.extensions, {"input_format": "tmx", "tool_name": "T"})
        reader.read_batch(1)
        # The live header: the tuv languages met so far.
        self.assertEqual((reader.target_locales, reader.target_locale, reader.target_language),
                         (["fr"], "fr", "fr"))
        reader.read_batch()
        self.assertTrue(reader.closed)
        self.assertEqual((reader.target_locales, reader.target_languages, reader.target_locale),
                         (["fr", "de"], ["fr", "de"], None))
        reader.close()
        self.assertEqual(reader.target_locales, ["fr", "de"])
        empty = self.reader("<tmx/>", "tmx")
        self.assertIsNone(empty.source_locale)
        self.assertEqual(empty.export_origin, "")
        self.assertIsNot(empty.target_locales, empty.target_locales)

    def test_many_units_written_as_empty_elements_open_in_bounded_memory(self) -> None:
        path = os.path.join(self.dir.name, "empty_units.tmx")
        with open(path, "w") as out:
            out.write("<tmx><body>" + "<tu/>" * 1_000_000 + "</body></tmx>")
        output = subprocess.run([sys.executable, __file__, "open", path], capture_output=True, text=True,
                                check=True).stdout.split()
        opened_mb, units = int(output[0]), int(output[1])
        self.assertEqual(units, 1_000_000)
        if not testing_helpers.UNDER_ADDRESS_SANITIZER:
            self.assertLess(opened_mb, 100, "peak RSS in MB after the constructor")


class Borrowing(ReaderCase):
    def test_getters_and_methods_refuse_while_a_batch_is_read(self) -> None:
        batch = testing_helpers.read_while_busy(self, os.path.join(self.dir.name, "pipe.xlf"),
                                                XLIFF_HEAD + unit("a") + unit("b"), XLIFF_TAIL,
                                                lambda path: tarvex.Reader(path, "xliff"))
        self.assertEqual([u[1] for u in batch], ["a", "b"])

    def test_four_readers_on_four_threads(self) -> None:
        body = "".join(unit(f"u{i}", f"t{i} é &amp; 日本", '<target state="final">x</target><note>n</note>')
                       for i in range(3000))
        paths = [self.write(xliff(body), f"t{i}.xlf") for i in range(4)]

        def read(path):
            reader = tarvex.Reader(path, "xliff")
            units = []
            while batch := reader.read_batch(97):
                units.extend(batch)
            return units

        alone = read(paths[0])
        results = [None] * 4
        threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, read(paths[i]))) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(len(alone), 3000)
        for units in results:
            self.assertEqual(units, alone)


class XliffPlural(unittest.TestCase):
    def test_plural_from_extensions(self) -> None:
        plural = tarvex.xliff_plural({"gettext_index": "2", "po_msgid_plural": "%d files", "flags": "c"})
        self.assertIsInstance(plural, s.Plural)
        self.assertEqual((plural.variant, plural.count, plural.category, plural.extensions),
                         ("%d files", None, None, {"gettext_index": "2"}))
        self.assertIsNone(tarvex.xliff_plural({"gettext_index": "2"}))
        self.assertIsNone(tarvex.xliff_plural(extensions={}))

        class Sub(dict):
            pass

        self.assertEqual(tarvex.xliff_plural(Sub(gettext_index="0", po_msgid_plural="")).variant, "")

    def test_refusals(self) -> None:
        testing_helpers.check_argument_error(self, lambda: tarvex.xliff_plural([]), TypeError, "extensions",
                                             "'list' object is not an instance of 'dict'")
        testing_helpers.check_argument_error(self, lambda: tarvex.xliff_plural({"x": 1}), TypeError, "extensions",
                                             "'int' object is not an instance of 'str'")
        testing_helpers.check_argument_error(self, lambda: tarvex.xliff_plural({1: "x", "gettext_index": "1"}),
                                             TypeError, "extensions")


def open_child(path: str) -> None:
    reader = tarvex.Reader(path, "tmx")
    # The process's own high-water mark: ru_maxrss would start from the size
    # of the test process it was forked from.
    with open("/proc/self/status") as status:
        print(next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmHWM:")))
    units = 0
    while batch := reader.read_batch(16384):
        units += len(batch)
    print(units)


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "open":
    open_child(sys.argv[2])
