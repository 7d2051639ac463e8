"""The placeholder functions as Python sees them: tuples, offsets in UTF-8
bytes, argument conversion with notes, option errors without notes."""
import unittest

import zarno._tarvex as tarvex


def raised(call):
    try:
        call()
    except Exception as error:  # noqa: BLE001
        return error
    raise AssertionError("no exception raised")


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
                error = raised(lambda: tarvex.detect_placeholders("x", **kwargs))
                self.assertIs(type(error), error_type)
                self.assertEqual(error.__notes__, [f"while processing '{parameter}'"])
        error = raised(lambda: tarvex.detect_placeholders(1))
        self.assertEqual(error.__notes__, ["while processing 'text'"])

    def test_input_limit_is_an_engine_error(self):
        error = raised(lambda: tarvex.detect_placeholders("abcdef", max_input_bytes=3))
        self.assertIs(type(error), ValueError)
        self.assertIn("6", str(error))


if __name__ == "__main__":
    unittest.main()
