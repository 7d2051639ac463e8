"""IdentityRegistry: unique identifiers through one registry per object."""
import collections.abc
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from testing_helpers import check_argument_error, raised
import zarno._tarvex as tarvex


class ResolutionTest(unittest.TestCase):
    def test_sequences_of_calls(self):
        # (method, arguments) -> expected identifier, in one registry per row
        cases = [
            [("resolve", ("a",), "a"), ("resolve", ("a",), "a#2"), ("resolve", ("a",), "a#3")],
            [("resolve", ("a#2",), "a#2"), ("resolve", ("a",), "a"), ("resolve", ("a",), "a#3"),
             ("resolve", ("a#2",), "a#2#2")],
            [("resolve", ("",), ""), ("resolve", ("",), "#2"), ("resolve", ("",), "#3")],
            [("resolve_path", ([],), ""), ("resolve_path", (["x", "y"],), "x.y"), ("resolve", ("x.y",), "x.y#2"),
             ("resolve_path", (("x", "y"),), "x.y#3")],
            [("tmx", ("",), "auto_0"), ("tmx", ("",), "auto_1"), ("tmx", ("t",), "t"), ("tmx", ("",), "auto_2")],
            [("tmx", ("auto_0",), "auto_0"), ("tmx", ("",), "auto_0#2")],
            [("xliff", ("s", "u", 0, True), "u:s"), ("xliff", ("s", "u", 0, True), "0:u:s"),
             ("xliff", ("s", "u", 0, True), "0:u:s#2")],
            [("xliff", ("", "", 7, True), "7")],
            [("xliff", ("", "", 7, False), "7")],
            [("xliff", ("", "p", 7, True), "p")],
            [("xliff", ("", "p", 7, False), "7")],
            [("resolve_tabular", (["a", "b"], 5, -1, "csv"), "csv:5"),
             ("resolve_tabular", (["a", "b"], 5, 2, "csv"), "csv:5#2"),
             ("resolve_tabular", (["", "b"], 6, 0, "csv"), "csv:6"),
             ("resolve_tabular", (("a", "b"), 7, 1, "csv"), "b"),
             ("resolve_tabular", (["a", "b"], 8, 1, "csv"), "b#2")],
        ]
        for calls in cases:
            registry = tarvex.IdentityRegistry()
            for method, arguments, expected in calls:
                with self.subTest(method=method, arguments=arguments):
                    self.assertEqual(getattr(registry, method)(*arguments), expected)

    def test_keyword_arguments_and_sequences(self):
        class Row(collections.abc.Sequence):
            def __len__(self):
                return 1

            def __getitem__(self, index):
                if index != 0:
                    raise IndexError(index)
                return "cell"

        registry = tarvex.IdentityRegistry()
        self.assertEqual(registry.xliff(raw="r", parent="", resource=1, v2=False), "r")
        self.assertEqual(registry.resolve_tabular(row=Row(), index=0, id_column=0, format_label="x"), "cell")

    def test_objects_are_independent(self):
        first, second = tarvex.IdentityRegistry(), tarvex.IdentityRegistry()
        self.assertEqual(first.resolve("a"), "a")
        self.assertEqual(second.resolve("a"), "a")

    def test_survives_the_spill_to_disk(self):
        registry = tarvex.IdentityRegistry()
        for i in range(16_500):
            registry.resolve(f"id{i}")
        self.assertEqual(registry.resolve("id0"), "id0#2")
        self.assertEqual(registry.resolve("id16499"), "id16499#2")
        self.assertEqual(registry.resolve("fresh"), "fresh")


class ArgumentTest(unittest.TestCase):
    def test_argument_errors(self):
        registry = tarvex.IdentityRegistry()
        cases = [
            (lambda: registry.resolve(1), TypeError, "'int' object is not an instance of 'str'", "preferred"),
            (lambda: registry.resolve_path("a.b"), TypeError, "Can't extract `str` to `Vec`", "path"),
            (lambda: registry.tmx(None), TypeError, "'None' is not an instance of 'str'", "raw"),
            (lambda: registry.xliff("a", "b", -1, True), OverflowError, None, "resource"),
            (lambda: registry.xliff("a", "b", 1, 1), TypeError, "'int' object is not an instance of 'bool'", "v2"),
            (lambda: registry.resolve_tabular({"a": 1}, 0, 0, "csv"), TypeError,
             "'dict' object is not an instance of 'Sequence'", "row"),
            (lambda: registry.resolve_tabular([], -1, 0, "csv"), OverflowError, None, "index"),
            (lambda: registry.resolve_tabular([], 0, 2**63, "csv"), OverflowError, None, "id_column"),
            (lambda: registry.resolve_tabular([], 0, 0, b"csv"), TypeError,
             "'bytes' object is not an instance of 'str'", "format_label"),
        ]
        for call, error_type, message, parameter in cases:
            with self.subTest(parameter=parameter, message=message):
                check_argument_error(self, call, error_type, parameter, message)

    def test_cell_that_is_not_a_str_is_not_an_argument_error(self):
        error = raised(lambda: tarvex.IdentityRegistry().resolve_tabular([None], 0, 0, "csv"))
        self.assertIs(type(error), TypeError)
        self.assertEqual(str(error), "'None' is not an instance of 'str'")
        self.assertFalse(getattr(error, "__notes__", None))

    def test_row_errors_pass_unchanged(self):
        class BadRow(list):
            def __len__(self):
                raise KeyError("length")

        error = raised(lambda: tarvex.IdentityRegistry().resolve_tabular(BadRow(), 0, 0, "csv"))
        self.assertIs(type(error), KeyError)

    def test_binding(self):
        error = raised(lambda: tarvex.IdentityRegistry().xliff("a", "b"))
        self.assertEqual(str(error), "IdentityRegistry.xliff() missing 2 required positional arguments: "
                                     "'resource' and 'v2'")


class DiskFailureTest(unittest.TestCase):
    def test_failing_tmpdir_then_unavailable(self):
        script = textwrap.dedent("""
            import zarno._tarvex as tarvex
            registry = tarvex.IdentityRegistry()
            for i in range(16_384):
                registry.resolve(f"id{i}")
            for attempt in range(2):
                try:
                    registry.resolve("one more")
                except OSError as error:
                    print(type(error).__name__, error.errno, error.args)
        """)
        with tempfile.TemporaryDirectory() as directory:
            missing = os.path.join(directory, "missing")
            env = dict(os.environ, TMPDIR=missing)
            output = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                                    check=True).stdout.splitlines()
        self.assertEqual(len(output), 2, output)
        self.assertEqual(output[0], f"FileNotFoundError None ('{missing}: cannot create a temporary file: "
                                    "No such file or directory (os error 2)',)")
        self.assertEqual(output[1], "OSError None ('unit ID registry is unavailable after an I/O failure',)")


if __name__ == "__main__":
    unittest.main()
