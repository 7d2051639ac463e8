"""The module frame: registration, signatures, binding, conversion, the
borrow flag, the bound on nested entries, internal faults and the
operating-system error mapping."""
import errno
import functools
import gc
import importlib.util
import inspect
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import _tarvex_testing as hooks
import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure

ALL = [
    "detect_archive_path", "detect_archive_bytes", "Reader", "convert_interchange",
    "export_base_interchange", "export_stream_interchange", "detect_text_path", "detect_text_bytes",
    "IdentityRegistry", "structural_json_path", "JsonReader", "json_object_roots", "ZarnoReader",
    "ZarnoWriter", "materialize_interchange", "materialize_interchange_bytes", "detect_placeholders",
    "project_placeholders", "project_data_placeholders", "resolve_data_placeholders",
    "literalize_data_placeholders", "canonicalize_placeholders", "reform_placeholders", "PoReader",
    "materialize_po", "export_base_po", "export_base_po_interchange", "xliff_plural", "CsvReader",
    "backend_version",
]
CLASSES = ["Reader", "IdentityRegistry", "JsonReader", "ZarnoReader", "ZarnoWriter", "PoReader", "CsvReader"]
OPTIONS = ("syntaxes=None, gettext_flags=None, auto_detect=True, max_input_bytes=None, "
           "max_occurrences=None, max_placeholder_bytes=None, max_nesting=None")

SIGNATURES = {
    "backend_version": "()",
    "convert_interchange": '(source_path, target_path, input_format, output_format, source_language=None, '
                           'target_language=None, mode="full", copy_if_same=False)',
    "export_base_interchange": "(document, target_path, output_format)",
    "export_stream_interchange": "(document, target_path, output_format)",
    "materialize_interchange": '(path, format_name, source_language=None, target_language=None, domain=None, '
                               'mode="full", runtime_placeholders=False, inline_placeholders=False, syntaxes=None)',
    "materialize_interchange_bytes": '(data, format_name, source_language=None, target_language=None, '
                                     'domain=None, mode="full", runtime_placeholders=True, '
                                     'inline_placeholders=True, syntaxes=None)',
    "xliff_plural": "(extensions)",
    "detect_placeholders": f"(text, {OPTIONS})",
    "project_placeholders": f"(text, {OPTIONS})",
    "canonicalize_placeholders": f"(text, {OPTIONS})",
    "reform_placeholders": f"(candidate_source, candidate_target, query_source, {OPTIONS})",
    "project_data_placeholders": "(data, runtime_placeholders=True, inline_placeholders=True, "
                                 f"project_targets=True, {OPTIONS})",
    "resolve_data_placeholders": "(data)",
    "literalize_data_placeholders": "(data)",
    "export_base_po": '(document, target_path, mode="auto")',
    "materialize_po": '(path, source_locale=None, target_locale=None, mode="auto")',
    "export_base_po_interchange": "(document, target_path, output_format)",
    "json_object_roots": "(path)",
    "structural_json_path": "(path)",
    "detect_text_path": "(path, json_hint=False)",
    "detect_text_bytes": "(data)",
    "detect_archive_path": "(path)",
    "detect_archive_bytes": "(data)",
    "Reader": '(path, format_name, source_language=None, target_language=None, mode="full")',
    "PoReader": '(path, source_locale=None, target_locale=None, mode="auto")',
    "JsonReader": "(path, source_root=None, targets=..., selected_target=None)",
    "ZarnoReader": "(path)",
    "ZarnoWriter": "(path, source_locale, target_locale, target_locales, format_version, export_origin, "
                   "export_timestamp, source_language, target_language, target_languages, extensions)",
    "CsvReader": "(path)",
    "IdentityRegistry": "()",
}

