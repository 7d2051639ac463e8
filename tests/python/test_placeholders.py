"""The placeholder functions as Python sees them: tuples, offsets in UTF-8
bytes, argument conversion with notes, option errors without notes."""
import unittest

from testing_helpers import check_argument_error, raised
import zarno._tarvex as tarvex


class DetectPlaceholdersTest(unittest.TestCase):
    def test_tuple_layout_and_byte_offsets(self):
        self.assertEqual(tarvex.detect_placeholders("Hello %s", syntaxes=["c-printf"]),
                         [("c-printf", "value", "string", "@0", 6, 8, None, None, "%s")])
        [found] = tarvex.detect_placeholders("é %s", syntaxes=["c-printf"])
        self.assertEqual(found[4:6], (3, 5))
        self.assertEqual(tarvex.detect_placeholders("no placeholders here"), [])

    def test_key_spans_are_both_present_or_both_none(self):
        for item in tarvex.detect_placeholders("{name} %s {{x}} %1$d", syntaxes=["python-brace", "c-printf", "mustache"]):
            with self.subTest(item=item):
                self.assertEqual(item[6] is None, item[7] is None)
                if item[6] is not None:
                    text = item[8].encode()
                    start = item[6] - item[4]
                    self.assertEqual(text[start:item[7] - item[4]].decode(), item[3])

    def test_option_errors_have_no_note(self):
        cases = [
            (dict(max_occurrences=0), "max_occurrences must be greater than zero"),
            (dict(syntaxes=["c-printf", "foo"]), 'unknown placeholder syntax "foo"'),
        ]
        for kwargs, message in cases:
            with self.subTest(kwargs=kwargs):
                error = raised(lambda: tarvex.detect_placeholders("x", **kwargs))
                self.assertIs(type(error), ValueError)
                self.assertEqual(str(error), message)
                self.assertFalse(getattr(error, "__notes__", None))

    def test_conversion_errors_carry_a_note(self):
        cases = [
            (dict(max_occurrences=-1), OverflowError, "max_occurrences"),
            (dict(auto_detect=None), TypeError, "auto_detect"),
            (dict(syntaxes="c-printf"), TypeError, "syntaxes"),
            (dict(gettext_flags=[1]), TypeError, "gettext_flags"),
        ]
        for kwargs, error_type, parameter in cases:
            with self.subTest(kwargs=kwargs):
                check_argument_error(self, lambda: tarvex.detect_placeholders("x", **kwargs), error_type, parameter)
        error = raised(lambda: tarvex.detect_placeholders(1))
        self.assertEqual(error.__notes__, ["while processing 'text'"])

    def test_input_limit_is_an_engine_error(self):
        error = raised(lambda: tarvex.detect_placeholders("abcdef", max_input_bytes=3))
        self.assertIs(type(error), ValueError)
        self.assertIn("6", str(error))

    def test_every_syntax_is_detected(self):
        cases = [("boost", "%1%"), ("lisp", "~a"), ("icu-message-format-1", "{n, plural, other {#}}"),
                 ("swift-interpolation", "\\( n )"), ("gcc-internal", "%<"), ("object-pascal", "%0:s")]
        for syntax, text in cases:
            with self.subTest(syntax=syntax):
                [found] = tarvex.detect_placeholders(text, syntaxes=[syntax])
                self.assertEqual(found[0], syntax)
                self.assertEqual(found[8], text)


US = "\x1f"


class CanonicalizePlaceholdersTest(unittest.TestCase):
    def test_canonical_text_and_signature(self):
        self.assertEqual(
            tarvex.canonicalize_placeholders("Hello {name}, {count} new", syntaxes=["python-brace"]),
            (f"Hello {US}zarno:brace:0:value:any{US}, {US}zarno:brace:1:value:any{US} new",
             "v1|brace:0:value:any;brace:1:value:any"))
        self.assertEqual(tarvex.canonicalize_placeholders(f"a{US}b"), (f"a{US}{US}b", "v1|"))
        self.assertEqual(tarvex.canonicalize_placeholders("é %s", gettext_flags=["c-format"])[1],
                         "v1|printf:0:value:string")

    def test_errors(self):
        error = raised(lambda: tarvex.canonicalize_placeholders("%d %d", max_occurrences=1))
        self.assertIs(type(error), ValueError)
        self.assertEqual(str(error), "placeholder occurrence limit 1 exceeded")
        error = raised(lambda: tarvex.canonicalize_placeholders(b"x"))
        self.assertIs(type(error), TypeError)
        self.assertEqual(error.__notes__, ["while processing 'text'"])


class ReformPlaceholdersTest(unittest.TestCase):
    def test_result_tuple(self):
        reformed = tarvex.reform_placeholders("Delete {file}?", "Supprimer {file} ?", "Delete {path}?",
                                              syntaxes=["python-brace"])
        self.assertEqual(reformed, ("Supprimer {path} ?", True, "v1|brace:0:value:any"))
        self.assertIs(reformed[1], True)
        self.assertEqual(tarvex.reform_placeholders(candidate_source="Delete {file}?",
                                                    candidate_target="Supprimer {file} ?",
                                                    query_source="Remove {file}?", syntaxes=["python-brace"]),
                         ("Supprimer {file} ?", False, "v1|brace:0:value:any"))
        # Offsets are bytes inside, but the result is plain text.
        self.assertEqual(tarvex.reform_placeholders("é {a}", "à {a} ü", "ö {bé}", syntaxes=["python-brace"])[0],
                         "à {bé} ü")

    def test_engine_errors_are_value_errors_with_exact_messages(self):
        cases = [
            (("Delete {file}?", "Supprimer {other} ?", "Delete {path}?"), {},
             'target placeholder "other" (python-brace) does not map to the candidate source'),
            (("Delete {file}?", "Supprimer {file} ?", "Delete {path} {n}?"), {},
             'candidate placeholder signature "v1|brace:0:value:any" is incompatible with query signature '
             '"v1|brace:0:value:any;brace:1:value:any"'),
            (("{a:d}", "{a:s}", "{b:d}"), {},
             'target placeholder "a" (python-brace) has an incompatible role or value type'),
            (("Delete {file}?", "Supprimer {file} ?", "Delete {paths}?"), dict(max_input_bytes=18),
             "reformed placeholder output exceeds the 18-byte limit at 19 bytes"),
        ]
        for texts, kwargs, message in cases:
            with self.subTest(message=message):
                error = raised(lambda: tarvex.reform_placeholders(*texts, syntaxes=["python-brace"], **kwargs))
                self.assertIs(type(error), ValueError)
                self.assertEqual(str(error), message)

    def test_arguments_convert_in_signature_order(self):
        error = raised(lambda: tarvex.reform_placeholders("a", 2, 3, syntaxes="x"))
        self.assertIs(type(error), TypeError)
        self.assertEqual(error.__notes__, ["while processing 'candidate_target'"])
        error = raised(lambda: tarvex.reform_placeholders("a", "b", "c", syntaxes=["nope"], max_nesting=-1))
        self.assertIs(type(error), OverflowError)
        self.assertEqual(error.__notes__, ["while processing 'max_nesting'"])
        error = raised(lambda: tarvex.reform_placeholders("a", "b", "c", syntaxes=["nope"], max_nesting=0))
        self.assertEqual(str(error), 'unknown placeholder syntax "nope"')


if __name__ == "__main__":
    unittest.main()
