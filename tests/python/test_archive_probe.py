"""detect_archive_path and detect_archive_bytes: every package is probed from
a file and from bytes, and both must answer alike, refusals included."""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

import zarno._tarvex as tarvex
from testing_helpers import UNDER_ADDRESS_SANITIZER, raised
from zip_packages import (CONTENT_TYPES, MACRO_WORD_TYPE, METHODS, PRESENTATION_TYPE, SHEET_TYPE, SIZE_LIMIT,
                          WORD_TYPE, Package, content_types, deflate_bomb, filler_records, without_zip64_records,
                          write_zip)

ENTRIES = ("ValueError", ("ZIP input exceeds the 100000-entry format-detection limit",))
DIRECTORY = ("ValueError", ("ZIP central directory exceeds the 64 MiB format-detection limit",))
MACRO = ("ValueError", ("Macro-enabled Office files are not supported",))
DUPLICATE = ("ValueError", ("Office ZIP contains duplicate [Content_Types].xml entries",))
TOO_LARGE = ("ValueError", ("Could not detect input format: Office [Content_Types].xml exceeds the "
                            "format-detection size limit",))
NONE = ("result", None)


def label(name):
    return ("result", name)


def outcome(call):
    try:
        return ("result", call())
    except ValueError as error:
        return ("ValueError", error.args)


class ProbeTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def probe(self, data):
        """The answer from bytes, after checking that the file gives the same."""
        from_bytes = outcome(lambda: tarvex.detect_archive_bytes(data))
        path = os.path.join(self.directory.name, "package.zip")
        with open(path, "wb") as file:
            file.write(data)
        from_path = outcome(lambda: tarvex.detect_archive_path(path))
        self.assertEqual(from_path, from_bytes)
        return from_bytes

    def check(self, cases):
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.probe(data), expected)


def word(method=zipfile.ZIP_DEFLATED, types=(WORD_TYPE,), extra=()):
    return Package.of([(CONTENT_TYPES, content_types(*types)), ("word/styles.xml", b"<w/>"), *extra], method)