METHODS = {
    "Reader": {
        "read_batch": "($self, batch_size=...)",
        "read_data_batch": "($self, batch_size=..., runtime_placeholders=False, inline_placeholders=False, "
                           "syntaxes=None, domain=None)",
        "read_row_batch": '($self, fields, source_language="", target_language="", domain="", '
                          "runtime_placeholders=True, inline_placeholders=True, syntaxes=None, batch_size=...)",
        "close": "($self)",
    },
    "PoReader": {"read_batch": "($self, batch_size=...)", "close": "($self)"},
    "JsonReader": {
        "read_batch": "($self, runtime_placeholders=False, inline_placeholders=False, syntaxes=None, "
                      "batch_size=256)",
        "close": "($self)",
    },
    "ZarnoReader": {
        "read_batch": "($self, batch_size=...)",
        "read_target_batch": "($self, locale, legacy_locale=None, include_missing=True, batch_size=...)",
        "close": "($self)",
    },
    "ZarnoWriter": {
        "write": "($self, unit_id, data)",
        "write_batch": "($self, items, resolve_placeholders=True)",
        "close": "($self)",
        "abort": "($self)",
    },
    "CsvReader": {
        "configure": "($self, layout)",
        "read_batch": "($self, target_locale=None, runtime_placeholders=False, inline_placeholders=False, "
                      "syntaxes=None, batch_size=256)",
        "read_target_batch": "($self, batch_size=256)",
        "close": "($self)",
    },
    "IdentityRegistry": {
        "resolve": "($self, preferred)",
        "resolve_path": "($self, path)",
        "tmx": "($self, raw)",
        "xliff": "($self, raw, parent, resource, v2)",
        "resolve_tabular": "($self, row, index, id_column, format_label)",
    },
}

GETTERS = {
    "Reader": ["closed", "version", "source_locale", "target_locale", "source_language", "target_language",
               "target_locales", "target_languages", "export_origin", "export_timestamp", "extensions"],
    "PoReader": ["closed", "source_locale", "target_locale", "source_language", "target_language",
                 "target_locales", "target_languages", "export_origin", "export_timestamp", "extensions"],
    "JsonReader": ["closed"],
    "ZarnoReader": ["closed", "source_locale", "target_locale", "target_locales", "format_version",
                    "export_origin", "export_timestamp", "source_language", "target_language",
                    "target_languages", "extensions"],
    "ZarnoWriter": ["closed"],
    "CsvReader": ["first_row", "closed"],
    "IdentityRegistry": [],
}


# The frame's own faults derive from BaseException: catch those too.
raised = functools.partial(testing_helpers.raised, catching=BaseException)


