"""detect_text_path and detect_text_bytes: one table of inputs through both
functions, the relation between their answers over mutations, the XML root
sniff against expat, and the path function's failures."""
import os
import pathlib
import random
import tempfile
import threading
import unittest
import xml.parsers.expat

import zarno._tarvex as tarvex
from testing_helpers import check_argument_error

BOM = b"\xef\xbb\xbf"
LINE_LIMIT = 1_048_576
SNIFF_LIMIT = 67_108_864
WINDOW = 1000


def comment_line(total, lead=b""):
    """A comment line of exactly `total` bytes, line feed not counted."""
    return lead + b"#" + b"x" * (total - len(lead) - 1)


def nested_arrays(levels, inner=b""):
    return b"[" * levels + inner + b"]" * levels


def zarno_json(before=b"", after=b""):
    return b'{' + before + b'"source_locale":"en","data":{}' + after + b'}'


LONG = b"a" * 300  # a string whose quoted form exceeds 256 bytes

# (name, input, bytes answer, path answer)
TABLE = [
    # Magic lines.
    ("magic line", b"@zarno 1\nunit\n", "zarno", "zarno"),
    ("magic prefix, other version", b"@zarno 7", "zarno", "zarno"),
    ("magic prefix, any byte after", b"@zarnoX,y", "zarno", "zarno"),
    ("mark, comment, empty, blanks, bare prefix", BOM + b"# c\n\n \t \n@zarno", "zarno", "zarno"),
    ("blank lines ending in CR LF", b"\r\n \t\r\n@zarno 1\r\n", "zarno", "zarno"),
    ("indented comments", b"  # one\n\t# two\n \r# three\n@zarno 1\n", "zarno", "zarno"),
    ("leading space before the prefix", b" @zarno 1\n", None, None),
    ("leading tab before the prefix", b"\t@zarno 1\n", None, None),
    ("form-feed line decides", b"\f\n@zarno 1\n", None, None),
    ("vertical tab is not a blank", b"\x0b@zarno 1\n", None, None),
    ("five-byte prefix line", b"@zarn\n@zarno 1\n", None, None),
    ("prefix cut by a line feed", b"@zar\nno 1\n", None, None),
    ("mark only once", BOM + BOM + b"@zarno 1\n", None, None),
    ("only comments", b"# a\n# b\n", None, None),
    ("comment line at the limit", comment_line(LINE_LIMIT, b"  ") + b"\n@zarno 1\n", "zarno", "zarno"),
    ("comment line past the limit", comment_line(LINE_LIMIT + 1) + b"\n@zarno 1\n", None, None),
    ("comment line past the limit, window has a comma", b"#," + b"x" * (LINE_LIMIT - 1) + b"\n@zarno 1\n",
     "csv", None),
    ("blank line past the limit", b" " * (LINE_LIMIT + 1) + b"\n@zarno 1\n", None, None),
    ("blank line at the limit", b" " * LINE_LIMIT + b"\n@zarno 1\n", "zarno", "zarno"),
    # ZIP.
    ("zip signature", b"PK\x03\x04\x14\x00rest", "zip", "zip"),
    ("zip signature after whitespace", b" \n PK\x03\x04", "zip", "zip"),
    ("zip signature cut", b"PK\x03", None, None),
    ("empty archive record is not a local header", b"PK\x05\x06" + b"\0" * 18, None, None),
    # Structural JSON probe.
    ("empty object", b"{}", "json_i18n", "json_i18n"),
    ("source_locale then empty data", zarno_json(), "zarno_json", "zarno_json"),
    ("empty data then source_locale", b'{"data":{},"source_locale":"en"}', "zarno_json", "zarno_json"),
    ("mark and whitespace before the object", BOM + b" \f\n" + zarno_json(), "zarno_json", "zarno_json"),
    ("data first, broken after the settling value",
     b'{"data":{"a":{"source":"x"}},"source_locale":"en" ]]] not json', "zarno_json", "zarno_json"),
    ("source_locale first, broken after the first source",
     b'{"source_locale":"en","data":{"a":{"source":"x",,,, ]', "zarno_json", "zarno_json"),
    ("numeric source_locale", b'{"source_locale":1,"data":{}}', "json_i18n", "json_i18n"),
    ("null source_locale", b'{"data":{},"source_locale":null}', "json_i18n", "json_i18n"),
    ("next source_locale after data settles",
     b'{"data":{},"source_locale":1,"source_locale":"en"}', "json_i18n", "json_i18n"),
    ("repeated source_locale before data, last counts",
     b'{"source_locale":1,"source_locale":"en","data":{}}', "zarno_json", "zarno_json"),
    ("data array", b'{"source_locale":"en","data":[]}', "json_i18n", "json_i18n"),
    ("data string", b'{"source_locale":"en","data":"x"}', "json_i18n", "json_i18n"),
    ("data null", b'{"data":null,"source_locale":"en"}', "json_i18n", "json_i18n"),
    ("first entry a string", b'{"source_locale":"en","data":{"a":"x","b":{"source":"y"}}}', "json_i18n",
     "json_i18n"),
    ("first entry without source", b'{"source_locale":"en","data":{"a":{"target":"x"}}}', "json_i18n",
     "json_i18n"),
    ("first entry with numeric source", b'{"source_locale":"en","data":{"a":{"source":1}}}', "json_i18n",
     "json_i18n"),
    ("first entry empty", b'{"data":{"a":{}},"source_locale":"en"}', "json_i18n", "json_i18n"),
    ("first string source settles", b'{"source_locale":"en","data":{"a":{"source":"x","source":1}}}',
     "zarno_json", "zarno_json"),
    ("last source decides before source_locale",
     b'{"data":{"a":{"source":"x","source":1}},"source_locale":"en"}', "json_i18n", "json_i18n"),
    ("later entries only skipped", b'{"data":{"a":{"source":"x"},"b":[1,{"c":2}]},"source_locale":"en"}',
     "zarno_json", "zarno_json"),
    ("later entry broken", b'{"data":{"a":{"source":"x"},"b":[1,]},"source_locale":"en"}', "json_i18n",
     "json_i18n"),
    ("name spelt with an escape", b'{"source\\u005flocale":"en","d\\u0061ta":{}}', "zarno_json", "zarno_json"),
    ("source spelt with an escape", b'{"source_locale":"en","data":{"a":{"\\u0073ource":"x"}}}', "zarno_json",
     "zarno_json"),
    ("long name skipped", b'{"' + LONG + b'":{"x":[]},' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("long source_locale value", b'{"source_locale":"' + LONG + b'","data":{}}', "zarno_json", "zarno_json"),
    ("long source value", b'{"data":{"a":{"source":"' + LONG + b'"}},"source_locale":"en"}', "zarno_json",
     "zarno_json"),
    ("quoted form of 256 bytes decoded", b'{"source_locale":"' + b"\xff" * 254 + b'","data":{}}', "json_i18n",
     "json_i18n"),
    ("quoted form of 257 bytes not decoded", b'{"source_locale":"' + b"\xff" * 255 + b'","data":{}}',
     "zarno_json", "zarno_json"),
    ("short malformed UTF-8", b'{"source_locale":"\xc3(","data":{}}', "json_i18n", "json_i18n"),
    ("short overlong UTF-8", b'{"x":"\xc0\xaf",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("long malformed UTF-8", b'{"x":"\xc3(' + LONG + b'",' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("lone surrogate escape", b'{"x":"\\ud800",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("surrogate pair escape", b'{"x":"\\ud83d\\ude00",' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("escaped NUL", b'{"x":"\\u0000",' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("bad escape letter", b'{"x":"\\x",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("bad hex digit", b'{"x":"\\u12g4",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("bad escape in a long string", b'{"x":"' + LONG + b'\\q",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("raw tab in a string", b'{"x":"a\tb",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("raw tab in a long string", b'{"x":"' + LONG + b'\t",' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("raw DEL and high bytes", b'{"x":"\x7f\xc3\xa9",' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("form feed between tokens", b'{\f"source_locale"\f:\f"en"\f,"data":{\f}\f}', "zarno_json", "zarno_json"),
    ("128 nested arrays, innermost empty", b'{"x":' + nested_arrays(128) + b"," + zarno_json()[1:],
     "zarno_json", "zarno_json"),
    ("128 nested arrays holding a number", b'{"x":' + nested_arrays(128, b"1") + b"," + zarno_json()[1:],
     "json_i18n", "json_i18n"),
    ("129 nested arrays", b'{"x":' + nested_arrays(129) + b"," + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("128 levels of objects", b'{"x":' + b'{"a":' * 127 + b"{}" + b"}" * 127 + b"," + zarno_json()[1:],
     "zarno_json", "zarno_json"),
    ("trailing comma in an object", b'{"x":{"a":1,},' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("trailing comma in an array", b'{"x":[1,],' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("closer of the wrong kind", b'{"x":[1},' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("missing colon", b'{"x" 1,' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("unterminated string", b'{"source_locale":"en', "json_i18n", "json_i18n"),
    ("numeric member name", b'{1:2}', "json_i18n", "json_i18n"),
    ("bare words and lone minus", b'{"x":nul,"y":-,"z":tru"e",' + zarno_json()[1:], "zarno_json", "zarno_json"),
    ("value starting with plus", b'{"x":+1,' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("value starting with a dot", b'{"x":.5,' + zarno_json()[1:], "json_i18n", "json_i18n"),
    ("words after an opening brace", b"{ this is, not; json", "json_i18n", "json_i18n"),
    ("settled before the object closes", b'{"source_locale":"en","data":{}', "zarno_json", "zarno_json"),
    ("object never closed", b'{"source_locale":"en","x":1', "json_i18n", "json_i18n"),
    ("garbage after the object", zarno_json() + b"]]] !", "zarno_json", "zarno_json"),
    ("top-level array", b"[1, 2]", "csv", None),
    # XML root sniff.
    ("prolog before a tmx root",
     b'<?xml version="1.0"?>\n<!-- c -->\n<!DOCTYPE tmx SYSTEM "tmx14.dtd">\n  <tmx version="1.4">', "tmx", "tmx"),
    ("upper-case root", b"<XLIFF>", "xliff", "xliff"),
    ("mixed-case root", b"<Xliff version='2.0'>", "xliff", "xliff"),
    ("prefixed root", b'<xlf:xliff xmlns:xlf="urn:oasis:names:tc:xliff:document:1.2">', "xliff", "xliff"),
    ("two prefixes", b"<a:b:xliff>", None, None),
    ("empty root", b"<xliff/>", "xliff", "xliff"),
    ("empty root with a blank", b"<tmx />", "tmx", "tmx"),
    ("html root", b"<html><body>", "html", "html"),
    ("svg root", b"<svg>", None, None),
    ("body root", b"<body>", "html", None),
    ("p root", b"<P>", "html", None),
    ("div root", b"<div class='x'>", "html", None),
    ("head root", b"<head>", "html", None),
    ("end tag before the root", b"</a><xliff>", None, None),
    ("double dash in a comment", b"<!-- a -- b --><xliff>", None, None),
    ("dash before the comment close", b"<!-- a ---><xliff>", "xliff", "xliff"),
    ("bare ampersand in text", b"<?xml version='1.0'?>a & b<xliff>", None, None),
    ("reference closed before the root", b"<?xml version='1.0'?>a &amp; &#65; &bogus; b<xliff>", "xliff", "xliff"),
    ("ampersand not closed before the next tag", b"<?pi?>a &amp<b>;<xliff>", "csv", None),
    ("text before the root", b"<?xml version='1.0'?>hello<tmx>", "tmx", "tmx"),
    ("CDATA and a PI before the root", b"<![CDATA[<tmx>]]><?pi x?><xliff>", "xliff", "xliff"),
    ("PI after whitespace", b"  <?xml version='1.0'?><tmx>", "tmx", "tmx"),
    ("unknown markup declaration", b"<!ELEMENT x ANY><xliff>", None, None),
    ("doctype with > in a literal", b'<!DOCTYPE x [<!ENTITY e "a>b"> <!-- > --> <?p >?>]><xliff>', "xliff",
     "xliff"),
    ("start tag cut before its >", b"<xliff version='1.2'", None, None),
    ("quoted > does not end the tag", b"<xliff a='>'", None, None),
    ("unquoted attribute", b"<xliff version=1.2>", "xliff", "xliff"),
    ("attribute without a value", b"<tmx version>", "tmx", "tmx"),
    ("unknown entity in an attribute", b'<xliff a="&x;">', "xliff", "xliff"),
    ("< in an attribute", b'<xliff a="<">', "xliff", "xliff"),
    ("bogus encoding label", b'<?xml version="1.0" encoding="bogus"?><xliff>', "xliff", "xliff"),
    ("BOM-less UTF-16 XLIFF", '<?xml version="1.0" encoding="UTF-16"?><xliff>'.encode("utf-16-le"), None, None),
    ("slash inside the name", b"<xliff/x>", None, None),
    ("form feed does not end the name", b"<xliff\f>", None, None),
    ("name ended by a line feed", b"<xliff\nversion='1.2'>", "xliff", "xliff"),
    ("mark before the root", BOM + b"<tmx>", "tmx", "tmx"),
    ("unclosed comment", b"<!-- never closed <xliff>", None, None),
    ("end of input before any element", b"<?xml version='1.0'?>", None, None),
    # Fallbacks of the byte-string function.
    ("PO file after a comment", b'# Translation\nmsgid ""\nmsgstr ""\n', "po", None),
    ("upper-case MSGID", b'MSGID ""\n', None, None),
    ("msgid beyond the window", b"#" + b"x" * (WINDOW - 4) + b"\nmsgid", None, None),
    ("msgid at the window's end", b"  \n#" + b"x" * (WINDOW - 7) + b"\nmsgid", "po", None),
    ("msgid before a comma", b"msgid, a", "po", None),
    ("semicolon", b"a;b", "csv", None),
    ("tab", b"a\tb", "csv", None),
    ("five letters", b"abcde", None, None),
    ("unnamed root with a comma", b"<root>a, b</root>", "csv", None),
    ("unnamed root holding msgid", b"<root>msgid</root>", "po", None),
    ("upper-case HTML5 doctype", b"<!DOCTYPE HTML>\n<meta charset=utf-8>", "html", None),
    ("html tag further in", b"<?xml version='1.0'?><section><HTML>", "html", None),
    ("doctype marker behind a failed sniff", b"</x><!doctype html>", "html", None),
    ("html marker without a leading <", b"x <html>", None, None),
    ("html marker in a JSON window", b'{"a":"<html>"}', "json_i18n", "json_i18n"),
    # Other encodings.
    ("UTF-16 with its mark", b"\xff\xfe" + "<xliff>".encode("utf-16-le"), None, None),
    ("UTF-16 JSON", b"\xff\xfe" + '{"a":"b"}'.encode("utf-16-le"), None, None),
    ("UTF-16 JSON with a comma", b"\xfe\xff" + '{"a":1,"b":2}'.encode("utf-16-be"), "csv", None),
    ("empty", b"", None, None),
    ("mark only", BOM, None, None),
    ("whitespace only", b" \t\r\n\f", None, None),
    ("mark and whitespace", BOM + b"\n\n", None, None),
    ("NUL bytes", b"\0\0\0\0", None, None),
]


def hint_answer(path_answer):
    """What the path function answers with json_hint: the magic line still
    wins; everything else is the probe's verdict, and the probe fails on any
    window that does not start with "{"."""
    return path_answer if path_answer in ("zarno", "zarno_json") else "json_i18n"


class DetectionTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def write(self, data, name="input"):
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def answers(self, data):
        """(bytes answer, path answer, path answer with json_hint)."""
        path = self.write(data)
        return (tarvex.detect_text_bytes(data), tarvex.detect_text_path(path),
                tarvex.detect_text_path(path, json_hint=True))


class TableTest(DetectionTestCase):
    def test_table_through_both_functions(self):
        names = [name for name, *_ in TABLE]
        self.assertEqual(len(names), len(set(names)))
        for name, data, from_bytes, from_path in TABLE:
            with self.subTest(name):
                self.assertEqual(self.answers(data), (from_bytes, from_path, hint_answer(from_path)))

    def test_root_after_almost_64_mib_of_comment(self):
        root = b"<xliff>"
        for total, expected in ((SNIFF_LIMIT, "xliff"), (SNIFF_LIMIT + 1, None)):
            with self.subTest(total=total):
                data = b"<!--" + b" " * (total - len(root) - 7) + b"-->" + root
                self.assertEqual(len(data), total)
                self.assertEqual(self.answers(data)[:2], (expected, expected))
                # The limit counts from after the byte-order mark.
                self.assertEqual(self.answers(BOM + data)[:2], (expected, expected))

    def test_doctype_and_processing_instruction_of_64_mib(self):
        for opener, closer in ((b"<!DOCTYPE x [", b"]>"), (b"<?pi ", b"?>")):
            with self.subTest(opener=opener):
                data = opener + b" " * SNIFF_LIMIT + closer + b"<tmx>"
                self.assertEqual(self.answers(data)[:2], (None, None))


class PropertyTest(DetectionTestCase):
    """The path answer is the bytes answer or None, and equals it whenever the
    bytes answer is not one of the labels only the byte-string form gives."""

    BYTES_ONLY = ("html", "po", "csv", None)

    def check_relation(self, data):
        from_bytes, from_path, with_hint = self.answers(data)
        if from_bytes in self.BYTES_ONLY:
            self.assertIn(from_path, (from_bytes, None))
        else:
            self.assertEqual(from_path, from_bytes)
        self.assertEqual(with_hint, hint_answer(from_path))

    @staticmethod
    def mutate(data, rng):
        data = bytearray(data)
        interesting = b'{}[]:,"\\<>/!?-&;#@\n\r\t\f \x00\xef\xbb\xbf'
        for _ in range(rng.randint(1, 4)):
            choice = rng.randrange(5)
            at = rng.randint(0, len(data))
            if choice == 0 and data:
                del data[min(at, len(data) - 1)]
            elif choice == 1:
                data[at:at] = bytes([rng.choice(interesting)])
            elif choice == 2 and data:
                data[min(at, len(data) - 1)] = rng.randrange(256)
            elif choice == 3:
                del data[at:]
            else:
                piece = rng.choice(TABLE)[1][:64]
                data[at:at] = piece
        return bytes(data)

    def test_every_table_input(self):
        for name, data, *_ in TABLE:
            with self.subTest(name):
                self.check_relation(data)

    def test_mutations(self):
        rng = random.Random(20231)
        small = [data for _, data, *_ in TABLE if len(data) < 4096]
        for round_number in range(1500):
            data = self.mutate(rng.choice(small), rng)
            with self.subTest(round=round_number, data=data[:200]):
                self.check_relation(data)


NAME_TABLE = {"xliff": "xliff", "tmx": "tmx", "html": "html"}
EXTENDED_TABLE = dict(NAME_TABLE, p="html", div="html", body="html", head="html")


class SniffDifferentialTest(DetectionTestCase):
    """Generated well-formed prologs before roots: the sniff names the root
    that expat reports, mapped through the name tables."""

    NAMES = ["xliff", "tmx", "html", "p", "div", "body", "head", "svg", "root", "xlf:xliff", "h:HTML", "TMX",
             "Body", "xliffx", "x-liff", "a.b", "_x", "n\u00e9", "\u00e9tmx", "xlf:div"]

    @staticmethod
    def prolog(rng):
        parts = []
        if rng.random() < 0.6:
            encoding = rng.choice(["", ' encoding="UTF-8"', " encoding='utf-8'"])
            standalone = rng.choice(["", ' standalone="yes"'])
            parts.append(f'<?xml version="1.0"{encoding}{standalone}?>')
        space = lambda: rng.choice(["", " ", "\n", "\r\n", "\t", "  \n  "])  # noqa: E731
        misc = [lambda: f"<!-- {rng.choice(['c', '<a>', '- x -', '&amp', 'é'])} -->",
                lambda: f"<?{rng.choice(['pi', 'x-y', 'target'])} {rng.choice(['data', 'a?b', '<x>'])}?>",
                space]
        doctype_done = False
        for _ in range(rng.randint(0, 5)):
            parts.append(space())
            if not doctype_done and rng.random() < 0.3:
                doctype_done = True
                subset = rng.choice([
                    "",
                    ' [<!ENTITY e "a>b">]',
                    " [<!ELEMENT x ANY><!ATTLIST x a CDATA '>'><!-- ]> --><?p ]>?>]",
                    ' [ <!ENTITY % p "<!ELEMENT y ANY>"> %p; <!NOTATION n SYSTEM "n"> ]',
                ])
                external = rng.choice(["", ' SYSTEM "x.dtd"', " PUBLIC '-//X//EN' 'x>.dtd'"])
                parts.append(f"<!DOCTYPE r{external}{subset}>")
            else:
                parts.append(rng.choice(misc)())
        parts.append(space())
        return "".join(parts)

    @staticmethod
    def root(rng, name):
        attributes = rng.choice(["", ' a="1"', " b='>'", ' xmlns:xlf="urn:x" version="1.2"', '\n c="&amp;"'])
        body = rng.choice(["/>", ">", "></" + name + ">", ">text, more<child/></" + name + ">"])
        return f"<{name}{attributes}{body}"

    @staticmethod
    def expat_root(document):
        found = []
        parser = xml.parsers.expat.ParserCreate()
        parser.StartElementHandler = lambda name, attributes: found.append(name)
        # Not the final piece: the root need not be closed.
        parser.Parse(document, False)
        return found[0]

    @staticmethod
    def local_label(name, table):
        return table.get(name.split(":", 1)[-1].lower()) if name.isascii() else None

    def test_against_expat(self):
        rng = random.Random(7103)
        for round_number in range(600):
            name = rng.choice(self.NAMES)
            document = (self.prolog(rng) + self.root(rng, name)).encode()
            with self.subTest(round=round_number, document=document):
                root = self.expat_root(document)
                self.assertEqual(root, name)
                from_bytes, from_path, _ = self.answers(document)
                self.assertEqual(from_path, self.local_label(root, NAME_TABLE))
                expected_bytes = self.local_label(root, EXTENDED_TABLE)
                if expected_bytes is not None:
                    self.assertEqual(from_bytes, expected_bytes)
                else:
                    # Nothing matched: the fallbacks look at the window.
                    self.assertIn(from_bytes, (None, "html", "po", "csv"))


class PathFailureTest(DetectionTestCase):
    def check_unreadable(self, path):
        self.assertIsNone(tarvex.detect_text_path(path))
        self.assertIsNone(tarvex.detect_text_path(path, False))
        self.assertEqual(tarvex.detect_text_path(path, json_hint=True), "json_i18n")

    def test_paths_that_cannot_be_read(self):
        for name, path in [
            ("missing file", os.path.join(self.directory.name, "missing")),
            ("empty path", ""),
            ("NUL in the path", self.write(b"@zarno 1\n", "real") + "\0"),
            ("directory", self.directory.name),
            ("empty file", self.write(b"", "empty")),
        ]:
            with self.subTest(name):
                self.check_unreadable(path)

    @unittest.skipIf(os.geteuid() == 0, "root reads every file")
    def test_unreadable_file(self):
        path = self.write(b"@zarno 1\n", "locked")
        os.chmod(path, 0)
        self.check_unreadable(path)

    def test_fifo_without_writer_does_not_block(self):
        path = os.path.join(self.directory.name, "fifo")
        os.mkfifo(path)
        answers = []
        worker = threading.Thread(target=lambda: answers.append(
            (tarvex.detect_text_path(path), tarvex.detect_text_path(path, json_hint=True))))
        worker.start()
        worker.join(10)
        if worker.is_alive():
            # Free the blocked open before failing.
            for _ in range(2):
                os.close(os.open(path, os.O_WRONLY))
            worker.join()
            self.fail("detect_text_path blocked on a FIFO")
        self.assertEqual(answers, [(None, "json_i18n")])

    def test_broken_json_after_the_settling_point(self):
        path = self.write(b'{"source_locale":"en","data":{"k":{"source":"s"' + b"\xff\x00 ]]" * 5000)
        self.assertEqual(tarvex.detect_text_path(path), "zarno_json")
        self.assertEqual(tarvex.detect_text_path(path, json_hint=True), "zarno_json")

    def test_bad_argument_types(self):
        path = self.write(b"@zarno 1\n", "typed")
        for value in (path.encode(), pathlib.Path(path), None, 3):
            with self.subTest(path=value):
                check_argument_error(self, lambda: tarvex.detect_text_path(value), TypeError, "path")
        for value in (1, 0, None, "yes"):
            with self.subTest(json_hint=value):
                check_argument_error(self, lambda: tarvex.detect_text_path(path, value), TypeError, "json_hint")
        for value in (bytearray(b"@zarno 1"), memoryview(b"@zarno 1"), "@zarno 1", None):
            with self.subTest(data=type(value).__name__):
                check_argument_error(self, lambda: tarvex.detect_text_bytes(value), TypeError, "data")
        with self.assertRaises(TypeError):
            tarvex.detect_text_path()
        with self.assertRaises(TypeError):
            tarvex.detect_text_bytes(b"", b"")
        with self.assertRaises(TypeError):
            tarvex.detect_text_path(path, json_hint=False, other=1)

    def test_keywords_and_bytes_subclass(self):
        path = self.write(b"@zarno 1\n", "keywords")
        self.assertEqual(tarvex.detect_text_path(path=path, json_hint=True), "zarno")

        class Payload(bytes):
            pass

        self.assertEqual(tarvex.detect_text_bytes(data=Payload(b"@zarno 1")), "zarno")

    def test_results_are_plain_str(self):
        for data in (b"@zarno 1", b"{}", b"a;b"):
            with self.subTest(data=data):
                self.assertIs(type(tarvex.detect_text_bytes(data)), str)


if __name__ == "__main__":
    unittest.main()