class ContentTypesTest(ProbeTestCase):
    def test_every_method_the_library_reads(self):
        cases = []
        for method_name, method in METHODS.items():
            def package(*types, extra=()):
                return write_zip([(CONTENT_TYPES, content_types(*types)), *extra], method)
            cases += [
                (f"{method_name}: word", package(WORD_TYPE), label("docx")),
                (f"{method_name}: presentation", package(PRESENTATION_TYPE), label("pptx")),
                (f"{method_name}: sheet", package(SHEET_TYPE), label("xlsx")),
                (f"{method_name}: presentation and word, marker order", package(PRESENTATION_TYPE, WORD_TYPE),
                 label("docx")),
                (f"{method_name}: macro-enabled main part", package(MACRO_WORD_TYPE, extra=[("word/document.xml", b"")]),
                 MACRO),
                (f"{method_name}: IDML", package(extra=[("Stories/Story_u1.xml", b"")]), label("idml")),
                (f"{method_name}: nothing", package(), NONE),
                (f"{method_name}: main part first", package(WORD_TYPE, extra=[("xl/workbook.xml", b"")]),
                 label("xlsx")),
            ]
        self.check(cases)

    def test_member_data_problems(self):
        def crc_broken(method):
            package = word(method, extra=[("word/document.xml", b"")])
            return package.patch(CONTENT_TYPES, crc=package.record(CONTENT_TYPES)["crc"] ^ 1).build()

        def truncated_data(method):
            package = word(method)
            at = package.data_offset(CONTENT_TYPES) + package.record(CONTENT_TYPES)["csize"] // 2
            package.body[at:at + 8] = bytes(8)
            return package.build()

        cases = []
        for name, method in METHODS.items():
            cases += [
                (f"{name}: CRC mismatch even with a main part", crc_broken(method), NONE),
                (f"{name}: damaged data", truncated_data(method), NONE),
                (f"{name}: encrypted flag", word(method).patch(CONTENT_TYPES, flags=1).build(), NONE),
            ]
        self.check(cases + [
            ("unknown method", word(zipfile.ZIP_STORED).patch(CONTENT_TYPES, method=99).build(), NONE),
            ("deflate64", word(zipfile.ZIP_STORED).patch(CONTENT_TYPES, method=9).build(), NONE),
        ])

    def test_lzma_member_details(self):
        def lzma_word():
            package = word(zipfile.ZIP_LZMA)
            return package, package.data_offset(CONTENT_TYPES)

        package, at = lzma_word()
        without_marker_flag = package.patch(CONTENT_TYPES, flags=0).build()
        package, at = lzma_word()
        package.body[at + 2] = 6
        properties_size = package.build()
        package, at = lzma_word()
        package.body[at + 4] = 225
        bad_properties = package.build()
        package, at = lzma_word()
        package.patch(CONTENT_TYPES, csize=package.record(CONTENT_TYPES)["csize"] - 20)
        cut_stream = package.build()
        self.check([
            ("up to the declared size without the end-marker flag", without_marker_flag, label("docx")),
            ("properties size other than 5", properties_size, NONE),
            ("properties byte out of range", bad_properties, NONE),
            ("stream cut before its end marker", cut_stream, NONE),
        ])

    @unittest.skipIf(UNDER_ADDRESS_SANITIZER, "the address sanitizer reserves more address space than the limit")
    def test_lzma_dictionary_is_clamped_under_a_memory_limit(self):
        # The decoder allocates the declared dictionary up front: 4 GiB here,
        # in a process limited to 1 GiB of address space.
        package = word(zipfile.ZIP_LZMA)
        at = package.data_offset(CONTENT_TYPES)
        package.body[at + 5:at + 9] = struct.pack("<I", 0xFFFFFFFF)
        path = os.path.join(self.directory.name, "dictionary.docx")
        with open(path, "wb") as file:
            file.write(package.build())
        code = ("import resource; resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)); "
                "import zarno._tarvex as t; "
                f"print(t.detect_archive_path({path!r}), t.detect_archive_bytes(open({path!r}, 'rb').read()))")
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        self.assertEqual(result.stdout.split(), ["docx", "docx"])

    def test_size_limits(self):
        exactly = content_types(WORD_TYPE).ljust(SIZE_LIMIT, b" ")
        over = exactly + b" "

        def deferred(size, **patch):
            package = word(zipfile.ZIP_STORED)
            record = package.record(CONTENT_TYPES)
            record.update(usize=0xFFFFFFFF, extra=struct.pack("<HHQ", 1, 8, size))
            package.patch(CONTENT_TYPES, **patch)
            return package.build()

        def lying(data, method):
            package = Package.of([(CONTENT_TYPES, data)], method)
            return package.patch(CONTENT_TYPES, usize=100).build()

        real_size = len(content_types(WORD_TYPE))
        bomb = Package.of([(CONTENT_TYPES, deflate_bomb(1024))], zipfile.ZIP_STORED)
        bomb.patch(CONTENT_TYPES, method=zipfile.ZIP_DEFLATED, usize=100)
        self.check([
            ("exactly 2 MiB", write_zip([(CONTENT_TYPES, exactly)]), label("docx")),
            ("over 2 MiB by its record", write_zip([(CONTENT_TYPES, over)]), TOO_LARGE),
            ("over 2 MiB by the ZIP64 extra field", deferred(SIZE_LIMIT + 1), TOO_LARGE),
            ("size deferred to the ZIP64 extra field", deferred(real_size), label("docx")),
            ("stored data over 2 MiB under a lying size", lying(over, zipfile.ZIP_STORED), TOO_LARGE),
            ("deflate data over 2 MiB under a lying size", lying(over, zipfile.ZIP_DEFLATED), TOO_LARGE),
            ("deflate bomb of 1 GB declaring 100 bytes", bomb.build(), TOO_LARGE),
            ("encrypted, over 2 MiB by the ZIP64 extra field", deferred(3 << 20, flags=1), NONE),
            ("unknown method, over 2 MiB by the ZIP64 extra field", deferred(3 << 20, method=99), NONE),
        ])

    def test_duplicate_content_types(self):
        self.check([
            ("same name twice", write_zip([(CONTENT_TYPES, b""), (CONTENT_TYPES, b"")]), DUPLICATE),
            ("names differing in case", write_zip([(CONTENT_TYPES, b""), ("[content_types].XML", b"")]), DUPLICATE),
        ])