class RegistrationTest(unittest.TestCase):
    def test_all_lists_the_names_in_order(self):
        self.assertEqual(tarvex.__all__, ALL)
        for name in ALL:
            self.assertTrue(hasattr(tarvex, name), name)

    def test_backend_version(self):
        self.assertEqual(tarvex.backend_version(), "0.5.4")
        self.assertRaises(TypeError, tarvex.backend_version, 1)

    def test_text_signatures_and_docs(self):
        for name, signature in SIGNATURES.items():
            with self.subTest(name=name):
                obj = getattr(tarvex, name)
                self.assertEqual(obj.__text_signature__, signature)
                # Functions have no documentation besides their signature;
                # classes keep an empty doc string.
                self.assertEqual(obj.__doc__, "" if name in CLASSES else None)
                if name not in CLASSES:
                    self.assertIs(obj.__self__, tarvex)
                    self.assertEqual(obj.__module__, "zarno._tarvex")
        self.assertEqual(str(inspect.signature(tarvex.detect_text_path)), "(path, json_hint=False)")
        self.assertEqual(str(inspect.signature(tarvex.CsvReader)), "(path)")

    def test_class_methods_and_getters(self):
        for class_name, methods in METHODS.items():
            cls = getattr(tarvex, class_name)
            for method, signature in methods.items():
                with self.subTest(method=f"{class_name}.{method}"):
                    self.assertEqual(getattr(cls, method).__text_signature__, signature)
            for getter in GETTERS[class_name]:
                with self.subTest(getter=f"{class_name}.{getter}"):
                    descriptor = cls.__dict__[getter]
                    self.assertIsInstance(descriptor, type(type.__dict__["__name__"]))
                    self.assertIsNone(descriptor.__doc__)

    def test_classes_are_final_and_belong_to_the_module(self):
        for name in CLASSES:
            with self.subTest(name=name):
                cls = getattr(tarvex, name)
                self.assertEqual(cls.__module__, "zarno._tarvex")
                self.assertEqual(cls.__name__, name)
                self.assertEqual(cls.__qualname__, name)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_second_execution_appends_and_reuses_classes(self):
        spec = importlib.util.find_spec("zarno._tarvex")
        module = importlib.util.module_from_spec(spec)
        module.__all__ = ["existing"]
        spec.loader.exec_module(module)
        self.assertEqual(module.__all__, ["existing"] + ALL)
        for name in CLASSES:
            self.assertIs(getattr(module, name), getattr(tarvex, name))
        self.assertIsNot(module.detect_text_path, tarvex.detect_text_path)
        self.assertIs(module.detect_text_path.__self__, module)

    def test_all_is_created_when_absent_and_must_be_a_list(self):
        spec = importlib.util.find_spec("zarno._tarvex")
        fresh = importlib.util.module_from_spec(spec)
        self.assertFalse(hasattr(fresh, "__all__"))
        spec.loader.exec_module(fresh)
        self.assertEqual(fresh.__all__, ALL)
        bad = importlib.util.module_from_spec(spec)
        bad.__all__ = ("a",)
        error = raised(lambda: spec.loader.exec_module(bad))
        self.assertIsInstance(error, TypeError)
        self.assertEqual(str(error), "'tuple' object is not an instance of 'list'")


class BindingTest(unittest.TestCase):
    CASES = [
        (lambda: tarvex.detect_text_path(), "detect_text_path() missing 1 required positional argument: 'path'"),
        (lambda: tarvex.Reader(), "Reader.__new__() missing 2 required positional arguments: 'path' and 'format_name'"),
        (lambda: tarvex.convert_interchange("a"),
         "convert_interchange() missing 3 required positional arguments: 'target_path', 'input_format', "
         "and 'output_format'"),
        (lambda: tarvex.detect_text_bytes(b"", b""), "detect_text_bytes() takes 1 positional arguments but 2 were given"),
        (lambda: tarvex.detect_text_path("a", True, 3),
         "detect_text_path() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: tarvex.IdentityRegistry(1), "IdentityRegistry.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: tarvex.detect_text_path("a", path="b"), "detect_text_path() got multiple values for argument 'path'"),
        (lambda: tarvex.detect_text_path(paths="b"), "detect_text_path() got an unexpected keyword argument 'paths'"),
        (lambda: tarvex.ZarnoReader(path="a", other=1), "ZarnoReader.__new__() got an unexpected keyword argument 'other'"),
        # A name that UTF-8 cannot hold appears as the str it is.
        (lambda: tarvex.detect_text_path(**{"p\udc80": 1}),
         "detect_text_path() got an unexpected keyword argument 'p\udc80'"),
        (lambda: tarvex.ZarnoReader(**{"\ud800": 1}), "ZarnoReader.__new__() got an unexpected keyword argument '\ud800'"),
        (lambda: tarvex.IdentityRegistry().resolve(**{"pr\u00e9\udfff": 1}),
         "IdentityRegistry.resolve() got an unexpected keyword argument 'pr\u00e9\udfff'"),
    ]

    def test_binding_errors(self):
        for call, message in self.CASES:
            with self.subTest(message=message):
                error = raised(call)
                self.assertIs(type(error), TypeError)
                self.assertEqual(str(error), message)
                self.assertFalse(getattr(error, "__notes__", None))


