"""ZarnoWriter: the written document, argument errors that leave the writer
usable, failures that leave no output behind, and deletion that never
reaches a file other than the writer's own."""
from __future__ import annotations

import errno
import gc
import os
import subprocess
import tempfile
import unittest

import _tarvex_testing as T
import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

from zarno_documents import (EMPTY_ARGS, EMPTY_HEADER, HEADER, HEADER_ARGS, RICH_UNIT, RICH_UNIT_WITH_TEXTS,
                             read_file, simple, unit, write_file)


class WriterCase(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out.zarno")

    def writer(self, path: str | None = None, args=EMPTY_ARGS) -> tarvex.ZarnoWriter:
        writer = tarvex.ZarnoWriter(path or self.out, *args)
        self.addCleanup(writer.abort)
        return writer

    def units_of(self, text: str) -> list:
        path = write_file(self.dir.name, "in.zarno", text)
        reader = tarvex.ZarnoReader(path)
        batch = reader.read_batch()
        reader.close()
        return batch

    def assert_state_error(self, writer, word: str) -> None:
        for call in (lambda: writer.write("x", s.Data()), lambda: writer.write_batch([])):
            with self.assertRaises(RuntimeError) as caught:
                call()
            self.assertEqual(str(caught.exception), f"Zarno writer is {word}")
        self.assertTrue(writer.closed)


class Written(WriterCase):
    def test_rich_document_through_write_batch(self) -> None:
        text = HEADER + RICH_UNIT_WITH_TEXTS + simple("u2")
        writer = self.writer(args=HEADER_ARGS)
        writer.write_batch(self.units_of(text))
        writer.close()
        self.assertEqual(read_file(self.out), text)

    def test_write_and_write_batch_mix(self) -> None:
        writer = self.writer()
        writer.write("a", s.Data(source="1"))
        writer.write_batch([("b", s.Data(source="2")), ("c", s.Data(source="3"))], resolve_placeholders=True)
        writer.write_batch([])
        writer.write_batch(())
        writer.close()
        self.assertEqual(read_file(self.out),
                         EMPTY_HEADER + simple("a", "1") + simple("b", "2") + simple("c", "3"))

    def test_chunks_above_16_mib_write_the_same_document(self) -> None:
        value = "x" * 900_000
        items = [(f"u{i}", s.Data(source=str(i), extensions={"a": value, "b": value})) for i in range(12)]
        writer = self.writer()
        writer.write_batch(items)
        writer.close()
        one_by_one = os.path.join(self.dir.name, "single.zarno")
        writer = self.writer(one_by_one)
        for unit_id, data in items:
            writer.write(unit_id, data)
        writer.close()
        self.assertEqual(read_file(self.out), read_file(one_by_one))

    def test_a_text_every_unit_holds_is_written_for_each(self) -> None:
        # One 100 KB str as the source of 120 units, by batch and unit by
        # unit: 12 MB of text the document holds, written whole.
        shared = "x" * 100_000
        writer = self.writer()
        writer.write_batch([(f"a{i}", s.Data(source=shared)) for i in range(120)])
        for i in range(120):
            writer.write(f"b{i}", s.Data(source=shared))
        writer.close()
        reader = tarvex.ZarnoReader(self.out)
        units = {}
        while batch := reader.read_batch(batch_size=1000):
            units.update(batch)
        reader.close()
        self.assertEqual(len(units), 240)
        self.assertEqual({unit.source for unit in units.values()}, {shared})

    def test_closed_document_stays(self) -> None:
        writer = self.writer()
        self.assertFalse(writer.closed)
        writer.write("u1", s.Data(source="s"))
        self.assertIsNone(writer.close())
        self.assertIsNone(writer.close())
        self.assertIsNone(writer.abort())
        self.assertEqual(read_file(self.out), EMPTY_HEADER + simple("u1"))
        self.assert_state_error(writer, "closed")


class Arguments(WriterCase):
    def test_constructor_errors_create_nothing(self) -> None:
        cases = (
            ((self.out, "en", None, "de", *EMPTY_ARGS[3:]), TypeError, "Can't extract `str` to `Vec`"),
            ((self.out, "en", None, {"de"}, *EMPTY_ARGS[3:]), TypeError, "'set' object is not an instance of 'Sequence'"),
            ((self.out, "en", 1, *EMPTY_ARGS[2:]), TypeError, "'int' object is not an instance of 'str'"),
            ((self.out, *EMPTY_ARGS[:-1], []), ValueError, "extensions must be a dict"),
            ((os.path.join(self.dir.name, "no", "out.zarno"), *EMPTY_ARGS), FileNotFoundError, None),
        )
        for args, error, message in cases:
            with self.subTest(message=message), self.assertRaises(error) as caught:
                tarvex.ZarnoWriter(*args)
            if message is not None:
                self.assertEqual(str(caught.exception), message)
            self.assertEqual(os.listdir(self.dir.name), [])
        with self.assertRaises(TypeError):
            tarvex.ZarnoWriter(self.out, *EMPTY_ARGS[:-1])

    def test_argument_errors_leave_the_writer_usable(self) -> None:
        writer = self.writer()
        ok = ("u", s.Data())
        calls = (
            (lambda: writer.write(1, s.Data()), TypeError, "unit_id", "'int' object is not an instance of 'str'"),
            (lambda: writer.write_batch("ab"), TypeError, "items", "Can't extract `str` to `Vec`"),
            (lambda: writer.write_batch(x for x in [ok]), TypeError, "items",
             "'generator' object is not an instance of 'Sequence'"),
            (lambda: writer.write_batch({"u": s.Data()}), TypeError, "items",
             "'dict' object is not an instance of 'Sequence'"),
            (lambda: writer.write_batch([ok, ["u2", s.Data()]]), TypeError, "items",
             "'list' object is not an instance of 'tuple'"),
            (lambda: writer.write_batch([ok, ("u2", s.Data(), 3)]), ValueError, "items",
             "expected tuple of length 2, but got tuple of length 3"),
            (lambda: writer.write_batch([(b"u", s.Data())]), TypeError, "items",
             "'bytes' object is not an instance of 'str'"),
            (lambda: writer.write_batch([ok], resolve_placeholders=1), TypeError, "resolve_placeholders", None),
        )
        for call, error, name, message in calls:
            with self.subTest(name=name, message=message), self.assertRaises(error) as caught:
                call()
            self.assertEqual(caught.exception.__notes__, [f"while processing '{name}'"])
            if message is not None:
                self.assertEqual(str(caught.exception), message)
            self.assertFalse(writer.closed)
            self.assertTrue(os.path.exists(self.out))
        writer.write_batch([ok])
        writer.close()
        self.assertEqual(read_file(self.out), EMPTY_HEADER + unit("u", 'source = ""'))


class Reentry(WriterCase):
    def test_host_code_calling_the_busy_writer_is_refused(self) -> None:
        writer = self.writer()
        seen = []
        calls = (lambda: writer.write("x", s.Data()), lambda: writer.write_batch([]), writer.close, writer.abort,
                 lambda: writer.closed)

        class Reentrant(s.Data):
            @property
            def source(self):
                for call in calls:
                    try:
                        call()
                    except RuntimeError as error:
                        seen.append(str(error))
                return "s"

            @source.setter
            def source(self, value):
                pass

        writer.write("u1", Reentrant())
        writer.write_batch([("u2", Reentrant())])
        self.assertEqual(seen, (["Already borrowed"] * 4 + ["Already mutably borrowed"]) * 2)
        self.assertFalse(writer.closed)
        writer.close()
        self.assertEqual(read_file(self.out), EMPTY_HEADER + unit("u1", 'source = "s"') + unit("u2", 'source = "s"'))


class Failures(WriterCase):
    def assert_aborted_without_output(self, writer) -> None:
        self.assertFalse(os.path.exists(self.out))
        self.assert_state_error(writer, "aborted")
        self.assertIsNone(writer.close())
        self.assertIsNone(writer.abort())

    def test_every_failed_write_deletes_the_output(self) -> None:
        bound = "Zarno document: output exceeds 100 times the input"
        empty = s.Comment("", None, None, None, {})
        cases = (
            ("duplicate identifier", lambda w: w.write("u1", s.Data()), ValueError,
             'duplicate key "u1" in document.units'),
            ("duplicate in a batch", lambda w: w.write_batch([("u2", s.Data()), ("u2", s.Data())]), ValueError,
             'duplicate key "u2" in document.units'),
            ("unreadable data", lambda w: w.write("u2", 5), AttributeError, None),
            ("unreadable item", lambda w: w.write_batch([("u2", s.Data()), ("u3", 5)]), AttributeError, None),
            ("bad status", lambda w: w.write("u2", s.Data(status="done")), ValueError,
             'invalid translation status: "done"'),
            ("over-long line", lambda w: w.write("u2", s.Data(source="x" * 1_048_576)), ValueError, None),
            # 14 MB of blocks from a few bytes of text.
            ("markup past the bound",
             lambda w: w.write_batch([(f"v{i}", s.Data(source="s", comments=[empty] * 20_000)) for i in range(20)]),
             ValueError, bound),
        )
        for name, call, error, message in cases:
            with self.subTest(name):
                writer = self.writer()
                writer.write("u1", s.Data())
                with self.assertRaises(error) as caught:
                    call(writer)
                if message is not None:
                    self.assertEqual(str(caught.exception), message)
                self.assert_aborted_without_output(writer)

    def test_the_bound_counts_over_the_writers_life(self) -> None:
        # Two calls of 7 MB of comment blocks, each from a few bytes of
        # text: either alone stays within the 8 MiB any output may take,
        # both together do not.
        empty = s.Comment("", None, None, None, {})
        batch = lambda name: [(f"{name}{i}", s.Data(source="s", comments=[empty] * 20_000)) for i in range(10)]  # noqa: E731
        writer = self.writer()
        writer.write_batch(batch("a"))
        testing_helpers.assert_raises_exactly(self, lambda: writer.write_batch(batch("b")), ValueError,
                                              "Zarno document: output exceeds 100 times the input")
        self.assert_aborted_without_output(writer)

    def test_internal_fault_while_reading_data_deletes_the_output(self) -> None:
        class Target(s.TargetData):
            @property
            def text(self):
                targets["zz"] = s.TargetData()
                return "t"

            @text.setter
            def text(self, value):
                pass

        for write in (lambda w, d: w.write("u2", d), lambda w, d: w.write_batch([("u2", d)])):
            targets = {"a": Target()}
            writer = self.writer()
            writer.write("u1", s.Data())
            # The fault type of _tarvex itself (the testing module has its own).
            with self.assertRaises(BaseException) as caught:
                write(writer, s.Data(targets=targets))
            self.assertEqual(type(caught.exception).__name__, "InternalFault")
            self.assert_aborted_without_output(writer)

    def test_failed_flush_in_close(self) -> None:
        writer = tarvex.ZarnoWriter("/dev/full", *EMPTY_ARGS)
        with self.assertRaises(OSError) as caught:
            writer.close()
        self.assertEqual((caught.exception.errno, caught.exception.filename), (errno.ENOSPC, None))
        self.assertTrue(os.path.exists("/dev/full"))  # a device is never deleted
        self.assert_state_error(writer, "aborted")

    def test_failed_final_close_deletes_the_output(self) -> None:
        path = write_file(self.dir.name, "out.zarno", "")
        with self.assertRaises(OSError) as caught:
            T.close_with_failing_close(path, errno.EIO)
        self.assertIs(type(caught.exception), OSError)
        self.assertEqual((caught.exception.errno, caught.exception.filename), (errno.EIO, None))
        self.assertFalse(os.path.exists(path))
        path = write_file(self.dir.name, "out.zarno", "")
        with self.assertRaises(OSError) as caught:
            T.close_with_failing_close(path, errno.EDQUOT)
        self.assertEqual(caught.exception.errno, errno.EDQUOT)
        self.assertFalse(os.path.exists(path))

    def test_abort_and_release_delete_the_output(self) -> None:
        writer = self.writer()
        writer.write("u1", s.Data())
        self.assertIsNone(writer.abort())
        self.assert_aborted_without_output(writer)

        writer = tarvex.ZarnoWriter(self.out, *EMPTY_ARGS)
        writer.write("u1", s.Data())
        del writer
        gc.collect()
        self.assertFalse(os.path.exists(self.out))

    def test_abort_when_the_path_leads_nowhere_any_more(self) -> None:
        breakages = {
            "file removed": lambda sub: os.remove(os.path.join(sub, "out.zarno")),
            "directory replaced by a file": lambda sub: (os.rename(sub, sub + ".moved"),
                                                         write_file(*os.path.split(sub), "")),
            "symbolic-link loop": lambda sub: (os.rename(sub, sub + ".moved"), os.symlink("sub", sub)),
        }
        for name, breakage in breakages.items():
            with self.subTest(name):
                sub = os.path.join(tempfile.mkdtemp(dir=self.dir.name), "sub")
                os.mkdir(sub)
                writer = self.writer(os.path.join(sub, "out.zarno"))
                writer.write("u1", s.Data())
                breakage(sub)
                self.assertIsNone(writer.abort())
                self.assertTrue(writer.closed)

    def make_undeletable(self) -> None:
        if os.geteuid() != 0:
            os.chmod(self.dir.name, 0o500)
            self.addCleanup(os.chmod, self.dir.name, 0o700)
            return
        # Root deletes from read-only directories; an immutable file stops it.
        if subprocess.run(["chattr", "+i", self.out], capture_output=True).returncode != 0:
            self.skipTest("no way to make a file undeletable here")
        self.addCleanup(subprocess.run, ["chattr", "-i", self.out], capture_output=True)

    def test_abort_reports_a_failed_deletion(self) -> None:
        writer = self.writer()
        self.make_undeletable()
        with self.assertRaises(PermissionError) as caught:
            writer.abort()
        self.assertIsNone(caught.exception.filename)
        self.assertTrue(writer.closed)


class OtherFilesAtThePath(WriterCase):
    """The path is only a name: once it names another file, that file is not
    the writer's to delete."""

    def replace_by_rename(self) -> None:
        os.rename(self.out, self.out + ".moved")
        write_file(self.dir.name, "out.zarno", "someone else's")

    def replace_by_new_file(self) -> None:
        os.remove(self.out)
        write_file(self.dir.name, "out.zarno", "someone else's")

    def test_no_ending_deletes_a_replaced_file(self) -> None:
        endings = {
            "abort": lambda w: self.assertIsNone(w.abort()),
            "failed write": lambda w: self.assertRaises(ValueError, w.write, "u1", s.Data()),
            "release": lambda w: None,
        }
        for replace in (self.replace_by_rename, self.replace_by_new_file):
            for name, end in endings.items():
                with self.subTest(replace=replace.__name__, ending=name):
                    writer = tarvex.ZarnoWriter(self.out, *EMPTY_ARGS)
                    writer.write("u1", s.Data())
                    replace()
                    end(writer)
                    del writer
                    gc.collect()
                    self.assertEqual(read_file(self.out), "someone else's")
                    os.remove(self.out)

    def test_begun_document_stays_readable_under_no_other_name(self) -> None:
        # Removing the path removes one name only: the file a symbolic link
        # leads to, or a second hard link, would keep the begun document.
        names = {
            "symbolic link": lambda out, other: (write_file(*os.path.split(other), "old"), os.symlink(other, out)),
            "hard link": lambda out, other: (write_file(*os.path.split(out), "old"), os.link(out, other)),
        }
        long_header = (*EMPTY_ARGS[:4], "o" * 1_048_576, *EMPTY_ARGS[5:])

        def written(out: str) -> tarvex.ZarnoWriter:
            writer = tarvex.ZarnoWriter(out, *EMPTY_ARGS)
            writer.write("u1", s.Data())
            return writer

        endings = {
            "abort": lambda out: self.assertIsNone(written(out).abort()),
            "failed write": lambda out: self.assertRaises(ValueError, written(out).write, "u1", s.Data()),
            "release": written,
            "failed header": lambda out: self.assertRaises(ValueError, tarvex.ZarnoWriter, out, *long_header),
            "failed close": lambda out: self.assertRaises(OSError, T.close_with_failing_close, out, errno.EIO),
        }
        for kind, link in names.items():
            for ending, end in endings.items():
                with self.subTest(kind, ending=ending):
                    directory = tempfile.mkdtemp(dir=self.dir.name)
                    out, other = os.path.join(directory, "out.zarno"), os.path.join(directory, "other.zarno")
                    link(out, other)
                    end(out)
                    gc.collect()
                    self.assertFalse(os.path.lexists(out))
                    self.assertEqual(read_file(other), "")

    def test_relative_path_after_a_change_of_directory(self) -> None:
        first = os.path.join(self.dir.name, "first")
        second = os.path.join(self.dir.name, "second")
        os.mkdir(first)
        os.mkdir(second)
        cwd = os.getcwd()
        self.addCleanup(os.chdir, cwd)
        os.chdir(first)
        writer = tarvex.ZarnoWriter("out.zarno", *EMPTY_ARGS)
        os.chdir(second)
        write_file(second, "out.zarno", "someone else's")
        with self.assertRaises(ValueError):
            writer.write_batch([("u", s.Data()), ("u", s.Data())])
        self.assertEqual(read_file(os.path.join(second, "out.zarno")), "someone else's")
        self.assertIsNone(writer.abort())
        self.assertEqual(read_file(os.path.join(second, "out.zarno")), "someone else's")


if __name__ == "__main__":
    unittest.main()