class PackageShapeTest(ProbeTestCase):
    def test_names_alone(self):
        def names(*members):
            return write_zip([(name, b"") for name in members])
        self.check([
            ("empty package", names(), NONE),
            ("word and presentation", names("ppt/presentation.xml", "word/document.xml"), label("docx")),
            ("presentation and workbook", names("xl/workbook.xml", "ppt/presentation.xml"), label("pptx")),
            ("workbook", names("xl/workbook.xml"), label("xlsx")),
            ("letter case", names("Word/Document.XML"), label("docx")),
            ("IDML", names("mimetype", "Stories/Story_u1.xml"), label("idml")),
            ("stories in lower case", names("stories/Story_u1.xml"), NONE),
            ("macro member", names("word/document.xml", "word/vbaProject.bin"), MACRO),
            ("macro member at the root", names("VBAPROJECT.BIN"), MACRO),
            ("not a macro member", names("myvbaproject.bin", "xl/workbook.xml"), label("xlsx")),
        ])

    def test_damaged_and_extended_packages(self):
        package = word(extra=[("word/document.xml", b"<d/>")])
        data = package.build()
        # zipfile appends a package to a file that is not one, offsets counted
        # from the start of the file.
        path = os.path.join(self.directory.name, "stub.zip")
        with open(path, "wb") as file:
            file.write(b"MZ" + bytes(500))
        with zipfile.ZipFile(path, "a") as archive:
            archive.writestr(CONTENT_TYPES, content_types(WORD_TYPE))
        with open(path, "rb") as file:
            self_extracting = file.read()
        self.check([
            ("whole", data, label("docx")),
            ("truncated", data[:-1], NONE),
            ("appended to", data + b"\0", NONE),
            ("raw-concatenated stub", b"MZ" + bytes(500) + data, NONE),
            ("raw-concatenated stub, no content types",
             b"MZ" + bytes(500) + write_zip([("word/document.xml", b"")]), label("docx")),
            ("self-extracting package with true offsets", self_extracting, label("docx")),
            ("with an archive comment", write_zip([("word/document.xml", b"")], comment=b"PK\x05\x06 note"),
             label("docx")),
            ("declared count too high", package.build(count=4), NONE),
            ("declared count too low", package.build(count=2), NONE),
            ("disk number", package.build(disk=1), NONE),
            ("directory disk", package.build(directory_disk=1), NONE),
            ("directory size past the start", package.build(size=len(data)), NONE),
            ("not a ZIP", b"just some text that is longer than twenty-two bytes", NONE),
            ("empty", b"", NONE),
            ("21 bytes", bytes(21), NONE),
            ("one empty end record", write_zip([]), NONE),
        ])

    def test_zip64_records(self):
        package = word(extra=[("word/document.xml", b"")])
        self.check([
            ("ZIP64 records", package.build(zip64={}), label("docx")),
            ("ZIP64 count of 100,001", package.build(zip64={"count": 100_001}), ENTRIES),
            ("ZIP64 directory over 64 MiB", package.build(zip64={"size": (64 << 20) + 1}), DIRECTORY),
            ("locator on another disk", package.build(zip64={"locator_disk": 1}), NONE),
            ("two disks", package.build(zip64={"disks": 2}), NONE),
            ("record past the locator", package.build(zip64={"at": 10**9}), NONE),
            ("record signature", package.build(zip64={"signature": 0x06064B51}), NONE),
            ("record disk", package.build(zip64={"disk": 1}), NONE),
            ("record directory disk", package.build(zip64={"directory_disk": 1}), NONE),
            ("record offset not the directory", package.build(zip64={"offset": 0}), NONE),
            ("saturated size without ZIP64 records", package.build(size=0xFFFFFFFF), NONE),
            ("saturated offset without ZIP64 records", package.build(offset=0xFFFFFFFF), NONE),
        ])

    def test_65535_members_without_zip64_records(self):
        members = [(f"m/{i}", b"") for i in range(65_534)] + [("xl/workbook.xml", b"")]
        data = without_zip64_records(write_zip(members, zipfile.ZIP_STORED))
        self.assertEqual(data[-22 + 10:-22 + 12], b"\xff\xff")
        self.assertNotIn(b"PK\x06\x07", data[-64:])
        self.check([("65,535 members", data, label("xlsx"))])