class SubinterpreterTest(unittest.TestCase):
    """The class types and cached objects of the module are the main
    interpreter's: every other interpreter is refused at import, whether it
    checks its extensions or not."""

    SCRIPT = """if True:
        import sys
        sys.path[:0] = {path!r}
        try:
            import zarno._tarvex
            message = "imported"
        except ImportError as error:
            message = str(error)
        with open({out!r}, "w", encoding="utf-8") as out:
            out.write(message)
    """

    @staticmethod
    def isolated(script):
        interpreters = importlib.import_module("_xxsubinterpreters")
        interpreter = interpreters.create(isolated=True)
        try:
            interpreters.run_string(interpreter, script)
        finally:
            interpreters.destroy(interpreter)

    @staticmethod
    def shared_and_checking(script):
        importlib.import_module("_testcapi").run_in_subinterp_with_config(
            script, use_main_obmalloc=True, allow_fork=True, allow_exec=True, allow_threads=True,
            allow_daemon_threads=True, check_multi_interp_extensions=True, gil=1)

    def test_import_fails_cleanly_in_other_interpreters(self):
        ways = {
            "legacy, unchecked": lambda script: importlib.import_module("_testcapi").run_in_subinterp(script),
            "shared lock, checked": self.shared_and_checking,
            "own lock": self.isolated,
        }
        with tempfile.TemporaryDirectory() as directory:
            out = os.path.join(directory, "message")
            for name, run in ways.items():
                with self.subTest(name):
                    try:
                        run(self.SCRIPT.format(path=sys.path, out=out))
                    except (ImportError, TypeError):  # private modules, whose calls change between versions
                        self.skipTest(f"no way to create such an interpreter here: {name}")
                    with open(out, encoding="utf-8") as written:
                        self.assertEqual(written.read(),
                                         "module zarno._tarvex does not support loading in subinterpreters")
                    os.remove(out)
        # The main interpreter's cached types are untouched.
        self.assertEqual(tarvex.structural_json_path(range(0)), "[]")


