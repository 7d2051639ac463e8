"""The placeholder functions as Python sees them: tuples, offsets in UTF-8
bytes, argument conversion with notes, option errors without notes."""
import random
import unittest

from placeholder_texts import ALL_SYNTAXES, catalogue_msgids
from testing_helpers import check_argument_error, raised
import _tarvex_testing as hooks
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


CORPUS = [
    "Delete {count} files from “{folder}”? This cannot be undone.",
    "Hello, %s! You have %d new messages; %1$s of %2$*3$.2f, %-08lld, %%d, %(name)s, %{x}, %<y>d",
    "Übersetzung von {{name}} für ${user.name} und {{{raw}}} {{#each items}}{{/each}}",
    "%1 von %2 Dateien (%L3 MB), %n Elemente, %1% fertig, 50%% done, %0:s and %1:d",
    "Bienvenue { $user }, { $n -> [one] un message *[other] {$n} messages }.",
    "Open file:///tmp/report%20final.pdf or /srv/a%20b or https://x.org/?q=caf%C3%A9 and %20b",
    "{0} {1:.2f} {name!r:>10} {} {:#x} {0,number,integer} {n, plural, one {# item} other {# items}}",
    "{$count :number} {|literal|} \\(name) \\( user.name ) ~a ~S ~3,'0d ~{~a~^, ~} ~% $HOME $1",
    "%qs %<%s%> %qD %ld %+e При %s 日本 {été} {kéy} {ключ}",
    "{a_key_of_more_than_sixteen_bytes} {a_key_of_more_than_sixty_four_bytes_so_that_no_call_ever_shares_it_}",
    "",
]

# The pieces of every grammar, glued at random.
FRAGMENTS = [
    "{", "}", "{{", "}}", "$", "%", "\\", "(", ")", "'", '"', "a", "1", "$n", " ", ":", "!", ",", "[", "]", "L",
    "n", "t", "<", ">", "#", "/", "->", "é", "日", "%(", "s", "d", "T", "&", "^", "~", ".", "\\(", "%1%",
    "~3,'0", "ql", "*", ", plural,", "$x", "%0:", "%s", "{0}", "{name}", "{ключ}", "%%", "://",
]


def outcome(detect, *args, **kwargs):
    try:
        return detect(*args, **kwargs)
    except ValueError as error:
        return "ValueError", str(error)


class DetectionTuplesTest(unittest.TestCase):
    """detect_placeholders builds its tuples straight from spans and shares
    str objects within a call; the plain path (owning records, a fresh object
    for every item) must give the same tuples in the same order, or the same
    error."""

    def assert_same(self, text, **options):
        expected = outcome(hooks.detect_placeholders_reference, text, **options)
        self.assertEqual(outcome(tarvex.detect_placeholders, text, **options), expected, (text[:200], options))
        if not options:
            # The text alone and the text by keyword take shorter roads.
            self.assertEqual(outcome(tarvex.detect_placeholders, text=text), expected)

    def option_sets(self, **limits):
        yield {}
        yield dict(limits)
        yield dict(syntaxes=ALL_SYNTAXES, **limits)
        for name in ALL_SYNTAXES:
            yield dict(syntaxes=[name], **limits)

    def test_corpus_under_every_syntax(self):
        keyless = "%s {} %d " * 150  # numbered keys past @9 and @99
        for options in self.option_sets(max_occurrences=2**63):
            for text in CORPUS + [keyless]:
                self.assert_same(text, **options)

    def test_random_text_under_every_syntax(self):
        generator = random.Random(29)
        texts = ["".join(generator.choices(FRAGMENTS, k=generator.randrange(48))) for _ in range(150)]
        # Small limits reach the size and nesting errors as well.
        for options in self.option_sets(max_placeholder_bytes=24, max_nesting=3):
            for text in texts:
                self.assert_same(text, **options)

    def test_large_texts_past_every_table(self):
        # More distinct keys than the sharing table holds, alike in length
        # and in their last sixteen bytes; keys of every length around the
        # sixteen- and sixty-four-byte marks; thousands of numbered keys.
        distinct = " ".join(f"{{key{i}_all_ending_alike}} %s {{{{m{i % 50}}}}}" for i in range(6000))
        lengths = " ".join(f"{{{c * n}}} {{{c * n}}}" for n in range(1, 80) for c in ("k", "é"))
        joined = "\n".join(CORPUS * 300)
        for text in (distinct, lengths, joined):
            for options in ({}, dict(syntaxes=ALL_SYNTAXES), dict(syntaxes=["python-brace", "c-printf", "mustache"])):
                self.assert_same(text, max_occurrences=2**63, max_placeholder_bytes=2**63, **options)
            self.assert_same(text)  # past the default occurrence limit

    def test_installed_catalogues(self):
        texts = catalogue_msgids(3)
        if not texts:
            self.skipTest("no msgunfmt or no installed catalogues")
        for text in texts:
            self.assert_same(text)
            self.assert_same(text, syntaxes=ALL_SYNTAXES)

    def test_the_text_alone_converts_like_the_bound_text(self):
        for call in (lambda value: tarvex.detect_placeholders(value),
                     lambda value: tarvex.detect_placeholders(text=value)):
            check_argument_error(self, lambda: call(1), TypeError, "text")
            check_argument_error(self, lambda: call("\ud800"), UnicodeEncodeError, "text")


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