class HostilePackageTest(ProbeTestCase):
    def test_entry_limit(self):
        package = Package.of([("word/document.xml", b"")], zipfile.ZIP_STORED)
        filler_records(package, 100_000, 60, "word/document.xml")
        self.check([
            ("100,001 members by the walk", package.build(count=0xFFFF), ENTRIES),
            ("100,001 members by the ZIP64 count", package.build(zip64={}), ENTRIES),
        ])
        del package.records[-1]
        self.check([("100,000 members", package.build(zip64={}), label("docx"))])

    def test_directory_size_limit(self):
        def directory_of(size):
            package = Package.of([("xl/workbook.xml", b"")], zipfile.ZIP_STORED)
            first = len(package.directory())
            records, rest = divmod(size - first, 65_000)
            filler_records(package, records, 65_000, "xl/workbook.xml")
            if rest:
                filler_records(package, 1, rest, "xl/workbook.xml", first=records)
            self.assertEqual(len(package.directory()), size)
            return package.build()
        self.check([
            ("exactly 64 MiB", directory_of(64 << 20), label("xlsx")),
            ("64 MiB and one byte", directory_of((64 << 20) + 1), DIRECTORY),
        ])

    def test_full_directory_reaching_the_library(self):
        # 100,000 members in 64 MiB, with content types to read.
        package = word(zipfile.ZIP_STORED, extra=[("word/document.xml", b"")])
        first = len(package.directory())
        filler_records(package, 99_996, 671, "word/styles.xml")
        filler_records(package, 1, (64 << 20) - first - 99_996 * 671, "word/styles.xml", first=99_996)
        self.assertEqual(len(package.directory()), 64 << 20)
        self.check([("64 MiB, 100,000 members", package.build(zip64={}), label("docx"))])


class EntryPointTest(unittest.TestCase):
    def test_unreadable_paths_give_none(self):
        with tempfile.TemporaryDirectory() as directory:
            fifo = os.path.join(directory, "fifo")
            os.mkfifo(fifo)
            for name, path in [("missing", os.path.join(directory, "missing.zip")), ("directory", directory),
                               ("NUL", "a\0b.zip"), ("FIFO without a writer", fifo)]:
                with self.subTest(name):
                    self.assertIsNone(tarvex.detect_archive_path(path))

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_file_without_read_permission_gives_none(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "locked.zip")
            with open(path, "wb") as file:
                file.write(write_zip([("word/document.xml", b"")]))
            os.chmod(path, 0)
            self.assertIsNone(tarvex.detect_archive_path(path))

    def test_arguments(self):
        data = write_zip([("word/document.xml", b"")])

        class Data(bytes):
            pass

        self.assertEqual(tarvex.detect_archive_bytes(data=data), "docx")
        self.assertEqual(tarvex.detect_archive_bytes(Data(data)), "docx")
        with tempfile.NamedTemporaryFile(suffix=".docx") as file:
            file.write(data)
            file.flush()
            self.assertEqual(tarvex.detect_archive_path(path=file.name), "docx")
            refused = [
                lambda: tarvex.detect_archive_path(file.name.encode()),
                lambda: tarvex.detect_archive_path(pathlib.Path(file.name)),
                lambda: tarvex.detect_archive_path(None),
                lambda: tarvex.detect_archive_bytes(bytearray(data)),
                lambda: tarvex.detect_archive_bytes(memoryview(data)),
                lambda: tarvex.detect_archive_bytes("PK"),
                lambda: tarvex.detect_archive_bytes(),
                lambda: tarvex.detect_archive_bytes(data, data),
                lambda: tarvex.detect_archive_path(file.name, path=file.name),
            ]
            for call in refused:
                self.assertIs(type(raised(call)), TypeError)

    def test_refusal_carries_only_its_message(self):
        error = raised(lambda: tarvex.detect_archive_bytes(write_zip([("vbaProject.bin", b"")])))
        self.assertIs(type(error), ValueError)
        self.assertEqual(error.args, ("Macro-enabled Office files are not supported",))

    def test_probes_run_without_the_interpreter_lock(self):
        # A large directory takes a while; other threads keep running meanwhile.
        package = Package.of([("word/document.xml", b"")], zipfile.ZIP_STORED)
        filler_records(package, 60_000, 60, "word/document.xml")
        data = package.build()
        ticks = []
        done = threading.Event()

        def ticker():
            while not done.is_set():
                ticks.append(1)

        thread = threading.Thread(target=ticker)
        thread.start()
        try:
            for _ in range(20):
                self.assertEqual(tarvex.detect_archive_bytes(data), "docx")
        finally:
            done.set()
            thread.join()
        self.assertGreater(len(ticks), 0)


if __name__ == "__main__":
    unittest.main()