class ConversionTest(unittest.TestCase):
    CASES = [
        # (call, exception type, message, parameter in the note)
        (lambda: tarvex.detect_text_path(pathlib.PurePosixPath("x")), TypeError,
         "'PurePosixPath' object is not an instance of 'str'", "path"),
        (lambda: tarvex.detect_text_path("x", 1), TypeError, "'int' object is not an instance of 'bool'", "json_hint"),
        (lambda: tarvex.detect_text_path("x", None), TypeError, "'None' is not an instance of 'bool'", "json_hint"),
        (lambda: tarvex.detect_text_path(None), TypeError, "'None' is not an instance of 'str'", "path"),
        (lambda: tarvex.detect_text_path(b"x"), TypeError, "'bytes' object is not an instance of 'str'", "path"),
        (lambda: tarvex.detect_text_bytes(bytearray(b"x")), TypeError,
         "'bytearray' object is not an instance of 'bytes'", "data"),
        (lambda: tarvex.materialize_interchange_bytes("x", "tmx"), TypeError,
         "'str' object is not an instance of 'bytes | bytearray'", "data"),
        (lambda: tarvex.structural_json_path("abc"), TypeError, "Can't extract `str` to `Vec`", "path"),
        (lambda: tarvex.structural_json_path(("a", 1)), TypeError, "'int' object is not an instance of 'str'", "path"),
        (lambda: tarvex.structural_json_path({"a"}), TypeError, "'set' object is not an instance of 'Sequence'", "path"),
        (lambda: tarvex.structural_json_path({"a": 1}), TypeError, "'dict' object is not an instance of 'Sequence'",
         "path"),
        (lambda: tarvex.structural_json_path(iter(["a"])), TypeError,
         "'list_iterator' object is not an instance of 'Sequence'", "path"),
        (lambda: tarvex.detect_placeholders("x", max_input_bytes=-1), OverflowError, None, "max_input_bytes"),
        (lambda: tarvex.detect_placeholders("x", max_nesting=2**64), OverflowError, None, "max_nesting"),
        (lambda: tarvex.detect_placeholders("x", max_occurrences=1.5), TypeError, None, "max_occurrences"),
        (lambda: tarvex.detect_text_path("\udc80"), UnicodeEncodeError, None, "path"),
    ]

    def test_conversion_errors_carry_the_parameter_note(self):
        for call, error_type, message, parameter in self.CASES:
            with self.subTest(parameter=parameter, message=message):
                testing_helpers.check_argument_error(self, call, error_type, parameter, message,
                                                     catching=BaseException)

    def test_accepted_values_reach_the_operation(self):
        class Index:
            def __index__(self):
                return 7

        class Sequence:  # registered as a collections.abc.Sequence below
            def __len__(self):
                return 1

            def __getitem__(self, i):
                if i:
                    raise IndexError
                return "a"

        import collections.abc
        collections.abc.Sequence.register(Sequence)
        accepted = [
            lambda: tarvex.detect_text_path("x", True),
            lambda: tarvex.detect_text_path(path="x", json_hint=False),
            lambda: tarvex.materialize_interchange_bytes(bytearray(b"x"), "tmx"),
            lambda: tarvex.materialize_interchange_bytes(b"x", "tmx", None, None, None),
            lambda: tarvex.structural_json_path(["a", "b"]),
            lambda: tarvex.structural_json_path(("a",)),
            lambda: tarvex.structural_json_path(Sequence()),
            lambda: tarvex.detect_placeholders("x", max_input_bytes=True, max_occurrences=Index()),
            lambda: tarvex.detect_placeholders("x", syntaxes=None, max_nesting=None),
        ]
        for call in accepted:
            try:
                call()
            except ValueError as error:  # the operation itself, not the frame
                self.assertFalse(getattr(error, "__notes__", None), error)

    def test_numpy_like_bool_scalars(self):
        def numpy_type(name, truth):
            namespace = {"__module__": "numpy"}
            if truth is not None:
                namespace["__bool__"] = lambda self: truth
            return type(name, (), namespace)

        # A missing file: the hint's truth decides the answer.
        missing = "/nonexistent/zarno-frame-test"
        self.assertEqual(tarvex.detect_text_path(missing, numpy_type("bool_", True)()), "json_i18n")
        self.assertIsNone(tarvex.detect_text_path(missing, numpy_type("bool", False)()))
        error = raised(lambda: tarvex.detect_text_path("x", numpy_type("bool_", None)()))
        self.assertEqual(str(error), "object of type 'bool_' does not define a '__bool__' conversion")
        error = raised(lambda: tarvex.detect_text_path("x", numpy_type("int8", True)()))
        self.assertEqual(str(error), "'int8' object is not an instance of 'bool'")


class BorrowFlagTest(unittest.TestCase):
    def test_busy_instance_refuses_at_once(self):
        busy = hooks.Busy()
        worker = threading.Thread(target=busy.block)
        worker.start()
        try:
            hooks.wait_blocked()
            error = raised(busy.poke)
            self.assertIs(type(error), RuntimeError)
            self.assertEqual(str(error), "Already borrowed")
            error = raised(lambda: busy.value)
            self.assertIs(type(error), RuntimeError)
            self.assertEqual(str(error), "Already mutably borrowed")
            other = hooks.Busy()  # another instance works in parallel
            self.assertIsNone(other.poke())
            self.assertEqual(other.value, 1)
        finally:
            hooks.unblock()
            worker.join()
        self.assertIsNone(busy.poke())
        self.assertEqual(busy.value, 1)

    def test_instances_take_no_new_attributes(self):
        busy = hooks.Busy()
        with self.assertRaises(AttributeError):
            busy.anything = 1
        with self.assertRaises(AttributeError):
            busy.value = 2

    def test_instance_made_without_its_constructor_is_refused(self):
        # The classes are mutable, so __new__ can be replaced on them; what
        # object.__new__ then makes has no native state. In a child process,
        # because a replaced __new__ cannot be put back.
        script = """
import zarno._tarvex as tarvex
for cls, use in ((tarvex.IdentityRegistry, lambda o: o.resolve("a")),
                 (tarvex.ZarnoReader, lambda o: o.read_batch()),
                 (tarvex.ZarnoReader, lambda o: o.source_locale),
                 (tarvex.ZarnoWriter, lambda o: o.closed),
                 (tarvex.ZarnoWriter, lambda o: o.abort())):
    cls.__new__ = staticmethod(lambda c, *args: object.__new__(c))
    try:
        use(cls())
    except TypeError as error:
        print(error)
"""
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=600)  # a guard against a hang only
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        names = ["IdentityRegistry", "ZarnoReader", "ZarnoReader", "ZarnoWriter", "ZarnoWriter"]
        self.assertEqual(done.stdout.splitlines(),
                         [f"zarno._tarvex.{name} object was not made by its constructor" for name in names])

    def test_release_without_the_lock_is_deferred_then_applied(self):
        token = object()
        before = sys.getrefcount(token)
        # Again once the list has been emptied: a later deferral is not lost.
        for _ in range(3):
            hooks.release_unlocked(token)
            self.assertEqual(sys.getrefcount(token), before)


class EntryNestingTest(unittest.TestCase):
    """Host code that the module calls can call the module again. Past 64
    nested calls on one thread the next is refused with RecursionError,
    long before the C stack runs out, and the module stays usable."""

    MESSAGE = "maximum recursion depth exceeded while calling into zarno._tarvex (more than 64 nested calls)"

    @classmethod
    def setUpClass(cls):
        directory = tempfile.mkdtemp(prefix="tarvex-nesting-")
        cls.addClassCleanup(shutil.rmtree, directory, True)
        cls.xliff = os.path.join(directory, "one.xlf")
        pathlib.Path(cls.xliff).write_text(
            '<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2"><file original="f" '
            'source-language="en" target-language="de" datatype="plaintext"><body><trans-unit id="u">'
            "<source>a</source><target>b</target></trans-unit></body></file></xliff>")
        cls.csv = os.path.join(directory, "one.csv")
        pathlib.Path(cls.csv).write_text("a,b\n")

    def through_host_class(self, calls):
        # The host's Data class replaced by a callable that reads the file again.
        real = structure.Data

        def data(*args):
            calls.append(None)
            tarvex.materialize_interchange(self.xliff, "xliff")
            return real(*args)

        with mock.patch.object(structure, "Data", data):
            tarvex.materialize_interchange(self.xliff, "xliff")

    def through_attribute_getter(self, calls):
        # A layout whose column getter opens and configures another reader
        # with the same layout: a constructor and a method each time.
        path = self.csv

        class Layout:
            target_columns = extra_columns = {}
            id_column = status_column = comment_column = -1
            has_header = include_header_as_data = False

            @property
            def source_column(self):
                calls.append(None)
                tarvex.CsvReader(path).configure(self)
                return 0

        tarvex.CsvReader(path).configure(Layout())

    def check_route(self, route):
        # Twice: the depth is restored after a refusal, so the second run
        # gets just as deep.
        for _ in range(2):
            calls = []
            testing_helpers.assert_raises_exactly(self, lambda: route(calls), RecursionError, self.MESSAGE)
            self.assertEqual(len(calls), 64)
        document = tarvex.materialize_interchange(self.xliff, "xliff")
        self.assertEqual([unit.source for unit in document.data.values()], ["a"])

    def test_deep_reentry_is_refused_on_every_thread(self):
        for route in (self.through_host_class, self.through_attribute_getter):
            with self.subTest(route.__name__, thread="main"):
                self.check_route(route)
            with self.subTest(route.__name__, thread="worker"):
                failures = []

                def run():
                    try:
                        self.check_route(route)
                    except BaseException as error:  # reported on the main thread
                        failures.append(error)

                worker = threading.Thread(target=run)
                worker.start()
                worker.join()
                if failures:
                    raise failures[0]


class InternalFaultTest(unittest.TestCase):
    def test_fault_is_not_an_exception(self):
        fault_type = hooks.internal_fault_type()
        self.assertTrue(issubclass(fault_type, BaseException))
        self.assertFalse(issubclass(fault_type, Exception))
        with self.assertRaises(BaseException) as caught:
            try:
                hooks.fault("invariant broken")
            except Exception:  # noqa: BLE001 - must not catch it
                self.fail("an internal fault was caught as an Exception")
        self.assertIs(type(caught.exception), fault_type)
        self.assertEqual(caught.exception.args, ("invariant broken",))

    def test_fault_without_text_gets_a_generic_message(self):
        error = raised(lambda: hooks.fault(""))
        self.assertTrue(str(error))

    def test_fault_coming_back_through_python_is_raised_afresh(self):
        def reenter():
            hooks.fault("inner")

        error = raised(lambda: hooks.fault_through(reenter))
        self.assertIs(type(error), hooks.internal_fault_type())
        self.assertEqual(str(error), "inner")
        self.assertIsNone(error.__context__)

    def test_ordinary_exceptions_pass_unchanged(self):
        marker = KeyError("k")

        def throw():
            raise marker

        self.assertIs(raised(lambda: hooks.fault_through(throw)), marker)


class OsErrorTest(unittest.TestCase):
    TABLE = [
        (errno.ENOENT, FileNotFoundError), (errno.EACCES, PermissionError), (errno.EPERM, PermissionError),
        (errno.EEXIST, FileExistsError), (errno.EISDIR, IsADirectoryError), (errno.ENOTDIR, NotADirectoryError),
        (errno.EINTR, InterruptedError), (errno.EAGAIN, BlockingIOError), (errno.ETIMEDOUT, TimeoutError),
        (errno.EPIPE, BrokenPipeError), (errno.ECONNREFUSED, ConnectionRefusedError),
        (errno.ECONNRESET, ConnectionResetError), (errno.ECONNABORTED, ConnectionAbortedError),
        (errno.EIO, OSError), (errno.ENOSPC, OSError),
    ]

    def test_errors_with_number_and_file_name(self):
        for number, error_type in self.TABLE:
            with self.subTest(errno=number):
                error = raised(lambda: hooks.os_error(number, "some/path"))
                self.assertIs(type(error), error_type)
                self.assertEqual(error.errno, number)
                self.assertTrue(error.strerror.endswith(f" (os error {number})"), error.strerror)
                self.assertEqual(error.filename, "some/path")
        error = raised(lambda: hooks.os_error(errno.ENOENT))
        self.assertIsNone(error.filename)

    def test_plain_errors_carry_the_text_only(self):
        for number, error_type in self.TABLE:
            with self.subTest(errno=number):
                error = raised(lambda: hooks.os_error(number, plain=True))
                self.assertIs(type(error), error_type)
                self.assertIsNone(error.errno)
                self.assertEqual(len(error.args), 1)
                self.assertTrue(str(error).endswith(f" (os error {number})"))

    def test_out_of_memory_drops_the_file_name(self):
        error = raised(lambda: hooks.os_error(errno.ENOMEM, "some/path"))
        self.assertIs(type(error), MemoryError)
        self.assertEqual(len(error.args), 1)
        self.assertTrue(error.args[0].endswith(" (os error 12)"))

    def test_nul_in_path_is_refused_before_any_system_call(self):
        error = raised(lambda: hooks.open_path("a\0b"))
        self.assertIs(type(error), OSError)
        self.assertEqual(error.args, ("file name contained an unexpected NUL byte",))
        self.assertIsNone(error.errno)
        self.assertIsNone(error.strerror)
        self.assertIsNone(error.filename)

    def test_missing_file_through_the_file_door(self):
        error = raised(lambda: hooks.open_path("/nonexistent-zarno-dir/file"))
        self.assertIs(type(error), FileNotFoundError)
        self.assertTrue(str(error).endswith(" (os error 2)"))


if __name__ == "__main__":
    unittest.main()
